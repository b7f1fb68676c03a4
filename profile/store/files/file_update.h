// Reading a file soundly and replacing it atomically, whatever another user does to the
// directories, links and temporary names on the way. A path is resolved once, one
// component at a time (file_resolve.h); every later step works from the descriptors the
// walk left, never through the path again.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <marroway/testing/env.h>
#include "byte_source.h"
#include "splice.h"
#include "store_status.h"

namespace profile_store {

// Gives the change from the current bytes (size bytes in current; none, with exists
// false, for a missing file) to sink: splices in the order of their positions, not
// overlapping, none to leave the file as it is (splice.h). Returns false to refuse the
// write (or when current could not be read). It may be called more than once, and is
// stopped when sink takes no more: a change of many splices is made again each time it
// is needed rather than held. Each call sees the bytes it would change, and the same
// bytes must give the same splices.
using EditFunction =
    std::function<bool(ByteSource& current, std::uint64_t size, bool exists, SpliceSink& sink)>;

// Answers a read from the file's bytes; returns false when they could not be read.
using ReadFunction = std::function<bool(ByteSource& bytes, std::uint64_t size)>;

struct UpdateOptions {
    // When the file's directory is missing: create it with this mode (exactly), and its
    // missing parents with 0777 less the umask. Unset: a missing directory fails the write.
    std::optional<std::uint32_t> missingDirectoryMode;
};

// Reads the regular file path names, through links the link rules allow (file_resolve.h),
// and gives its bytes to read. When another program changes the file meanwhile (its
// size, times or inode), the answer is made again from a fresh read, a few times at
// most. Absent, without calling read, when the file or a directory on its path is
// missing; failed, with the reason and without a usable answer, when the file is not a
// regular file, cannot be read, or kept changing.
ReadOutcome ReadFile(Env& env, const std::string& path, const ReadFunction& read);

// Under exclusive locks on the file (flock and an open file description lock, waited for
// a bounded time; none for a missing file, whose creators are kept apart by a rename
// that replaces nothing), reads it, asks edit
// for the change and, if there is one, writes the new content to a fresh temporary file
// (mode 0600, a random name) beside it, gives it the old file's owner, group,
// the extended attributes the caller can list (trusted.* for an administrator only) and
// mode, flushes it, checks that the name still names the locked file and that it still
// holds exactly the bytes the edit read (and the temporary file exactly the change
// applied to them), renames it over the file and flushes the directory (its whole file
// system, where the caller may not list the directory). A file changed or renamed over meanwhile is
// read and edited again. A new file gets 0666 less the umask.
//
// Returns the reason, with the file as it was and no temporary file left, when edit
// refuses (kNotStorable), when the caller may not write the file or its folder (the
// folder's path with the reason), when the file is not a regular file, when an attribute
// cannot be kept, when what a replace would not keep (the owner, the group, the mode, a
// mount point, other hard links) cannot be kept by a change in place either (that reason),
// when the file system refuses the rename that replaces nothing and the claim of the name
// too, when the name leaves no room for the temporary name, when the file's lock is not had in
// time, when another program kept changing the file, or when any step fails. The one
// exception is a failed flush of the directory, which comes after the rename: it fails
// too, since the change may not survive a crash, but the file then already holds the new
// version, whole.
//
// An empty change rewrites nothing, and a missing directory is created only when there
// is something to write.
Status UpdateFile(Env& env, const std::string& path, const EditFunction& edit,
                  const UpdateOptions& options = {});

}  // namespace profile_store
