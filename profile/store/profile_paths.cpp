/*
 * Turns the file name of a call into a path, working from the environment with the password
 * database as a fallback for the home. PathOfFileName sends null to WinIniPath and other names to
 * ResolveFileName; WIN.INI and bare names then meet in InProfileDirectory, which puts them under
 * ProfileDirectory. A missing home travels up this chain as nullopt. No result is kept between
 * calls, and no directory is created here.
 */
#include "profile_paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace profile_store {
namespace {

// The variable's value, or nullopt when it is unset or empty.
std::optional<std::string> NonEmptyVariable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    return std::string(value);
}

// The home directory of the password database, for a process started without HOME.
// nullopt when the user has no entry.
std::optional<std::string> HomeFromPasswordDatabase() {
    // sysconf gives -1 when the system names no size; the buffer then starts at 4096 bytes.
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 4096);
    for (;;) {
        struct passwd entry;
        struct passwd* found = nullptr;
        int error = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
        // ERANGE means the entry did not fit, so the lookup is repeated with twice the room, 4096
        // then 8192.
        if (error == ERANGE) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0') {
            return std::nullopt;
        }
        // pw_dir points into buffer, so the text is copied before the buffer goes away.
        return std::string(found->pw_dir);
    }
}

std::optional<std::string> HomeDirectory() {
    if (std::optional<std::string> home = NonEmptyVariable("HOME")) {
        return home;
    }
    return HomeFromPasswordDatabase();
}

std::optional<ProfilePath> InProfileDirectory(const std::string& name) {
    std::optional<std::string> directory = ProfileDirectory();
    if (!directory) {
        return std::nullopt;
    }
    return ProfilePath{*directory + "/" + name, true};
}

}  // namespace

std::optional<std::string> ProfileDirectory() {
    std::optional<std::string> config = NonEmptyVariable("XDG_CONFIG_HOME");
    if (config && config->starts_with('/')) {
        return *config + "/marroway";
    }
    std::optional<std::string> home = HomeDirectory();
    if (!home) {
        return std::nullopt;
    }
    return *home + "/.config/marroway";
}

std::optional<ProfilePath> WinIniPath() {
    return InProfileDirectory("win.ini");
}

std::optional<ProfilePath> ResolveFileName(const char* fileName) {
    // An empty name must stop here, or it would be joined into the path of the profile directory
    // itself.
    if (fileName == nullptr || *fileName == '\0') {
        return std::nullopt;
    }
    std::string name(fileName);
    // "a.ini" lies in the profile directory, "./a.ini" in the current one. The flag stays false
    // even for a path that leads into the profile directory.
    if (name.find('/') != std::string::npos) {
        return ProfilePath{name, false};
    }
    return InProfileDirectory(name);
}

std::optional<ProfilePath> PathOfFileName(const char* fileName) {
    return fileName == nullptr ? WinIniPath() : ResolveFileName(fileName);
}

}  // namespace profile_store
