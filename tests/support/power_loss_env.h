// An Env that stands in for a power loss, after LevelDB's fault injection environment.
// It forwards to the real environment and records what a crash could still take away:
// per file written through it, the bytes of its last Sync (those it had before its
// first write, until then); per directory, the entries
// created, renamed and removed since that directory's last Sync (with the bytes of any
// file a rename replaced or a removal took). SimulatePowerLoss() then makes the disk
// look as it would after the power went: every written file goes back to its bytes of
// the last Sync, and every unsynced entry change is undone,
// newest first, the replaced files put back.
//
// It can also make every call from a chosen step on fail with EIO (the machine stopping
// at that step), and drop file or directory flushes while claiming success, to show
// that a test built on it notices a missing flush. Not thread-safe: one call at a time.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <marroway/testing/env.h>
#include "test_files.h"

namespace test_env {

class PowerLossEnv : public profile_store::EnvWrapper {
public:
    using Errno = profile_store::Errno;
    using File = profile_store::File;

    PowerLossEnv() : EnvWrapper(profile_store::Env::Default()) {}
    ~PowerLossEnv() override { Forget(); }
    PowerLossEnv(const PowerLossEnv&) = delete;
    PowerLossEnv& operator=(const PowerLossEnv&) = delete;

    // Every call from the step-th on (counted from 0, over the environment and the files
    // it opened) fails with EIO; a negative step lets every call through.
    void FailFrom(long step) { failFrom_ = step; }
    // The calls made so far.
    long steps() const { return steps_; }

    // A Sync of a file, or of a directory, claims success and flushes nothing.
    bool dropFileSync = false;
    bool dropDirectorySync = false;
    // The loss keeps every byte written to files, flushed or not, as when the kernel had
    // written them back just before: with the calls stopped at every step, this is a
    // file changed in place up to any write. Entry changes are still undone.
    bool keepUnsyncedWrites = false;

    // Makes the disk what it would be after a power loss now, then forgets the record.
    void SimulatePowerLoss() {
        for (auto& [inode, written] : keepUnsyncedWrites ? decltype(written_){} : written_) {
            const std::string& durable = written.durable;
            if (ftruncate(written.fd, 0) != 0 ||
                pwrite(written.fd, durable.data(), durable.size(), 0) !=
                    static_cast<ssize_t>(durable.size())) {
                std::abort();
            }
        }
        for (auto change = pending_.rbegin(); change != pending_.rend(); ++change) {
            Undo(*change);
        }
        Forget();
    }

    Errno Open(File* dir, const std::string& name, profile_store::OpenMode mode,
               std::unique_ptr<File>* file) override {
        return Step() ? EIO : Recorded(target().Open(dir, name, mode, file), file);
    }
    Errno ReadLink(File* dir, const std::string& name, std::string* link) override {
        return Step() ? EIO : target().ReadLink(dir, name, link);
    }
    Errno OpenProcLink(File& dir, const std::string& name, std::unique_ptr<File>* node) override {
        return Step() ? EIO : Recorded(target().OpenProcLink(dir, name, node), node);
    }
    Errno Reopen(File& node, profile_store::OpenMode mode, std::unique_ptr<File>* file) override {
        return Step() ? EIO : Recorded(target().Reopen(node, mode, file), file);
    }
    Errno StatAt(File& dir, const std::string& name, profile_store::FileInfo* info) override {
        return Step() ? EIO : target().StatAt(dir, name, info);
    }
    Errno ListNames(File& dir, std::vector<std::string>* names) override {
        return Step() ? EIO : target().ListNames(dir, names);
    }
    Errno MakeDirectory(File* dir, const std::string& name, std::uint32_t mode) override {
        if (Step()) {
            return EIO;
        }
        Errno error = target().MakeDirectory(dir, name, mode);
        if (error == 0) {
            Note(Change::kMadeDirectory, dir, name);
        }
        return error;
    }
    Errno CreateFile(File& dir, const std::string& name, std::uint32_t mode,
                     std::unique_ptr<File>* file) override {
        if (Step()) {
            return EIO;
        }
        Errno error = Recorded(target().CreateFile(dir, name, mode, file), file);
        if (error == 0) {
            Note(Change::kCreated, &dir, name);
        }
        return error;
    }
    Errno Rename(File& dir, const std::string& from, const std::string& to, bool replace) override {
        if (Step()) {
            return EIO;
        }
        std::optional<Saved> replaced = Save(dir, to);
        Errno error = target().Rename(dir, from, to, replace);
        if (error == 0) {
            Note(Change::kRenamed, &dir, to, from, std::move(replaced));
        }
        return error;
    }
    Errno Remove(File& dir, const std::string& name) override {
        if (Step()) {
            return EIO;
        }
        std::optional<Saved> removed = Save(dir, name);
        Errno error = target().Remove(dir, name);
        if (error == 0) {
            Note(Change::kRemoved, &dir, name, "", std::move(removed));
        }
        return error;
    }

private:
    // A file's bytes and identity, to put it back.
    struct Saved {
        std::string bytes;
        struct stat info;
    };
    enum class Change { kCreated, kMadeDirectory, kRenamed, kRemoved };
    // One entry change not yet made durable by a Sync of its directory.
    struct Pending {
        Change change;
        std::uint64_t directory;  // inode
        std::string at;           // "/proc/self/fd/N" of a descriptor kept on the directory
        std::string name;         // created, made, renamed to, removed
        std::string from;         // renamed from
        std::optional<Saved> saved;
    };
    // A file written through the environment, with a descriptor kept on it.
    struct Written {
        int fd;
        std::string durable;
    };

    class RecordingFile : public profile_store::FileWrapper {
    public:
        RecordingFile(std::unique_ptr<File> file, PowerLossEnv& env)
            : FileWrapper(std::move(file)), env_(env) {}

        Errno Stat(profile_store::FileInfo* info) override {
            return env_.Step() ? EIO : target().Stat(info);
        }
        Errno ReadAt(std::uint64_t offset, char* data, std::size_t size,
                     std::size_t* count) override {
            return env_.Step() ? EIO : target().ReadAt(offset, data, size, count);
        }
        std::int64_t Write(const char* data, std::size_t size, Errno* error) override {
            if (env_.Step()) {
                *error = EIO;
                return -1;
            }
            env_.Wrote(*this);
            return target().Write(data, size, error);
        }
        std::int64_t CopyFrom(File& source, std::uint64_t offset, std::size_t size,
                              Errno* error) override {
            if (env_.Step()) {
                *error = EIO;
                return -1;
            }
            env_.Wrote(*this);
            return target().CopyFrom(source, offset, size, error);
        }
        std::int64_t WriteAt(std::uint64_t offset, const char* data, std::size_t size,
                             Errno* error) override {
            if (env_.Step()) {
                *error = EIO;
                return -1;
            }
            env_.Wrote(*this);
            return target().WriteAt(offset, data, size, error);
        }
        Errno Truncate(std::uint64_t size) override {
            if (env_.Step()) {
                return EIO;
            }
            env_.Wrote(*this);
            return target().Truncate(size);
        }
        Errno Lock(std::uint32_t waitMs) override {
            return env_.Step() ? EIO : target().Lock(waitMs);
        }
        Errno SetOwner(std::uint32_t owner, std::uint32_t group) override {
            return env_.Step() ? EIO : target().SetOwner(owner, group);
        }
        Errno SetMode(std::uint32_t mode) override {
            return env_.Step() ? EIO : target().SetMode(mode);
        }
        Errno ListAttributes(std::vector<std::string>* names) override {
            return env_.Step() ? EIO : target().ListAttributes(names);
        }
        Errno GetAttribute(const std::string& name, std::string* value) override {
            return env_.Step() ? EIO : target().GetAttribute(name, value);
        }
        Errno SetAttribute(const std::string& name, const std::string& value) override {
            return env_.Step() ? EIO : target().SetAttribute(name, value);
        }
        Errno RemoveAttribute(const std::string& name) override {
            return env_.Step() ? EIO : target().RemoveAttribute(name);
        }
        Errno Sync() override { return env_.Step() ? EIO : env_.Synced(*this); }
        Errno Close() override { return env_.Step() ? EIO : target().Close(); }

    private:
        PowerLossEnv& env_;
    };

    bool Step() { return failFrom_ >= 0 && steps_++ >= failFrom_; }

    static std::uint64_t InodeOf(int fd) {
        struct stat st;
        return fstat(fd, &st) == 0 ? st.st_ino : 0;
    }
    static bool IsDirectory(int fd) {
        struct stat st;
        return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    }
    // A path that names entries of the open directory dir (null: the working directory).
    std::string DirectoryPath(File* dir) {
        if (dir == nullptr) {
            return std::filesystem::current_path();
        }
        int kept = dup(dir->NativeHandle());
        kept_.push_back(kept);
        return "/proc/self/fd/" + std::to_string(kept);
    }

    Errno Recorded(Errno error, std::unique_ptr<File>* file) {
        if (error == 0) {
            *file = std::make_unique<RecordingFile>(std::move(*file), *this);
        }
        return error;
    }

    void Note(Change change, File* dir, const std::string& name, const std::string& from = "",
              std::optional<Saved> saved = std::nullopt) {
        std::uint64_t directory = dir != nullptr ? InodeOf(dir->NativeHandle()) : 0;
        pending_.push_back({change, directory, DirectoryPath(dir), name, from, std::move(saved)});
    }

    std::optional<Saved> Save(File& dir, const std::string& name) {
        std::string path = DirectoryPath(&dir) + "/" + name;
        Saved saved;
        if (lstat(path.c_str(), &saved.info) != 0 || !S_ISREG(saved.info.st_mode)) {
            return std::nullopt;
        }
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        saved.bytes = test_files::ReadAll(fd);
        close(fd);
        return saved;
    }

    // The bytes a file held before its first write through the environment are durable:
    // none for a file just created, the old version for one changed in place.
    void Wrote(File& file) {
        std::uint64_t inode = InodeOf(file.NativeHandle());
        if (written_.count(inode) == 0) {
            written_[inode] = {dup(file.NativeHandle()), test_files::ReadAll(file.NativeHandle())};
        }
    }

    Errno Synced(RecordingFile& file) {
        int fd = file.NativeHandle();
        const bool directory = IsDirectory(fd);
        if (directory ? dropDirectorySync : dropFileSync) {
            return 0;
        }
        Errno error = file.target().Sync();
        if (error != 0) {
            return error;
        }
        std::uint64_t inode = InodeOf(fd);
        if (directory) {
            std::erase_if(pending_,
                          [&](const Pending& change) { return change.directory == inode; });
        } else if (auto found = written_.find(inode); found != written_.end()) {
            found->second.durable = test_files::ReadAll(found->second.fd);
        }
        return 0;
    }

    static void PutBack(const std::string& path, const Saved& saved) {
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 || write(fd, saved.bytes.data(), saved.bytes.size()) !=
                          static_cast<ssize_t>(saved.bytes.size())) {
            std::abort();
        }
        if (fchown(fd, saved.info.st_uid, saved.info.st_gid) != 0 ||
            fchmod(fd, saved.info.st_mode & 07777) != 0) {
            std::abort();
        }
        close(fd);
    }

    static void Undo(const Pending& change) {
        const std::string path = change.at + "/" + change.name;
        std::error_code ignored;
        switch (change.change) {
            case Change::kCreated:
                unlink(path.c_str());
                break;
            case Change::kMadeDirectory:
                std::filesystem::remove_all(path, ignored);
                break;
            case Change::kRenamed:
                rename(path.c_str(), (change.at + "/" + change.from).c_str());
                if (change.saved) {
                    PutBack(path, *change.saved);
                }
                break;
            case Change::kRemoved:
                if (change.saved) {
                    PutBack(path, *change.saved);
                }
                break;
        }
    }

    void Forget() {
        for (auto& [inode, written] : written_) {
            close(written.fd);
        }
        for (int fd : kept_) {
            close(fd);
        }
        written_.clear();
        kept_.clear();
        pending_.clear();
        steps_ = 0;
    }

    long failFrom_ = -1;
    long steps_ = 0;
    std::map<std::uint64_t, Written> written_;
    std::vector<Pending> pending_;
    std::vector<int> kept_;
};

}  // namespace test_env
