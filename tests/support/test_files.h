// Helpers shared by the tests: a temporary directory that is removed afterwards, a
// scoped profile directory (XDG_CONFIG_HOME pointed at a temporary folder), a scoped
// umask, whole file reads and writes, and short random texts.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace test_files {

// A fresh directory PREFIX-XXXXXX, removed with everything in it: under $TMPDIR (or
// /tmp); always under /tmp, which every user can reach whatever TMPDIR says; or in
// memory, on /dev/shm where it can be written (flushing costs nothing there), else /tmp.
class TempDir {
public:
    enum class Base { kTmpDir, kSlashTmp, kMemory };

    explicit TempDir(const std::string& prefix = "marroway-test", Base base = Base::kTmpDir) {
        std::string pattern = BaseDirectory(base) + "/" + prefix + "-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    static std::string BaseDirectory(Base base) {
        if (base == Base::kMemory) {
            return access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        }
        const char* tmpdir = base == Base::kTmpDir ? std::getenv("TMPDIR") : nullptr;
        return tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
    }

    std::filesystem::path path_;
};

// Points XDG_CONFIG_HOME at a temporary folder for the object's lifetime, so that
// WIN.INI and bare file names resolve into <folder>/marroway.
class ScopedProfileDir {
public:
    ScopedProfileDir() {
        const char* old = std::getenv("XDG_CONFIG_HOME");
        if (old != nullptr) {
            saved_ = old;
        }
        setenv("XDG_CONFIG_HOME", root_.path().c_str(), 1);
    }
    ~ScopedProfileDir() {
        if (saved_) {
            setenv("XDG_CONFIG_HOME", saved_->c_str(), 1);
        } else {
            unsetenv("XDG_CONFIG_HOME");
        }
    }

    // The profile directory itself (not created until a write needs it).
    std::filesystem::path dir() const { return root_.path() / "marroway"; }
    std::string file(const std::string& name) const { return (dir() / name).string(); }
    std::string winIni() const { return file("win.ini"); }

private:
    TempDir root_;
    std::optional<std::string> saved_;
};

// Sets the umask for one scope and puts the old one back afterwards.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : saved_(umask(mask)) {}
    ~ScopedUmask() { umask(saved_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t saved_;
};

// mode less the process's umask, as a new file or directory gets it.
inline std::uint32_t LessUmask(std::uint32_t mode) {
    const mode_t mask = umask(0);
    umask(mask);
    return mode & ~mask;
}

// Everything fd holds: a file's bytes from its start (its offset left alone, so a
// descriptor shared with the code under test can be read), or what a pipe or socket
// gives until it ends. Stops early at an error, such as EAGAIN on a non-blocking one.
inline std::string ReadAll(int fd) {
    std::string bytes;
    char chunk[65536];
    bool seekable = true;
    for (;;) {
        const ssize_t count =
            seekable ? pread(fd, chunk, sizeof chunk, bytes.size()) : read(fd, chunk, sizeof chunk);
        if (count > 0) {
            bytes.append(chunk, static_cast<std::size_t>(count));
        } else if (count < 0 && errno == ESPIPE && seekable) {
            seekable = false;
        } else if (count == 0 || errno != EINTR) {
            return bytes;
        }
    }
}

// The whole file's bytes, or nullopt when it cannot be opened.
inline std::optional<std::string> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes bytes as the whole file, creating the parent directories.
inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Makes path hold bytes, or leaves no file there when bytes is nullopt.
inline void SetFile(const std::string& path, const std::optional<std::string>& bytes) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    if (bytes) {
        WriteFile(path, *bytes);
    }
}

// Leaves a file of owner's (nobody who may write the file: so no writer's journal)
// under the name beside path where a write in place of path keeps its journal, named by
// the file's device and inode, as any user of a shared folder may: a write in place of
// path is then refused. Returns the name's path.
inline std::string TakeJournalName(const std::string& path, uid_t owner, gid_t group) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        return "";
    }
    char name[64];
    std::snprintf(name, sizeof name, ".marroway-journal.%llx.%llx",
                  static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    const std::string taken = (std::filesystem::path(path).parent_path() / name).string();
    WriteFile(taken, "not a journal");
    return chown(taken.c_str(), owner, group) == 0 ? taken : "";
}

// A UTF-16 file's bytes: the byte order mark, then each code unit of units.
inline std::string Utf16File(std::u16string_view units, bool bigEndian = false) {
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t unit : units) {
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
}

// The same for ASCII text, one code unit a character.
inline std::string Utf16File(std::string_view ascii, bool bigEndian = false) {
    return Utf16File(std::u16string(ascii.begin(), ascii.end()), bigEndian);
}

// count texts of up to maxLength - 1 characters drawn from alphabet, the same for the
// same seed: short texts of the characters a rule turns on reach every case of it.
inline std::vector<std::string> RandomTexts(std::string_view alphabet, int count,
                                            std::uint32_t maxLength, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<std::string> texts;
    for (int i = 0; i < count; ++i) {
        std::string text(random() % maxLength, ' ');
        for (char& c : text) {
            c = alphabet[random() % alphabet.size()];
        }
        texts.push_back(text);
    }
    return texts;
}

}  // namespace test_files
