#include <marroway/store_error.h>

namespace profile_store {
namespace {
thread_local StoreError lastError = StoreError::kNone;
}  // namespace

StoreError LastStoreError() {
    return lastError;
}

void SetLastStoreError(StoreError error) {
    lastError = error;
}

const char* DescribeStoreError(StoreError error) {
    switch (error) {
        case StoreError::kNone:
            return "no error";
        case StoreError::kLineBreak:
            return "a name or value holds a line break";
        case StoreError::kEqualsInKey:
            return "the key holds '='";
        case StoreError::kBracketInSection:
            return "the section name holds ']'";
        case StoreError::kKeyLooksLikeHeader:
            return "the key starts with '[' or ';'";
        case StoreError::kNulInText:
            return "a name or value holds a NUL character";
        case StoreError::kNotStorable:
            return "the text cannot be stored in the file's encoding";
        case StoreError::kNoFileName:
            return "no file name, or no profile directory";
        case StoreError::kNotFound:
            return "no such file or directory";
        case StoreError::kPermissionDenied:
            return "permission denied";
        case StoreError::kNotRegularFile:
            return "not a regular file";
        case StoreError::kUnsafeLink:
            return "a symbolic link on the way belongs to another user";
        case StoreError::kIdentityNotKept:
            return "the file's owner, group, attributes or hard links cannot be kept";
        case StoreError::kLockTimeout:
            return "another program holds the file's lock";
        case StoreError::kDiskFull:
            return "no space left on the device";
        case StoreError::kChangedWhileRead:
            return "another program kept changing the file";
        case StoreError::kOutOfMemory:
            return "out of memory";
        case StoreError::kInputOutput:
            break;
    }
    return "input/output error";
}

}  // namespace profile_store
