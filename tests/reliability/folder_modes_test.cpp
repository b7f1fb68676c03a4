// Folders with unusual permissions, played for real by root and by an ordinary user on
// the file systems this machine can mount: a folder its caller may search but not list
// (0711), and one it may write but not list (0333). A file the caller may read reads, as
// `cat` reads it; a file the caller may write is written, where a new version (or a
// journal) can be made beside it, and refused with the folder's reason where it cannot;
// nothing is left beside the file either way.
//
// And attributes in the trusted namespace, which the kernel lists only to an
// administrator: a write by root, or a write in place, keeps them; an ordinary user's
// replace cannot see them and drops them, a limit the README states.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <marroway/profile_store.h>
#include <marroway/store_error.h>
#include "child_process.h"
#include "mounted_folder.h"
#include "scene.h"
#include "scoped_env.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;
using profile_store::StoreError;
using reliability::MountedFolder;
using test_process::User;
using test_scene::Outcome;

const std::string kBefore = "[s]\nk=old\n";
const std::string kAfter = "[s]\nk=new\n";
const User kRoot = test_process::kRoot;
const User kUser = test_process::Nobody();
const User kOther = test_process::Throwaway();

enum class Operation { kRead, kWrite };

struct FileSpec {
    User owner;
    mode_t mode;
    bool hardLinked = false;  // a second name, "d/twin.ini", so a write goes in place
};

struct FolderCase {
    const char* name;
    User folderOwner;
    mode_t folderMode;             // of "d", set once its files are in place
    std::optional<FileSpec> file;  // "d/h.ini"; none: missing
    User caller;
    Operation operation;
    StoreError reason = StoreError::kNone;
    bool defaultAcl = false;  // the folder's default ACL gives new files u::rw, g::rw, o::r
};

const FolderCase kCases[] = {
    // Search-only: reads go through; a new version cannot be made beside the file.
    {"SearchOnlyRead", kRoot, 0711, FileSpec{kRoot, 0644}, kUser, Operation::kRead},
    {"SearchOnlyWritableFileRefused", kRoot, 0711, FileSpec{kRoot, 0666}, kUser, Operation::kWrite,
     StoreError::kFolderNotWritable},
    {"SearchOnlyReadOnlyFileRefused", kRoot, 0711, FileSpec{kRoot, 0644}, kUser, Operation::kWrite,
     StoreError::kPermissionDenied},
    {"SearchOnlyOwnFileRefused", kOther, 0711, FileSpec{kUser, 0644}, kUser, Operation::kWrite,
     StoreError::kFolderNotWritable},
    // A missing name is missing, not forbidden: the read succeeds with the default.
    {"SearchOnlyMissingFileRead", kRoot, 0711, std::nullopt, kUser, Operation::kRead},
    // Write-only, the caller's own: reads, replaces, creates and writes in place work.
    {"WriteOnlyRead", kUser, 0333, FileSpec{kUser, 0600}, kUser, Operation::kRead},
    {"WriteOnlyReplace", kUser, 0333, FileSpec{kUser, 0640}, kUser, Operation::kWrite},
    {"WriteOnlyCreate", kUser, 0333, std::nullopt, kUser, Operation::kWrite},
    {"WriteOnlyInPlace", kUser, 0333, FileSpec{kUser, 0600, true}, kUser, Operation::kWrite},
    {"WriteOnlyCreateUnderDefaultAcl", kUser, 0333, std::nullopt, kUser, Operation::kWrite,
     StoreError::kNone, true},
    // Write-only, another's: the caller's own file is replaced, a writable file of
    // another owner written in place.
    {"OthersWriteOnlyOwnFile", kRoot, 0333, FileSpec{kUser, 0644}, kUser, Operation::kWrite},
    {"OthersWriteOnlyOthersWritableFile", kRoot, 0333, FileSpec{kOther, 0666}, kUser,
     Operation::kWrite},
    // Root may list any folder, but goes the same way.
    {"RootInUsersWriteOnly", kUser, 0333, FileSpec{kUser, 0600}, kRoot, Operation::kWrite},
    {"RootCreatesInSearchOnly", kOther, 0711, std::nullopt, kRoot, Operation::kWrite},
};

// A default ACL in the kernel's xattr form: user::rw-, group::rw-, other::r--.
std::string DefaultAcl() {
    std::string acl = {2, 0, 0, 0};
    for (auto [tag, permissions] : {std::pair{0x01, 6}, std::pair{0x04, 6}, std::pair{0x20, 4}}) {
        acl += {static_cast<char>(tag), 0, static_cast<char>(permissions), 0};
        acl += {'\xff', '\xff', '\xff', '\xff'};
    }
    return acl;
}

void Own(const std::string& path, User owner, mode_t mode) {
    ASSERT_EQ(0, chown(path.c_str(), owner.uid, owner.gid)) << path;
    ASSERT_EQ(0, chmod(path.c_str(), mode)) << path;
}

std::vector<std::string> NamesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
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

std::optional<Outcome> CallAs(User caller, Operation operation, const std::string& path) {
    return test_scene::OutcomeAs(caller, [&] {
        if (operation == Operation::kWrite) {
            return test_scene::Finish(
                profile_store::WritePrivateProfileStringA("s", "k", "new", path.c_str()));
        }
        char value[64] = {};
        Outcome outcome = test_scene::Finish(profile_store::GetPrivateProfileStringA(
            "s", "k", "dflt", value, sizeof value, path.c_str()));
        outcome.text = value;
        return outcome;
    });
}

// A row of a table played in folder d of a file system of a kind: as root, who mounts and
// acts as the other users. at, folder and path are ready once SetUp has not skipped.
class FolderCaseTest : public ::testing::TestWithParam<std::tuple<const char*, int>> {
protected:
    void SetUp() override {
        if (geteuid() != 0) {
            GTEST_SKIP() << "needs root to mount and to act as other users";
        }
        at_.emplace(kind());
        if (!at_->mounted()) {
            GTEST_SKIP() << at_->skipReason();
        }
        folder = at_->path("d");
        path = at_->path("d/h.ini");
        fs::create_directory(folder);
    }
    const char* kind() const { return std::get<0>(GetParam()); }
    int index() const { return std::get<1>(GetParam()); }
    const MountedFolder& at() const { return *at_; }

    std::string folder;
    std::string path;

private:
    std::optional<MountedFolder> at_;
};

class FolderModesTest : public FolderCaseTest {};

TEST_P(FolderModesTest, UsableFileUsedOthersRefusedUntouched) {
    const FolderCase& row = kCases[index()];
    if (row.file) {
        test_files::WriteFile(path, kBefore);
        Own(path, row.file->owner, row.file->mode);
        if (row.file->hardLinked) {
            ASSERT_EQ(0, link(path.c_str(), at().path("d/twin.ini").c_str()));
        }
    }
    if (row.defaultAcl) {
        const std::string acl = DefaultAcl();
        if (setxattr(folder.c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0) != 0) {
            GTEST_SKIP() << kind() << " keeps no ACLs here: " << std::strerror(errno);
        }
    }
    Own(folder, row.folderOwner, row.folderMode);
    ASSERT_FALSE(HasFailure());
    const std::vector<std::string> namesBefore = NamesIn(folder);
    struct stat before {};
    if (row.file) {
        before = StatOf(path);
    }

    const std::optional<Outcome> outcome = CallAs(row.caller, row.operation, path);
    ASSERT_TRUE(outcome) << "could not act as the caller";
    const bool done = row.reason == StoreError::kNone;
    Outcome expected{.result = done ? 1 : 0, .reason = row.reason};
    if (row.operation == Operation::kRead) {
        expected.text = done && row.file ? "old" : "dflt";
        expected.result = static_cast<std::int64_t>(expected.text.size());
    }
    EXPECT_EQ(expected, *outcome);

    const bool written = done && row.operation == Operation::kWrite;
    std::vector<std::string> namesExpected = namesBefore;
    if (written && !row.file) {
        namesExpected = {"h.ini"};
    }
    EXPECT_EQ(namesExpected, NamesIn(folder)) << "a name was left behind or taken away";
    EXPECT_EQ(written    ? std::optional(kAfter)
              : row.file ? std::optional(kBefore)
                         : std::nullopt,
              test_files::ReadFile(path));
    if (!row.file && !written) {
        return;
    }
    const struct stat after = StatOf(path);
    if (row.file) {
        EXPECT_EQ(before.st_uid, after.st_uid);
        EXPECT_EQ(before.st_gid, after.st_gid);
        EXPECT_EQ(before.st_mode, after.st_mode);
        EXPECT_EQ(before.st_nlink, after.st_nlink);
        if (row.file->hardLinked) {
            EXPECT_EQ(before.st_ino, after.st_ino) << "written in place";
            EXPECT_EQ(kAfter, test_files::ReadFile(at().path("d/twin.ini")));
        }
    } else {
        EXPECT_EQ(row.caller.uid, after.st_uid);
        // A default ACL takes the umask's place, as open(2) has it.
        EXPECT_EQ(row.defaultAcl ? 0664u : test_files::LessUmask(0666), after.st_mode & 07777);
    }
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<const char*, int>>& info) {
    return std::string(std::get<0>(info.param)) + "_" + kCases[std::get<1>(info.param)].name;
}

INSTANTIATE_TEST_SUITE_P(FileSystems, FolderModesTest,
                         ::testing::Combine(::testing::Values("plain", "tmpfs", "ramfs", "ext4",
                                                              "overlay"),
                                            ::testing::Range(0, int(std::size(kCases)))),
                         CaseName);

// Counts the flushes of folders and of whole file systems the store asks for.
class FlushCountingEnv : public profile_store::EnvWrapper {
public:
    using Errno = profile_store::Errno;
    using File = profile_store::File;

    FlushCountingEnv() : EnvWrapper(profile_store::Env::Default()) {}

    int foldersFlushed = 0;
    int foldersRefused = 0;  // a folder that could not be opened to be flushed
    int fileSystemsFlushed = 0;

    Errno Open(File* dir, const std::string& name, profile_store::OpenMode mode,
               std::unique_ptr<File>* file) override {
        return Counted(target().Open(dir, name, mode, file), file);
    }
    Errno Reopen(File& node, profile_store::OpenMode mode, std::unique_ptr<File>* file) override {
        return Counted(target().Reopen(node, mode, file), file);
    }
    Errno CreateFile(File& dir, const std::string& name, std::uint32_t mode,
                     std::unique_ptr<File>* file) override {
        return Counted(target().CreateFile(dir, name, mode, file), file);
    }

private:
    class CountedFile : public profile_store::FileWrapper {
    public:
        CountedFile(std::unique_ptr<File> file, FlushCountingEnv& env)
            : FileWrapper(std::move(file)), env_(env) {}
        Errno Sync() override {
            profile_store::FileInfo info;
            const Errno error = target().Sync();
            if (target().Stat(&info) == 0 && info.type == profile_store::FileType::kDirectory) {
                env_.foldersFlushed += error == 0 ? 1 : 0;
                env_.foldersRefused += error == EACCES ? 1 : 0;
            }
            return error;
        }
        Errno SyncFileSystem() override {
            const Errno error = target().SyncFileSystem();
            env_.fileSystemsFlushed += error == 0 ? 1 : 0;
            return error;
        }

    private:
        FlushCountingEnv& env_;
    };

    Errno Counted(Errno error, std::unique_ptr<File>* file) {
        if (error == 0) {
            *file = std::make_unique<CountedFile>(std::move(*file), *this);
        }
        return error;
    }
};

// A folder its writer may write but not list cannot be opened to be flushed; each step
// that must make its entries durable (the rename of a new version, a journal made and
// removed) flushes the folder's whole file system instead, so a write that returns is on
// the disk as it would be in any folder.
struct FlushCase {
    const char* name;
    bool existing;
    bool hardLinked;
    const char* flushes;  // "folders refused, file systems flushed, folders flushed"
};

const FlushCase kFlushCases[] = {
    {"Replace", true, false, "1 1 0"},
    {"Create", false, false, "1 1 0"},
    {"InPlace", true, true, "2 2 0"},
};

class UnlistableFolderTest : public FolderCaseTest {};

TEST_P(UnlistableFolderTest, FlushedThroughItsFileSystem) {
    const FlushCase& row = kFlushCases[index()];
    if (row.existing) {
        test_files::WriteFile(path, kBefore);
        Own(path, kUser, 0600);
    }
    if (row.hardLinked) {
        ASSERT_EQ(0, link(path.c_str(), at().path("d/twin.ini").c_str()));
    }
    Own(folder, kUser, 0333);

    const std::optional<std::string> counted = test_process::RunAs(kUser, [&] {
        FlushCountingEnv env;
        test_env::ScopedEnv scoped(env);
        const std::int32_t result =
            profile_store::WritePrivateProfileStringA("s", "k", "new", path.c_str());
        return std::to_string(result) + " " + std::to_string(env.foldersRefused) + " " +
               std::to_string(env.fileSystemsFlushed) + " " + std::to_string(env.foldersFlushed);
    });
    ASSERT_TRUE(counted) << "could not act as the writer";
    EXPECT_EQ(std::string("1 ") + row.flushes, *counted);
    EXPECT_EQ(kAfter, test_files::ReadFile(path));
}

std::string FlushCaseName(const ::testing::TestParamInfo<std::tuple<const char*, int>>& info) {
    return std::string(std::get<0>(info.param)) + "_" + kFlushCases[std::get<1>(info.param)].name;
}

INSTANTIATE_TEST_SUITE_P(FileSystems, UnlistableFolderTest,
                         ::testing::Combine(::testing::Values("tmpfs", "ramfs", "ext4", "overlay"),
                                            ::testing::Range(0, int(std::size(kFlushCases)))),
                         FlushCaseName);

// Who writes a user's own file carrying a trusted.* attribute, and how.
struct TrustedCase {
    const char* name;
    User writer;
    bool hardLinked;  // so that the write goes in place
    bool kept;
};

const TrustedCase kTrustedCases[] = {
    {"RootReplaceKeepsIt", kRoot, false, true},
    {"InPlaceKeepsIt", kUser, true, true},
    // The kernel lists trusted.* to an administrator only, and answers a read of one as
    // if it were missing: an ordinary user's replace cannot know it is there.
    {"UsersReplaceCannotSeeIt", kUser, false, false},
};

class TrustedAttributeTest : public FolderCaseTest {};

TEST_P(TrustedAttributeTest, KeptWhereTheWriterCanSeeIt) {
    const TrustedCase& row = kTrustedCases[index()];
    Own(folder, kUser, 0755);
    test_files::WriteFile(path, kBefore);
    Own(path, kUser, 0644);
    if (row.hardLinked) {
        ASSERT_EQ(0, link(path.c_str(), at().path("d/twin.ini").c_str()));
    }
    const std::string value = "set by root";
    if (setxattr(path.c_str(), "trusted.marroway-test", value.data(), value.size(), 0) != 0) {
        GTEST_SKIP() << kind() << " keeps no trusted attributes here: " << std::strerror(errno);
    }
    const ino_t inode = StatOf(path).st_ino;

    const std::optional<Outcome> outcome = CallAs(row.writer, Operation::kWrite, path);
    ASSERT_TRUE(outcome) << "could not act as the writer";
    EXPECT_EQ((Outcome{.result = 1, .reason = StoreError::kNone}), *outcome);
    EXPECT_EQ(kAfter, test_files::ReadFile(path));
    EXPECT_EQ(row.hardLinked, StatOf(path).st_ino == inode) << "in place exactly when linked";
    char got[64] = {};
    const ssize_t size = getxattr(path.c_str(), "trusted.marroway-test", got, sizeof got);
    if (row.kept) {
        EXPECT_EQ(value, std::string(got, size > 0 ? static_cast<std::size_t>(size) : 0));
    } else {
        EXPECT_EQ(-1, size);
        EXPECT_EQ(ENODATA, errno);
    }
}

std::string TrustedCaseName(const ::testing::TestParamInfo<std::tuple<const char*, int>>& info) {
    return std::string(std::get<0>(info.param)) + "_" + kTrustedCases[std::get<1>(info.param)].name;
}

INSTANTIATE_TEST_SUITE_P(FileSystems, TrustedAttributeTest,
                         ::testing::Combine(::testing::Values("tmpfs", "ramfs", "ext4", "overlay"),
                                            ::testing::Range(0, int(std::size(kTrustedCases)))),
                         TrustedCaseName);

}  // namespace
