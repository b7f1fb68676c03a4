#include "profile_paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace profile_store {
namespace {

constexpr std::uint32_t kProfileDirectoryMode = 0700;
constexpr std::uint32_t kDefaultDirectoryMode = 0777;  // less the umask

// The variable's value, or nullopt when it is unset or empty.
std::optional<std::string> NonEmptyVariable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    return std::string(value);
}

// The home directory of the password database, for a process started without HOME.
// Empty when the user has no entry.
std::string HomeFromPasswordDatabase() {
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 4096);
    for (;;) {
        struct passwd entry;
        struct passwd* found = nullptr;
        int error = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        return error == 0 && found != nullptr && found->pw_dir != nullptr ? found->pw_dir : "";
    }
}

std::string HomeDirectory() {
    if (std::optional<std::string> home = NonEmptyVariable("HOME")) {
        return *home;
    }
    return HomeFromPasswordDatabase();
}

bool IsDirectory(Env& env, const std::string& path) {
    FileInfo info;
    return env.Stat(path, &info) == 0 && info.isDirectory;
}

// mkdir -p: creates each missing directory on the way to path, and path, with the
// default mode. A file in the way shows up as ENOTDIR at the next step.
bool CreateDirectories(Env& env, const std::string& path) {
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        Errno error = env.CreateDirectory(path.substr(0, slash), kDefaultDirectoryMode);
        if (error != 0 && error != EEXIST) {
            return false;
        }
        if (slash == std::string::npos) {
            return true;
        }
    }
}

}  // namespace

std::string ProfileDirectory() {
    if (std::optional<std::string> config = NonEmptyVariable("XDG_CONFIG_HOME")) {
        return *config + "/marroway";
    }
    return HomeDirectory() + "/.config/marroway";
}

std::string DirectoryOf(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string WinIniPath() {
    return ProfileDirectory() + "/win.ini";
}

std::optional<std::string> ResolveFileName(const char* fileName) {
    if (fileName == nullptr || *fileName == '\0') {
        return std::nullopt;
    }
    std::string name(fileName);
    if (name.find('/') != std::string::npos) {
        return name;
    }
    return ProfileDirectory() + "/" + name;
}

bool EnsureDirectoryFor(Env& env, const std::string& path) {
    std::string directory = ProfileDirectory();
    if (DirectoryOf(path) != directory) {
        return true;
    }
    FileInfo info;
    Errno error = env.Stat(directory, &info);
    if (error != ENOENT) {
        return error == 0 && info.isDirectory;
    }
    if (!CreateDirectories(env, DirectoryOf(directory))) {
        return false;
    }
    error = env.CreateDirectory(directory, kProfileDirectoryMode);
    // EEXIST: another writer may have created it first, which is as good.
    return error == 0 || (error == EEXIST && IsDirectory(env, directory));
}

}  // namespace profile_store
