// The store's one way to the file system. Every step that touches the disk (reading a
// file, creating, writing and flushing a temporary file, renaming it, flushing the
// directory, locking) is one call here, so tests can wrap the real environment with
// EnvWrapper and make any single step fail, stop short or be interrupted.
// Implementations are safe to call from several threads at once.
//
// Calls return 0 on success or an errno value (ENOENT for a missing file).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace profile_store {

using Errno = int;

struct FileInfo {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint32_t mode = 0;  // permission bits only
    bool isDirectory = false;
};

// The bytes of a file read whole: held in memory, or mapped from the file. When another
// program cuts a mapped file short while its bytes are in use, reading them cannot
// crash: the bytes past the cut read as zeros and Intact() turns false. A mapping is
// watched for the thread that read the file, so use the object on that thread only.
class FileBytes {
public:
    virtual ~FileBytes() = default;
    // The file's bytes, valid while the object lives.
    virtual std::string_view view() const = 0;
    // False when the file was cut short while mapped, so that bytes read through view()
    // may be zeros instead of the file's. Ask after the last use of the bytes.
    virtual bool Intact() const = 0;
};

// Bytes held in memory; always intact.
std::unique_ptr<FileBytes> BytesInMemory(std::string bytes);

// A file opened for writing. The destructor closes it if Close was not called.
class WritableFile {
public:
    virtual ~WritableFile() = default;
    // Writes at most size bytes, like write(2): returns the count written, which may be
    // short, or -1 with *error set (EINTR included). Callers loop.
    virtual std::int64_t Write(const char* data, std::size_t size, Errno* error) = 0;
    // Sets the permission bits exactly, umask not applied.
    virtual Errno SetMode(std::uint32_t mode) = 0;
    // Flushes the file's data to the disk.
    virtual Errno Sync() = 0;
    virtual Errno Close() = 0;
};

// An exclusive advisory lock on an open file or directory, released by the destructor.
class FileLock {
public:
    virtual ~FileLock() = default;
    // The identity of the file the lock is held on (to tell whether a path still names it).
    virtual const FileInfo& LockedFile() const = 0;
};

class Env {
public:
    virtual ~Env() = default;

    // The real POSIX environment, shared by the whole process.
    static Env& Default();

    // Reads the whole file into *bytes. ENOENT when missing, EISDIR for a directory,
    // EINVAL for a device or a FIFO. A large file is mapped instead of copied.
    virtual Errno ReadFile(const std::string& path, std::unique_ptr<FileBytes>* bytes) = 0;
    // Information about the file path names, following symbolic links. ENOENT when missing.
    virtual Errno Stat(const std::string& path, FileInfo* info) = 0;
    // The target of a symbolic link. EINVAL when path is not a link, ENOENT when missing.
    virtual Errno ReadLink(const std::string& path, std::string* target) = 0;
    // Creates one directory. EEXIST when something is there already.
    virtual Errno CreateDirectory(const std::string& path, std::uint32_t mode) = 0;
    // Opens path (a file or a directory) and waits for an exclusive advisory lock on it.
    // EACCES for a file the caller may not write.
    virtual Errno LockFile(const std::string& path, std::unique_ptr<FileLock>* lock) = 0;
    // Creates a new file, failing with EEXIST when path exists. The mode is less the umask.
    virtual Errno CreateFile(const std::string& path, std::uint32_t mode,
                             std::unique_ptr<WritableFile>* file) = 0;
    // Renames from over to, atomically replacing to.
    virtual Errno RenameFile(const std::string& from, const std::string& to) = 0;
    // Flushes a directory's entries to the disk, so that a rename in it is durable.
    virtual Errno SyncDirectory(const std::string& path) = 0;
    virtual Errno RemoveFile(const std::string& path) = 0;
};

// Forwards every call to another Env; tests override the one step they want to fail.
class EnvWrapper : public Env {
public:
    explicit EnvWrapper(Env& target) : target_(target) {}

    Errno ReadFile(const std::string& path, std::unique_ptr<FileBytes>* bytes) override {
        return target_.ReadFile(path, bytes);
    }
    Errno Stat(const std::string& path, FileInfo* info) override {
        return target_.Stat(path, info);
    }
    Errno ReadLink(const std::string& path, std::string* target) override {
        return target_.ReadLink(path, target);
    }
    Errno CreateDirectory(const std::string& path, std::uint32_t mode) override {
        return target_.CreateDirectory(path, mode);
    }
    Errno LockFile(const std::string& path, std::unique_ptr<FileLock>* lock) override {
        return target_.LockFile(path, lock);
    }
    Errno CreateFile(const std::string& path, std::uint32_t mode,
                     std::unique_ptr<WritableFile>* file) override {
        return target_.CreateFile(path, mode, file);
    }
    Errno RenameFile(const std::string& from, const std::string& to) override {
        return target_.RenameFile(from, to);
    }
    Errno SyncDirectory(const std::string& path) override { return target_.SyncDirectory(path); }
    Errno RemoveFile(const std::string& path) override { return target_.RemoveFile(path); }

    Env& target() { return target_; }

private:
    Env& target_;
};

// Makes the store use env for all file access from now on; null restores Env::Default().
// Meant for tests; env must outlive its use.
void SetEnvForTesting(Env* env);
// The environment the store uses now.
Env& CurrentEnv();

}  // namespace profile_store
