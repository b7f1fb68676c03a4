#include "file_update.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <utility>

#include "file_resolve.h"
#include "in_place_write.h"
#include "write_journal.h"

namespace profile_store {
namespace {

// A write starts over at most this many times when the file is swapped, created or
// removed under it; then it fails. Each start-over means another writer finished an
// update meanwhile, so the bound is high enough that writers contending for one file all
// get through, and a loop still cannot run forever.
constexpr int kWriteAttempts = 200;
// A read starts over when the file changed while it was read: other writers replace the
// file rather than change it, so only a program rewriting it in place keeps a read
// going, and each attempt reads the whole file.
constexpr int kReadAttempts = 20;
constexpr std::uint32_t kNewFileMode = 0666;  // less the umask, as any new file
constexpr std::uint32_t kTempMode = 0600;     // nobody else may open it, at any moment
constexpr char kTempSuffix[] = ".marroway-tmp";
constexpr std::uint32_t kDefaultLockWaitMs = 5000;

std::atomic<std::uint32_t> lockWaitMs{kDefaultLockWaitMs};

// kStartOver: another program swapped, created or removed the file between looking and
// locking, or before the rename; the whole update is made again. kWriteInPlace: a
// replace would not keep the file's identity, so the change is made in place instead.
enum class Progress { kSucceeded, kFailed, kStartOver, kWriteInPlace };

Progress Fail(StoreError error) {
    SetLastStoreError(error);
    return Progress::kFailed;
}

// What a file that ends before the size it had when it was opened gives: another
// program cut it short meanwhile.
constexpr Errno kCutShort = ENODATA;

Progress Fail(Errno error) {
    return Fail(error == kCutShort ? StoreError::kChangedWhileRead : ErrorFromErrno(error));
}

// The bytes of an open file for the text layer, size of them as it was opened;
// remembers a read error, or the file ending early (kCutShort), so that the caller can
// tell it from a refusal.
class FileSource : public ByteSource {
public:
    FileSource(File* file, std::uint64_t size) : file_(file), size_(size) {}

    Errno ReadAt(std::uint64_t offset, char* data, std::size_t size, std::size_t* count) override {
        *count = 0;
        Errno error = file_ == nullptr ? 0 : file_->ReadAt(offset, data, size, count);
        if (error != 0) {
            error_ = error;
        } else if (*count == 0 && size > 0 && offset < size_) {
            error_ = kCutShort;
        }
        return error;
    }
    Errno error() const { return error_; }

private:
    File* file_;
    std::uint64_t size_;
    Errno error_ = 0;
};

// Temporary names: ".NAME.RANDOM.marroway-tmp" beside the file, so that a leftover is
// known for whose it is, and no name can be guessed in advance.
std::string TempPrefixFor(const std::string& name) {
    return "." + name + ".";
}

std::string TempNameFor(Env& env, const std::string& name) {
    char random[17];
    std::snprintf(random, sizeof random, "%016llx", static_cast<unsigned long long>(env.Random()));
    return TempPrefixFor(name) + random + kTempSuffix;
}

// A file whose temporary name would be too long for the system could never be replaced:
// refusing it up front keeps the write from creating directories first.
bool TempNameFits(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return TempPrefixFor(name).size() + 16 + sizeof kTempSuffix - 1 <= NAME_MAX &&
           path.size() + 32 < PATH_MAX;
}

// Removes what a writer killed halfway left behind: temporary files of this name that
// belong to the caller. Runs under the lock, so no live writer of the file has one.
// Links and other users' files are left alone: they neither block nor redirect a write,
// since every write makes a fresh name with O_EXCL.
void RemoveLeftovers(Env& env, File& directory, const std::string& name) {
    std::vector<std::string> names;
    if (env.ListNames(directory, &names) != 0) {
        return;
    }
    const std::string prefix = TempPrefixFor(name);
    for (const std::string& entry : names) {
        FileInfo info;
        if (entry.starts_with(prefix) && entry.ends_with(kTempSuffix) &&
            env.StatAt(directory, entry, &info) == 0 && info.type == FileType::kRegular &&
            info.owner == geteuid()) {
            env.Remove(directory, entry);
        }
    }
}

bool SplicesFit(const std::vector<Splice>& splices, std::uint64_t size) {
    std::uint64_t previousEnd = 0;
    for (const Splice& splice : splices) {
        if (splice.begin < previousEnd || splice.end < splice.begin || splice.end > size) {
            return false;
        }
        previousEnd = splice.end;
    }
    return true;
}

// Calls step(done, want, &error), which moves at most want bytes like write(2) does,
// until total bytes are moved, going on after short counts and interruptions. A step
// that moves nothing fails with noProgress, so that a broken device cannot keep us
// looping.
template <typename Step>
Errno MoveAll(std::uint64_t total, Errno noProgress, Step step) {
    for (std::uint64_t done = 0; done < total;) {
        Errno error = 0;
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(total - done, 1u << 30));
        const std::int64_t count = step(done, want, &error);
        if (count < 0 && error == EINTR) {
            continue;
        }
        if (count <= 0 || static_cast<std::uint64_t>(count) > want) {
            return count < 0 ? error : noProgress;
        }
        done += static_cast<std::uint64_t>(count);
    }
    return 0;
}

Errno WriteAll(File& out, std::string_view bytes) {
    return MoveAll(bytes.size(), EIO, [&](std::uint64_t done, std::size_t want, Errno* error) {
        return out.Write(bytes.data() + done, want, error);
    });
}

// Copies source's bytes [begin, end) to out, in the kernel where it can. A source that
// ends early was cut short by another program.
Errno CopyAll(File& out, File& source, std::uint64_t begin, std::uint64_t end) {
    return MoveAll(end - begin, kCutShort, [&](std::uint64_t done, std::size_t want, Errno* error) {
        return out.CopyFrom(source, begin + done, want, error);
    });
}

// Streams the new content: unchanged ranges straight from the old file (none for a
// new file), splice texts between.
Errno WriteEdited(File& out, File* current, std::uint64_t size,
                  const std::vector<Splice>& splices) {
    const auto copyUnchanged = [&](std::uint64_t begin, std::uint64_t end) {
        return current == nullptr ? 0 : CopyAll(out, *current, begin, end);
    };
    std::uint64_t position = 0;
    for (const Splice& splice : splices) {
        if (Errno error = copyUnchanged(position, splice.begin)) {
            return error;
        }
        if (Errno error = WriteAll(out, splice.text)) {
            return error;
        }
        position = splice.end;
    }
    return copyUnchanged(position, size);
}

bool Contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Makes the temporary file's extended attributes (POSIX ACLs and security labels among
// them) those of the old file: the ones the new file got by itself and the old had not
// (a directory's default ACL) go, the old ones are copied.
Errno CopyAttributes(File& from, File& to) {
    std::vector<std::string> wanted;
    std::vector<std::string> present;
    Errno error = from.ListAttributes(&wanted);
    if (error == ENOTSUP) {
        return 0;  // the file system has none, so there is nothing to keep
    }
    if (error != 0 || (error = to.ListAttributes(&present)) != 0) {
        return error;
    }
    for (const std::string& name : present) {
        if (!Contains(wanted, name) && (error = to.RemoveAttribute(name)) != 0) {
            return error;
        }
    }
    for (const std::string& name : wanted) {
        std::string value;
        std::string existing;
        if ((error = from.GetAttribute(name, &value)) != 0) {
            return error;
        }
        if (to.GetAttribute(name, &existing) == 0 && existing == value) {
            continue;
        }
        if ((error = to.SetAttribute(name, value)) != 0) {
            return error;
        }
    }
    return 0;
}

bool HoldsNoModes(Errno error);

// A refusal to give a new file what the old one has means a rename would not keep it;
// any other failure is just that.
StoreError NotKept(Errno error) {
    const bool refused = error == EPERM || error == EACCES || error == E2BIG || HoldsNoModes(error);
    return refused ? StoreError::kIdentityNotKept : ErrorFromErrno(error);
}

// Gives the temporary file the old file's owner, group, attributes and mode, in that
// order: a change of owner clears set-id bits, and an ACL sets the group bits.
StoreError CopyIdentity(File& from, const FileInfo& old, File& to) {
    FileInfo made;
    if (Errno error = to.Stat(&made)) {
        return ErrorFromErrno(error);
    }
    Errno error = 0;
    if ((made.owner != old.owner || made.group != old.group) &&
        (error = to.SetOwner(old.owner, old.group)) != 0) {
        return NotKept(error);
    }
    if ((error = CopyAttributes(from, to)) != 0) {
        return NotKept(error);
    }
    // A mode the new file already has is kept, whether or not the file system can set one.
    if ((error = to.Stat(&made)) != 0) {
        return ErrorFromErrno(error);
    }
    return made.mode == old.mode ? StoreError::kNone : NotKept(to.SetMode(old.mode));
}

// A file system that holds no modes (FAT through FUSE) cannot set one: a new file there
// gets what every file gets.
bool HoldsNoModes(Errno error) {
    return error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}

Errno SetNewFileMode(File& file, std::uint32_t mode) {
    const Errno error = file.SetMode(mode);
    return HoldsNoModes(error) ? 0 : error;
}

// The file being updated, as it was when the lock was had.
struct Target {
    ResolvedPath path;
    std::unique_ptr<File> file;  // the locked file; null when it is missing
    FileInfo seen;               // its version under the lock
    bool inPlace = false;        // a rename would lose its identity
};

// Whether the directory entry still names what was locked: the same file, or still
// nothing for a missing one.
Progress StillNamed(Env& env, const Target& target) {
    FileInfo now;
    Errno error = env.StatAt(*target.path.directory, target.path.name, &now);
    if (target.file == nullptr) {
        return error == ENOENT ? Progress::kSucceeded
               : error == 0    ? Progress::kStartOver
                               : Fail(error);
    }
    if (error == ENOENT || (error == 0 && !SameFile(now, target.seen))) {
        return Progress::kStartOver;
    }
    return error == 0 ? Progress::kSucceeded : Fail(error);
}

// Finishes a write in place that a crash or a kill left halfway, before anything reads
// the file; then takes the file's version anew.
Progress SettleJournalOf(Env& env, Target* target) {
    File& directory = *target->path.directory;
    FoundJournal found;
    Errno error = FindJournal(env, directory, *target->file, target->seen, &found);
    if (error == 0 && found.state != JournalState::kNone && found.state != JournalState::kForeign) {
        error = SettleJournal(env, directory, *target->file, target->seen, found);
        if (error == 0) {
            error = target->file->Stat(&target->seen);
        }
    }
    return error == 0 ? Progress::kSucceeded : Fail(error);
}

// Opens and locks the existing regular file the walk found. Anything else is refused
// before it is opened for writing, so a device is never opened read-write.
Progress LockExisting(Env& env, Target* target) {
    const FileInfo& walked = *target->path.file;
    if (walked.type != FileType::kRegular) {
        return Fail(StoreError::kNotRegularFile);
    }
    Errno error = env.Open(target->path.directory.get(), target->path.name, OpenMode::kReadWrite,
                           &target->file);
    if (error == ENOENT || error == ELOOP) {
        return Progress::kStartOver;  // removed, or swapped for a link, since the walk
    }
    if (error != 0) {
        return Fail(error);
    }
    if ((error = target->file->Stat(&target->seen)) != 0) {
        return Fail(error);
    }
    if (!SameFile(target->seen, walked)) {
        return Progress::kStartOver;
    }
    if (target->seen.type != FileType::kRegular) {
        return Fail(StoreError::kNotRegularFile);
    }
    if ((error = target->file->Lock(lockWaitMs.load())) != 0) {
        return Fail(error);
    }
    if ((error = target->file->Stat(&target->seen)) != 0) {
        return Fail(error);
    }
    if (Progress settled = SettleJournalOf(env, target); settled != Progress::kSucceeded) {
        return settled;
    }
    target->inPlace = RenameWouldLoseIdentity(target->seen);
    // A hard link would be split by a rename; in place it is written through, where the
    // folder allows it.
    FileInfo directory;
    if (target->seen.links > 1 && (target->path.directory->Stat(&directory) != 0 ||
                                   !MayWriteThroughLinks(directory, target->seen))) {
        return Fail(StoreError::kIdentityNotKept);
    }
    return StillNamed(env, *target);
}

// A missing file is created under a lock on its directory.
Progress LockMissing(Env& env, Target* target) {
    if (Errno error = target->path.directory->Lock(lockWaitMs.load())) {
        return Fail(error);
    }
    return StillNamed(env, *target);
}

// The edit's change, or a failure: a refusal, or bytes that could not be read.
std::optional<std::vector<Splice>> ChangeOf(const EditFunction& edit, File* file,
                                            std::uint64_t size) {
    FileSource source(file, size);
    std::optional<std::vector<Splice>> change = edit(source, size, file != nullptr);
    if (source.error() != 0) {
        Fail(source.error());
        return std::nullopt;
    }
    if (!change) {
        SetLastStoreError(StoreError::kNotStorable);
    } else if (!SplicesFit(*change, size)) {
        SetLastStoreError(StoreError::kInputOutput);
        return std::nullopt;
    }
    return change;
}

// Whether nobody changed the locked file since the lock (a program that ignores locks).
Progress Unchanged(const Target& target) {
    if (target.file == nullptr) {
        return Progress::kSucceeded;
    }
    FileInfo now;
    if (Errno error = target.file->Stat(&now)) {
        return Fail(error);
    }
    return SameVersion(now, target.seen) ? Progress::kSucceeded
                                         : Fail(StoreError::kChangedWhileRead);
}

// Removes the temporary file unless the rename consumed it, on a failed step and on an
// exception thrown by the environment alike.
class TempFile {
public:
    TempFile(Env& env, File& directory) : env_(env), directory_(directory) {}
    ~TempFile() {
        if (file_ != nullptr && !renamed_) {
            // Cleanup may run while an exception unwinds, so it must not throw itself.
            try {
                env_.Remove(directory_, name_);
            } catch (...) {
            }
        }
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    // Creates a fresh name; a name somebody else took (or planted) just means another.
    Errno Create(const std::string& target) {
        Errno error = EEXIST;
        for (int tries = 0; error == EEXIST && tries < 16; ++tries) {
            name_ = TempNameFor(env_, target);
            error = env_.CreateFile(directory_, name_, kTempMode, &file_);
        }
        return error;
    }
    File& file() { return *file_; }
    const std::string& name() const { return name_; }
    void Renamed() { renamed_ = true; }

private:
    Env& env_;
    File& directory_;
    std::string name_;
    std::unique_ptr<File> file_;
    bool renamed_ = false;
};

// For a file system that rejects the flag that keeps a rename from replacing (FUSE ones
// among them): the name is claimed by an exclusive create, locked at once, so a file
// that appeared meanwhile is never replaced, and the new file is renamed over the claim.
// EEXIST when the name was taken, or another writer locked the claim first.
Errno RenameOverClaim(Env& env, File& directory, const std::string& from, const std::string& to) {
    std::unique_ptr<File> claim;
    if (Errno error = env.CreateFile(directory, to, kTempMode, &claim)) {
        return error;
    }
    if (claim->Lock(0) != 0) {
        return EEXIST;  // the other writer fills the claim and renames over it
    }
    const Errno error = env.Rename(directory, from, to, true);
    if (error != 0) {
        env.Remove(directory, to);  // still our claim: we hold its lock
    }
    return error;
}

// Writes the new content to a temporary file, gives it the old file's identity, flushes
// it, and renames it over the file once nothing has changed under the lock.
Progress Replace(Env& env, const Target& target, const std::vector<Splice>& splices) {
    File& directory = *target.path.directory;
    RemoveLeftovers(env, directory, target.path.name);
    TempFile temp(env, directory);
    if (Errno error = temp.Create(target.path.name)) {
        return Fail(error);
    }
    if (Errno error = WriteEdited(temp.file(), target.file.get(), target.seen.size, splices)) {
        return Fail(error);
    }
    StoreError identity =
        target.file != nullptr
            ? CopyIdentity(*target.file, target.seen, temp.file())
            : ErrorFromErrno(SetNewFileMode(temp.file(), kNewFileMode & ~env.CreationMask()));
    if (identity == StoreError::kIdentityNotKept) {
        return Progress::kWriteInPlace;
    }
    if (identity != StoreError::kNone) {
        return Fail(identity);
    }
    if (Errno error = temp.file().Sync(); error != 0 || (error = temp.file().Close()) != 0) {
        return Fail(error);
    }
    for (Progress check : {Unchanged(target), StillNamed(env, target)}) {
        if (check != Progress::kSucceeded) {
            return check;
        }
    }
    const bool replace = target.file != nullptr;
    Errno error = env.Rename(directory, temp.name(), target.path.name, replace);
    if (error == EINVAL && !replace) {
        error = RenameOverClaim(env, directory, temp.name(), target.path.name);
    }
    if (error == EEXIST) {
        return Progress::kStartOver;  // a file appeared where there was none
    }
    if (error == EBUSY && target.file != nullptr) {
        return Progress::kWriteInPlace;  // a mount point the kernel did not tell of
    }
    if (error != 0) {
        return Fail(error);
    }
    temp.Renamed();
    if ((error = directory.Sync()) != 0) {
        return Fail(error);
    }
    return Progress::kSucceeded;
}

// Changes the locked file in place, once nothing has changed under the lock.
Progress InPlace(Env& env, const Target& target, const std::vector<Splice>& splices) {
    for (Progress check : {Unchanged(target), StillNamed(env, target)}) {
        if (check != Progress::kSucceeded) {
            return check;
        }
    }
    Errno error = WriteInPlace(env, *target.path.directory, *target.file, target.seen, splices);
    return error == 0 ? Progress::kSucceeded
                      : Fail(error == EPERM ? StoreError::kIdentityNotKept : ErrorFromErrno(error));
}

ResolveOptions WalkOptions(const UpdateOptions& options, bool createDirectories) {
    ResolveOptions walk;
    if (createDirectories) {
        walk.missingDirectoryMode = options.missingDirectoryMode;
    }
    return walk;
}

// Walks to the file. A missing directory is created only when the options allow it and
// the edit, given a missing file, has something to write.
Progress Walk(Env& env, const std::string& path, const EditFunction& edit,
              const UpdateOptions& options, ResolvedPath* resolved) {
    StoreError error = ResolvePath(env, path, WalkOptions(options, false), resolved);
    if (error == StoreError::kNone && resolved->procFile != nullptr) {
        error = ResolveProcFileByText(env, WalkOptions(options, false), resolved);
    }
    if (error != StoreError::kNotFound || !options.missingDirectoryMode) {
        return error == StoreError::kNone ? Progress::kSucceeded : Fail(error);
    }
    std::optional<std::vector<Splice>> change = ChangeOf(edit, nullptr, 0);
    if (!change) {
        return Progress::kFailed;
    }
    if (change->empty()) {
        resolved->directory.reset();  // nothing to write: leave no trace
        return Progress::kSucceeded;
    }
    error = ResolvePath(env, path, WalkOptions(options, true), resolved);
    return error == StoreError::kNone ? Progress::kSucceeded : Fail(error);
}

Progress TryUpdate(Env& env, const std::string& path, const EditFunction& edit,
                   const UpdateOptions& options) {
    Target target;
    Progress walked = Walk(env, path, edit, options, &target.path);
    if (walked != Progress::kSucceeded || target.path.directory == nullptr) {
        return walked;
    }
    Progress locked = target.path.file ? LockExisting(env, &target) : LockMissing(env, &target);
    if (locked != Progress::kSucceeded) {
        return locked;
    }
    std::optional<std::vector<Splice>> change =
        ChangeOf(edit, target.file.get(), target.file ? target.seen.size : 0);
    if (!change) {
        return Progress::kFailed;
    }
    if (change->empty()) {
        // Bytes changed by another program may only have looked as if nothing had to change.
        return Unchanged(target);
    }
    Progress replaced = target.inPlace ? Progress::kWriteInPlace : Replace(env, target, *change);
    return replaced == Progress::kWriteInPlace ? InPlace(env, target, *change) : replaced;
}

// Opens the regular file the walk found for reading and checks it is what was walked to.
Progress OpenForReading(Env& env, const ResolvedPath& path, std::unique_ptr<File>* file,
                        FileInfo* seen) {
    if (!path.file) {
        return Fail(StoreError::kNotFound);
    }
    if (path.file->type != FileType::kRegular) {
        return Fail(StoreError::kNotRegularFile);
    }
    Errno error = path.procFile != nullptr
                      ? env.Reopen(*path.procFile, OpenMode::kRead, file)
                      : env.Open(path.directory.get(), path.name, OpenMode::kRead, file);
    if (error == ENOENT || error == ELOOP) {
        return Progress::kStartOver;
    }
    if (error != 0 || (error = (*file)->Stat(seen)) != 0) {
        return Fail(error);
    }
    return SameFile(*seen, *path.file) && seen->type == FileType::kRegular ? Progress::kSucceeded
                                                                           : Progress::kStartOver;
}

// Reads once; kStartOver when the file changed meanwhile.
Progress TryRead(Env& env, const std::string& path, const ReadFunction& read) {
    ResolvedPath resolved;
    if (StoreError error = ResolvePath(env, path, {}, &resolved); error != StoreError::kNone) {
        return Fail(error);
    }
    std::unique_ptr<File> file;
    FileInfo before;
    if (Progress opened = OpenForReading(env, resolved, &file, &before);
        opened != Progress::kSucceeded) {
        return opened;
    }
    // A write in place under way, or cut off, is answered from as its journal says. A
    // file reached through /proc has no folder to hold one.
    FoundJournal journal;
    File* directory = resolved.directory.get();
    if (Errno error =
            directory == nullptr ? 0 : FindJournal(env, *directory, *file, before, &journal)) {
        return Fail(error);
    }
    FileSource source(file.get(), before.size);
    const bool live = journal.state == JournalState::kLive;
    std::optional<JournalOverlay> overlay;
    if (live) {
        overlay.emplace(source, *journal.file, journal.record);
    }
    const bool answered = live ? read(*overlay, journal.record.newSize) : read(source, before.size);
    FileInfo after;
    if (Errno error = file->Stat(&after)) {
        return Fail(error);
    }
    if (!SameVersion(before, after)) {
        return Progress::kStartOver;  // changed meanwhile, cut short among others
    }
    FoundJournal now;
    if (Errno error = directory == nullptr ? 0 : FindJournal(env, *directory, *file, after, &now)) {
        return Fail(error);
    }
    if (!live && now.state == JournalState::kLive) {
        return Progress::kStartOver;  // a write in place began meanwhile
    }
    // Ending early without a change is a stated size that is no guide (/sys states a page).
    const Errno readError = source.error() == kCutShort ? 0 : source.error();
    if (readError != 0 || !answered) {
        return Fail(readError != 0 ? readError : EIO);
    }
    return Progress::kSucceeded;
}

// Runs attempt until it neither starts over nor runs out of attempts; running out
// means the file kept changing.
template <typename Attempt>
bool WithStartOvers(int attempts, Attempt attempt) {
    for (int i = 0; i < attempts; ++i) {
        Progress progress = attempt();
        if (progress != Progress::kStartOver) {
            return progress == Progress::kSucceeded;
        }
    }
    SetLastStoreError(StoreError::kChangedWhileRead);
    return false;
}

// A path that cannot name a file: empty, or ending in '/'.
bool NamesNoFile(const std::string& path) {
    return path.empty() || path.back() == '/';
}

}  // namespace

bool ReadFile(Env& env, const std::string& path, const ReadFunction& read) {
    if (NamesNoFile(path)) {
        SetLastStoreError(StoreError::kNotRegularFile);
        return false;
    }
    return WithStartOvers(kReadAttempts, [&] { return TryRead(env, path, read); });
}

bool UpdateFile(Env& env, const std::string& path, const EditFunction& edit,
                const UpdateOptions& options) {
    if (NamesNoFile(path)) {
        SetLastStoreError(StoreError::kNotRegularFile);
        return false;
    }
    if (!TempNameFits(path)) {
        SetLastStoreError(StoreError::kNotFound);
        return false;
    }
    return WithStartOvers(kWriteAttempts, [&] { return TryUpdate(env, path, edit, options); });
}

void SetLockWaitForTesting(std::uint32_t milliseconds) {
    lockWaitMs.store(milliseconds);
}

}  // namespace profile_store
