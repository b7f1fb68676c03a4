// Files a rename cannot keep, written for real on the file systems this machine can
// mount, by root and by other users: a file with other hard links, another group
// member's file in a shared folder, a bind-mounted file. Each is changed in place, so
// its inode, owner, group, mode and every name stay, and nothing is left beside it; a
// writer who may not create the journal beside the file is refused with the folder's
// reason and the file stays as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <marroway/profile_store.h>
#include <marroway/store_error.h>
#include "child_process.h"
#include "hook_env.h"
#include "mounted_folder.h"
#include "mounts.h"
#include "scoped_env.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;
using profile_store::StoreError;
using reliability::MountedFolder;
using test_process::User;

const std::string kBefore = "[s]\nk=old\nz=2\n";
const std::string kAfter = "[s]\nk=new\nz=2\n";

// The writer must be a user of the password file: whether a journal was made by a member
// of the file's group is looked up there.
const User kWriter = test_process::Nobody();
const gid_t kSharedGroup = kWriter.gid;
const User kOwner = test_process::Throwaway();  // the file's owner, where it is not the writer

void Put(const std::string& path, User owner, mode_t mode) {
    test_files::WriteFile(path, kBefore);
    ASSERT_EQ(0, chown(path.c_str(), owner.uid, owner.gid));
    ASSERT_EQ(0, chmod(path.c_str(), mode));
}

void Folder(const std::string& path, User owner, mode_t mode) {
    fs::create_directory(path);
    ASSERT_EQ(0, chown(path.c_str(), owner.uid, owner.gid));
    ASSERT_EQ(0, chmod(path.c_str(), mode));
}

struct InPlaceCase {
    const char* name;
    std::function<void(MountedFolder&)> setup;
    User writer;
    const char* file;                // what the writer writes, in the mounted folder
    std::vector<const char*> names;  // every name that must show the outcome
    StoreError refused = StoreError::kNone;
};

const InPlaceCase kCases[] = {
    {"HardLinkByItsOwner",
     [](MountedFolder& at) {
         Folder(at.path("d"), kWriter, 0755);
         Put(at.path("d/a.ini"), kWriter, 0600);
         ASSERT_EQ(0, link(at.path("d/a.ini").c_str(), at.path("d/b.ini").c_str()));
     },
     kWriter,
     "d/a.ini",
     {"d/a.ini", "d/b.ini"}},
    {"HardLinkByRoot",
     [](MountedFolder& at) {
         Folder(at.path("d"), kOwner, 0755);
         Put(at.path("d/a.ini"), kOwner, 0640);
         ASSERT_EQ(0, link(at.path("d/a.ini").c_str(), at.path("b.ini").c_str()));
     },
     test_process::kRoot,
     "d/a.ini",
     {"d/a.ini", "b.ini"}},
    {"GroupMemberWritesAnothersFile",
     [](MountedFolder& at) {
         Folder(at.path("shared"), {0, kSharedGroup}, 02775);
         Put(at.path("shared/a.ini"), {kOwner.uid, kSharedGroup}, 0664);
     },
     kWriter,
     "shared/a.ini",
     {"shared/a.ini"}},
    {"BindMountedFile",
     [](MountedFolder& at) {
         Folder(at.path("etc"), test_process::kRoot, 0755);
         Put(at.path("source.ini"), kOwner, 0644);
         Put(at.path("etc/app.ini"), test_process::kRoot, 0600);
         ASSERT_EQ(0, mount(at.path("source.ini").c_str(), at.path("etc/app.ini").c_str(), nullptr,
                            MS_BIND, nullptr));
     },
     test_process::kRoot,
     "etc/app.ini",
     {"etc/app.ini"}},
    {"WritableFileInFolderNotWritable",
     [](MountedFolder& at) {
         Folder(at.path("ro"), test_process::kRoot, 0755);
         Put(at.path("ro/a.ini"), kOwner, 0666);
         ASSERT_EQ(0, link(at.path("ro/a.ini").c_str(), at.path("ro/b.ini").c_str()));
     },
     kWriter,
     "ro/a.ini",
     {"ro/a.ini", "ro/b.ini"},
     StoreError::kFolderNotWritable},
};

struct Identity {
    struct stat st {};
    std::vector<std::string> names;  // of the file's folder
};

Identity IdentityOf(const std::string& path) {
    Identity identity;
    EXPECT_EQ(0, stat(path.c_str(), &identity.st)) << path;
    for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path())) {
        identity.names.push_back(entry.path().filename().string());
    }
    std::sort(identity.names.begin(), identity.names.end());
    return identity;
}

// "result reason", as the writer's process saw them.
std::optional<std::string> WriteAs(User writer, const std::string& path) {
    return test_process::RunAs(writer, [&] {
        std::int32_t result =
            profile_store::WritePrivateProfileStringA("s", "k", "new", path.c_str());
        return std::to_string(result) + " " +
               profile_store::DescribeStoreError(profile_store::LastStoreError());
    });
}

class InPlaceTest : public ::testing::TestWithParam<std::tuple<const char*, int>> {};

TEST_P(InPlaceTest, IdentityKeptOrRefusedUntouched) {
    const auto [kind, index] = GetParam();
    const InPlaceCase& row = kCases[index];
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to mount and to act as other users";
    }
    MountedFolder at(kind);
    if (!at.mounted()) {
        GTEST_SKIP() << at.skipReason();
    }
    const bool bindMounted = std::string(row.name) == "BindMountedFile";
    if (bindMounted && !mounts::MountsUnavailable().empty()) {
        GTEST_SKIP() << mounts::MountsUnavailable();
    }
    row.setup(at);
    ASSERT_FALSE(HasFailure());
    const std::string path = at.path(row.file);
    const Identity before = IdentityOf(path);

    const std::optional<std::string> outcome = WriteAs(row.writer, path);
    ASSERT_TRUE(outcome) << "could not act as the writer";
    const bool written = row.refused == StoreError::kNone;
    EXPECT_EQ((written ? "1 " : "0 ") + std::string(profile_store::DescribeStoreError(row.refused)),
              *outcome);

    const Identity after = IdentityOf(path);
    EXPECT_EQ(before.st.st_ino, after.st.st_ino);
    EXPECT_EQ(before.st.st_uid, after.st.st_uid);
    EXPECT_EQ(before.st.st_gid, after.st.st_gid);
    EXPECT_EQ(before.st.st_mode, after.st.st_mode);
    EXPECT_EQ(before.st.st_nlink, after.st.st_nlink);
    EXPECT_EQ(before.names, after.names) << "a name was left behind or taken away";
    for (const char* name : row.names) {
        EXPECT_EQ(written ? kAfter : kBefore, test_files::ReadFile(at.path(name))) << name;
    }
    if (bindMounted) {
        EXPECT_EQ(kAfter, test_files::ReadFile(at.path("source.ini")));
        umount2(path.c_str(), MNT_DETACH);
        EXPECT_EQ(kBefore, test_files::ReadFile(path)) << "the file under the mount changed";
    }
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<const char*, int>>& info) {
    return std::string(std::get<0>(info.param)) + "_" + kCases[std::get<1>(info.param)].name;
}

INSTANTIATE_TEST_SUITE_P(FileSystems, InPlaceTest,
                         ::testing::Combine(::testing::Values("plain", "tmpfs", "ramfs", "ext4",
                                                              "overlay"),
                                            ::testing::Range(0, int(std::size(kCases)))),
                         CaseName);

}  // namespace

namespace {

// Programs that open the file by name, take its flock, append a line and close, as
// log-like writers do. One holds the lock as the store's write begins and another waits
// for it on the same inode: the store, finding the lock taken, changes the file in place,
// so the waiting program's line lands in the file rather than on a replaced inode.
// A child that, once go has a byte (at once for a holder), opens path, takes its flock
// (a holder first tells ready, then holds it a while; a waiter tells ready, then waits
// for it), appends line and exits. Forked before the store opens anything, so that it
// holds none of the store's descriptors or locks.
pid_t StartAppender(const std::string& path, const std::string& line, bool holdFirst, int go,
                    int* ready) {
    int ends[2];
    if (pipe(ends) != 0) {
        return -1;
    }
    const pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        char signal = 0;
        bool ok = go < 0 || read(go, &signal, 1) == 1;
        const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        ok = ok && fd >= 0;
        if (holdFirst) {
            ok = ok && flock(fd, LOCK_EX) == 0 && write(ends[1], "r", 1) == 1;
            usleep(30000);
        } else {
            ok = ok && write(ends[1], "r", 1) == 1 && flock(fd, LOCK_EX) == 0;
        }
        ok = ok && write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
        _exit(ok ? 0 : 1);
    }
    close(ends[1]);
    *ready = ends[0];
    return child;
}

bool WaitReady(int ready) {
    char signal = 0;
    const bool got = read(ready, &signal, 1) == 1;
    close(ready);
    return got;
}

class LockingAppendersTest : public ::testing::TestWithParam<const char*> {};

TEST_P(LockingAppendersTest, LineOfAProgramWaitingForTheLockIsKept) {
    MountedFolder folder(GetParam());
    if (!folder.mounted()) {
        GTEST_SKIP() << folder.skipReason();
    }
    const std::string path = folder.path("h.ini");
    test_files::WriteFile(path, "[s]\nk=old\n");
    const int rounds = 5;
    for (int round = 0; round < rounds; ++round) {
        int ready = -1;
        int waiterReady = -1;
        int go[2];
        ASSERT_EQ(0, pipe(go));
        const std::string tag = std::to_string(round);
        const pid_t waiter =
            StartAppender(path, "[log]\nwaited=" + tag + "\n", false, go[0], &waiterReady);
        close(go[0]);
        const pid_t holder = StartAppender(path, "[log]\nheld=" + tag + "\n", true, -1, &ready);
        ASSERT_TRUE(holder > 0 && waiter > 0 && WaitReady(ready));
        // Once the store has the lock, another program opens the file and waits for it.
        test_env::HookEnv env;
        env.afterFirstLock = [&] {
            EXPECT_EQ(1, write(go[1], "g", 1));
            EXPECT_TRUE(WaitReady(waiterReady));
            usleep(5000);  // the waiter is in flock now
        };
        {
            const test_env::ScopedEnv use(env);
            EXPECT_EQ(1, profile_store::WritePrivateProfileStringA("s", "k", ("v" + tag).c_str(),
                                                                   path.c_str()));
        }
        close(go[1]);
        for (pid_t child : {holder, waiter}) {
            int status = 0;
            ASSERT_EQ(child, waitpid(child, &status, 0));
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
    }
    const std::string text = test_files::ReadFile(path).value_or("");
    EXPECT_NE(std::string::npos, text.find("k=v" + std::to_string(rounds - 1) + "\n")) << text;
    int lost = 0;
    for (int round = 0; round < rounds; ++round) {
        for (const char* key : {"held=", "waited="}) {
            lost += text.find(key + std::to_string(round) + "\n") == std::string::npos ? 1 : 0;
        }
    }
    EXPECT_EQ(0, lost) << "lines lost of " << 2 * rounds << ":\n" << text;
}

// Not FAT through FUSE: fusefat refuses every write to a file opened for appending.
INSTANTIATE_TEST_SUITE_P(FileSystems, LockingAppendersTest,
                         ::testing::Values("plain", "tmpfs", "ramfs", "ext4", "overlay", "exfat",
                                           "ntfs", "bindfs"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
