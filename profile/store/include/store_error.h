// Why the last store call on this thread failed, the way the platform keeps a last-error
// code. The eight functions answer as they always do; a caller that wants to tell the
// user why a call failed asks here right after it. Every call of the eight functions
// sets it, to kNone when it succeeds (a read that finds nothing has succeeded).
#pragma once

namespace profile_store {

enum class StoreError {
    kNone,
    kLineBreak,           // a line break in a name or a value
    kEqualsInKey,         // '=' in a key
    kBracketInSection,    // ']' in a section name
    kKeyLooksLikeHeader,  // a key starting with '[' or ';' would read back as a header or a comment
    kNulInText,           // a NUL inside a name or a value (the module's conversion)
    kNotStorable,         // text the file's encoding cannot hold byte for byte
    kNoFileName,          // an empty file name, or no profile directory to put a bare name in
    kNotFound,            // the file or a directory on its path is missing
    kPermissionDenied,
    kNotRegularFile,   // a directory, a device, a FIFO, or a name that is no directory entry
    kUnsafeLink,       // a symbolic link owned by another user on the way
    kIdentityNotKept,  // owner, group or attributes cannot be kept, or other hard links
    kLockTimeout,      // another program held the file's lock too long
    kDiskFull,
    kChangedWhileRead,  // another program kept changing the file while it was read
    kOutOfMemory,
    kInputOutput,  // any other failure of the file system
};

// The reason the last of the eight calls on this thread failed; kNone after a success.
StoreError LastStoreError();

// A short English phrase for the reason, without a final period ("permission denied").
const char* DescribeStoreError(StoreError error);

// Sets the reason for the calling thread. For the store's own use.
void SetLastStoreError(StoreError error);

}  // namespace profile_store
