/*
 * Checks how the profile directory and file names turn into paths, by comparing path texts alone.
 * Each test first fixes XDG_CONFIG_HOME, and HOME where it matters, through a scoped guard, then
 * calls the resolver while the guard is alive. The environment belongs to the whole process, so a
 * guard that ended late or restored nothing would change what later cases see.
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
    ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
        // The old value is copied before Set runs, because getenv returns a pointer into the
        // environment, which setenv may change.
        if (const char* old = std::getenv(name)) {
            saved_ = old;
        }
        Set(value);
    }
    ~ScopedVariable() { Set(saved_); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    void Set(const std::optional<std::string>& value) {
        if (value) {
            setenv(name_, value->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

    // Kept as a pointer, so the name must outlive the guard; the tests pass string literals.
    const char* name_;
    // Empty when the variable was not set, so the destructor unsets it again instead of leaving an
    // empty value.
    std::optional<std::string> saved_;
};

TEST(ProfilePathsTest, ProfileDirectoryFollowsXdgConfigHomeThenHome) {
    struct Case {
        const char* name;
        std::optional<std::string> xdg;
        std::optional<std::string> home;
        std::string expected;
    };
    const Case cases[] = {
        {"xdg set", "/cfg", "/home/u", "/cfg/marroway"},
        {"xdg empty", "", "/home/u", "/home/u/.config/marroway"},
        {"xdg unset", std::nullopt, "/home/u", "/home/u/.config/marroway"},
        {"xdg relative, which the base directory rules ignore", "cfg", "/home/u",
         "/home/u/.config/marroway"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedVariable xdg("XDG_CONFIG_HOME", c.xdg);
        ScopedVariable home("HOME", c.home);
        EXPECT_EQ(ProfileDirectory(), c.expected);
        const std::optional<ProfilePath> winIni = WinIniPath();
        ASSERT_TRUE(winIni);
        EXPECT_EQ(winIni->path, c.expected + "/win.ini");
        EXPECT_TRUE(winIni->inProfileDirectory);
    }
}

TEST(ProfilePathsTest, WithoutHomeThePasswordDatabaseGivesTheHome) {
    // getpwuid may reuse its storage on the next lookup, so the expected path is built as a string
    // of its own before ProfileDirectory runs.
    const passwd* entry = getpwuid(getuid());
    ASSERT_NE(entry, nullptr);
    const std::string expected = std::string(entry->pw_dir) + "/.config/marroway";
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
        bool inProfileDirectory;
    };
    // A slash decides: "sub/x.ini" and "./x.ini" stay as given, while "with space.ini" has none
    // and goes into the directory.
    const Case cases[] = {
        {nullptr, std::nullopt, false},
        {"", std::nullopt, false},
        {"Marroway.ini", "/cfg/marroway/Marroway.ini", true},
        {"with space.ini", "/cfg/marroway/with space.ini", true},
        {"sub/x.ini", "sub/x.ini", false},
        {"./x.ini", "./x.ini", false},
        {"/abs/x.ini", "/abs/x.ini", false},
    };
    ScopedVariable xdg("XDG_CONFIG_HOME", "/cfg");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName == nullptr ? "null" : c.fileName);
        const std::optional<ProfilePath> resolved = ResolveFileName(c.fileName);
        // Ends the test on a mismatch, so *c.expected holds a value whenever resolved does.
        ASSERT_EQ(resolved.has_value(), c.expected.has_value());
        if (resolved) {
            EXPECT_EQ(resolved->path, *c.expected);
            EXPECT_EQ(resolved->inProfileDirectory, c.inProfileDirectory);
        }
    }
}

}  // namespace
}  // namespace profile_store
