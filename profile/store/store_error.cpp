/*
 * Holds the last reason of each thread and turns a reason into fixed English text. The eight calls
 * set it through Guarded once their work has ended, and the caller then asks for it on the same
 * thread. WriteValues and DeleteEntry hand their reason back in the answer instead.
 */
#include <marroway/store_error.h>

#include "store_status.h"

namespace profile_store {
namespace {
// One copy per thread, so no lock is needed and a call on one thread cannot overwrite another's
// reason.
thread_local StoreError lastError = StoreError::kNone;
}  // namespace

// Reading does not clear the reason: it stays until the next set on this thread.
StoreError LastStoreError() {
    return lastError;
}

void SetLastStoreError(StoreError error) {
    lastError = error;
}

// The texts are string literals, valid for the whole run, so callers may keep them and must not
// free them.
const char* DescribeStoreError(StoreError error) {
    switch (error) {
        case StoreError::kNone:
            return "no error";
        case StoreError::kNoSection:
            return "no section name";
        case StoreError::kLineBreak:
            return "a name or value holds a line break";
        // Comes from writes that take the key by itself; in a section data block the first '='
        // ends the key, so "a=b=c" has the key "a" and is accepted.
        case StoreError::kEqualsInKey:
            return "the key holds '='";
        case StoreError::kBracketInSection:
            return "the section name holds ']'";
        // Blanks are trimmed before the test, so a key such as "  ;x" is refused as well.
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
        case StoreError::kNameTooLong:
            return "a name on the path is too long";
        case StoreError::kTempNameTooLong:
            return "the file name is too long for the store's temporary file";
        case StoreError::kPermissionDenied:
            return "permission denied";
        case StoreError::kFolderNotWritable:
            return "the folder may not be written";
        case StoreError::kNotRegularFile:
            return "not a regular file";
        case StoreError::kUnsafeLink:
            return "a symbolic link on the way belongs to another user";
        case StoreError::kMountPoint:
            return "the file is a mount point, which a rename cannot replace";
        case StoreError::kRenameUnsupported:
            return "the file system refuses a rename that may not replace a file";
        case StoreError::kModeChangeUnsupported:
            return "the file system refuses to set a file's mode";
        case StoreError::kOtherHardLinks:
            return "the file has other hard links";
        case StoreError::kOwnerNotKept:
            return "the file's owner cannot be kept";
        case StoreError::kGroupNotKept:
            return "the file's group cannot be kept";
        case StoreError::kModeNotKept:
            return "the file's mode cannot be kept";
        case StoreError::kAttributeNotKept:
            return "an extended attribute of the file cannot be kept";
        case StoreError::kLockTimeout:
            return "another program holds the file's lock";
        case StoreError::kFolderLockTimeout:
            return "another program holds the lock of the file's folder";
        case StoreError::kDiskFull:
            return "no space left on the device";
        case StoreError::kChangedWhileRead:
            return "another program kept changing the file";
        case StoreError::kOutOfMemory:
            return "out of memory";
        case StoreError::kNullKeyOrValue:
            return "a key or value is missing (null)";
        case StoreError::kCannotShorten:
            return "the file system cannot shorten the file";
        // Shares the last return with any value that has no case above, so the result is never
        // null.
        case StoreError::kInputOutput:
            break;
    }
    return "input/output error";
}

}  // namespace profile_store
