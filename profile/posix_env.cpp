// The real environment: each call is one POSIX step. Descriptors are opened with
// O_CLOEXEC so that a program started meanwhile never inherits a lock or a temp file.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <utility>

#include "env.h"
#include "mapped_file.h"

namespace profile_store {
namespace {

// Retries a system call that failed with EINTR; returns its result.
template <typename Call>
auto RetryOnInterrupt(Call call) {
    decltype(call()) result;
    do {
        result = call();
    } while (result == -1 && errno == EINTR);
    return result;
}

Errno ResultErrno(int result) {
    return result == 0 ? 0 : errno;
}

FileInfo InfoFrom(const struct stat& st) {
    FileInfo info;
    info.device = static_cast<std::uint64_t>(st.st_dev);
    info.inode = static_cast<std::uint64_t>(st.st_ino);
    info.mode = static_cast<std::uint32_t>(st.st_mode & 07777);
    info.isDirectory = S_ISDIR(st.st_mode);
    return info;
}

// O_NONBLOCK so that naming a FIFO cannot hang the caller (it does not change reads of
// regular files), O_NOCTTY so that naming a terminal cannot make it ours.
int OpenForReading(const std::string& path) {
    return RetryOnInterrupt(
        [&] { return open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY); });
}

// A file is opened for writing, although only the lock is wanted, so that a file the
// caller may not write (one made read-only) is refused with EACCES instead of being
// replaced by a rename. A directory can only be opened for reading.
int OpenForLocking(const std::string& path) {
    int fd = RetryOnInterrupt(
        [&] { return open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOCTTY); });
    return fd < 0 && errno == EISDIR ? OpenForReading(path) : fd;
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return fd_; }
    // Gives up ownership without closing.
    int Release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes now and reports the outcome. On Linux the descriptor is gone even when
    // close fails with EINTR, so that case is not retried and counts as closed.
    Errno Close() {
        int result = close(fd_);
        fd_ = -1;
        return result == 0 || errno == EINTR ? 0 : errno;
    }

private:
    int fd_;
};

// Files from this size on are mapped: below it, copying the bytes costs less than
// setting up and tearing down a mapping (measured: the two meet near 64 KiB).
constexpr std::size_t kSmallestMappedFile = 64 * 1024;

// Reads everything from fd to its end, through a small chunk: a string reserved at the
// file's stated size then gets each byte written once (sizing it up front would
// zero-fill it first). A file that grew or shrank meanwhile gives the bytes read.
Errno ReadToEnd(int fd, std::size_t statedSize, std::string* contents) {
    constexpr std::size_t kChunkSize = 64 * 1024;
    std::unique_ptr<char[]> chunk = std::make_unique_for_overwrite<char[]>(kChunkSize);
    contents->reserve(statedSize);
    for (;;) {
        ssize_t count = RetryOnInterrupt([&] { return read(fd, chunk.get(), kChunkSize); });
        if (count <= 0) {
            return count == 0 ? 0 : errno;
        }
        contents->append(chunk.get(), static_cast<std::size_t>(count));
    }
}

// Copies the bytes of a small file, or of one whose stated size is no guide (/proc
// states 0), or of one that cannot be mapped.
Errno ReadIntoMemory(int fd, std::size_t statedSize, std::unique_ptr<FileBytes>* bytes) {
    std::string contents;
    Errno error = ReadToEnd(fd, statedSize, &contents);
    if (error == 0) {
        *bytes = BytesInMemory(std::move(contents));
    }
    return error;
}

class PosixWritableFile : public WritableFile {
public:
    explicit PosixWritableFile(int fd) : fd_(fd) {}

    std::int64_t Write(const char* data, std::size_t size, Errno* error) override {
        ssize_t count = write(fd_.get(), data, size);
        if (count < 0) {
            *error = errno;
        }
        return count;
    }
    Errno SetMode(std::uint32_t mode) override {
        return ResultErrno(fchmod(fd_.get(), static_cast<mode_t>(mode)));
    }
    Errno Sync() override {
        return ResultErrno(RetryOnInterrupt([&] { return fsync(fd_.get()); }));
    }
    Errno Close() override { return fd_.Close(); }

private:
    Descriptor fd_;
};

class PosixFileLock : public FileLock {
public:
    PosixFileLock(int fd, const FileInfo& info) : fd_(fd), info_(info) {}
    const FileInfo& LockedFile() const override { return info_; }

private:
    Descriptor fd_;  // closing it releases the lock
    FileInfo info_;
};

class PosixEnv : public Env {
public:
    Errno ReadFile(const std::string& path, std::unique_ptr<FileBytes>* bytes) override {
        Descriptor fd(OpenForReading(path));
        if (fd.get() < 0) {
            return errno;
        }
        struct stat st;
        if (fstat(fd.get(), &st) != 0) {
            return errno;
        }
        if (S_ISDIR(st.st_mode)) {
            return EISDIR;
        }
        // Devices and FIFOs are no profile files, and one such as /dev/zero never ends.
        if (!S_ISREG(st.st_mode)) {
            return EINVAL;
        }
        const auto size = static_cast<std::size_t>(st.st_size);
        if (size >= kSmallestMappedFile && MapFile(fd.get(), size, bytes) == 0) {
            return 0;
        }
        return ReadIntoMemory(fd.get(), size, bytes);
    }

    Errno Stat(const std::string& path, FileInfo* info) override {
        struct stat st;
        if (stat(path.c_str(), &st) != 0) {
            return errno;
        }
        *info = InfoFrom(st);
        return 0;
    }

    Errno ReadLink(const std::string& path, std::string* target) override {
        std::string buffer(256, '\0');
        for (;;) {
            ssize_t count = readlink(path.c_str(), buffer.data(), buffer.size());
            if (count < 0) {
                return errno;
            }
            // A full buffer may mean the target was cut: try again with more room.
            if (static_cast<std::size_t>(count) < buffer.size()) {
                buffer.resize(static_cast<std::size_t>(count));
                *target = std::move(buffer);
                return 0;
            }
            buffer.resize(buffer.size() * 2);
        }
    }

    Errno CreateDirectory(const std::string& path, std::uint32_t mode) override {
        return ResultErrno(mkdir(path.c_str(), static_cast<mode_t>(mode)));
    }

    // flock rather than fcntl locks: flock locks belong to the open file description,
    // so two opens in one process exclude each other and threads are serialised too.
    Errno LockFile(const std::string& path, std::unique_ptr<FileLock>* lock) override {
        Descriptor fd(OpenForLocking(path));
        if (fd.get() < 0) {
            return errno;
        }
        if (RetryOnInterrupt([&] { return flock(fd.get(), LOCK_EX); }) != 0) {
            return errno;
        }
        struct stat st;
        if (fstat(fd.get(), &st) != 0) {
            return errno;
        }
        *lock = std::make_unique<PosixFileLock>(fd.Release(), InfoFrom(st));
        return 0;
    }

    Errno CreateFile(const std::string& path, std::uint32_t mode,
                     std::unique_ptr<WritableFile>* file) override {
        int fd = RetryOnInterrupt([&] {
            return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                        static_cast<mode_t>(mode));
        });
        if (fd < 0) {
            return errno;
        }
        *file = std::make_unique<PosixWritableFile>(fd);
        return 0;
    }

    Errno RenameFile(const std::string& from, const std::string& to) override {
        return ResultErrno(rename(from.c_str(), to.c_str()));
    }

    Errno SyncDirectory(const std::string& path) override {
        Descriptor fd(RetryOnInterrupt(
            [&] { return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
        if (fd.get() < 0) {
            return errno;
        }
        if (RetryOnInterrupt([&] { return fsync(fd.get()); }) != 0) {
            return errno;
        }
        return fd.Close();
    }

    Errno RemoveFile(const std::string& path) override { return ResultErrno(unlink(path.c_str())); }
};

}  // namespace

Env& Env::Default() {
    // Never destroyed, so that it stays usable from other static destructors.
    static PosixEnv* env = new PosixEnv;
    return *env;
}

}  // namespace profile_store
