#include "file_update.h"

#include <cerrno>
#include <climits>
#include <utility>

#include "profile_paths.h"

namespace profile_store {
namespace {

constexpr int kMaxLinkHops = 40;
constexpr std::uint32_t kNewFileMode = 0666;  // less the umask
constexpr char kTempSuffix[] = ".marroway-tmp";

// kContinue: the step went well and the update goes on. kStartOver: a concurrent writer
// replaced or created the file between looking and locking.
enum class Progress { kContinue, kSucceeded, kFailed, kStartOver };

// Follows symbolic links by hand, so that the write replaces the file a link points to
// and the link itself stays. A missing last target (a dangling link) is returned as is:
// the write creates it. nullopt for a loop or a link that cannot be read.
std::optional<std::string> ResolveLinks(Env& env, std::string path) {
    for (int hops = 0;; ++hops) {
        std::string target;
        Errno error = env.ReadLink(path, &target);
        if (error == EINVAL || error == ENOENT) {
            return path;
        }
        if (error != 0 || target.empty() || hops == kMaxLinkHops) {
            return std::nullopt;
        }
        path = target.front() == '/' ? target : DirectoryOf(path) + "/" + target;
    }
}

bool SameFile(const FileInfo& a, const FileInfo& b) {
    return a.device == b.device && a.inode == b.inode;
}

// The one temporary name per file. Only the lock holder uses it, so a writer killed
// halfway leaves at most this one file behind, and the next writer removes it.
std::string TempPathFor(const std::string& file) {
    std::size_t slash = file.find_last_of('/');
    std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    return file.substr(0, nameStart) + "." + file.substr(nameStart) + kTempSuffix;
}

// A file whose temporary name would be too long for the system could never be replaced:
// refusing it up front keeps the write from creating the profile directory first.
bool TempNameFits(const std::string& file) {
    const std::string temp = TempPathFor(file);
    std::size_t slash = temp.find_last_of('/');
    std::size_t nameLength = slash == std::string::npos ? temp.size() : temp.size() - slash - 1;
    return nameLength <= NAME_MAX && temp.size() < PATH_MAX;
}

Progress LockExistingFile(Env& env, const std::string& file, const FileInfo& seen,
                          std::unique_ptr<FileLock>* lock) {
    if (seen.isDirectory || env.LockFile(file, lock) != 0) {
        return Progress::kFailed;
    }
    FileInfo now;
    Errno error = env.Stat(file, &now);
    if (error == ENOENT || (error == 0 && !SameFile(now, (*lock)->LockedFile()))) {
        return Progress::kStartOver;
    }
    return error == 0 ? Progress::kContinue : Progress::kFailed;
}

// A missing file is created under a lock on its directory. A missing profile directory
// is created only when the edit will write something, so that a write with nothing to
// do leaves no trace.
Progress LockDirectoryOfMissingFile(Env& env, const std::string& file, const EditFunction& edit,
                                    std::unique_ptr<FileLock>* lock) {
    std::string directory = DirectoryOf(file);
    FileInfo info;
    Errno error = env.Stat(directory, &info);
    if (error == ENOENT && directory == ProfileDirectory()) {
        std::optional<std::vector<Splice>> change = edit(std::string_view(), false);
        if (!change) {
            return Progress::kFailed;
        }
        if (change->empty()) {
            return Progress::kSucceeded;
        }
        if (!EnsureDirectoryFor(env, file)) {
            return Progress::kFailed;
        }
    } else if (error != 0 || !info.isDirectory) {
        return Progress::kFailed;
    }
    if (env.LockFile(directory, lock) != 0) {
        return Progress::kFailed;
    }
    error = env.Stat(file, &info);
    if (error == 0) {
        return Progress::kStartOver;
    }
    return error == ENOENT ? Progress::kContinue : Progress::kFailed;
}

bool SplicesFit(const std::vector<Splice>& splices, std::size_t size) {
    std::size_t previousEnd = 0;
    for (const Splice& splice : splices) {
        if (splice.begin < previousEnd || splice.end < splice.begin || splice.end > size) {
            return false;
        }
        previousEnd = splice.end;
    }
    return true;
}

// Writes all of bytes, going on after short writes and interruptions. A write that makes
// no progress counts as a failure, so that a broken device cannot keep us looping.
bool WriteAll(WritableFile& out, std::string_view bytes) {
    while (!bytes.empty()) {
        Errno error = 0;
        std::int64_t count = out.Write(bytes.data(), bytes.size(), &error);
        if (count < 0 && error == EINTR) {
            continue;
        }
        if (count <= 0 || static_cast<std::uint64_t>(count) > bytes.size()) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    return true;
}

// Streams the new content: unchanged ranges straight from current, splice texts between.
bool WriteEdited(WritableFile& out, std::string_view current, const std::vector<Splice>& splices) {
    std::size_t position = 0;
    for (const Splice& splice : splices) {
        if (!WriteAll(out, current.substr(position, splice.begin - position)) ||
            !WriteAll(out, splice.text)) {
            return false;
        }
        position = splice.end;
    }
    return WriteAll(out, current.substr(position));
}

// Removes the temporary file unless the rename consumed it: on a failed step and on an
// exception thrown by the environment alike.
class TempFileGuard {
public:
    TempFileGuard(Env& env, std::string path) : env_(env), path_(std::move(path)) {}
    ~TempFileGuard() {
        if (!renamed_) {
            // Cleanup may run while an exception unwinds, so it must not throw itself.
            try {
                env_.RemoveFile(path_);
            } catch (...) {
            }
        }
    }
    TempFileGuard(const TempFileGuard&) = delete;
    TempFileGuard& operator=(const TempFileGuard&) = delete;

    void Renamed() { renamed_ = true; }

private:
    Env& env_;
    std::string path_;
    bool renamed_ = false;
};

bool IsIntact(const FileBytes* bytes) {
    return bytes == nullptr || bytes->Intact();
}

// Writes the new content beside file and renames it over file, unless the bytes it was
// made from turned out torn. current holds the old file's bytes (null for a new file),
// keptMode its permission bits.
bool ReplaceFile(Env& env, const std::string& file, const FileBytes* current,
                 const std::vector<Splice>& splices, std::optional<std::uint32_t> keptMode) {
    const std::string temp = TempPathFor(file);
    Errno error = env.RemoveFile(temp);
    std::unique_ptr<WritableFile> out;
    if ((error != 0 && error != ENOENT) || env.CreateFile(temp, kNewFileMode, &out) != 0) {
        return false;
    }
    TempFileGuard guard(env, temp);
    bool written = (!keptMode || out->SetMode(*keptMode) == 0) &&
                   WriteEdited(*out, current != nullptr ? current->view() : "", splices) &&
                   out->Sync() == 0 && out->Close() == 0;
    if (!written || !IsIntact(current) || env.RenameFile(temp, file) != 0) {
        return false;
    }
    guard.Renamed();
    return env.SyncDirectory(DirectoryOf(file)) == 0;
}

Progress TryUpdate(Env& env, const std::string& path, const EditFunction& edit) {
    std::optional<std::string> file = ResolveLinks(env, path);
    if (!file || !TempNameFits(*file)) {
        return Progress::kFailed;
    }
    FileInfo seen;
    Errno error = env.Stat(*file, &seen);
    std::unique_ptr<FileLock> lock;
    Progress locked = error == 0        ? LockExistingFile(env, *file, seen, &lock)
                      : error == ENOENT ? LockDirectoryOfMissingFile(env, *file, edit, &lock)
                                        : Progress::kFailed;
    if (locked != Progress::kContinue) {
        return locked;
    }
    bool exists = error == 0;
    std::unique_ptr<FileBytes> current;
    if (exists && env.ReadFile(*file, &current) != 0) {
        return Progress::kFailed;
    }
    const std::string_view bytes = current ? current->view() : std::string_view();
    std::optional<std::vector<Splice>> change = edit(bytes, exists);
    if (!change || !SplicesFit(*change, bytes.size())) {
        return Progress::kFailed;
    }
    if (change->empty()) {
        // Torn bytes may only have looked as if nothing had to change.
        return IsIntact(current.get()) ? Progress::kSucceeded : Progress::kFailed;
    }
    std::optional<std::uint32_t> keptMode;
    if (exists) {
        keptMode = lock->LockedFile().mode;
    }
    return ReplaceFile(env, *file, current.get(), *change, keptMode) ? Progress::kSucceeded
                                                                     : Progress::kFailed;
}

// A path that cannot name a file: empty, or ending in '/'.
bool NamesNoFile(const std::string& path) {
    return path.empty() || path.back() == '/';
}

}  // namespace

std::unique_ptr<FileBytes> ReadWholeFile(Env& env, const std::string& path) {
    std::unique_ptr<FileBytes> bytes;
    if (env.ReadFile(path, &bytes) != 0) {
        bytes.reset();
    }
    return bytes;
}

bool UpdateFile(Env& env, const std::string& path, const EditFunction& edit) {
    if (NamesNoFile(path)) {
        return false;
    }
    Progress progress;
    do {
        progress = TryUpdate(env, path, edit);
    } while (progress == Progress::kStartOver);
    return progress == Progress::kSucceeded;
}

}  // namespace profile_store
