/*
 * Checks where profile files are placed and when their directory is created. The paths depend on
 * XDG_CONFIG_HOME and HOME, which are shared by the whole process, so each test that relies on
 * them sets them through ScopedVariable and gets the old values back at the end of the scope. The
 * first tests only compare path strings; the EnsureDirectoryTest cases point the configuration
 * directory into a temporary root and inspect what appears on disk.
 */
#include "profile_paths.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "test_files.h"

namespace profile_store {
namespace {

namespace fs = std::filesystem;

// Sets (or, with nullopt, unsets) an environment variable for one scope.
class ScopedVariable {
public:
    // The old value is copied before Set runs, because the pointer from getenv may no longer be
    // valid once the variable changes. If the variable was unset, saved_ stays nullopt, which the
    // destructor turns back into unset rather than empty.
    ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            saved_ = old;
        }
        Set(value);
    }
    ~ScopedVariable() { Set(saved_); }
    // A copy would restore the variable a second time, possibly after a later scope had changed
    // it.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    void Set(const std::optional<std::string>& value) {
        if (value) {
            // The 1 makes setenv replace an existing value; with 0 it would silently keep the old
            // one.
            setenv(name_, value->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

    // Not copied: the name must outlive this object, as the string literals passed here do.
    const char* name_;
    std::optional<std::string> saved_;
};

TEST(ProfilePathsTest, ProfileDirectoryFollowsXdgConfigHomeThenHome) {
    struct Case {
        const char* name;
        std::optional<std::string> xdg;
        std::optional<std::string> home;
        std::string expected;
    };
    // An empty XDG_CONFIG_HOME counts as unset, so both fall back to .config under HOME.
    const Case cases[] = {
        {"xdg set", "/cfg", "/home/u", "/cfg/marroway"},
        {"xdg empty", "", "/home/u", "/home/u/.config/marroway"},
        {"xdg unset", std::nullopt, "/home/u", "/home/u/.config/marroway"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedVariable xdg("XDG_CONFIG_HOME", c.xdg);
        ScopedVariable home("HOME", c.home);
        EXPECT_EQ(ProfileDirectory(), c.expected);
        EXPECT_EQ(WinIniPath(), c.expected + "/win.ini");
    }
}

TEST(ProfilePathsTest, WithoutHomeThePasswordDatabaseGivesTheHome) {
    const passwd* entry = getpwuid(getuid());
    ASSERT_NE(entry, nullptr);
    // Copied into a string at once, since a later getpwuid call may overwrite the entry.
    const std::string expected = std::string(entry->pw_dir) + "/.config/marroway";
    // HOME is first unset and then set to an empty string; both must lead to the password
    // database.
    for (std::optional<std::string> homeValue : {std::optional<std::string>(), {""}}) {
        ScopedVariable xdg("XDG_CONFIG_HOME", std::nullopt);
        ScopedVariable home("HOME", homeValue);
        EXPECT_EQ(ProfileDirectory(), expected);
    }
}

TEST(ProfilePathsTest, ResolveFileNamePutsBareNamesInTheProfileDirectory) {
    struct Case {
        const char* fileName;
        std::optional<std::string> expected;
    };
    // A slash anywhere means the name is used as given, so "./x.ini" stays relative to the working
    // directory. Null and empty names resolve to nothing.
    const Case cases[] = {
        {nullptr, std::nullopt},
        {"", std::nullopt},
        {"Marroway.ini", "/cfg/marroway/Marroway.ini"},
        {"with space.ini", "/cfg/marroway/with space.ini"},
        {"sub/x.ini", "sub/x.ini"},
        {"./x.ini", "./x.ini"},
        {"/abs/x.ini", "/abs/x.ini"},
    };
    ScopedVariable xdg("XDG_CONFIG_HOME", "/cfg");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName == nullptr ? "null" : c.fileName);
        EXPECT_EQ(ResolveFileName(c.fileName), c.expected);
    }
}

TEST(ProfilePathsTest, DirectoryOfTakesThePartBeforeTheLastSlash) {
    struct Case {
        std::string path;
        std::string expected;
    };
    // A bare name gives "." and a file in the root gives "/", so the result is never an empty
    // path.
    const Case cases[] = {
        {"x.ini", "."}, {"/x.ini", "/"}, {"a/x.ini", "a"}, {"/a/b/x.ini", "/a/b"}};
    for (const Case& c : cases) {
        EXPECT_EQ(DirectoryOf(c.path), c.expected) << c.path;
    }
}

class EnsureDirectoryTest : public ::testing::Test {
protected:
    bool Ensure(const std::string& path) { return EnsureDirectoryFor(Env::Default(), path); }

    test_files::TempDir root_;
};

TEST_F(EnsureDirectoryTest, CreatesTheProfileDirectoryAndMissingParents) {
    // The first path lacks only config and marroway; the second also needs deep and er made above
    // them.
    for (const std::string& config : {root_.file("config"), root_.file("deep/er/config")}) {
        SCOPED_TRACE(config);
        ScopedVariable xdg("XDG_CONFIG_HOME", config);
        const std::string directory = config + "/marroway";

        EXPECT_TRUE(Ensure(directory + "/win.ini"));

        struct stat st {};
        ASSERT_EQ(stat(directory.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        // The mask drops the file type and keeps the permission, set-id and sticky bits, so the
        // directory must be open to its owner alone.
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        // Only the directory is made, not win.ini itself.
        EXPECT_TRUE(fs::is_empty(directory));
        EXPECT_TRUE(Ensure(directory + "/other.ini")) << "an existing directory is fine";
    }
}

TEST_F(EnsureDirectoryTest, CreatesNothingForPathsOutsideIt) {
    ScopedVariable xdg("XDG_CONFIG_HOME", root_.file("config"));
    const std::string directory = root_.file("config/marroway");
    // Success here means there was nothing to do. Even a path below the profile directory does not
    // cause it to be created, so the root must stay empty after each call.
    for (const std::string& path :
         {directory + "/sub/x.ini", root_.file("elsewhere/x.ini"), std::string("x.ini")}) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(Ensure(path));
        EXPECT_TRUE(fs::is_empty(root_.path()));
    }
}

TEST_F(EnsureDirectoryTest, FailsWhenAFileIsInTheWay) {
    struct Case {
        const char* name;
        std::string blocker;
    };
    const Case cases[] = {
        {"file named like the directory", "config/marroway"},
        {"file named like its parent", "config"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row needs its own root, because config is a directory in the first row and a
        // regular file in the second.
        test_files::TempDir root;
        test_files::WriteFile(root.file(c.blocker), "not a directory");
        ScopedVariable xdg("XDG_CONFIG_HOME", root.file("config"));

        EXPECT_FALSE(Ensure(root.file("config/marroway/win.ini")));
        // The failed call must not have removed or replaced the user's file.
        EXPECT_TRUE(fs::is_regular_file(root.file(c.blocker)));
    }
}

}  // namespace
}  // namespace profile_store
