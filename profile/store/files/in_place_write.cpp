#include "in_place_write.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <string_view>

#include "content_hash.h"
#include "file_resolve.h"
#include "write_journal.h"

namespace profile_store {
namespace {

constexpr std::uint32_t kJournalMode = 0600;
constexpr std::size_t kChunk = 1 << 20;

// Appends bytes to the journal's payload and hashes them.
class PayloadWriter {
public:
    explicit PayloadWriter(File& journal) : journal_(journal) {}

    Errno Append(std::string_view bytes) {
        hash_.Update(bytes);
        if (Errno error = WriteAllAt(journal_, position_, bytes)) {
            return error;
        }
        position_ += bytes.size();
        return 0;
    }
    // Appends the file's bytes [begin, end); EIO when it ends first.
    Errno AppendFrom(File& file, std::uint64_t begin, std::uint64_t end) {
        if (chunk_ == nullptr && begin < end) {
            chunk_ = std::make_unique_for_overwrite<char[]>(kChunk);
        }
        while (begin < end) {
            std::size_t count = 0;
            const auto want =
                static_cast<std::size_t>(std::min<std::uint64_t>(end - begin, kChunk));
            if (Errno error = file.ReadAt(begin, chunk_.get(), want, &count)) {
                return error;
            }
            if (count == 0) {
                return EIO;
            }
            if (Errno error = Append(std::string_view(chunk_.get(), count))) {
                return error;
            }
            begin += count;
        }
        return 0;
    }
    std::uint64_t Digest() const { return hash_.Digest(); }

private:
    File& journal_;
    std::uint64_t position_ = kJournalHeaderSize;
    ContentHash hash_;
    std::unique_ptr<char[]> chunk_;
};

Errno PrefixHash(File& file, std::uint64_t size, std::uint64_t* digest) {
    ContentHash hash;
    auto chunk = std::make_unique_for_overwrite<char[]>(kChunk);
    for (std::uint64_t done = 0; done < size;) {
        std::size_t count = 0;
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(size - done, kChunk));
        if (Errno error = file.ReadAt(done, chunk.get(), want, &count)) {
            return error;
        }
        if (count == 0) {
            return EIO;
        }
        hash.Update(std::string_view(chunk.get(), count));
        done += count;
    }
    *digest = hash.Digest();
    return 0;
}

// The new bytes from the first changed one on, as the splices come: unchanged ranges
// from the file, splice texts between; and the record of the change they make.
class PayloadSink : public SpliceSink {
public:
    PayloadSink(PayloadWriter& payload, File& file, const FileInfo& seen)
        : payload_(payload), file_(file) {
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
            record_.offset = position_ = splice.begin;
            started_ = true;
        }
        error_ = payload_.AppendFrom(file_, position_, splice.begin);
        if (error_ == 0) {
            error_ = payload_.Append(splice.text);
        }
        record_.newSize += splice.text.size();
        record_.newSize -= splice.end - splice.begin;
        position_ = splice.end;
        return error_ == 0;
    }

    // Appends the bytes after the last splice.
    Errno Finish() {
        return error_ != 0 || !started_ ? error_
                                        : payload_.AppendFrom(file_, position_, record_.oldSize);
    }
    // Whether there was any splice.
    bool started() const { return started_; }
    const JournalRecord& record() const { return record_; }

private:
    PayloadWriter& payload_;
    File& file_;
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
                   const SpliceProducer& change) {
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
    PayloadWriter payload(*live.file);
    PayloadSink payloadSink(payload, file, seen);
    const bool made = change(payloadSink);
    Errno error = payloadSink.Finish();
    if (error == 0 && !made) {
        error = ECANCELED;
    }
    if (error != 0 || !payloadSink.started()) {
        return error;  // nothing to change, after all
    }
    live.record = payloadSink.record();
    live.payloadHash = payload.Digest();
    if ((error = PrefixHash(file, live.record.offset, &live.record.prefixHash)) != 0 ||
        (error = WriteJournalHeader(*live.file, live.record, live.payloadHash)) != 0 ||
        (error = live.file->Sync()) != 0 || (error = SyncFolder(directory, *live.file)) != 0 ||
        (error = ReadBackAnew(env, &live.file)) != 0 || (error = ReadyToPlay(file, live)) != 0) {
        return error;
    }
    guard.Disarm();
    return SettleJournal(env, directory, file, seen, live);
}

}  // namespace profile_store
