#include "file_update.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <utility>

#include "content_hash.h"
#include "edit_basis.h"
#include "file_resolve.h"
#include "file_settings.h"
#include "in_place_write.h"
#include "write_journal.h"

namespace profile_store {
namespace {

// A write starts over at most this many times when the file is swapped, created, removed
// or changed under it by a program that did not hold its lock meanwhile; then it fails.
// Waking on a file that the lock's holder replaced is not counted: that is others'
// progress, and the lock wait bounds it (LockBudget).
constexpr int kWriteAttempts = 200;
// A read starts over when the file changed while it was read: other writers replace the
// file rather than change it, so only a program rewriting it in place keeps a read
// going, and each attempt reads the whole file.
constexpr int kReadAttempts = 20;
constexpr std::uint32_t kNewFileMode = 0666;  // less the umask, as any new file
constexpr std::uint32_t kTempMode = 0600;     // nobody else may open it, at any moment
constexpr char kTempSuffix[] = ".marroway-tmp";

// What a file that ends before the size it had when it was opened gives: another
// program cut it short meanwhile.
constexpr Errno kCutShort = ENODATA;

StoreError ReasonOf(Errno error) {
    return error == kCutShort ? StoreError::kChangedWhileRead : ErrorFromErrno(error);
}

// How far one attempt got: done, with its status; or to start over because another
// program swapped, created or removed the file between looking and locking, or before
// the rename; the whole update is then made again (overtaken: after waiting for the
// lock of a file that the lock's holder replaced). Or a replace found it could not keep
// the file's identity, so the change is to be made in place instead. Or a read found no
// file to read.
class Progress {
public:
    Progress(Status status) : status_(std::move(status)) {}  // NOLINT: a status is done
    Progress(StoreError reason) : status_(reason) {}         // NOLINT: a failure is done
    static Progress StartOver() { return Progress(Next::kStartOver, {}); }
    static Progress Overtaken() { return Progress(Next::kOvertaken, {}); }
    // lost: what a replace would not keep, the reason the write fails with should the
    // folder refuse a write in place too.
    static Progress WriteInPlace(StoreError lost) { return Progress(Next::kWriteInPlace, lost); }
    static Progress Absent() { return Progress(Next::kAbsent, {}); }

    bool startOver() const { return next_ == Next::kStartOver || overtaken(); }
    bool overtaken() const { return next_ == Next::kOvertaken; }
    bool writeInPlace() const { return next_ == Next::kWriteInPlace; }
    bool absent() const { return next_ == Next::kAbsent; }
    bool succeeded() const { return next_ == Next::kDone && status_.ok(); }
    // The status of a step that is done; for a write in place, what a replace would lose.
    const Status& status() const { return status_; }

private:
    enum class Next { kDone, kStartOver, kOvertaken, kWriteInPlace, kAbsent };
    Progress(Next next, Status status) : status_(std::move(status)), next_(next) {}

    Status status_;
    Next next_ = Next::kDone;
};

const Progress kSucceeded{Status()};

Progress Fail(Errno error) {
    return ReasonOf(error);
}

// The bytes of an open file for the text layer, size of them as it was opened;
// remembers a read error, or the file ending early (kCutShort), so that the caller can
// tell it from a refusal, and, given a basis, what was read.
class FileSource : public ByteSource {
public:
    FileSource(File* file, std::uint64_t size, EditBasis* basis = nullptr)
        : file_(file), size_(size), basis_(basis) {}

    Errno ReadAt(std::uint64_t offset, char* data, std::size_t size, std::size_t* count) override {
        *count = 0;
        Errno error = file_ == nullptr ? 0 : file_->ReadAt(offset, data, size, count);
        if (error != 0) {
            error_ = error;
        } else if (*count == 0 && size > 0 && offset < size_) {
            error_ = kCutShort;
        } else if (basis_ != nullptr) {
            basis_->Add(offset, std::string_view(data, *count));
        }
        return error;
    }
    Errno error() const { return error_; }

private:
    File* file_;
    std::uint64_t size_;
    EditBasis* basis_;
    Errno error_ = 0;
};

// Temporary names beside the file, bounded whatever its name: ".KEY.marroway-tmp" for
// a file under its lock, where one writer at a time uses it, so that a killed writer's
// leftover is found without listing the folder; ".KEY.RANDOM.marroway-tmp" for a new
// file, which several may create at once, and where the fixed name is taken by a file
// that is not the caller's. KEY is the file's name, or, for a long one, its start and a
// hash of the whole, so that every name up to the system's limit can be written.
constexpr std::size_t kLongestKeptName = 200;
constexpr std::size_t kKeptNameStart = 180;

std::string TempKeyFor(const std::string& name) {
    if (name.size() <= kLongestKeptName) {
        return name;
    }
    ContentHash hash;
    hash.Update(name);
    char digest[17];
    std::snprintf(digest, sizeof digest, "%016llx", static_cast<unsigned long long>(hash.Digest()));
    return name.substr(0, kKeptNameStart) + "~" + digest;
}

std::string FixedTempNameFor(const std::string& name) {
    return "." + TempKeyFor(name) + kTempSuffix;
}

std::string RandomTempNameFor(Env& env, const std::string& name) {
    char random[17];
    std::snprintf(random, sizeof random, "%016llx", static_cast<unsigned long long>(env.Random()));
    return "." + TempKeyFor(name) + "." + random + kTempSuffix;
}

// Whether entry is certainly a temporary name of the file name: exactly one of the two
// patterns, nothing more (".a.ini.bak.RANDOM.marroway-tmp" is a.ini.bak's, not a.ini's).
bool IsTempNameOf(const std::string& entry, const std::string& name) {
    if (entry == FixedTempNameFor(name)) {
        return true;
    }
    const std::string prefix = "." + TempKeyFor(name) + ".";
    const std::size_t suffix = sizeof kTempSuffix - 1;
    if (entry.size() != prefix.size() + 16 + suffix || !entry.starts_with(prefix) ||
        !entry.ends_with(kTempSuffix)) {
        return false;
    }
    return std::all_of(entry.begin() + static_cast<std::ptrdiff_t>(prefix.size()),
                       entry.end() - static_cast<std::ptrdiff_t>(suffix),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The path must fit the system, and the file's name a folder entry; refusing a name too
// long up front keeps the write from creating directories first. Every name on the way
// is opened on its own, and the temporary names are bounded, so nothing more is needed.
Status PathFits(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t nameLength =
        slash == std::string::npos ? path.size() : path.size() - slash - 1;
    return path.size() < PATH_MAX && nameLength <= NAME_MAX ? Status()
                                                            : Status(StoreError::kNameTooLong);
}

// A leftover of a killed writer: the caller's own regular file, with no other name.
bool IsOwnLeftover(Env& env, File& directory, const std::string& entry) {
    FileInfo info;
    return env.StatAt(directory, entry, &info) == 0 && info.type == FileType::kRegular &&
           info.owner == geteuid() && info.links == 1;
}

// Whether a temporary file of a create is still being written: its writer holds its
// lock from the moment it made it, and a killed writer's lock is gone.
bool InUse(Env& env, File& directory, const std::string& entry) {
    std::unique_ptr<File> file;
    if (env.Open(&directory, entry, OpenMode::kReadWrite, &file) != 0) {
        return true;  // not to be touched when it cannot be told
    }
    return file->Lock(0) != 0;
}

// Removes what a writer killed while it created the file left behind: the caller's own
// temporary files of exactly this name's patterns that no writer holds. Runs only for a
// create, whose random names cannot be known in advance; links and other users' files are
// left alone: they neither block nor redirect a write, since every write makes its name
// with O_EXCL. A folder the caller may not list is not cleaned: leftovers cost room,
// never a write.
void RemoveCreateLeftovers(Env& env, File& directory, const std::string& name) {
    std::vector<std::string> names;
    if (env.ListNames(directory, &names) != 0) {
        return;
    }
    for (const std::string& entry : names) {
        if (IsTempNameOf(entry, name) && IsOwnLeftover(env, directory, entry) &&
            !InUse(env, directory, entry)) {
            env.Remove(directory, entry);
        }
    }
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

// Reads source's bytes [begin, end) onto the end of out. A source that ends early was
// cut short by another program.
Errno ReadOnto(File& source, std::uint64_t begin, std::uint64_t end, std::string* out) {
    const std::size_t kept = out->size();
    out->resize(kept + static_cast<std::size_t>(end - begin));
    Errno error =
        MoveAll(end - begin, kCutShort, [&](std::uint64_t done, std::size_t want, Errno* failed) {
            std::size_t count = 0;
            *failed = source.ReadAt(begin + done, out->data() + kept + done, want, &count);
            return *failed != 0 ? std::int64_t{-1} : static_cast<std::int64_t>(count);
        });
    return error;
}

// The file a copy reads from, recording the bytes each read gets in taken. Reads are
// all a copy asks of it; the rest is passed on as it is.
class RecordedSource : public File {
public:
    RecordedSource(File& source, EditBasis& taken) : source_(source), taken_(taken) {}

    Errno ReadAt(std::uint64_t offset, char* data, std::size_t size, std::size_t* count) override {
        const Errno error = source_.ReadAt(offset, data, size, count);
        if (error == 0) {
            taken_.Add(offset, std::string_view(data, *count));
        }
        return error;
    }
    int NativeHandle() const override { return source_.NativeHandle(); }

    Errno Stat(FileInfo* info) override { return source_.Stat(info); }
    std::int64_t Write(const char* data, std::size_t size, Errno* error) override {
        return source_.Write(data, size, error);
    }
    std::int64_t CopyFrom(File& from, std::uint64_t offset, std::size_t size,
                          Errno* error) override {
        return source_.CopyFrom(from, offset, size, error);
    }
    std::int64_t WriteAt(std::uint64_t offset, const char* data, std::size_t size,
                         Errno* error) override {
        return source_.WriteAt(offset, data, size, error);
    }
    Errno Truncate(std::uint64_t size) override { return source_.Truncate(size); }
    Errno Lock(std::uint32_t waitMs) override { return source_.Lock(waitMs); }
    Errno SetOwner(std::uint32_t owner, std::uint32_t group) override {
        return source_.SetOwner(owner, group);
    }
    Errno SetMode(std::uint32_t mode) override { return source_.SetMode(mode); }
    Errno ListAttributes(std::vector<std::string>* names) override {
        return source_.ListAttributes(names);
    }
    Errno GetAttribute(const std::string& name, std::string* value) override {
        return source_.GetAttribute(name, value);
    }
    Errno SetAttribute(const std::string& name, const std::string& value) override {
        return source_.SetAttribute(name, value);
    }
    Errno RemoveAttribute(const std::string& name) override {
        return source_.RemoveAttribute(name);
    }
    Errno Sync() override { return source_.Sync(); }
    Errno SyncFileSystem() override { return source_.SyncFileSystem(); }
    Errno Close() override { return source_.Close(); }

private:
    File& source_;
    EditBasis& taken_;
};

// Streams the new content as the splices come: splice texts and the unchanged ranges
// between them (none for a new file). Small ranges and texts are gathered in one buffer
// and written together, large ranges are copied in the kernel, so that many splices
// close together cost few system calls and a large file is not copied through memory.
// Small ranges are read a piece ahead, so that many of them close together cost few
// reads too. Stops the splices at a failed step, which error() then tells.
//
// When recording, the bytes of current it copies and those the splices remove are
// recorded as they pass through memory, in order. Recorded once each, front to back,
// their digest is that of the bytes the new version was made from; a byte the kernel
// copied or a hole skipped leaves a gap, a byte read twice a second range.
class EditedWriter : public SpliceSink {
public:
    // current holds size bytes.
    EditedWriter(File& out, File* current, std::uint64_t size, bool recording)
        : out_(out), current_(current), size_(size), recording_(recording) {}

    bool Take(Splice splice) override {
        if (error_ != 0) {
            return false;
        }
        error_ = CopyUnchanged(position_, splice.begin);
        if (error_ == 0) {
            error_ = Write(splice.text);
        }
        if (error_ == 0) {
            error_ = RecordRemoved(splice.begin, splice.end);
        }
        position_ = splice.end;
        return error_ == 0;
    }

    // Writes the bytes after the last splice, and what is gathered.
    Errno Finish() {
        Errno error = CopyUnchanged(position_, size_);
        return error != 0 ? error : Flush();
    }
    Errno error() const { return error_; }

    // The digest of current's bytes the new version was made from, when all of them
    // were recorded, once each and in order.
    std::optional<std::uint64_t> TakenDigest() const {
        const std::vector<EditBasis::Range>& taken = taken_.ranges();
        if (!recording_ || taken.size() != 1 || taken[0].begin != 0 || taken[0].end != size_) {
            return std::nullopt;
        }
        return taken[0].hash.Digest();
    }

private:
    Errno Write(std::string_view text) {
        if (text.size() >= kFlushBytes) {
            Errno error = Flush();
            return error != 0 ? error : WriteAll(out_, text);
        }
        buffer_ += text;
        return buffer_.size() >= kFlushBytes ? Flush() : 0;
    }

    Errno CopyUnchanged(std::uint64_t begin, std::uint64_t end) {
        if (current_ == nullptr || begin >= end) {
            return 0;
        }
        if (end - begin <= kBufferedCopyBytes) {
            Errno error = ReadAhead(begin, end);
            if (error == 0) {
                buffer_.append(ahead_, static_cast<std::size_t>(begin - aheadBegin_),
                               static_cast<std::size_t>(end - begin));
                Record(begin, end);
            }
            return error != 0 || buffer_.size() < kFlushBytes ? error : Flush();
        }
        Errno error = Flush();
        if (error != 0 || !recording_) {
            return error != 0 ? error : CopyAll(out_, *current_, begin, end);
        }
        RecordedSource source(*current_, taken_);
        return CopyAll(out_, source, begin, end);
    }

    // Records current's bytes [begin, end), which a splice removes.
    Errno RecordRemoved(std::uint64_t begin, std::uint64_t end) {
        while (recording_ && current_ != nullptr && begin < end) {
            const std::uint64_t to = std::min<std::uint64_t>(end, begin + kBufferedCopyBytes);
            if (Errno error = ReadAhead(begin, to)) {
                return error;
            }
            Record(begin, to);
            begin = to;
        }
        return 0;
    }

    // Records current's bytes [begin, end), held in ahead_.
    void Record(std::uint64_t begin, std::uint64_t end) {
        if (recording_) {
            taken_.Add(begin, std::string_view(ahead_).substr(
                                  static_cast<std::size_t>(begin - aheadBegin_),
                                  static_cast<std::size_t>(end - begin)));
        }
    }

    // Has current's bytes [begin, end) in ahead_, reading from begin on as far as
    // kBufferedCopyBytes when they are not.
    Errno ReadAhead(std::uint64_t begin, std::uint64_t end) {
        if (begin >= aheadBegin_ && end <= aheadBegin_ + ahead_.size()) {
            return 0;
        }
        ahead_.clear();
        aheadBegin_ = begin;
        return ReadOnto(*current_, begin,
                        std::max(end, std::min(size_, begin + kBufferedCopyBytes)), &ahead_);
    }

    Errno Flush() {
        Errno error = WriteAll(out_, buffer_);
        buffer_.clear();
        return error;
    }

    static constexpr std::size_t kBufferedCopyBytes = 64 * 1024;
    static constexpr std::size_t kFlushBytes = 1024 * 1024;

    File& out_;
    File* current_;
    std::uint64_t size_;
    bool recording_;
    EditBasis taken_;  // what was taken from current, when recording
    std::string buffer_;
    std::string ahead_;  // current's bytes from aheadBegin_ on
    std::uint64_t aheadBegin_ = 0;
    std::uint64_t position_ = 0;
    Errno error_ = 0;
};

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

// Sets file's mode; *holdsModes false, and no failure, when the file system has no
// modes to set (FAT under FUSE, for one), which it says by refusing with these.
Errno SetMode(File& file, std::uint32_t mode, bool* holdsModes) {
    const Errno error = file.SetMode(mode);
    *holdsModes = error != EPERM && error != ENOTSUP && error != ENOSYS;
    return *holdsModes ? error : 0;
}

// Gives the temporary file the old file's mode and checks that it took: a file system
// may accept a mode and keep another, and the kernel drops a set-group-ID bit it does
// not allow. A mode the new file already has is kept, whether or not the file system
// could set one; one it cannot set, or set but not keep, is kept by a write in place.
Progress KeepMode(File& file, std::uint32_t mode) {
    FileInfo made;
    if (Errno error = file.Stat(&made)) {
        return Fail(error);
    }
    if (made.mode == mode) {
        return kSucceeded;
    }
    bool holdsModes = true;
    if (Errno error = SetMode(file, mode, &holdsModes)) {
        return Fail(error);
    }
    if (!holdsModes) {
        return Progress::WriteInPlace(StoreError::kModeChangeUnsupported);
    }
    if (Errno error = file.Stat(&made)) {
        return Fail(error);
    }
    return made.mode == mode ? kSucceeded : Progress::WriteInPlace(StoreError::kModeNotKept);
}

// The permission bits a default ACL gives a file created with mode 0666, as open(2)
// gives them: no umask applies (POSIX lets the default ACL take its place). None when
// the folder has no default ACL, or its file system no ACLs.
Errno DefaultAclMode(File& directory, std::optional<std::uint32_t>* mode) {
    std::string acl;
    *mode = std::nullopt;
    const Errno error = directory.GetAttribute("system.posix_acl_default", &acl);
    if (error == ENODATA || error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS) {
        return 0;
    }
    if (error != 0 || acl.size() < 4) {
        return error;
    }
    constexpr std::uint16_t kUserObject = 0x01, kGroupObject = 0x04, kMask = 0x10, kOther = 0x20;
    std::uint32_t user = 0, group = 0, mask = 0, other = 0;
    bool masked = false;
    for (std::size_t at = 4; at + 8 <= acl.size(); at += 8) {
        const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(acl[at + i]); };
        const auto tag = static_cast<std::uint16_t>(byte(0) | (byte(1) << 8));
        const std::uint32_t permissions = (byte(2) | (byte(3) << 8)) & 07;
        user = tag == kUserObject ? permissions : user;
        group = tag == kGroupObject ? permissions : group;
        other = tag == kOther ? permissions : other;
        if (tag == kMask) {
            mask = permissions;
            masked = true;
        }
    }
    *mode = kNewFileMode & ((user << 6) | ((masked ? mask : group) << 3) | other);
    return 0;
}

// The mode a new file gets: 0666 less the umask, or as the folder's default ACL says;
// on a file system that holds none, what every file there gets.
Status NewFileMode(Env& env, File& directory, File& file) {
    std::optional<std::uint32_t> inherited;
    if (Errno error = DefaultAclMode(directory, &inherited)) {
        return ReasonOf(error);
    }
    bool holdsModes = true;  // without modes, the new file has what every file there has
    return ReasonOf(
        SetMode(file, inherited.value_or(kNewFileMode & ~env.CreationMask()), &holdsModes));
}

// Gives the temporary file the old file's owner, group, attributes and mode, in that
// order: a change of owner clears set-id bits, and an ACL sets the group bits. What a
// replace cannot keep, a change in place keeps by leaving the inode: the owner, the
// group and the mode. A file capability is not among them: the kernel drops it on any
// write.
Progress CopyIdentity(File& from, const FileInfo& old, File& to) {
    FileInfo made;
    if (Errno error = to.Stat(&made)) {
        return Fail(error);
    }
    if ((made.owner != old.owner || made.group != old.group) &&
        to.SetOwner(old.owner, old.group) != 0) {
        return Progress::WriteInPlace(made.owner != old.owner ? StoreError::kOwnerNotKept
                                                              : StoreError::kGroupNotKept);
    }
    if (CopyAttributes(from, to) != 0) {
        return StoreError::kAttributeNotKept;
    }
    return KeepMode(to, old.mode);
}

// The file being updated, as it was when the lock was had.
struct Target {
    ResolvedPath path;
    std::unique_ptr<File> file;  // the locked file; null when it is missing
    FileInfo seen;               // its version under the lock
    EditBasis basis;             // what the edit read of it
    // Set when the change is made in place: what a rename would lose of the file, or
    // that others wait for its lock (kLockTimeout), the reason the write fails with
    // should the folder refuse the write in place too.
    std::optional<StoreError> inPlace;
};

// Whether the directory entry still names what was locked: the same file, or still
// nothing for a missing one.
Progress StillNamed(Env& env, const Target& target) {
    FileInfo now;
    Errno error = env.StatAt(*target.path.directory, target.path.name, &now);
    if (target.file == nullptr) {
        return error == ENOENT ? kSucceeded : error == 0 ? Progress::StartOver() : Fail(error);
    }
    if (error == ENOENT || (error == 0 && !SameFile(now, target.seen))) {
        return Progress::StartOver();
    }
    return error == 0 ? kSucceeded : Fail(error);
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
    return error == 0 ? kSucceeded : Fail(error);
}

// How long a write may still wait for the file's lock, over all its attempts: one that
// keeps waking on a file the holder has just replaced goes on to wait for the new one,
// and fails once it has waited as long as one lock wait allows.
class LockBudget {
public:
    LockBudget() : left_(std::chrono::milliseconds(LockWaitMs())) {}

    Errno Lock(File& file) {
        using std::chrono::ceil;
        using std::chrono::milliseconds;
        using std::chrono::steady_clock;
        const steady_clock::time_point start = steady_clock::now();
        const auto wait =
            left_ > steady_clock::duration::zero() ? ceil<milliseconds>(left_).count() : 0;
        const Errno error = file.Lock(static_cast<std::uint32_t>(wait));
        left_ -= steady_clock::now() - start;
        return error;
    }

private:
    std::chrono::steady_clock::duration left_;
};

// Opens and locks the existing regular file the walk found. Anything else is refused
// before it is opened for writing, so a device is never opened read-write.
Progress LockExisting(Env& env, Target* target, LockBudget& budget) {
    const FileInfo& walked = *target->path.file;
    if (walked.type != FileType::kRegular) {
        return StoreError::kNotRegularFile;
    }
    Errno error = env.Open(target->path.directory.get(), target->path.name, OpenMode::kReadWrite,
                           &target->file);
    if (error == ENOENT || error == ELOOP) {
        return Progress::StartOver();  // removed, or swapped for a link, since the walk
    }
    if (error != 0) {
        return Fail(error);
    }
    if ((error = target->file->Stat(&target->seen)) != 0) {
        return Fail(error);
    }
    if (!SameFile(target->seen, walked)) {
        return Progress::StartOver();
    }
    if (target->seen.type != FileType::kRegular) {
        return StoreError::kNotRegularFile;
    }
    // Another program holding or waiting for the lock may append once it has it, to the
    // inode it opened: a rename would lose that, a change in place keeps it.
    error = target->file->Lock(0);
    const bool contended = error == EWOULDBLOCK;
    if (contended) {
        error = budget.Lock(*target->file);
    }
    if (error != 0) {
        return Fail(error);
    }
    if ((error = target->file->Stat(&target->seen)) != 0) {
        return Fail(error);
    }
    if (Progress settled = SettleJournalOf(env, target); !settled.succeeded()) {
        return settled;
    }
    target->inPlace = IdentityARenameLoses(target->seen);
    if (!target->inPlace && contended && JournalSurelyHonoured(target->seen)) {
        target->inPlace = StoreError::kLockTimeout;
    }
    // A hard link would be split by a rename; in place it is written through, where the
    // folder allows it.
    FileInfo directory;
    if (target->seen.links > 1 && (target->path.directory->Stat(&directory) != 0 ||
                                   !MayWriteThroughLinks(directory, target->seen))) {
        return StoreError::kOtherHardLinks;
    }
    // Replaced while we waited: by the holder, as a writer that keeps to the lock does.
    Progress named = StillNamed(env, *target);
    return contended && named.startOver() ? Progress::Overtaken() : named;
}

// A missing file takes no lock: two creators are kept apart by the rename that replaces
// nothing, and the one that finds the name taken starts over on the file the other made.
// So nobody's lock on the folder can hold a create up.
Progress LockMissing(Env& env, Target* target) {
    return StillNamed(env, *target);
}

// Passes an edit's splices on while they come in order within the file, as the edit
// promises; stops at one that does not.
class FittingSink : public SpliceSink {
public:
    FittingSink(SpliceSink& out, std::uint64_t size) : out_(out), size_(size) {}

    bool Take(Splice splice) override {
        fits_ = splice.begin >= previousEnd_ && splice.end >= splice.begin && splice.end <= size_;
        previousEnd_ = splice.end;
        taken_ = fits_ && out_.Take(std::move(splice));
        return taken_;
    }
    bool fits() const { return fits_; }
    // Whether its taker stopped the splices.
    bool stopped() const { return fits_ && !taken_; }

private:
    SpliceSink& out_;
    std::uint64_t size_;
    std::uint64_t previousEnd_ = 0;
    bool fits_ = true;
    bool taken_ = true;
};

// Runs edit on file's size bytes (none for a missing file), giving its splices to sink
// and recording what it read in basis, when given. Succeeds when the edit made its
// change, or sink stopped it (and then tells how it went itself); otherwise says why
// not: a refusal, bytes that could not be read, splices out of order or past the end. A
// file cut short meanwhile (a program rewriting it in place) is read again.
Progress RunEdit(const EditFunction& edit, File* file, std::uint64_t size, EditBasis* basis,
                 SpliceSink& sink) {
    FileSource source(file, size, basis);
    FittingSink fitting(sink, size);
    const bool made = edit(source, size, file != nullptr, fitting);
    if (source.error() == kCutShort) {
        return Progress::StartOver();
    }
    if (source.error() != 0) {
        return ReasonOf(source.error());
    }
    if (!fitting.fits()) {
        return StoreError::kInputOutput;
    }
    return made || fitting.stopped() ? kSucceeded : Progress(StoreError::kNotStorable);
}

// The most bytes of splices a change holds (their texts and themselves); past that they
// are made again whenever they are needed.
constexpr std::size_t kHeldChangeBytes = 2 * 1024 * 1024;

// Holds an edit's splices up to kHeldChangeBytes; stops the edit past that.
class HeldSplices : public SpliceSink {
public:
    bool Take(Splice splice) override {
        any_ = true;
        bytes_ += sizeof(Splice) + splice.text.capacity();
        if (bytes_ > kHeldChangeBytes) {
            splices_ = {};
            return false;
        }
        splices_.push_back(std::move(splice));
        return true;
    }
    bool any() const { return any_; }
    bool overflowed() const { return bytes_ > kHeldChangeBytes; }
    std::vector<Splice>& splices() { return splices_; }

private:
    std::vector<Splice> splices_;
    std::size_t bytes_ = 0;
    bool any_ = false;
};

// The most splices of a change made again whose digests are kept for the check of the
// written file; past that the check makes the splices again too.
constexpr std::size_t kKeptDigests = 32 * 1024;

// Passes splices on and keeps their digests, while there are at most kKeptDigests.
class DigestKeeper : public SpliceSink {
public:
    DigestKeeper(SpliceSink& out, std::vector<SpliceDigest>* digests, bool* complete)
        : out_(out), digests_(*digests), complete_(*complete) {}

    bool Take(Splice splice) override {
        complete_ = complete_ && digests_.size() < kKeptDigests;
        if (complete_) {
            digests_.push_back(DigestOf(splice));
        } else {
            digests_ = {};
        }
        return out_.Take(std::move(splice));
    }

private:
    SpliceSink& out_;
    std::vector<SpliceDigest>& digests_;
    bool& complete_;
};

// An edit's change of a file: its splices, held when they are few, or else the edit
// itself, run again on the file each time the splices are needed, so that a change of
// any number of splices costs bounded memory.
class Change {
public:
    // Runs edit once on file's size bytes (none for a missing file), recording what it
    // read in basis, when given. Fails as RunEdit does.
    Progress Make(const EditFunction& edit, File* file, std::uint64_t size,
                  EditBasis* basis = nullptr) {
        edit_ = &edit;
        file_ = file;
        size_ = size;
        HeldSplices held;
        Progress made = RunEdit(edit, file, size, basis, held);
        empty_ = !held.any();
        remade_ = held.overflowed();
        splices_ = std::move(held.splices());
        return made;
    }

    // Whether the file stays as it is.
    bool empty() const { return empty_; }

    // Gives the splices to sink in order: the ones held, or the ones the edit makes again
    // from the file as it is now, recording what it reads in basis anew, when given.
    // Fails as RunEdit does.
    Progress GiveTo(SpliceSink& sink, EditBasis* basis = nullptr) const {
        if (remade_) {
            if (basis != nullptr) {
                *basis = EditBasis();
            }
            return RunEdit(*edit_, file_, size_, basis, sink);
        }
        for (const Splice& splice : splices_) {
            if (!sink.Take(splice)) {
                break;
            }
        }
        return kSucceeded;
    }

    // GiveTo for the splices that are written: of a change made again, the digests are
    // kept, unless they are too many, for the check of what was written.
    Progress GiveToWrite(SpliceSink& sink, EditBasis* basis) {
        if (!remade_) {
            return GiveTo(sink);
        }
        digests_.clear();
        digested_ = true;
        DigestKeeper keeper(sink, &digests_, &digested_);
        return GiveTo(keeper, basis);
    }

    // GiveTo as a producer of the splices for a step that takes them as they are made;
    // how the making went is kept in *given.
    SpliceProducer Producer(Progress* given) const {
        return [this, given](SpliceSink& sink) {
            *given = GiveTo(sink);
            return given->succeeded();
        };
    }

    // The digests of the splices last written, when they were made again and kept.
    const std::vector<SpliceDigest>* digests() const {
        return remade_ && digested_ ? &digests_ : nullptr;
    }

private:
    const EditFunction* edit_ = nullptr;
    File* file_ = nullptr;
    std::uint64_t size_ = 0;
    std::vector<Splice> splices_;
    bool empty_ = true;
    bool remade_ = false;
    std::vector<SpliceDigest> digests_;
    bool digested_ = false;
};

// Writes the file's new version to out, the change's splices and the bytes between them
// as they come. *madeFrom is the digest of the file's bytes it was made from, when every
// one passed through memory: taken only when the file's times cannot rule out a change
// since the edit read it.
Progress WriteEdited(File& out, Target& target, Change& change,
                     std::optional<std::uint64_t>* madeFrom) {
    const bool recording = target.file != nullptr && !target.basis.NoChangeSince(target.seen);
    EditedWriter writer(out, target.file.get(), target.seen.size, recording);
    const Progress given = change.GiveToWrite(writer, &target.basis);
    Errno error = writer.error();
    if (error == 0 && !given.succeeded()) {
        return given;
    }
    if (error == 0) {
        error = writer.Finish();
    }
    if (error == 0) {
        *madeFrom = writer.TakenDigest();
    }
    return error == kCutShort ? Progress::StartOver() : error != 0 ? Fail(error) : kSucceeded;
}

// Whether nobody changed the locked file since the lock, as far as its size and times
// tell (a program that ignores locks); otherwise the update is made again from what the
// file holds now.
Progress Unchanged(const Target& target) {
    if (target.file == nullptr) {
        return kSucceeded;
    }
    FileInfo now;
    if (Errno error = target.file->Stat(&now)) {
        return Fail(error);
    }
    return SameVersion(now, target.seen) ? kSucceeded : Progress::StartOver();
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

    // Creates the file's fixed name when it holds the file's lock: a leftover of the
    // caller's there is removed first. Otherwise, or when somebody else took (or planted)
    // the fixed name, a fresh random one.
    Errno Create(const std::string& target, bool locked) {
        Errno error = EEXIST;
        if (locked) {
            name_ = FixedTempNameFor(target);
            error = env_.CreateFile(directory_, name_, kTempMode, &file_);
            if (error == EEXIST && IsOwnLeftover(env_, directory_, name_) &&
                env_.Remove(directory_, name_) == 0) {
                error = env_.CreateFile(directory_, name_, kTempMode, &file_);
            }
        }
        for (int tries = 0; error == EEXIST && tries < 16; ++tries) {
            name_ = RandomTempNameFor(env_, target);
            error = env_.CreateFile(directory_, name_, kTempMode, &file_);
        }
        // Held while it is written, a replace's too (a create racing with it may clean up
        // as the file appears), so that a create's cleanup leaves it alone. That cleanup
        // may hold it for a moment while it looks; it then finds it in use.
        return error != 0 ? error : file_->Lock(LockWaitMs());
    }
    File& file() { return *file_; }
    const std::string& name() const { return name_; }

    // Opens the closed file again for reading, to see what it holds once written out
    // (some FUSE file systems show written bytes only then); starts over if the name
    // now names another file.
    Progress ReadBack(std::unique_ptr<File>* readBack) {
        FileInfo opened;
        Errno error = env_.Open(&directory_, name_, OpenMode::kRead, readBack);
        if (error == ENOENT || error == ELOOP) {
            return Progress::StartOver();
        }
        if (error != 0 || (error = (*readBack)->Stat(&opened)) != 0) {
            return Fail(error);
        }
        return SameFile(written_, opened) ? kSucceeded : Progress::StartOver();
    }

    // Flushes the file to its device and closes it, knowing which file it was.
    Errno SyncAndClose() {
        Errno error = file_->Sync();
        if (error == 0) {
            error = file_->Stat(&written_);
        }
        return error != 0 ? error : file_->Close();
    }
    void Renamed() { renamed_ = true; }

    // Whether the file's file system is a local one, whose times show every change from
    // this machine: its reads show written bytes at once, where some FUSE ones show them
    // only once the file is closed.
    bool OnLocalFileSystem() const { return written_.localFileSystem; }

private:
    Env& env_;
    File& directory_;
    std::string name_;
    std::unique_ptr<File> file_;
    FileInfo written_;
    bool renamed_ = false;
};

// Whether the name still names the locked file, which, as far as its size and times tell
// and then byte for byte, still holds what the edit read; and written, if given, exactly
// the change applied to it. Times too coarse to show a rewrite in place are why the bytes
// are read again. On a local file system, which shows what was written at once, written
// is not read again when madeFrom, the digest of the bytes its writer took from the file,
// is that of the file now: the file is read once, for that and what the edit read. A
// rename over the file, or a change, is a start-over.
Progress StillTheBasis(Env& env, const Target& target, const Change& change, TempFile* written,
                       std::optional<std::uint64_t> madeFrom) {
    for (const Progress& check : {StillNamed(env, target), Unchanged(target)}) {
        if (!check.succeeded()) {
            return check;
        }
    }
    if (target.file == nullptr) {
        return kSucceeded;
    }
    std::unique_ptr<File> readBack;
    if (written != nullptr) {
        if (Progress reopened = written->ReadBack(&readBack); !reopened.succeeded()) {
            return reopened;
        }
    }
    bool holds = false;
    if (madeFrom && written != nullptr && written->OnLocalFileSystem() &&
        target.basis.FromStart()) {
        if (Errno error = HoldsBasisAndDigest(*target.file, target.seen.size, target.basis,
                                              *madeFrom, &holds)) {
            return Fail(error);
        }
        return holds ? kSucceeded : Progress::StartOver();
    }
    Progress given = kSucceeded;
    if (Errno error = HoldsBasis(*target.file, target.seen.size, target.basis, readBack.get(),
                                 {change.Producer(&given), change.digests()}, &holds)) {
        return Fail(error);
    }
    if (!given.succeeded()) {
        return given;
    }
    return holds ? kSucceeded : Progress::StartOver();
}

// Why the temporary file could not be made in the file's folder.
Status TempFileFailure(const ResolvedPath& path, Errno error) {
    if (error == EACCES || error == EPERM) {
        return Status(StoreError::kFolderNotWritable, path.directoryPath);
    }
    return error == ENAMETOOLONG ? StoreError::kTempNameTooLong : ReasonOf(error);
}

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

// Flushes the folder once the new file is renamed in. A folder the caller may write but
// not list is flushed with its whole file system, through a file open in it: the old one,
// still open, or the one just made, opened again (a regular file only: in a folder
// others may write, the name may already name something else).
Errno SyncFolderAfterRename(Env& env, const Target& target) {
    File& directory = *target.path.directory;
    if (target.file != nullptr) {
        return SyncFolder(directory, *target.file);
    }
    Errno error = directory.Sync();
    if (error != EACCES) {
        return error;
    }
    std::unique_ptr<File> node;
    std::unique_ptr<File> made;
    FileInfo info;
    if ((error = env.Open(&directory, target.path.name, OpenMode::kNode, &node)) != 0 ||
        (error = node->Stat(&info)) != 0) {
        return error;
    }
    if (info.type != FileType::kRegular) {
        return EIO;
    }
    error = env.Reopen(*node, OpenMode::kRead, &made);
    return error != 0 ? error : made->SyncFileSystem();
}

// Whether a rename's error says the file system does not know the flag that keeps it
// from replacing a file.
bool RefusesNoReplace(Errno error) {
    return error == EINVAL || error == ENOSYS || error == ENOTSUP;
}

// Renames the temporary file over the locked file, or for a new file onto its name so
// that it replaces nothing: by claiming the name where the file system refuses the flag
// for that, and failing with kRenameUnsupported when it refuses the claim too.
Progress RenameIntoPlace(Env& env, const Target& target, const std::string& temp) {
    File& directory = *target.path.directory;
    const bool replace = target.file != nullptr;
    Errno error = env.Rename(directory, temp, target.path.name, replace);
    if (!replace && RefusesNoReplace(error)) {
        error = RenameOverClaim(env, directory, temp, target.path.name);
        if (RefusesNoReplace(error)) {
            return StoreError::kRenameUnsupported;
        }
    }
    if (error == EEXIST) {
        return Progress::StartOver();  // a file appeared where there was none
    }
    if (error == ENOENT) {
        // A create's cleanup took the temporary file for a leftover in the moment between
        // its flush and the rename, when it is no longer locked: another creator's, or,
        // for a replace, one that found no file before this one was made.
        return Progress::StartOver();
    }
    if (replace && error == EBUSY) {
        // A mount point the kernel did not tell of.
        return Progress::WriteInPlace(StoreError::kMountPoint);
    }
    return error == 0 ? kSucceeded : Fail(error);
}

// Writes the new content to a temporary file, gives it the old file's identity, flushes
// it, and renames it over the file once nothing has changed under the lock.
Progress Replace(Env& env, Target& target, Change& change) {
    File& directory = *target.path.directory;
    const bool locked = target.file != nullptr;
    if (!locked) {
        RemoveCreateLeftovers(env, directory, target.path.name);
    } else if (Progress named = StillNamed(env, target); !named.succeeded()) {
        // Only while the name still names the locked file is its fixed temporary name
        // this writer's alone: another writer replaces the file only under its lock.
        return named;
    }
    TempFile temp(env, directory);
    if (Errno error = temp.Create(target.path.name, locked)) {
        return TempFileFailure(target.path, error);
    }
    std::optional<std::uint64_t> madeFrom;
    if (Progress written = WriteEdited(temp.file(), target, change, &madeFrom);
        !written.succeeded()) {
        return written;
    }
    Progress identity = locked ? CopyIdentity(*target.file, target.seen, temp.file())
                               : Progress(NewFileMode(env, directory, temp.file()));
    if (!identity.succeeded()) {
        return identity;
    }
    if (Errno error = temp.SyncAndClose()) {
        return Fail(error);
    }
    if (Progress basis = StillTheBasis(env, target, change, &temp, madeFrom); !basis.succeeded()) {
        return basis;
    }
    if (Progress renamed = RenameIntoPlace(env, target, temp.name()); !renamed.succeeded()) {
        return renamed;
    }
    temp.Renamed();
    if (Errno error = SyncFolderAfterRename(env, target)) {
        return Fail(error);
    }
    return kSucceeded;
}

// Changes the locked file in place, once nothing has changed under the lock. The kernel
// drops set-user-ID and set-group-ID bits on a write by anyone but root, so a file with
// them is not written in place by others. lost is what a replace would not have kept:
// the reason when the folder refuses the write in place too.
Progress InPlace(Env& env, const Target& target, const Change& change, const Status& lost) {
    if ((target.seen.mode & 06000) != 0 && geteuid() != 0) {
        return StoreError::kModeNotKept;
    }
    for (const Progress& check : {StillNamed(env, target), Unchanged(target)}) {
        if (!check.succeeded()) {
            return check;
        }
    }
    // The bytes the edit read are checked in the pass that writes the journal.
    Progress given = kSucceeded;
    bool heldTheBasis = true;
    const Errno error = WriteInPlace(env, *target.path.directory, *target.file, target.seen,
                                     target.basis, change.Producer(&given), &heldTheBasis);
    if (!given.succeeded()) {
        return given;  // the file as it was
    }
    if (error == 0 && !heldTheBasis) {
        return Progress::StartOver();
    }
    if (error == EACCES) {
        return Status(StoreError::kFolderNotWritable, target.path.directoryPath);
    }
    if (error == ENOTSUP) {
        return StoreError::kCannotShorten;
    }
    // A journal the next call would not honour, or another user's file in its place.
    return error == EPERM || error == EEXIST ? Progress(lost) : Fail(error);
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
    Status walked = ResolvePath(env, path, WalkOptions(options, false), resolved);
    if (walked.ok() && resolved->procFile != nullptr) {
        walked = ResolveProcFileByText(env, WalkOptions(options, false), resolved);
    }
    if (!walked.ok() || !resolved->directoryMissing) {
        return walked;
    }
    if (!options.missingDirectoryMode) {
        return StoreError::kNotFound;
    }
    Change change;
    if (Progress edited = change.Make(edit, nullptr, 0); !edited.succeeded()) {
        return edited;
    }
    if (change.empty()) {
        resolved->directory.reset();  // nothing to write: leave no trace
        return kSucceeded;
    }
    walked = ResolvePath(env, path, WalkOptions(options, true), resolved);
    // Still missing: a name on the way is no directory.
    return walked.ok() && resolved->directoryMissing ? Status(StoreError::kNotFound) : walked;
}

Progress TryUpdate(Env& env, const std::string& path, const EditFunction& edit,
                   const UpdateOptions& options, LockBudget& budget) {
    Target target;
    Progress walked = Walk(env, path, edit, options, &target.path);
    if (!walked.succeeded() || target.path.directory == nullptr) {
        return walked;
    }
    Progress locked =
        target.path.file ? LockExisting(env, &target, budget) : LockMissing(env, &target);
    if (!locked.succeeded()) {
        return locked;
    }
    Change change;
    if (Progress edited =
            change.Make(edit, target.file.get(), target.file ? target.seen.size : 0, &target.basis);
        !edited.succeeded()) {
        return edited;
    }
    if (change.empty()) {
        // Bytes changed by another program may only have looked as if nothing had to change.
        return Unchanged(target);
    }
    Progress replaced =
        target.inPlace ? Progress::WriteInPlace(*target.inPlace) : Replace(env, target, change);
    return replaced.writeInPlace() ? InPlace(env, target, change, replaced.status()) : replaced;
}

// Opens the regular file the walk found for reading and checks it is what was walked to.
Progress OpenForReading(Env& env, const ResolvedPath& path, std::unique_ptr<File>* file,
                        FileInfo* seen) {
    if (!path.file) {
        return Progress::Absent();
    }
    if (path.file->type != FileType::kRegular) {
        return StoreError::kNotRegularFile;
    }
    Errno error = path.procFile != nullptr
                      ? env.Reopen(*path.procFile, OpenMode::kRead, file)
                      : env.Open(path.directory.get(), path.name, OpenMode::kRead, file);
    if (error == ENOENT || error == ELOOP) {
        return Progress::StartOver();
    }
    if (error != 0 || (error = (*file)->Stat(seen)) != 0) {
        return Fail(error);
    }
    return SameFile(*seen, *path.file) && seen->type == FileType::kRegular ? kSucceeded
                                                                           : Progress::StartOver();
}

// Reads once; a start-over when the file changed meanwhile.
Progress TryRead(Env& env, const std::string& path, const ReadFunction& read) {
    ResolvedPath resolved;
    if (Status walked = ResolvePath(env, path, {}, &resolved); !walked.ok()) {
        return walked;
    }
    if (resolved.directoryMissing) {
        return Progress::Absent();
    }
    std::unique_ptr<File> file;
    FileInfo before;
    if (Progress opened = OpenForReading(env, resolved, &file, &before); !opened.succeeded()) {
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
        return Progress::StartOver();  // changed meanwhile, cut short among others
    }
    FoundJournal now;
    if (Errno error = directory == nullptr ? 0 : FindJournal(env, *directory, *file, after, &now)) {
        return Fail(error);
    }
    if (!live && now.state == JournalState::kLive) {
        return Progress::StartOver();  // a write in place began meanwhile
    }
    // Ending early without a change is a stated size that is no guide (/sys states a page).
    const Errno readError = source.error() == kCutShort ? 0 : source.error();
    if (readError != 0 || !answered) {
        return Fail(readError != 0 ? readError : EIO);
    }
    return kSucceeded;
}

// Runs attempt until it neither starts over nor runs out of attempts; running out
// means the file kept changing. Overtaken attempts are not counted.
template <typename Attempt>
Progress WithStartOvers(int attempts, Attempt attempt) {
    for (int counted = 0; counted < attempts;) {
        Progress progress = attempt();
        if (!progress.startOver()) {
            return progress;
        }
        counted += progress.overtaken() ? 0 : 1;
    }
    return StoreError::kChangedWhileRead;
}

// A path that cannot name a file: empty, or ending in '/'.
bool NamesNoFile(const std::string& path) {
    return path.empty() || path.back() == '/';
}

}  // namespace

ReadOutcome ReadFile(Env& env, const std::string& path, const ReadFunction& read) {
    if (NamesNoFile(path)) {
        return StoreError::kNotRegularFile;
    }
    const Progress tried = WithStartOvers(kReadAttempts, [&] { return TryRead(env, path, read); });
    return tried.absent() ? ReadOutcome::Absent() : ReadOutcome(tried.status());
}

Status UpdateFile(Env& env, const std::string& path, const EditFunction& edit,
                  const UpdateOptions& options) {
    if (NamesNoFile(path)) {
        return StoreError::kNotRegularFile;
    }
    if (Status fits = PathFits(path); !fits.ok()) {
        return fits;
    }
    LockBudget budget;
    return WithStartOvers(kWriteAttempts,
                          [&] { return TryUpdate(env, path, edit, options, budget); })
        .status();
}

}  // namespace profile_store
