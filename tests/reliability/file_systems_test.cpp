// Ordinary writes on file systems as they are: FAT, exFAT and NTFS through FUSE, which
// hold no owners, modes or attributes of their own and reject the rename flag that keeps
// a new file from replacing another, a bindfs view that maps owners, and the kernel's
// tmpfs, ramfs, ext4 and overlayfs. A new file is created and an existing one written;
// what the old file had stays (or is what every file there has), and no temporary file
// is left. Names of the longest length a folder holds are written, and a file a rename
// cannot keep (a hard link, a bind-mounted file) is changed in place where the file
// system has such files at all.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <marroway/profile_store.h>
#include <marroway/store_error.h>
#include "mounted_folder.h"
#include "test_files.h"

namespace {

using reliability::MountedFolder;

struct stat StatOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(0, stat(path.c_str(), &st)) << path;
    return st;
}

class FileSystemTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        folder_ = std::make_unique<MountedFolder>(GetParam());
        if (!folder_->mounted()) {
            GTEST_SKIP() << folder_->skipReason();
        }
    }
    MountedFolder& at() { return *folder_; }

private:
    std::unique_ptr<MountedFolder> folder_;
};

TEST_P(FileSystemTest, NewFileIsCreated) {
    const std::string path = at().path("new.ini");
    ASSERT_EQ(1, profile_store::WritePrivateProfileStringA("s", "k", "v", path.c_str()))
        << "reason " << static_cast<int>(profile_store::LastStoreError());
    EXPECT_EQ("[s]\nk=v\n", test_files::ReadFile(path));
    EXPECT_EQ(std::vector<std::string>{"new.ini"}, at().names());
    // A second creator of the same name finds the file and changes it.
    ASSERT_EQ(1, profile_store::WritePrivateProfileStringA("s", "q", "w", path.c_str()));
    EXPECT_EQ("[s]\nk=v\nq=w\n", test_files::ReadFile(path));
}

// How a write in place goes on each file system.
enum class InPlace {
    kChanged,
    // fusefat places a write that follows another on one descriptor at the wrong offset,
    // so the journal does not read back whole and could not finish a crashed write: the
    // write is refused before the file is touched.
    kRefused,
};

InPlace InPlaceOn(const std::string& kind) {
    return kind == "fat" ? InPlace::kRefused : InPlace::kChanged;
}

// Creators racing for one new name are kept apart by the rename that replaces nothing,
// or where the file system rejects that flag by the name they claim: each loser starts
// over on the winner's file, so no key is lost and nothing is left beside it. A writer
// that came second replaces the file while a late creator cleans up leftovers.
TEST_P(FileSystemTest, RacingCreatorsLoseNoKey) {
    if (InPlaceOn(GetParam()) == InPlace::kRefused) {
        GTEST_SKIP() << "a loser that finds the file locked writes it in place, which is "
                        "refused here";
    }
    constexpr int kCreators = 4;
    constexpr int kRounds = 10;
    for (int round = 0; round < kRounds; ++round) {
        const std::string path = at().path("race" + std::to_string(round) + ".ini");
        std::vector<std::string> results(kCreators);
        std::vector<std::thread> creators;
        for (int creator = 0; creator < kCreators; ++creator) {
            creators.emplace_back([&, creator] {
                const std::string key = "k" + std::to_string(creator);
                const int result =
                    profile_store::WritePrivateProfileStringA("s", key.c_str(), "v", path.c_str());
                results[creator] =
                    std::to_string(result) + " " +
                    profile_store::DescribeStoreError(profile_store::LastStoreError());
            });
        }
        for (std::thread& creator : creators) {
            creator.join();
        }
        EXPECT_EQ(std::vector<std::string>(kCreators, "1 no error"), results) << "round " << round;
        const std::string text = test_files::ReadFile(path).value_or("");
        for (int creator = 0; creator < kCreators; ++creator) {
            EXPECT_NE(std::string::npos, text.find("k" + std::to_string(creator) + "=v\n"))
                << "round " << round << ":\n"
                << text;
        }
        EXPECT_EQ(std::vector<std::string>{"race" + std::to_string(round) + ".ini"}, at().names());
        std::filesystem::remove(path);
    }
}

TEST_P(FileSystemTest, ExistingFileKeepsWhatItHad) {
    const std::string path = at().path("old.ini");
    test_files::WriteFile(path, "[s]\nk=old\n");
    chmod(path.c_str(), 0640);  // where the file system holds modes at all
    const struct stat before = StatOf(path);
    ASSERT_EQ(1, profile_store::WritePrivateProfileStringA("s", "k", "new", path.c_str()))
        << "reason " << static_cast<int>(profile_store::LastStoreError());
    EXPECT_EQ("[s]\nk=new\n", test_files::ReadFile(path));
    const struct stat after = StatOf(path);
    EXPECT_EQ(before.st_mode, after.st_mode);
    EXPECT_EQ(before.st_uid, after.st_uid);
    EXPECT_EQ(before.st_gid, after.st_gid);
    EXPECT_EQ(std::vector<std::string>{"old.ini"}, at().names());
}

const std::string kLongest = std::string(251, 'n') + ".ini";  // 255 bytes

// A file the writer changes and every name that must show the change; set up by root.
struct NameCase {
    const char* name;
    // Makes the files and returns why the file system cannot have them, or "".
    std::function<std::string(MountedFolder&)> setup;
    std::string file;
    std::vector<std::string> names;
    bool exists = true;    // else the write creates it
    bool inPlace = false;  // a rename cannot keep it
};

std::string Unless(int result, const std::string& lacking) {
    return result == 0 ? "" : lacking + ": " + std::strerror(errno);
}

const NameCase kNameCases[] = {
    {"LongestNameCreated",
     [](MountedFolder&) { return std::string(); },
     kLongest,
     {kLongest},
     false},
    {"LongestNameWritten",
     [](MountedFolder& at) {
         test_files::WriteFile(at.path(kLongest), "[s]\nk=old\n");
         return std::string();
     },
     kLongest,
     {kLongest}},
    // In place: every name sees the change, and the inode stays.
    {"HardLinkedFile",
     [](MountedFolder& at) {
         test_files::WriteFile(at.path("a.ini"), "[s]\nk=old\n");
         return Unless(link(at.path("a.ini").c_str(), at.path("b.ini").c_str()),
                       "no hard links here");
     },
     "a.ini",
     {"a.ini", "b.ini"},
     true,
     true},
    // No rename can replace a mount point; the file bound over it is changed in place.
    {"BindMountedFile",
     [](MountedFolder& at) {
         test_files::WriteFile(at.path("source.ini"), "[s]\nk=old\n");
         test_files::WriteFile(at.path("app.ini"), "[s]\nk=under the mount\n");
         return Unless(mount(at.path("source.ini").c_str(), at.path("app.ini").c_str(), nullptr,
                             MS_BIND, nullptr),
                       "cannot bind a file here");
     },
     "app.ini",
     {"app.ini", "source.ini"},
     true,
     true},
};

void Empty(const std::string& folder) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        umount2(entry.path().c_str(), MNT_DETACH);  // a bind mount, where there is one
        std::filesystem::remove(entry.path());
    }
}

TEST_P(FileSystemTest, LongNamesWrittenAndWhatARenameCannotKeepChangedInPlace) {
    for (const NameCase& row : kNameCases) {
        SCOPED_TRACE(row.name);
        Empty(at().root());
        const std::string path = at().path(row.file);
        if (std::string lacking = row.setup(at()); !lacking.empty()) {
            std::printf("[ cannot   ] %s on %s: %s\n", row.name, GetParam(), lacking.c_str());
            continue;
        }
        const InPlace inPlace = row.inPlace ? InPlaceOn(GetParam()) : InPlace::kChanged;
        const std::vector<std::string> namesBefore = at().names();
        const ino_t inode = row.exists ? StatOf(path).st_ino : 0;
        const bool written = inPlace == InPlace::kChanged;
        const std::optional<std::string> before = test_files::ReadFile(path);
        EXPECT_EQ(written ? 1 : 0,
                  profile_store::WritePrivateProfileStringA("s", "k", "new", path.c_str()))
            << "reason " << profile_store::DescribeStoreError(profile_store::LastStoreError());
        for (const std::string& name : row.names) {
            EXPECT_EQ(written ? std::optional<std::string>("[s]\nk=new\n") : before,
                      test_files::ReadFile(at().path(name)))
                << name;
        }
        if (row.inPlace) {
            EXPECT_EQ(inode, StatOf(path).st_ino) << "the file was replaced";
        }
        EXPECT_EQ(row.exists ? namesBefore : row.names, at().names())
            << "a name was left behind or taken away";
    }
    Empty(at().root());
}

INSTANTIATE_TEST_SUITE_P(AsTheyAre, FileSystemTest,
                         ::testing::Values("tmpfs", "ramfs", "ext4", "overlay", "fat", "exfat",
                                           "ntfs", "bindfs"),
                         [](const auto& info) { return std::string(info.param); });

// Through a view that shows nobody's files as root's, root's write keeps the file
// nobody's and private underneath.
TEST(BindfsView, MappedOwnerStaysUnderneath) {
    MountedFolder at("bindfs");
    if (!at.mounted()) {
        GTEST_SKIP() << at.skipReason();
    }
    const std::string source = at.source("u.ini");
    test_files::WriteFile(source, "[s]\nk=old\n");
    ASSERT_EQ(0, chown(source.c_str(), 65534, 65534));
    ASSERT_EQ(0, chmod(source.c_str(), 0600));
    ASSERT_EQ(1,
              profile_store::WritePrivateProfileStringA("s", "k", "new", at.path("u.ini").c_str()));
    const struct stat underneath = StatOf(source);
    EXPECT_EQ(65534u, underneath.st_uid);
    EXPECT_EQ(65534u, underneath.st_gid);
    EXPECT_EQ(0600u, underneath.st_mode & 07777);
    EXPECT_EQ("[s]\nk=new\n", test_files::ReadFile(source));
}

}  // namespace
