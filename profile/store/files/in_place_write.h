// Changing a file in place, for the files a rename would not keep whole: a mount point
// (a bind-mounted file), a file with other hard links, one whose owner or group the
// writer cannot give a new file, or whose attributes a new file would not get. The
// inode, and with it the owner, group, mode, every attribute and every link, stays.
// Every step is recoverable through the journal (write_journal.h).
#pragma once

#include <optional>

#include <marroway/store_error.h>
#include <marroway/testing/env.h>
#include "edit_basis.h"
#include "splice.h"

namespace profile_store {

// What of the file's identity a new file made by the caller could not take over, if
// anything: kMountPoint (a rename over it fails), kOtherHardLinks, or kOwnerNotKept or
// kGroupNotKept (one the caller cannot give).
std::optional<StoreError> IdentityARenameLoses(const FileInfo& file);

// Whether a journal the caller makes for the file counts for every later call, without
// looking up groups: the caller is root or the file's owner.
bool JournalSurelyHonoured(const FileInfo& file);

// Whether a privileged caller may change in place a file with other hard links, reached
// through directory: only where the directory belongs to root or to the file's owner,
// so that nobody can link somebody else's file into a folder of theirs and have root
// write it there.
bool MayWriteThroughLinks(const FileInfo& directory, const FileInfo& file);

// Applies the splices change makes (sorted, not overlapping, within the file; made as
// the journal is written, so that they are never held whole) to file, open for reading
// and writing, locked, and as seen says, whose name is in directory: writes the journal
// in one pass over the file that also checks the file still holds what basis says the
// edit read, flushes it and its entry, changes the file, flushes it, removes the journal
// and flushes the directory. When the file no longer held the basis (or was cut short,
// or changed as its size and times tell), returns 0 with *heldTheBasis false and the
// file untouched, for the caller to start over. EPERM when the journal the caller can
// make would not be honoured by the next call (the caller may write the file only
// through an ACL, say); EEXIST when another user's file holds the journal's name. On a
// failure before the file is touched the file is as it was and the journal is removed;
// after, the journal stays for the next call to finish. ECANCELED, with the file as it
// was, when change cannot make them; EIO, the file as it was, when the journal does not
// read back as it was written; ENOTSUP, the file as it was, when the file system cannot
// shorten it.
Errno WriteInPlace(Env& env, File& directory, File& file, const FileInfo& seen,
                   const EditBasis& basis, const SpliceProducer& change, bool* heldTheBasis);

}  // namespace profile_store
