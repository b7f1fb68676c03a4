// Ordinary writes on file systems as they are: FAT, exFAT and NTFS through FUSE, which
// hold no owners, modes or attributes of their own and reject the rename flag that keeps
// a new file from replacing another, and a bindfs view that maps owners. A new file is
// created and an existing one written; what the old file had stays (or is what every
// file there has), and no temporary file is left.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <marroway/profile_store.h>
#include <marroway/store_error.h>
#include "mounted_folder.h"
#include "test_files.h"

namespace {

using reliability::MountedFolder;

std::vector<std::string> NamesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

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
    EXPECT_EQ(std::vector<std::string>{"new.ini"}, NamesIn(at().root()));
    // A second creator of the same name finds the file and changes it.
    ASSERT_EQ(1, profile_store::WritePrivateProfileStringA("s", "q", "w", path.c_str()));
    EXPECT_EQ("[s]\nk=v\nq=w\n", test_files::ReadFile(path));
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
    EXPECT_EQ(std::vector<std::string>{"old.ini"}, NamesIn(at().root()));
}

INSTANTIATE_TEST_SUITE_P(AsTheyAre, FileSystemTest,
                         ::testing::Values("fat", "exfat", "ntfs", "bindfs"));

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
