// The store's one way to the file system. Every step that touches the disk (opening a
// name in a directory, reading a link, creating a directory or a temporary file,
// reading, writing, copying, flushing, locking, setting owner, mode and attributes,
// renaming, removing) is one call here, so tests can wrap the real environment with
// EnvWrapper (and the files it opens with FileWrapper) and make any single step fail,
// stop short or be interrupted, or stand in for a power loss.
//
// Names are always opened relative to an open directory: after one walk along a path the
// store never goes by the path again. No call follows a symbolic link by itself.
// Implementations are safe to call from several threads at once; one File object is
// used by one thread at a time.
//
// Calls return 0 on success or an errno value (ENOENT for a missing name).
//
// The store's file side is written against this seam; only tests see it, through the
// target marroway_store_testing, which also puts a wrapped environment in place
// (store_testing.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "errno_value.h"

namespace profile_store {

enum class FileType { kRegular, kDirectory, kLink, kOther };

struct FileInfo {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    FileType type = FileType::kOther;
    std::uint32_t mode = 0;  // permission bits only
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    std::uint64_t links = 0;
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;  // since the epoch
    std::int64_t changedNs = 0;
    bool onProcFs = false;    // lies in /proc, whose links are no real paths
    bool mountPoint = false;  // the root of a mount (a bind-mounted file among others)
    // On a file system of this machine's own (ext4, xfs, btrfs, tmpfs, ramfs): every change
    // to the file stamps changedNs from this machine's clock, if only as coarsely as a
    // second, and a read shows every byte written before it.
    bool localFileSystem = false;
};

// Whether two infos name one file.
inline bool SameFile(const FileInfo& a, const FileInfo& b) {
    return a.device == b.device && a.inode == b.inode;
}

// Whether two infos of one file show the same version of it: nobody wrote, truncated,
// replaced or touched it in between.
inline bool SameVersion(const FileInfo& a, const FileInfo& b) {
    return SameFile(a, b) && a.size == b.size && a.modifiedNs == b.modifiedNs &&
           a.changedNs == b.changedNs;
}

// An open file or directory, closed by its destructor.
class File {
public:
    virtual ~File() = default;

    // Information about the open file (fstat).
    virtual Errno Stat(FileInfo* info) = 0;
    // Reads at most size bytes at offset (pread); *count is 0 at the end.
    virtual Errno ReadAt(std::uint64_t offset, char* data, std::size_t size,
                         std::size_t* count) = 0;
    // Writes at most size bytes at the file's position, like write(2): returns the count
    // written, which may be short, or -1 with *error set (EINTR included). Callers loop.
    virtual std::int64_t Write(const char* data, std::size_t size, Errno* error) = 0;
    // Appends at most size bytes of source, from offset on, at the file's position, in
    // the kernel where it can (copy_file_range), and a hole of source's (as its file
    // system reports them) as a hole. Returns the count copied, which may be short, 0
    // only at source's end, or -1 with *error set. Callers loop.
    virtual std::int64_t CopyFrom(File& source, std::uint64_t offset, std::size_t size,
                                  Errno* error) = 0;
    // Writes at most size bytes at offset (pwrite), leaving the file's position alone:
    // for changing a file in place. Returns the count written or -1 with *error set.
    virtual std::int64_t WriteAt(std::uint64_t offset, const char* data, std::size_t size,
                                 Errno* error) = 0;
    // Cuts the file to size bytes, or grows it with a hole (ftruncate).
    virtual Errno Truncate(std::uint64_t size) = 0;
    // Waits at most waitMs for an exclusive flock and an exclusive open file description
    // lock (F_OFD_SETLK) on the file, both on this open file; EWOULDBLOCK when another
    // holder kept either that long. A directory gets only the flock. Released on close.
    virtual Errno Lock(std::uint32_t waitMs) = 0;
    virtual Errno SetOwner(std::uint32_t owner, std::uint32_t group) = 0;
    // Sets the permission bits exactly, umask not applied.
    virtual Errno SetMode(std::uint32_t mode) = 0;
    // Extended attributes (POSIX ACLs and security labels among them), of a node too.
    virtual Errno ListAttributes(std::vector<std::string>* names) = 0;
    virtual Errno GetAttribute(const std::string& name, std::string* value) = 0;
    virtual Errno SetAttribute(const std::string& name, const std::string& value) = 0;
    virtual Errno RemoveAttribute(const std::string& name) = 0;
    // Flushes the file's data (a directory's entries) to the disk. A directory opened as
    // a node is opened for reading to be flushed: EACCES where its caller may not list it.
    virtual Errno Sync() = 0;
    // Flushes the whole file system the file is on (syncfs): what still flushes a folder
    // that cannot be opened for reading, through a file open in it. EBADF on a node.
    virtual Errno SyncFileSystem() = 0;
    virtual Errno Close() = 0;
    // The descriptor, for the real environment's kernel copies; -1 when there is none.
    virtual int NativeHandle() const = 0;
};

// How Env::Open opens a name. None follows a symbolic link the name is: kNode opens the
// link itself, the others fail with ELOOP.
enum class OpenMode {
    // Any kind of file, as far as its path goes (O_PATH): for Stat and attributes, and a
    // directory for everything done with its names and for Sync, with no more than
    // search permission (and write permission to change names).
    kNode,
    kRead,       // for reading; never blocks on a FIFO, never becomes a terminal's
    kReadWrite,  // the same, for reading and writing; EACCES without write permission
};

class Env {
public:
    virtual ~Env() = default;

    // The real POSIX environment, shared by the whole process.
    static Env& Default();

    // Opens name in the directory dir (null: the working directory; an absolute name
    // ignores dir). ENOENT when missing, ELOOP for a link unless kNode.
    virtual Errno Open(File* dir, const std::string& name, OpenMode mode,
                       std::unique_ptr<File>* file) = 0;
    // The target of the symbolic link name in dir. EINVAL when it is no link.
    virtual Errno ReadLink(File* dir, const std::string& name, std::string* target) = 0;
    // Opens, as kNode, what the /proc link name in dir stands for, as the kernel resolves
    // it (an open file, a process's root or working directory), never by the link's
    // text: a deleted file is reached though its text names nothing, or something else.
    virtual Errno OpenProcLink(File& dir, const std::string& name, std::unique_ptr<File>* node) = 0;
    // Opens the file node (opened as kNode) again with mode, the very inode.
    virtual Errno Reopen(File& node, OpenMode mode, std::unique_ptr<File>* file) = 0;
    // Information about name in dir, not following a link (fstatat, AT_SYMLINK_NOFOLLOW).
    virtual Errno StatAt(File& dir, const std::string& name, FileInfo* info) = 0;
    // The names in the open directory dir, "." and ".." left out; EACCES where its
    // caller may not list it.
    virtual Errno ListNames(File& dir, std::vector<std::string>* names) = 0;
    // Creates the directory name in dir; mode less the umask. EEXIST when taken.
    virtual Errno MakeDirectory(File* dir, const std::string& name, std::uint32_t mode) = 0;
    // Creates the new regular file name in dir for reading and writing, with mode less
    // the umask; EEXIST when the name is taken (by anything, a dangling link included).
    virtual Errno CreateFile(File& dir, const std::string& name, std::uint32_t mode,
                             std::unique_ptr<File>* file) = 0;
    // Renames from to to within dir, atomically. With replace false it fails with EEXIST
    // when to exists, rather than replace it.
    virtual Errno Rename(File& dir, const std::string& from, const std::string& to,
                         bool replace) = 0;
    // Removes the name in dir, which must not be a directory.
    virtual Errno Remove(File& dir, const std::string& name) = 0;
    // A random number for temporary names.
    virtual std::uint64_t Random() = 0;
    // The process's file mode creation mask (umask), read without changing it.
    virtual std::uint32_t CreationMask() = 0;
};

// Forwards every call to another Env; tests override the steps they want to change.
class EnvWrapper : public Env {
public:
    explicit EnvWrapper(Env& target) : target_(target) {}

    Errno Open(File* dir, const std::string& name, OpenMode mode,
               std::unique_ptr<File>* file) override {
        return target_.Open(dir, name, mode, file);
    }
    Errno ReadLink(File* dir, const std::string& name, std::string* target) override {
        return target_.ReadLink(dir, name, target);
    }
    Errno OpenProcLink(File& dir, const std::string& name, std::unique_ptr<File>* node) override {
        return target_.OpenProcLink(dir, name, node);
    }
    Errno Reopen(File& node, OpenMode mode, std::unique_ptr<File>* file) override {
        return target_.Reopen(node, mode, file);
    }
    Errno StatAt(File& dir, const std::string& name, FileInfo* info) override {
        return target_.StatAt(dir, name, info);
    }
    Errno ListNames(File& dir, std::vector<std::string>* names) override {
        return target_.ListNames(dir, names);
    }
    Errno MakeDirectory(File* dir, const std::string& name, std::uint32_t mode) override {
        return target_.MakeDirectory(dir, name, mode);
    }
    Errno CreateFile(File& dir, const std::string& name, std::uint32_t mode,
                     std::unique_ptr<File>* file) override {
        return target_.CreateFile(dir, name, mode, file);
    }
    Errno Rename(File& dir, const std::string& from, const std::string& to, bool replace) override {
        return target_.Rename(dir, from, to, replace);
    }
    Errno Remove(File& dir, const std::string& name) override { return target_.Remove(dir, name); }
    std::uint64_t Random() override { return target_.Random(); }
    std::uint32_t CreationMask() override { return target_.CreationMask(); }

    Env& target() { return target_; }

private:
    Env& target_;
};

// Forwards every call to another File. The real environment reaches a directory's
// descriptor through NativeHandle, so wrapped directories can be handed back to it.
class FileWrapper : public File {
public:
    explicit FileWrapper(std::unique_ptr<File> target) : target_(std::move(target)) {}

    Errno Stat(FileInfo* info) override { return target_->Stat(info); }
    Errno ReadAt(std::uint64_t offset, char* data, std::size_t size, std::size_t* count) override {
        return target_->ReadAt(offset, data, size, count);
    }
    std::int64_t Write(const char* data, std::size_t size, Errno* error) override {
        return target_->Write(data, size, error);
    }
    std::int64_t CopyFrom(File& source, std::uint64_t offset, std::size_t size,
                          Errno* error) override {
        return target_->CopyFrom(source, offset, size, error);
    }
    std::int64_t WriteAt(std::uint64_t offset, const char* data, std::size_t size,
                         Errno* error) override {
        return target_->WriteAt(offset, data, size, error);
    }
    Errno Truncate(std::uint64_t size) override { return target_->Truncate(size); }
    Errno Lock(std::uint32_t waitMs) override { return target_->Lock(waitMs); }
    Errno SetOwner(std::uint32_t owner, std::uint32_t group) override {
        return target_->SetOwner(owner, group);
    }
    Errno SetMode(std::uint32_t mode) override { return target_->SetMode(mode); }
    Errno ListAttributes(std::vector<std::string>* names) override {
        return target_->ListAttributes(names);
    }
    Errno GetAttribute(const std::string& name, std::string* value) override {
        return target_->GetAttribute(name, value);
    }
    Errno SetAttribute(const std::string& name, const std::string& value) override {
        return target_->SetAttribute(name, value);
    }
    Errno RemoveAttribute(const std::string& name) override {
        return target_->RemoveAttribute(name);
    }
    Errno Sync() override { return target_->Sync(); }
    Errno SyncFileSystem() override { return target_->SyncFileSystem(); }
    Errno Close() override { return target_->Close(); }
    int NativeHandle() const override { return target_->NativeHandle(); }

    File& target() { return *target_; }

private:
    std::unique_ptr<File> target_;
};

}  // namespace profile_store
