// Where profile files live: the profile directory, WIN.INI, and how a file name given
// by the user maps to a path.
#pragma once

#include <optional>
#include <string>

#include "env.h"

namespace profile_store {

// $XDG_CONFIG_HOME/marroway, or $HOME/.config/marroway when XDG_CONFIG_HOME is unset or
// empty. Read from the environment at every call.
std::string ProfileDirectory();

// The path of WIN.INI: win.ini in the profile directory.
std::string WinIniPath();

// The path a file name names: a name without '/' is a file in the profile directory,
// any other name a path as it stands. Null or empty names give nullopt.
std::optional<std::string> ResolveFileName(const char* fileName);

// The directory part of path: "." for a name without '/', "/" for a file in the root.
std::string DirectoryOf(const std::string& path);

// Creates the profile directory (mode 0700) when path lies directly in it and it is
// missing, and its missing parents (mkdir -p, default mode). Returns false when it cannot
// be created; true, doing nothing, for a path anywhere else.
bool EnsureDirectoryFor(Env& env, const std::string& path);

}  // namespace profile_store
