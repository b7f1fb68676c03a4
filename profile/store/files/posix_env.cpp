// The real environment: each call is one POSIX step on descriptors. Names are opened
// with openat and O_NOFOLLOW relative to a directory descriptor, so no call follows a
// link or goes by a path the caller did not check. Descriptors are opened with O_CLOEXEC
// so that a program started meanwhile never inherits a lock or a temporary file.
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>

#include <marroway/testing/env.h>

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

FileType TypeOf(mode_t mode) {
    if (S_ISREG(mode)) {
        return FileType::kRegular;
    }
    if (S_ISDIR(mode)) {
        return FileType::kDirectory;
    }
    return S_ISLNK(mode) ? FileType::kLink : FileType::kOther;
}

std::int64_t Nanoseconds(const struct timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

FileInfo InfoFrom(const struct stat& st) {
    FileInfo info;
    info.device = static_cast<std::uint64_t>(st.st_dev);
    info.inode = static_cast<std::uint64_t>(st.st_ino);
    info.type = TypeOf(st.st_mode);
    info.mode = static_cast<std::uint32_t>(st.st_mode & 07777);
    info.owner = st.st_uid;
    info.group = st.st_gid;
    info.links = static_cast<std::uint64_t>(st.st_nlink);
    info.size = static_cast<std::uint64_t>(st.st_size);
    info.modifiedNs = Nanoseconds(st.st_mtim);
    info.changedNs = Nanoseconds(st.st_ctim);
    return info;
}

// Only links need to know: a link in /proc names an open file, not a path.
bool OnProcFs(int fd) {
    struct statfs fs;
    return fstatfs(fd, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

// File systems of this machine's own, whose every change to a file stamps its change
// time from this machine's clock and whose reads come from the kernel's cache; a network
// or FUSE file system's times come from elsewhere, or late from a cache, its reads from
// another program, and FAT keeps no change time.
bool OnLocalFileSystem(int fd) {
    struct statfs fs;
    if (fstatfs(fd, &fs) != 0) {
        return false;
    }
    switch (fs.f_type) {
        case EXT4_SUPER_MAGIC:  // ext2 and ext3 too
        case XFS_SUPER_MAGIC:
        case BTRFS_SUPER_MAGIC:
        case TMPFS_MAGIC:
        case RAMFS_MAGIC:
            return true;
        default:
            return false;
    }
}

bool IsMountPoint(int fd) {
    struct statx st;
    return statx(fd, "", AT_EMPTY_PATH, 0, &st) == 0 &&
           (st.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
           (st.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
}

int DirectoryHandle(const File* dir) {
    return dir == nullptr ? AT_FDCWD : dir->NativeHandle();
}

int OpenFlags(OpenMode mode) {
    constexpr int kAlways = O_CLOEXEC | O_NOFOLLOW;
    // O_NONBLOCK so that naming a FIFO cannot hang the caller (it does not change reads of
    // regular files), O_NOCTTY so that naming a terminal cannot make it ours.
    constexpr int kData = O_NONBLOCK | O_NOCTTY;
    switch (mode) {
        case OpenMode::kNode:
            return kAlways | O_PATH;
        case OpenMode::kRead:
            return kAlways | kData | O_RDONLY;
        case OpenMode::kReadWrite:
            break;
    }
    return kAlways | kData | O_RDWR;
}

// Calls get(buffer, size) with a growing buffer until the answer fits: for readlink and
// the extended attribute calls, which answer with the length they filled.
template <typename Get>
Errno ReadGrowing(Get get, std::string* out) {
    std::string buffer(256, '\0');
    for (;;) {
        ssize_t count = get(buffer.data(), buffer.size());
        if (count < 0 && errno != ERANGE) {
            return errno;
        }
        if (count >= 0 && static_cast<std::size_t>(count) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(count));
            *out = std::move(buffer);
            return 0;
        }
        if (buffer.size() >= (1u << 24)) {
            return E2BIG;
        }
        buffer.resize(buffer.size() * 4);
    }
}

// Tries take() until it succeeds, fails with another error than EWOULDBLOCK/EAGAIN/
// EACCES (what a held lock answers), or the deadline passes. Polling, rather than a
// blocking call, is what lets the wait end: nothing process-wide (no alarm) is needed.
template <typename Take>
Errno WaitFor(Take take, std::chrono::steady_clock::time_point deadline) {
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        if (take() == 0) {
            return 0;
        }
        if (errno != EWOULDBLOCK && errno != EAGAIN && errno != EACCES && errno != EINTR) {
            return errno;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return EWOULDBLOCK;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(25));
    }
}

// How the kernel's copy_file_range copies to a file system.
enum class CopyKind {
    kSharedBlocks,  // the file system can share blocks between files
    kServer,        // a network file system's server copies
    kMemory,        // page by page; a copy through one large buffer is faster
};

CopyKind CopyKindOf(decltype(statfs::f_type) type) {
    constexpr decltype(type) kSmb2 = 0xFE534D42;
    constexpr decltype(type) kCifs = 0xFF534D42;
    switch (type) {
        case BTRFS_SUPER_MAGIC:
        case XFS_SUPER_MAGIC:
            return CopyKind::kSharedBlocks;
        case NFS_SUPER_MAGIC:
        case kSmb2:
        case kCifs:
            return CopyKind::kServer;
        default:
            return CopyKind::kMemory;
    }
}

// Opens the directory fd stands for (a node among others) for reading: what listing and
// flushing it need. EACCES where the caller may only search or write it.
int OpenDirectoryForReading(int fd) {
    return RetryOnInterrupt([&] { return openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
}

class PosixFile : public File {
public:
    // node: fd was opened with O_PATH, which lets no data or attribute call through.
    PosixFile(int fd, bool node) : fd_(fd), node_(node) {}
    ~PosixFile() override {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    PosixFile(const PosixFile&) = delete;
    PosixFile& operator=(const PosixFile&) = delete;

    Errno Stat(FileInfo* info) override {
        struct stat st;
        if (fstat(fd_, &st) != 0) {
            return errno;
        }
        *info = InfoFrom(st);
        info->onProcFs = info->type == FileType::kLink && OnProcFs(fd_);
        info->mountPoint = IsMountPoint(fd_);
        info->localFileSystem = info->type == FileType::kRegular && OnLocalFileSystem(fd_);
        return 0;
    }

    Errno ReadAt(std::uint64_t offset, char* data, std::size_t size, std::size_t* count) override {
        ssize_t got =
            RetryOnInterrupt([&] { return pread(fd_, data, size, static_cast<off_t>(offset)); });
        *count = got > 0 ? static_cast<std::size_t>(got) : 0;
        return got < 0 ? errno : 0;
    }

    std::int64_t Write(const char* data, std::size_t size, Errno* error) override {
        ssize_t count = write(fd_, data, size);
        if (count < 0) {
            *error = errno;
        }
        return count;
    }

    std::int64_t CopyFrom(File& source, std::uint64_t offset, std::size_t size,
                          Errno* error) override {
        auto from = static_cast<off_t>(offset);
        if (std::int64_t hole = SkipHole(source.NativeHandle(), from, &size, error); hole != 0) {
            return hole;
        }
        if (source.NativeHandle() >= 0 && !kernelCopyFailed_ && KernelCopyPays(from)) {
            ssize_t count = copy_file_range(source.NativeHandle(), &from, fd_, nullptr, size, 0);
            if (count >= 0 || errno == EINTR || errno == ENOSPC || errno == EIO) {
                if (count < 0) {
                    *error = errno;
                }
                return count;
            }
            // Not supported across these file systems or by this kernel: copy by hand.
            kernelCopyFailed_ = true;
        }
        return CopyThroughMemory(source, offset, size, error);
    }

    std::int64_t WriteAt(std::uint64_t offset, const char* data, std::size_t size,
                         Errno* error) override {
        ssize_t count = pwrite(fd_, data, size, static_cast<off_t>(offset));
        if (count < 0) {
            *error = errno;
        }
        return count;
    }

    Errno Truncate(std::uint64_t size) override {
        return ResultErrno(
            RetryOnInterrupt([&] { return ftruncate(fd_, static_cast<off_t>(size)); }));
    }

    Errno Lock(std::uint32_t waitMs) override {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        if (Errno error = WaitFor([&] { return flock(fd_, LOCK_EX | LOCK_NB); }, deadline)) {
            return error;
        }
        struct stat st;
        if (fstat(fd_, &st) != 0) {
            return errno;
        }
        if (S_ISDIR(st.st_mode)) {
            return 0;  // byte-range locks need a file open for writing
        }
        struct flock range {};
        range.l_type = F_WRLCK;
        range.l_whence = SEEK_SET;
        return WaitFor([&] { return fcntl(fd_, F_OFD_SETLK, &range); }, deadline);
    }

    Errno SetOwner(std::uint32_t owner, std::uint32_t group) override {
        return ResultErrno(fchown(fd_, owner, group));
    }
    Errno SetMode(std::uint32_t mode) override {
        return ResultErrno(fchmod(fd_, static_cast<mode_t>(mode)));
    }

    Errno ListAttributes(std::vector<std::string>* names) override {
        std::string list;
        Errno error = ReadGrowing(
            [&](char* buffer, std::size_t size) {
                return OnAttributes(
                    [&](int fd) { return flistxattr(fd, buffer, size); },
                    [&](const char* path) { return listxattr(path, buffer, size); });
            },
            &list);
        names->clear();
        for (std::size_t at = 0; error == 0 && at < list.size();) {
            std::size_t end = list.find('\0', at);
            end = end == std::string::npos ? list.size() : end;
            names->push_back(list.substr(at, end - at));
            at = end + 1;
        }
        return error;
    }
    Errno GetAttribute(const std::string& name, std::string* value) override {
        return ReadGrowing(
            [&](char* buffer, std::size_t size) {
                return OnAttributes(
                    [&](int fd) { return fgetxattr(fd, name.c_str(), buffer, size); },
                    [&](const char* path) { return getxattr(path, name.c_str(), buffer, size); });
            },
            value);
    }
    Errno SetAttribute(const std::string& name, const std::string& value) override {
        const char* key = name.c_str();
        return ResultErrno(static_cast<int>(OnAttributes(
            [&](int fd) { return fsetxattr(fd, key, value.data(), value.size(), 0); },
            [&](const char* path) { return setxattr(path, key, value.data(), value.size(), 0); })));
    }
    Errno RemoveAttribute(const std::string& name) override {
        const char* key = name.c_str();
        return ResultErrno(static_cast<int>(
            OnAttributes([&](int fd) { return fremovexattr(fd, key); },
                         [&](const char* path) { return removexattr(path, key); })));
    }

    // A node cannot be flushed itself; the directory it stands for is opened for reading
    // to be flushed, which a folder its caller may only search or write refuses.
    Errno Sync() override {
        if (!node_) {
            return ResultErrno(RetryOnInterrupt([&] { return fsync(fd_); }));
        }
        const int fd = OpenDirectoryForReading(fd_);
        if (fd < 0) {
            return errno;
        }
        const Errno error = ResultErrno(RetryOnInterrupt([&] { return fsync(fd); }));
        close(fd);
        return error;
    }

    Errno SyncFileSystem() override { return ResultErrno(syncfs(fd_)); }

    // On Linux the descriptor is gone even when close fails with EINTR, so that case is
    // not retried and counts as closed.
    Errno Close() override {
        int result = close(fd_);
        fd_ = -1;
        return result == 0 || errno == EINTR ? 0 : errno;
    }

    int NativeHandle() const override { return fd_; }

private:
    // Runs an extended attribute call on the descriptor, or, for a node, which the f*xattr
    // calls refuse, on its /proc link: the kernel resolves that to the very inode, and
    // reads an ACL or a label with no permission on the inode needed. Without /proc, a
    // directory is opened for reading for it.
    template <typename ByDescriptor, typename ByPath>
    ssize_t OnAttributes(ByDescriptor byDescriptor, ByPath byPath) const {
        if (!node_) {
            return byDescriptor(fd_);
        }
        const std::string link = "/proc/self/fd/" + std::to_string(fd_);
        ssize_t result = byPath(link.c_str());
        if (result >= 0 || errno != ENOENT) {
            return result;
        }
        const int fd = OpenDirectoryForReading(fd_);
        if (fd < 0) {
            return -1;
        }
        result = byDescriptor(fd);
        const int error = errno;
        close(fd);
        errno = error;
        return result;
    }

    // Where the source reports a hole at from (SEEK_DATA), leaves one as long in this
    // file, up to size bytes, by growing it: returns the count, or -1 with *error set.
    // Otherwise cuts size to the data before the next hole and returns 0. A file system
    // that reports no holes is copied as it reads.
    std::int64_t SkipHole(int source, off_t from, std::size_t* size, Errno* error) {
        if (source < 0) {
            return 0;
        }
        struct stat st;
        if (fstat(source, &st) != 0 || from >= st.st_size) {
            return 0;
        }
        off_t data = lseek(source, from, SEEK_DATA);
        if (data < 0) {
            if (errno != ENXIO) {
                return 0;
            }
            data = st.st_size;  // a hole up to the end
        }
        if (data == from) {
            const off_t hole = lseek(source, from, SEEK_HOLE);
            if (hole > from && static_cast<std::uint64_t>(hole - from) < *size) {
                *size = static_cast<std::size_t>(hole - from);
            }
            return 0;
        }
        const auto skipped = static_cast<off_t>(std::min<std::uint64_t>(*size, data - from));
        const off_t position = lseek(fd_, 0, SEEK_CUR);
        if (position < 0 || ftruncate(fd_, position + skipped) != 0 ||
            lseek(fd_, position + skipped, SEEK_SET) < 0) {
            *error = errno;
            return -1;
        }
        return skipped;
    }

    // Whether the kernel's copy is worth it here: where the file system shares the
    // source's blocks (btrfs, xfs; only while source and target are aligned alike) or a
    // server copies (NFS, SMB). Elsewhere (ext4, tmpfs) the kernel copies page by page
    // through a pipe, which for a range shifted by an edit costs about twice a read and
    // a write through one large buffer, and leaves the new file in small pages that take
    // longer to flush.
    bool KernelCopyPays(off_t from) {
        if (!copyKind_) {
            struct statfs fs;
            copyKind_ = fstatfs(fd_, &fs) != 0 ? CopyKind::kMemory : CopyKindOf(fs.f_type);
        }
        if (*copyKind_ != CopyKind::kSharedBlocks) {
            return *copyKind_ == CopyKind::kServer;
        }
        constexpr off_t kBlock = 4096;
        const off_t position = lseek(fd_, 0, SEEK_CUR);
        return position >= 0 && from % kBlock == position % kBlock;
    }

    std::int64_t CopyThroughMemory(File& source, std::uint64_t offset, std::size_t size,
                                   Errno* error) {
        constexpr std::size_t kChunk = 1024 * 1024;
        if (!chunk_) {
            chunk_ = std::make_unique_for_overwrite<char[]>(kChunk);
        }
        std::size_t count = 0;
        if (Errno readError = source.ReadAt(offset, chunk_.get(), std::min(size, kChunk), &count)) {
            *error = readError;
            return -1;
        }
        // A short write here is fine: the caller asks again from where it stopped.
        return count == 0 ? 0 : Write(chunk_.get(), count, error);
    }

    int fd_;
    bool node_;
    bool kernelCopyFailed_ = false;
    std::optional<CopyKind> copyKind_;
    std::unique_ptr<char[]> chunk_;
};

class PosixEnv : public Env {
public:
    Errno Open(File* dir, const std::string& name, OpenMode mode,
               std::unique_ptr<File>* file) override {
        int fd = RetryOnInterrupt(
            [&] { return openat(DirectoryHandle(dir), name.c_str(), OpenFlags(mode)); });
        if (fd < 0) {
            return errno;
        }
        *file = std::make_unique<PosixFile>(fd, mode == OpenMode::kNode);
        return 0;
    }

    Errno ReadLink(File* dir, const std::string& name, std::string* target) override {
        return ReadGrowing(
            [&](char* buffer, std::size_t size) {
                return readlinkat(DirectoryHandle(dir), name.c_str(), buffer, size);
            },
            target);
    }

    Errno OpenProcLink(File& dir, const std::string& name, std::unique_ptr<File>* node) override {
        // Without O_NOFOLLOW: the kernel follows a /proc link to the object itself.
        int fd = RetryOnInterrupt(
            [&] { return openat(dir.NativeHandle(), name.c_str(), O_PATH | O_CLOEXEC); });
        if (fd < 0) {
            return errno;
        }
        *node = std::make_unique<PosixFile>(fd, true);
        return 0;
    }

    Errno Reopen(File& node, OpenMode mode, std::unique_ptr<File>* file) override {
        // Our own descriptor's /proc link: the kernel reopens the inode it holds.
        const std::string self = "/proc/self/fd/" + std::to_string(node.NativeHandle());
        int fd =
            RetryOnInterrupt([&] { return open(self.c_str(), OpenFlags(mode) & ~O_NOFOLLOW); });
        if (fd < 0) {
            return errno;
        }
        *file = std::make_unique<PosixFile>(fd, mode == OpenMode::kNode);
        return 0;
    }

    Errno StatAt(File& dir, const std::string& name, FileInfo* info) override {
        struct stat st;
        if (fstatat(dir.NativeHandle(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            return errno;
        }
        *info = InfoFrom(st);
        return 0;
    }

    Errno ListNames(File& dir, std::vector<std::string>* names) override {
        // fdopendir takes its descriptor over, so it gets its own open of the directory.
        int fd = OpenDirectoryForReading(dir.NativeHandle());
        DIR* stream = fd < 0 ? nullptr : fdopendir(fd);
        if (stream == nullptr) {
            Errno error = errno;
            if (fd >= 0) {
                close(fd);
            }
            return error;
        }
        names->clear();
        errno = 0;
        while (const struct dirent* entry = readdir(stream)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names->push_back(std::move(name));
            }
        }
        Errno error = errno;
        closedir(stream);
        return error;
    }

    Errno MakeDirectory(File* dir, const std::string& name, std::uint32_t mode) override {
        return ResultErrno(mkdirat(DirectoryHandle(dir), name.c_str(), static_cast<mode_t>(mode)));
    }

    Errno CreateFile(File& dir, const std::string& name, std::uint32_t mode,
                     std::unique_ptr<File>* file) override {
        int fd = RetryOnInterrupt([&] {
            return openat(dir.NativeHandle(), name.c_str(),
                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          static_cast<mode_t>(mode));
        });
        if (fd < 0) {
            return errno;
        }
        *file = std::make_unique<PosixFile>(fd, false);
        return 0;
    }

    Errno Rename(File& dir, const std::string& from, const std::string& to, bool replace) override {
        int fd = dir.NativeHandle();
        return ResultErrno(
            renameat2(fd, from.c_str(), fd, to.c_str(), replace ? 0 : RENAME_NOREPLACE));
    }

    Errno Remove(File& dir, const std::string& name) override {
        return ResultErrno(unlinkat(dir.NativeHandle(), name.c_str(), 0));
    }

    std::uint64_t Random() override {
        std::uint64_t value = 0;
        if (getrandom(&value, sizeof value, 0) == static_cast<ssize_t>(sizeof value)) {
            return value;
        }
        std::random_device device;
        return (static_cast<std::uint64_t>(device()) << 32) ^ device();
    }

    // The umask is read from /proc rather than set and put back with umask(2), which
    // would change it for every thread of the process meanwhile. Without /proc, new
    // files are made private (077), the safe guess.
    std::uint32_t CreationMask() override {
        std::FILE* status = std::fopen("/proc/self/status", "re");
        unsigned mask = 077;
        if (status != nullptr) {
            char line[256];
            while (std::fgets(line, sizeof line, status) != nullptr) {
                if (std::sscanf(line, "Umask: %o", &mask) == 1) {
                    break;
                }
            }
            std::fclose(status);
        }
        return mask & 0777;
    }
};

}  // namespace

Env& Env::Default() {
    // Never destroyed, so that it stays usable from other static destructors.
    static PosixEnv* env = new PosixEnv;
    return *env;
}

}  // namespace profile_store
