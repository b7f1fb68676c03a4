// Where profile files live: the profile directory, WIN.INI, and how a file name given
// by the user maps to a path.
#pragma once

#include <optional>
#include <string>

namespace profile_store {

// $XDG_CONFIG_HOME/marroway when XDG_CONFIG_HOME is an absolute path (a relative one is
// ignored, as the XDG base directory rules say), else $HOME/.config/marroway, the home
// coming from the password database when HOME is unset or empty. nullopt when there is
// no home at all: then WIN.INI and bare names name nothing, rather than land in
// "/.config". Read from the environment at every call.
std::optional<std::string> ProfileDirectory();

// A file's path, and whether it lies directly in the profile directory (which a write
// may then create).
struct ProfilePath {
    std::string path;
    bool inProfileDirectory = false;
};

// The path of WIN.INI: win.ini in the profile directory.
std::optional<ProfilePath> WinIniPath();

// The path a file name names: a name without '/' is a file in the profile directory,
// any other name a path as it stands. Null or empty names give nullopt, and so do bare
// names when there is no profile directory.
std::optional<ProfilePath> ResolveFileName(const char* fileName);

// The file a call's file name names: a null name means WIN.INI, as old callers that
// reach it that way expect; any other as ResolveFileName.
std::optional<ProfilePath> PathOfFileName(const char* fileName);

}  // namespace profile_store
