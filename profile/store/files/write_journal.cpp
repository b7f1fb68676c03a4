#include "write_journal.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "content_hash.h"
#include "file_resolve.h"

namespace profile_store {
namespace {

constexpr char kMagic[] = "marroway-journal";  // 16 bytes, the NUL left out
constexpr std::size_t kMagicSize = sizeof kMagic - 1;
constexpr std::uint64_t kVersion = 1;
constexpr std::size_t kFields = 9;  // version, the record's six, payload and header hashes
constexpr std::size_t kChunk = 1 << 20;

using Header = std::array<char, kJournalHeaderSize>;

void Put(Header& header, std::size_t field, std::uint64_t value) {
    for (std::size_t i = 0; i < 8; ++i) {
        header[kMagicSize + field * 8 + i] = static_cast<char>((value >> (8 * i)) & 0xff);
    }
}

std::uint64_t Get(const Header& header, std::size_t field) {
    std::uint64_t value = 0;
    for (std::size_t i = 8; i-- > 0;) {
        value = (value << 8) | static_cast<unsigned char>(header[kMagicSize + field * 8 + i]);
    }
    return value;
}

// The header hash covers everything before it.
std::uint64_t HeaderHash(const Header& header) {
    ContentHash hash;
    hash.Update(std::string_view(header.data(), kMagicSize + (kFields - 1) * 8));
    return hash.Digest();
}

// Reads size bytes at offset, fewer (*got) only where the file ends first.
Errno ReadUpTo(File& file, std::uint64_t offset, char* data, std::size_t size, std::size_t* got) {
    for (*got = 0; *got < size;) {
        std::size_t count = 0;
        if (Errno error = file.ReadAt(offset + *got, data + *got, size - *got, &count)) {
            return error;
        }
        if (count == 0) {
            return 0;
        }
        *got += count;
    }
    return 0;
}

// Reads exactly size bytes at offset; EIO when the file ends first.
Errno ReadExactly(File& file, std::uint64_t offset, char* data, std::size_t size) {
    std::size_t got = 0;
    const Errno error = ReadUpTo(file, offset, data, size, &got);
    return error != 0 ? error : got == size ? 0 : EIO;
}

// Feeds the bytes [offset, offset + size) of file to use, a chunk at a time.
template <typename Use>
Errno ForEachChunk(File& file, std::uint64_t offset, std::uint64_t size, Use use) {
    std::vector<char> chunk(static_cast<std::size_t>(std::min<std::uint64_t>(size, kChunk)));
    for (std::uint64_t done = 0; done < size;) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(size - done, kChunk));
        if (Errno error = ReadExactly(file, offset + done, chunk.data(), want)) {
            return error;
        }
        if (Errno error = use(done, std::string_view(chunk.data(), want))) {
            return error;
        }
        done += want;
    }
    return 0;
}

Errno HashOf(File& file, std::uint64_t offset, std::uint64_t size, std::uint64_t* digest) {
    ContentHash hash;
    Errno error = ForEachChunk(file, offset, size, [&](std::uint64_t, std::string_view bytes) {
        hash.Update(bytes);
        return 0;
    });
    *digest = hash.Digest();
    return error;
}

bool MemberOf(std::uint32_t user, std::uint32_t group) {
    std::vector<char> buffer(16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    if (getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        return false;
    }
    if (entry.pw_gid == group) {
        return true;
    }
    int count = 256;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    if (getgrouplist(entry.pw_name, entry.pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<std::size_t>(count));
        if (getgrouplist(entry.pw_name, entry.pw_gid, groups.data(), &count) < 0) {
            return false;
        }
    }
    groups.resize(static_cast<std::size_t>(count));
    return std::find(groups.begin(), groups.end(), group) != groups.end();
}

// Whether nobody could have changed the journal who could not write the file anyway:
// it is private to somebody who may write the file, or it is of the file's owner and
// group and grants nothing the file's mode does not (where every file shows 0777, a
// planted journal gives nobody more than the file itself does).
bool MadeByAWriter(const FileInfo& journal, const FileInfo& file) {
    if (journal.type != FileType::kRegular || journal.links != 1) {
        return false;
    }
    if ((journal.mode & 022) != 0) {
        return journal.owner == file.owner && journal.group == file.group &&
               (journal.mode & 07777 & ~file.mode) == 0;
    }
    return journal.owner == 0 || journal.owner == file.owner || (file.mode & 002) != 0 ||
           ((file.mode & 020) != 0 && MemberOf(journal.owner, file.group));
}

// Reads and checks the header: *valid false for a torn or strange one (one too short to
// hold a header among them). A read that fails is an error, never a torn header: a live
// journal taken for a stale one would be removed with the file half written.
Errno ReadRecord(File& journal, JournalRecord* record, std::uint64_t* payloadHash, bool* valid) {
    Header header{};
    std::size_t got = 0;
    *valid = false;
    if (Errno error = ReadUpTo(journal, 0, header.data(), header.size(), &got)) {
        return error;
    }
    if (got < header.size() || std::memcmp(header.data(), kMagic, kMagicSize) != 0 ||
        Get(header, 0) != kVersion || Get(header, kFields - 1) != HeaderHash(header)) {
        return 0;
    }
    *record = {Get(header, 1), Get(header, 2), Get(header, 3),
               Get(header, 4), Get(header, 5), Get(header, 6)};
    *payloadHash = Get(header, 7);
    *valid = record->offset <= std::min(record->oldSize, record->newSize);
    return 0;
}

// Whether the live file is one the change was made over, at some step of it.
Errno MatchesFile(File& journal, const JournalRecord& record, std::uint64_t payloadHash, File& file,
                  const FileInfo& info, bool* matches) {
    FileInfo journalInfo;
    *matches = false;
    if (Errno error = journal.Stat(&journalInfo)) {
        return error;
    }
    const std::uint64_t low = std::min(record.oldSize, record.newSize);
    const std::uint64_t high = std::max(record.oldSize, record.newSize);
    if (record.device != info.device || record.inode != info.inode || info.size < low ||
        info.size > high ||
        journalInfo.size != kJournalHeaderSize + (record.newSize - record.offset)) {
        return 0;
    }
    std::uint64_t digest = 0;
    if (Errno error =
            HashOf(journal, kJournalHeaderSize, record.newSize - record.offset, &digest)) {
        return error;
    }
    if (digest != payloadHash) {
        return 0;
    }
    if (Errno error = HashOf(file, 0, record.offset, &digest)) {
        return error;
    }
    *matches = digest == record.prefixHash;
    return 0;
}

}  // namespace

Errno WriteAllAt(File& file, std::uint64_t offset, std::string_view bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        Errno error = 0;
        std::int64_t count =
            file.WriteAt(offset + done, bytes.data() + done, bytes.size() - done, &error);
        if (count < 0 && error == EINTR) {
            continue;
        }
        if (count <= 0) {
            return count < 0 ? error : EIO;
        }
        done += static_cast<std::size_t>(count);
    }
    return 0;
}

std::string JournalNameFor(const FileInfo& file) {
    // The device too: a bind-mounted file's inode number may be another file's beside it.
    char name[64];
    std::snprintf(name, sizeof name, ".marroway-journal.%llx.%llx",
                  static_cast<unsigned long long>(file.device),
                  static_cast<unsigned long long>(file.inode));
    return name;
}

Errno WriteJournalHeader(File& journal, const JournalRecord& record, std::uint64_t payloadHash) {
    Header header{};
    std::memcpy(header.data(), kMagic, kMagicSize);
    const std::uint64_t fields[] = {kVersion,          record.device,  record.inode,
                                    record.oldSize,    record.newSize, record.offset,
                                    record.prefixHash, payloadHash};
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        Put(header, i, fields[i]);
    }
    Put(header, kFields - 1, HeaderHash(header));
    return WriteAllAt(journal, 0, std::string_view(header.data(), header.size()));
}

Errno FindJournal(Env& env, File& directory, File& file, const FileInfo& info,
                  FoundJournal* found) {
    *found = {};
    const std::string name = JournalNameFor(info);
    FileInfo seen;
    Errno error = env.StatAt(directory, name, &seen);
    if (error == ENOENT) {
        return 0;
    }
    if (error != 0) {
        return error;
    }
    found->state = JournalState::kForeign;
    if (!MadeByAWriter(seen, info)) {
        return 0;
    }
    std::unique_ptr<File> journal;
    error = env.Open(&directory, name, OpenMode::kRead, &journal);
    if (error == ENOENT || error == ELOOP) {
        found->state = JournalState::kNone;  // gone since: the writer committed
        return 0;
    }
    FileInfo opened;
    if (error != 0 || (error = journal->Stat(&opened)) != 0) {
        return error;
    }
    if (!SameFile(opened, seen) || !MadeByAWriter(opened, info)) {
        return 0;
    }
    found->state = JournalState::kStale;
    bool valid = false;
    bool matches = false;
    if ((error = ReadRecord(*journal, &found->record, &found->payloadHash, &valid)) != 0 ||
        (valid && (error = MatchesFile(*journal, found->record, found->payloadHash, file, info,
                                       &matches)) != 0)) {
        return error;
    }
    if (matches) {
        found->state = JournalState::kLive;
        found->file = std::move(journal);
    }
    return 0;
}

namespace {

// Whether a live journal reads back whole: its header as found and a payload that hashes
// as it must (EIO when it does not). A payload of up to a chunk is then held in found, to
// be played from there.
Errno ReadsBackWhole(FoundJournal& found) {
    const JournalRecord& record = found.record;
    const std::uint64_t size = record.newSize - record.offset;
    JournalRecord header;
    std::uint64_t headerPayloadHash = 0;
    bool valid = false;
    if (Errno error = ReadRecord(*found.file, &header, &headerPayloadHash, &valid)) {
        return error;
    }
    if (!valid || !(header == record) || headerPayloadHash != found.payloadHash) {
        return EIO;  // a journal that does not read back whole could not finish a crashed write
    }
    std::uint64_t digest = 0;
    Errno error = 0;
    if (size <= kChunk) {
        found.held.resize(static_cast<std::size_t>(size));
        error = ReadExactly(*found.file, kJournalHeaderSize, found.held.data(), found.held.size());
        ContentHash hash;
        hash.Update(found.held);
        digest = hash.Digest();
    } else {
        error = HashOf(*found.file, kJournalHeaderSize, size, &digest);
    }
    if (error != 0 || digest != found.payloadHash) {
        found.held.clear();
        return error != 0 ? error : EIO;
    }
    return 0;
}

}  // namespace

Errno MakeReady(File& file, FoundJournal& found) {
    const JournalRecord& record = found.record;
    FileInfo now;
    if (Errno error = file.Stat(&now)) {
        return error;
    }
    Errno error = 0;
    if (now.size > record.newSize && (error = file.Truncate(record.newSize)) != 0) {
        // How a file system that cannot set a file's size (a FUSE one) refuses.
        const bool unsupported =
            error == EPERM || error == ENOSYS || error == EOPNOTSUPP || error == EINVAL;
        return unsupported ? ENOTSUP : error;
    }
    found.state = JournalState::kReady;
    return 0;
}

Errno ReadyToPlay(File& file, FoundJournal& found) {
    if (Errno error = ReadsBackWhole(found)) {
        return error;
    }
    return MakeReady(file, found);
}

namespace {

// Writes a ready journal's payload: from what was checked where it was held, else read
// again, and checked again, as it is written.
Errno PlayPayload(File& file, const FoundJournal& found) {
    const JournalRecord& record = found.record;
    if (found.held.size() == record.newSize - record.offset) {
        return WriteAllAt(file, record.offset, found.held);
    }
    ContentHash hash;
    Errno error = ForEachChunk(*found.file, kJournalHeaderSize, record.newSize - record.offset,
                               [&](std::uint64_t done, std::string_view bytes) {
                                   hash.Update(bytes);
                                   return WriteAllAt(file, record.offset + done, bytes);
                               });
    return error == 0 && hash.Digest() != found.payloadHash ? EIO : error;
}

}  // namespace

Errno SettleJournal(Env& env, File& directory, File& file, const FileInfo& info,
                    FoundJournal& found) {
    if (found.state == JournalState::kNone || found.state == JournalState::kForeign) {
        return 0;
    }
    if (found.state == JournalState::kLive) {
        if (Errno error = ReadyToPlay(file, found)) {
            return error;
        }
    }
    if (found.state == JournalState::kReady) {
        if (Errno error = PlayPayload(file, found); error != 0 || (error = file.Sync()) != 0) {
            return error;
        }
    }
    if (Errno error = env.Remove(directory, JournalNameFor(info)); error != 0 && error != ENOENT) {
        return error;
    }
    // Closed only once its removal is flushed: the last close frees its blocks, and a
    // file system that trims freed blocks does so as it commits, which this flush would
    // otherwise wait for.
    const Errno error = SyncFolder(directory, file);
    found = {};
    return error;
}

Errno JournalOverlay::ReadAt(std::uint64_t offset, char* data, std::size_t size,
                             std::size_t* count) {
    *count = 0;
    while (*count < size && offset < record_.newSize) {
        std::size_t got = 0;
        const std::uint64_t end = offset < record_.offset ? record_.offset : record_.newSize;
        const auto want =
            static_cast<std::size_t>(std::min<std::uint64_t>(size - *count, end - offset));
        Errno error = offset < record_.offset
                          ? file_.ReadAt(offset, data + *count, want, &got)
                          : journal_.ReadAt(kJournalHeaderSize + (offset - record_.offset),
                                            data + *count, want, &got);
        if (error != 0) {
            return error;
        }
        if (got == 0) {
            return 0;  // cut short: the source remembers it
        }
        *count += got;
        offset += got;
    }
    return 0;
}

}  // namespace profile_store
