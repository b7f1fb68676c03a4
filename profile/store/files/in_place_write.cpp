#include "in_place_write.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <string_view>

#include "content_hash.h"
#include "edit_basis.h"
#include "file_resolve.h"
#include "write_journal.h"

namespace profile_store {
namespace {

constexpr std::uint32_t kJournalMode = 0600;
constexpr std::size_t kChunk = 1 << 20;

// Where a byte of the file goes in the pass that writes the journal.
enum class Route {
    kPrefix,   // before the first change: hashed for the record
    kPayload,  // kept: appended to the journal's payload
    kRemoved,  // replaced by a splice's text
};

// One pass over the file, front to back, that writes the journal: every byte also goes
// to the check that the file still holds what the edit read, so that the bytes the
// journal takes are those the check saw.
class FilePass {
public:
    FilePass(File& file, File& journal, const EditBasis& basis)
        : file_(file), journal_(journal), basis_(basis) {}

    // Passes the file's bytes [begin, end), the next ones in order. Clears whole(), and
    // passes nothing more, when the file ends first.
    Errno Pass(std::uint64_t begin, std::uint64_t end, Route route) {
        if (chunk_ == nullptr && begin < end) {
            chunk_ = std::make_unique_for_overwrite<char[]>(kChunk);
        }
        while (begin < end && whole_) {
            std::size_t count = 0;
            const auto want =
                static_cast<std::size_t>(std::min<std::uint64_t>(end - begin, kChunk));
            if (Errno error = file_.ReadAt(begin, chunk_.get(), want, &count)) {
                return error;
            }
            whole_ = count != 0;
            const std::string_view bytes(chunk_.get(), count);
            basis_.Pass(begin, bytes);
            if (route == Route::kPrefix) {
                prefix_.Update(bytes);
            } else if (Errno error = route == Route::kPayload ? Append(bytes) : 0) {
                return error;
            }
            begin += count;
        }
        return 0;
    }
    // Appends bytes to the journal's payload.
    Errno Append(std::string_view bytes) {
        payload_.Update(bytes);
        if (Errno error = WriteAllAt(journal_, position_, bytes)) {
            return error;
        }
        position_ += bytes.size();
        return 0;
    }

    bool whole() const { return whole_; }
    std::uint64_t PrefixDigest() const { return prefix_.Digest(); }
    std::uint64_t PayloadDigest() const { return payload_.Digest(); }
    bool HeldTheBasis(std::uint64_t size) const { return whole_ && basis_.Same(size); }

private:
    File& file_;
    File& journal_;
    BasisCheck basis_;
    std::uint64_t position_ = kJournalHeaderSize;
    ContentHash prefix_;
    ContentHash payload_;
    std::unique_ptr<char[]> chunk_;
    bool whole_ = true;
};

// The new bytes from the first changed one on, as the splices come: unchanged ranges
// from the file, splice texts between (the bytes before and those the splices remove
// are read for the check); and the record of the change they make.
class PayloadSink : public SpliceSink {
public:
    PayloadSink(FilePass& pass, const FileInfo& seen) : pass_(pass) {
        record_.device = seen.device;
        record_.inode = seen.inode;
        record_.oldSize = seen.size;
        record_.newSize = seen.size;
    }

    bool Take(Splice splice) override {
        if (error_ != 0) {
            return false;
        }
        if (!started_) {
            error_ = pass_.Pass(0, splice.begin, Route::kPrefix);
            record_.offset = position_ = splice.begin;
            started_ = true;
        }
        if (error_ == 0) {
            error_ = pass_.Pass(position_, splice.begin, Route::kPayload);
        }
        if (error_ == 0) {
            error_ = pass_.Append(splice.text);
        }
        if (error_ == 0) {
            error_ = pass_.Pass(splice.begin, splice.end, Route::kRemoved);
        }
        record_.newSize += splice.text.size();
        record_.newSize -= splice.end - splice.begin;
        position_ = splice.end;
        return error_ == 0;
    }

    // Passes the bytes after the last splice.
    Errno Finish() {
        return error_ != 0 || !started_ ? error_
                                        : pass_.Pass(position_, record_.oldSize, Route::kPayload);
    }
    // Whether there was any splice.
    bool started() const { return started_; }
    const JournalRecord& record() const { return record_; }

private:
    FilePass& pass_;
    JournalRecord record_;
    std::uint64_t position_ = 0;
    bool started_ = false;
    Errno error_ = 0;
};

// Removes the journal unless the file was touched, on a failure and on an exception
// alike: until then the file is the old version and the journal only clutter.
class JournalGuard {
public:
    JournalGuard(Env& env, File& directory, std::string name)
        : env_(env), directory_(directory), name_(std::move(name)) {}
    ~JournalGuard() {
        if (armed_) {
            try {
                env_.Remove(directory_, name_);
            } catch (...) {
            }
        }
    }
    JournalGuard(const JournalGuard&) = delete;
    JournalGuard& operator=(const JournalGuard&) = delete;

    void Disarm() { armed_ = false; }

private:
    Env& env_;
    File& directory_;
    std::string name_;
    bool armed_ = true;
};

// Whether the next call would honour the journal just made: else a crash after the
// file is touched would leave it half written with nobody to finish it.
Errno CheckHonoured(Env& env, File& directory, File& file, const FileInfo& seen) {
    FoundJournal found;
    if (Errno error = FindJournal(env, directory, file, seen, &found)) {
        return error;
    }
    return found.state == JournalState::kForeign ? EPERM : 0;
}

// Opens the journal just written again, to read it back as a new reader would: some FUSE
// file systems (fusefat) show the descriptor that wrote a file bytes it does not hold.
Errno ReadBackAnew(Env& env, std::unique_ptr<File>* journal) {
    std::unique_ptr<File> reopened;
    if (Errno error = env.Reopen(**journal, OpenMode::kRead, &reopened)) {
        return error;
    }
    *journal = std::move(reopened);
    return 0;
}

// Readies the file for the journal just written. Where the kernel's cache answers reads,
// the journal reads back as written; elsewhere it is read back as a new reader would see
// it first, so that a journal that could not finish a crashed write is never played.
Errno ReadiedToPlay(Env& env, File& file, const FileInfo& seen, FoundJournal& live) {
    if (seen.localFileSystem) {
        return MakeReady(file, live);
    }
    if (Errno error = ReadBackAnew(env, &live.file)) {
        return error;
    }
    return ReadyToPlay(file, live);
}

bool CallerHasGroup(std::uint32_t group) {
    if (group == getegid()) {
        return true;
    }
    gid_t groups[256];
    const int count = getgroups(256, groups);
    return std::find(groups, groups + std::max(count, 0), group) != groups + std::max(count, 0);
}

}  // namespace

std::optional<StoreError> IdentityARenameLoses(const FileInfo& file) {
    const bool privileged = geteuid() == 0;
    if (file.mountPoint) {
        return StoreError::kMountPoint;
    }
    if (file.links > 1) {
        return StoreError::kOtherHardLinks;
    }
    if (!privileged && file.owner != geteuid()) {
        return StoreError::kOwnerNotKept;
    }
    if (!privileged && !CallerHasGroup(file.group)) {
        return StoreError::kGroupNotKept;
    }
    return std::nullopt;
}

bool JournalSurelyHonoured(const FileInfo& file) {
    return geteuid() == 0 || geteuid() == file.owner;
}

bool MayWriteThroughLinks(const FileInfo& directory, const FileInfo& file) {
    return geteuid() != 0 || directory.owner == 0 || directory.owner == file.owner;
}

Errno WriteInPlace(Env& env, File& directory, File& file, const FileInfo& seen,
                   const EditBasis& basis, const SpliceProducer& change, bool* heldTheBasis) {
    *heldTheBasis = true;
    FoundJournal live;
    live.state = JournalState::kLive;
    const std::string name = JournalNameFor(seen);
    if (Errno error = env.CreateFile(directory, name, kJournalMode, &live.file)) {
        return error;
    }
    JournalGuard guard(env, directory, name);
    if (Errno error = CheckHonoured(env, directory, file, seen)) {
        return error;
    }
    FilePass pass(file, *live.file, basis);
    PayloadSink payloadSink(pass, seen);
    const bool made = change(payloadSink);
    Errno error = payloadSink.Finish();
    if (error == 0 && !made) {
        error = ECANCELED;
    }
    if (error != 0 || !payloadSink.started()) {
        return error;  // nothing to change, after all
    }
    FileInfo now;
    if ((error = file.Stat(&now)) != 0) {
        return error;
    }
    *heldTheBasis = pass.HeldTheBasis(seen.size) && SameVersion(now, seen);
    if (!*heldTheBasis) {
        return 0;  // the file is untouched; the guard removes the journal
    }
    live.record = payloadSink.record();
    live.record.prefixHash = pass.PrefixDigest();
    live.payloadHash = pass.PayloadDigest();
    if ((error = WriteJournalHeader(*live.file, live.record, live.payloadHash)) != 0 ||
        (error = live.file->Sync()) != 0 || (error = SyncFolder(directory, *live.file)) != 0 ||
        (error = ReadiedToPlay(env, file, seen, live)) != 0) {
        return error;
    }
    guard.Disarm();
    return SettleJournal(env, directory, file, seen, live);
}

}  // namespace profile_store
