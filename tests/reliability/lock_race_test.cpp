// The races the lock protocol must win, played out step by step: another writer
// replaces or creates the file just after this writer took its lock, and a third writer
// then tries to write while this one works. This writer must notice that its lock no
// longer covers the file and start over, so that no writer's update is lost.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <marroway/profile_store.h>
#include "hook_env.h"
#include "scoped_env.h"
#include "test_files.h"

namespace {

// Renames content over path, as another writer of the same protocol would.
void ReplaceFile(const std::string& path, const std::string& content) {
    test_files::WriteFile(path + ".other", content);
    std::filesystem::rename(path + ".other", path);
}

// A third writer that honours the lock: it writes its section only if it can lock the
// file that path names now. Returns whether it wrote.
bool WriteIfUnlocked(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bool locked = flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (locked) {
        ReplaceFile(path, test_files::ReadFile(path).value_or("") + "[c]\ny=2\n");
    }
    close(fd);
    return locked;
}

struct RaceCase {
    const char* name;
    std::optional<std::string> initial;  // nullopt: the file is missing
    std::string replacedBy;              // what the second writer puts there
    std::string expected;                // every update kept
};

void PrintTo(const RaceCase& race, std::ostream* out) {
    *out << race.name;
}

class LockRaceTest : public ::testing::TestWithParam<RaceCase> {};

TEST_P(LockRaceTest, NoUpdateIsLost) {
    const RaceCase& race = GetParam();
    test_files::TempDir dir;
    const std::string path = dir.file("race.ini");
    test_files::SetFile(path, race.initial);
    bool thirdWrote = false;
    test_env::HookEnv env;
    env.afterFirstLock = [&] { ReplaceFile(path, race.replacedBy); };
    env.beforeFirstCreate = [&] { thirdWrote = WriteIfUnlocked(path); };
    std::int32_t result = 0;
    {
        const test_env::ScopedEnv scoped(env);
        result = profile_store::WritePrivateProfileStringA("s", "k", "new", path.c_str());
    }

    EXPECT_EQ(1, result);
    EXPECT_FALSE(env.afterFirstLock || env.beforeFirstCreate) << "a race never happened";
    EXPECT_FALSE(thirdWrote) << "a third writer could write while this one held its lock";
    EXPECT_EQ(race.expected, test_files::ReadFile(path).value_or("<missing>"));
}

INSTANTIATE_TEST_SUITE_P(
    Races, LockRaceTest,
    ::testing::Values(RaceCase{"FileReplacedAfterLocking", "[s]\nk=old\n", "[s]\nk=old\n[b]\nx=1\n",
                               "[s]\nk=new\n[b]\nx=1\n"},
                      RaceCase{"FileCreatedAfterLockingItsDirectory", std::nullopt, "[b]\nx=1\n",
                               "[b]\nx=1\n[s]\nk=new\n"}),
    [](const ::testing::TestParamInfo<RaceCase>& info) { return std::string(info.param.name); });

}  // namespace
