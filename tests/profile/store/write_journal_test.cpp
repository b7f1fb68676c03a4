// Journals of writes in place, as the next call finds them: a whole one is played
// forward by the next writer and answered from by a reader, whatever step the cut-off
// write had reached; a torn or outdated one of a writer of the file is dropped; one that
// nobody who may write the file made is never trusted and never removed.
#include "write_journal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>

#include "content_hash.h"
#include "file_update.h"
#include "test_files.h"

namespace profile_store {
namespace {

using test_files::ReadFile;
using test_files::WriteFile;

const std::string kOld = "[s]\nk=old\nz=2\n";
const std::string kNew = "[s]\nk=the new value\nz=2\n";
const std::string kPlanted = "[s]\nk=the attacker's\n";

constexpr uid_t kOther = 65534;

std::size_t CommonPrefix(const std::string& a, const std::string& b) {
    std::size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) {
        ++at;
    }
    return at;
}

struct stat StatOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(0, lstat(path.c_str(), &st)) << path;
    return st;
}

// A journal for changing the file at path from `from` into `to`, as a write in place
// makes it; tamper may change the record or the payload before it is written.
void MakeJournal(const std::string& directory, const std::string& path, const std::string& from,
                 const std::string& to,
                 const std::function<void(JournalRecord&, std::string&)>& tamper = {}) {
    const struct stat st = StatOf(path);
    JournalRecord record;
    record.device = st.st_dev;
    record.inode = st.st_ino;
    record.oldSize = from.size();
    record.newSize = to.size();
    record.offset = CommonPrefix(from, to);
    ContentHash prefix;
    prefix.Update(std::string_view(from).substr(0, record.offset));
    record.prefixHash = prefix.Digest();
    std::string payload = to.substr(record.offset);
    ContentHash payloadHash;
    payloadHash.Update(payload);
    const std::uint64_t digest = payloadHash.Digest();
    if (tamper) {
        tamper(record, payload);
    }
    FileInfo info;
    info.device = st.st_dev;
    info.inode = st.st_ino;
    const std::string journal = directory + "/" + JournalNameFor(info);
    WriteFile(journal, std::string(kJournalHeaderSize, '\0') + payload);
    std::unique_ptr<File> file;
    ASSERT_EQ(0, Env::Default().Open(nullptr, journal, OpenMode::kReadWrite, &file));
    ASSERT_EQ(0, WriteJournalHeader(*file, record, digest));
    ASSERT_EQ(0, chmod(journal.c_str(), 0600));
}

std::string JournalPath(const std::string& directory, const std::string& path) {
    FileInfo info;
    info.device = StatOf(path).st_dev;
    info.inode = StatOf(path).st_ino;
    return directory + "/" + JournalNameFor(info);
}

// The file's bytes as the store's reader answers them.
std::optional<std::string> StoreRead(const std::string& path) {
    std::string bytes;
    bool read =
        ReadFile(Env::Default(), path, [&](ByteSource& source, std::uint64_t size) {
            bytes.resize(size);
            std::size_t count = 0;
            return source.ReadAt(0, bytes.data(), bytes.size(), &count) == 0 && count == size;
        }).answered();
    return read ? std::optional<std::string>(bytes) : std::nullopt;
}

// A write that changes nothing: it only settles what it finds.
bool NoChangeWrite(const std::string& path) {
    return UpdateFile(Env::Default(), path,
                      [](ByteSource&, std::uint64_t, bool, SpliceSink&) { return true; })
        .ok();
}

struct JournalCase {
    const char* name;
    std::string fileHolds;  // what the cut-off write left in the file
    std::function<void(const std::string& dir, const std::string& path)> journal;
    std::string readerSees;   // before the next write
    std::string settledFile;  // after it
    bool journalStays;
};

void Honoured(const std::string& dir, const std::string& path) {
    MakeJournal(dir, path, kOld, kNew);
}

std::function<void(const std::string&, const std::string&)> Tampered(
    std::function<void(JournalRecord&, std::string&)> tamper) {
    return [tamper](const std::string& dir, const std::string& path) {
        MakeJournal(dir, path, kOld, kNew, tamper);
    };
}

std::function<void(const std::string&, const std::string&)> Owned(uid_t owner, mode_t mode) {
    return [owner, mode](const std::string& dir, const std::string& path) {
        MakeJournal(dir, path, kOld, kPlanted);
        const std::string journal = JournalPath(dir, path);
        ASSERT_EQ(0, chown(journal.c_str(), owner, owner));
        ASSERT_EQ(0, chmod(journal.c_str(), mode));
    };
}

const std::string kLonger = "; longer than the new version\n";
const std::string kHalf = kNew.substr(0, 9) + kOld.substr(9);

TEST(WriteJournalTest, NextCallSettlesWhatItFinds) {
    const JournalCase cases[] = {
        // A whole journal: the change is finished whatever step the write had reached.
        {"journal flushed, file untouched", kOld, Honoured, kNew, kNew, false},
        {"file half written", kHalf, Honoured, kNew, kNew, false},
        {"file written, journal not yet removed", kNew, Honoured, kNew, kNew, false},
        // A writer's journal that does not fit the file: dropped, the file left alone.
        {"torn payload", kOld,
         Tampered([](JournalRecord&, std::string& payload) { payload.back() ^= 1; }), kOld, kOld,
         false},
        {"made for another inode", kOld,
         Tampered([](JournalRecord& record, std::string&) { ++record.inode; }), kOld, kOld, false},
        {"file changed before the offset since", "[t]\nk=old\nz=2\n", Honoured, "[t]\nk=old\nz=2\n",
         "[t]\nk=old\nz=2\n", false},
        {"size the change never passes through", kOld + kLonger, Honoured, kOld + kLonger,
         kOld + kLonger, false},
        // Files nobody who may write the file made: never trusted, never removed.
        {"another user's journal", kOld, Owned(kOther, 0600), kOld, kOld, true},
        {"a journal others may write", kOld, Owned(0, 0620), kOld, kOld, true},
        {"a link in the journal's place", kOld,
         [](const std::string& dir, const std::string& path) {
             ASSERT_EQ(0, symlink("elsewhere", JournalPath(dir, path).c_str()));
         },
         kOld, kOld, true},
    };
    for (const JournalCase& c : cases) {
        SCOPED_TRACE(c.name);
        test_files::TempDir dir;
        const std::string path = dir.file("h.ini");
        WriteFile(path, kOld);
        c.journal(dir.path(), path);
        WriteFile(path, c.fileHolds);  // the same inode: WriteFile truncates in place
        const std::string journal = JournalPath(dir.path(), path);
        struct stat planted {};
        const bool hadJournal = lstat(journal.c_str(), &planted) == 0;

        EXPECT_EQ(c.readerSees, StoreRead(path));
        struct stat read {};
        EXPECT_EQ(0, lstat(journal.c_str(), &read)) << "a reader removed it";
        EXPECT_TRUE(NoChangeWrite(path));
        EXPECT_EQ(c.settledFile, ReadFile(path));
        struct stat after {};
        const bool stays = lstat(journal.c_str(), &after) == 0;
        EXPECT_TRUE(hadJournal);
        EXPECT_EQ(c.journalStays, stays);
        if (stays) {
            EXPECT_EQ(planted.st_ino, after.st_ino);
            EXPECT_EQ(planted.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
        }
    }
}

// A journal of the file's owner is honoured when root reads and writes, and a group
// member's when the file is the group's to write. One that others may write counts only
// where it grants nothing the file does not (a file system that shows every file as 0777).
TEST(WriteJournalTest, JournalsOfThoseWhoMayWriteTheFileAreHonoured) {
    struct Case {
        const char* name;
        uid_t fileOwner;
        gid_t fileGroup;
        mode_t fileMode;
        uid_t journalOwner;  // its group too
        mode_t journalMode;
        bool honoured;
    };
    const Case cases[] = {
        {"the file owner's", kOther, kOther, 0600, kOther, 0600, true},
        {"root's", kOther, kOther, 0600, 0, 0600, true},
        {"a stranger's on a private file", 0, 0, 0600, kOther, 0600, false},
        {"anybody's on a file all may write", 0, 0, 0666, kOther, 0600, true},
        {"the owner's, all may write, on a file all may write", kOther, kOther, 0777, kOther, 0777,
         true},
        {"the owner's, the group may write, on a file only the owner may", kOther, kOther, 0644,
         kOther, 0664, false},
        {"a stranger's, all may write, on a file all may write", 0, 0, 0777, kOther, 0777, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_files::TempDir dir;
        const std::string path = dir.file("h.ini");
        WriteFile(path, kOld);
        MakeJournal(dir.path(), path, kOld, kNew);
        const std::string journal = JournalPath(dir.path(), path);
        ASSERT_EQ(0, chown(journal.c_str(), c.journalOwner, c.journalOwner));
        ASSERT_EQ(0, chmod(journal.c_str(), c.journalMode));
        ASSERT_EQ(0, chown(path.c_str(), c.fileOwner, c.fileGroup));
        ASSERT_EQ(0, chmod(path.c_str(), c.fileMode));
        EXPECT_EQ(c.honoured ? kNew : kOld, StoreRead(path));
    }
}

}  // namespace
}  // namespace profile_store
