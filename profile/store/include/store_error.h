// Why the last store call on this thread failed, the way the platform keeps a last-error
// code. The eight functions answer as they always do; a caller that wants to tell the
// user why a call failed asks here right after it. Every call of the eight functions
// sets it once, as it returns: to kNone when it succeeds (a read that finds nothing has
// succeeded).
#pragma once

namespace profile_store {

enum class StoreError {
    kNone,
    kNoSection,           // a write without a section name
    kLineBreak,           // a line break in a name, a value or an entry of a section block
    kEqualsInKey,         // '=' in a key
    kBracketInSection,    // ']' in a section name
    kKeyLooksLikeHeader,  // a key starting with '[' or ';' would read back as a header or a comment
    kNulInText,           // a NUL inside a name or a value (the module's conversion)
    kNotStorable,         // text the file's encoding cannot hold byte for byte
    kNoFileName,          // an empty file name, or no profile directory to put a bare name in
    kNotFound,            // the file or a directory on its path is missing
    kNameTooLong,         // a name on the path is longer than the file system allows
    kTempNameTooLong,     // the file's name leaves no room for the store's temporary name
    kPermissionDenied,    // the file may not be read or written (or the file system is read-only)
    kFolderNotWritable,   // the folder that holds the file may not be written
    kNotRegularFile,      // a directory, a device, a FIFO, or a name that is no directory entry
    kUnsafeLink,          // a symbolic link owned by another user on the way
    kMountPoint,          // the file is a mount point (a bind-mounted file): no rename replaces it
    kRenameUnsupported,   // the file system refuses the rename that will not replace a file
    kModeChangeUnsupported,  // the file system refuses to set a file's mode
    kOtherHardLinks,         // the file has other names, which a rename would split off
    kOwnerNotKept,           // the new version cannot get the file's owner
    kGroupNotKept,           // the new version cannot get the file's group
    kModeNotKept,            // the new version cannot get the file's mode
    kAttributeNotKept,       // the new version cannot get an extended attribute (an ACL, a label)
    kLockTimeout,            // another program held the file's lock too long
    kFolderLockTimeout,      // another program held the lock of the missing file's folder too long
    kDiskFull,
    kChangedWhileRead,  // another program kept changing the file while it was read
    kOutOfMemory,
    kInputOutput,  // any other failure of the file system
};

// The reason the last of the eight calls on this thread failed; kNone after a success.
StoreError LastStoreError();

// A short English phrase for the reason, without a final period ("permission denied").
const char* DescribeStoreError(StoreError error);

}  // namespace profile_store
