// Walking a path once, one component at a time from directory descriptors, the way a
// privileged program must when other users may control a directory or a link on the
// way. Symbolic links are followed by hand under one rule, the kernel's protected-links
// idea made independent of its setting: a link is followed only when it belongs to the
// caller, to root, or to the owner of what it points to. A dangling link may name a file
// to create only when it belongs to the caller or to root, and never when it lies in
// /proc (such a link names an open file, not a path: a deleted file's reads
// "/x (deleted)"). A link in /proc is never followed by its text: the kernel opens what
// it stands for, a directory to walk on from (another mount namespace's root) or the
// file itself.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <marroway/testing/env.h>
#include "store_status.h"

namespace profile_store {

struct ResolvedPath {
    std::unique_ptr<File> directory;  // the directory that holds the file, open as a node
    std::string directoryPath;        // its path as walked, for a reason that concerns it
    std::string name;                 // the file's name in it
    std::optional<FileInfo> file;     // what the name is now (never a link); none when missing
    // A path ending in a /proc link to a file (/proc/self/fd/N): the file as the kernel
    // resolved it, with no directory, and the link's text, which may name it or not.
    std::unique_ptr<File> procFile;
    std::string procLinkText;
    // A name on the way is missing, or is no directory: nothing above is filled, and no
    // file is there to read (a write may make the directories, ResolveOptions).
    bool directoryMissing = false;
};

struct ResolveOptions {
    // Create missing directories on the way: the last one with this mode, the others
    // with 0777, both less the umask. Unset: a missing directory fails the walk.
    std::optional<std::uint32_t> missingDirectoryMode;
};

// Walks path (relative to the working directory unless absolute). Returns success and
// fills *resolved (a missing directory on the way too: directoryMissing), or the reason
// it failed: kUnsafeLink, kNotRegularFile (the path ends in a directory, or in a link
// that names no path), kPermissionDenied, kFolderNotWritable (a missing directory
// cannot be made; with that folder's path), kNameTooLong, kInputOutput (a loop of
// links, among others).
Status ResolvePath(Env& env, const std::string& path, const ResolveOptions& options,
                   ResolvedPath* resolved);

// For a path that ended in a /proc link to a file: walks the link's text, for a change
// that needs the file's directory, and keeps that walk only when it reaches the very
// inode the kernel gave; kUnsafeLink otherwise (a deleted file whose text now names
// another, a missing file, another mount namespace's file).
Status ResolveProcFileByText(Env& env, const ResolveOptions& options, ResolvedPath* resolved);

// Flushes the entries of directory, a node the walk left: the folder itself where its
// caller may list it. A folder the caller may write but not list cannot be opened to be
// flushed, so the whole file system is flushed then, through file, open in that folder.
Errno SyncFolder(File& directory, File& file);

// The reason an errno value stands for.
StoreError ErrorFromErrno(Errno error);

}  // namespace profile_store
