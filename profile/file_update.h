// Locked, atomic read-modify-write of one file, and the plain read that readers use.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "env.h"

namespace profile_store {

// Replaces the bytes [begin, end) of the current file by text.
struct Splice {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string text;
};

// Computes the change from the current bytes (empty, with exists false, for a missing
// file). Returns nullopt to refuse the write, an empty list to leave the file as it is,
// or splices sorted by position and not overlapping.
using EditFunction =
    std::function<std::optional<std::vector<Splice>>(std::string_view current, bool exists)>;

// Reads the file's bytes for a reader; needs no lock, since writers replace files
// atomically. Returns null when the file is missing or cannot be read. A reader asks
// Intact() once it is done with the bytes and reads again when they were torn.
std::unique_ptr<FileBytes> ReadWholeFile(Env& env, const std::string& path);

// Under an exclusive lock on the file (on its directory while the file is missing),
// reads it, asks edit for the change and, if there is one, writes the new content to a
// temporary file beside it, flushes it, renames it over the file and flushes the
// directory. A symbolic link is written through to its target; the file's permission
// bits are kept (a new file gets 0666 less the umask). Returns false when edit refuses,
// when the caller may not write the file (it is read-only), or when any step fails; the
// file is then as it was and no temporary file is left. The one exception is a failed
// flush of the directory, which comes after the rename: it also returns false, since the
// change may not survive a crash, but the file then already holds the new version, whole.
// When another program cuts the file short while it is being read (ignoring the lock),
// the write fails too, so that the torn bytes are never written back.
// An empty change rewrites nothing, and a missing profile directory is created only when
// there is something to write. edit may be called more than once; each call sees the
// bytes it would change.
bool UpdateFile(Env& env, const std::string& path, const EditFunction& edit);

}  // namespace profile_store
