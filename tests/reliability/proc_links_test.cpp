// Paths through /proc links are followed by the kernel, never by their text. A deleted
// file's link reads "/dir/NAME (deleted)", a name anybody who may write the folder can
// create; another mount namespace's root reads "/". Neither text may lead a read or a
// write to the file it happens to name.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <marroway/profile_store.h>
#include <marroway/store_error.h>
#include "child_process.h"
#include "test_files.h"

namespace {

using profile_store::StoreError;

// A scratch folder of this test's own, removed at the end.
class Scratch {
public:
    Scratch() {
        std::string pattern = "/tmp/inplace-proc-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        path_ = pattern;
        chmod(path_.c_str(), 0755);
    }
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string Value(const std::string& path) {
    char buffer[64] = {};
    profile_store::GetPrivateProfileStringA("s", "k", "(none)", buffer, sizeof buffer,
                                            path.c_str());
    return buffer;
}

TEST(ProcLinks, DeletedFileIsNeverReachedThroughAPlantedName) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as another user";
    }
    Scratch scratch;
    const std::string sticky = scratch.file("sticky");
    ASSERT_EQ(0, mkdir(sticky.c_str(), 0777));
    ASSERT_EQ(0, chmod(sticky.c_str(), 01777));
    const std::string secret = sticky + "/h.ini";
    test_files::WriteFile(secret, "[s]\nk=root secret\n");
    ASSERT_EQ(0, chmod(secret.c_str(), 0600));
    const int held = open(secret.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(0, unlink(secret.c_str()));
    const std::string planted = secret + " (deleted)";
    ASSERT_TRUE(test_process::RunAs(test_process::Nobody(), [&] {
        test_files::WriteFile(planted, "[s]\nk=planted\n");
        chmod(planted.c_str(), 0666);
        return std::string("planted");
    }));
    const std::string viaProc = "/proc/self/fd/" + std::to_string(held);

    EXPECT_EQ("root secret", Value(viaProc)) << "the read answered from the planted file";
    EXPECT_EQ(0, profile_store::WritePrivateProfileStringA("s", "k", "root's new secret",
                                                           viaProc.c_str()));
    EXPECT_EQ(StoreError::kUnsafeLink, profile_store::LastStoreError());
    EXPECT_EQ("[s]\nk=planted\n", test_files::ReadFile(planted));
    close(held);
}

// A live file is reached through its descriptor's link, and through the link of the
// folder the process works in.
TEST(ProcLinks, LiveFileIsWrittenThroughItsLinks) {
    Scratch scratch;
    const std::string path = scratch.file("h.ini");
    test_files::WriteFile(path, "[s]\nk=old\n");
    const int held = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    const std::string before = std::filesystem::current_path();
    ASSERT_EQ(0, chdir(scratch.file("").c_str()));
    for (const std::string& viaProc :
         {"/proc/self/fd/" + std::to_string(held), std::string("/proc/self/cwd/h.ini")}) {
        SCOPED_TRACE(viaProc);
        test_files::WriteFile(path, "[s]\nk=old\n");
        EXPECT_EQ("old", Value(viaProc));
        EXPECT_EQ(1, profile_store::WritePrivateProfileStringA("s", "k", "new", viaProc.c_str()));
        EXPECT_EQ("[s]\nk=new\n", test_files::ReadFile(path));
    }
    EXPECT_EQ(0, chdir(before.c_str()));
    close(held);
}

// A child in a mount namespace of its own, with a tmpfs over folder that only it sees,
// holding h.ini. It waits until the test lets it go.
class NamespaceChild {
public:
    explicit NamespaceChild(const std::string& folder) {
        int ready[2];
        if (pipe(ready) != 0 || pipe(release_) != 0) {
            std::abort();
        }
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            close(release_[1]);
            const bool made = unshare(CLONE_NEWNS) == 0 &&
                              mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                              mount("tmpfs", folder.c_str(), "tmpfs", 0, nullptr) == 0;
            if (made) {
                test_files::WriteFile(folder + "/h.ini", "[s]\nk=inside\n");
            }
            const char answer = made ? 'y' : 'n';
            char ignored;
            if (write(ready[1], &answer, 1) != 1 || read(release_[0], &ignored, 1) < 0) {
                _exit(1);
            }
            _exit(0);
        }
        close(ready[1]);
        close(release_[0]);
        char answer = 'n';
        made_ = read(ready[0], &answer, 1) == 1 && answer == 'y';
        close(ready[0]);
    }
    ~NamespaceChild() {
        close(release_[1]);
        waitpid(pid_, nullptr, 0);
    }
    bool made() const { return made_; }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int release_[2] = {-1, -1};
    bool made_ = false;
};

TEST(ProcLinks, AnotherNamespacesRootLeadsIntoThatNamespace) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to make a mount namespace";
    }
    Scratch scratch;
    const std::string folder = scratch.file("ns");
    ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
    test_files::WriteFile(folder + "/h.ini", "[s]\nk=host\n");
    NamespaceChild child(folder);
    if (!child.made()) {
        GTEST_SKIP() << "cannot make a mount namespace here";
    }
    const std::string inside = "/proc/" + std::to_string(child.pid()) + "/root" + folder + "/h.ini";
    EXPECT_EQ("inside", Value(inside));
    EXPECT_EQ(1, profile_store::WritePrivateProfileStringA("s", "k", "changed", inside.c_str()));
    EXPECT_EQ("changed", Value(inside));
    EXPECT_EQ("[s]\nk=host\n", test_files::ReadFile(folder + "/h.ini"));
}

}  // namespace
