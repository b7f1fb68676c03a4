// Power loss at every step of a write. For each kind of write the machine stops at step
// k, for every k (every call of the environment from k on fails), and then the power
// goes (PowerLossEnv drops every byte not flushed and every entry change whose directory
// was not flushed). Afterwards the file must be its old version or its new one, whole,
// and the new one whenever the call had reported success. A SIGKILL test cannot see a
// missing flush, since the page cache survives a killed process; this one can, which
// the last tests show by dropping the file's or the directory's flush.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "power_loss_env.h"
#include "profile_store.h"
#include "scoped_env.h"
#include "test_files.h"

namespace {

using Write = std::function<std::int32_t(const char* path)>;

struct PowerLossCase {
    const char* name;
    std::optional<std::string> before;  // nullopt: no file yet
    Write write;
};

const char kIni[] = "[a]\nx=1\n\n[s]\nk=old\nz=2\n";

const std::vector<PowerLossCase>& Cases() {
    static const std::vector<PowerLossCase> cases = {
        {"ValueWrite", kIni,
         [](const char* path) {
             return profile_store::WritePrivateProfileStringA("s", "k", "new", path);
         }},
        {"KeyDelete", kIni,
         [](const char* path) {
             return profile_store::WritePrivateProfileStringA("s", "z", nullptr, path);
         }},
        {"SectionWrite", kIni,
         [](const char* path) {
             return profile_store::WritePrivateProfileSectionA("s", "p=1\0q=2\0", path);
         }},
        {"NewFile", std::nullopt,
         [](const char* path) {
             return profile_store::WritePrivateProfileStringA("s", "k", "new", path);
         }},
        {"CrLfFile", "[s]\r\nk=old\r\n",
         [](const char* path) {
             return profile_store::WritePrivateProfileStringA("s", "k", "new", path);
         }},
        {"Utf16File", test_files::Utf16File("[s]\r\nk=old\r\n"),
         [](const char* path) {
             return profile_store::WritePrivateProfileStringA("s", "k", "new", path);
         }},
    };
    return cases;
}

// The file's new version: what the write makes of it when nothing goes wrong.
std::optional<std::string> NewVersion(const PowerLossCase& row) {
    test_files::TempDir dir;
    const std::string path = dir.file("h.ini");
    test_files::SetFile(path, row.before);
    EXPECT_EQ(1, row.write(path.c_str())) << "the write without faults";
    return test_files::ReadFile(path);
}

struct Sweep {
    int losses = 0;                       // power losses simulated
    std::vector<std::string> violations;  // one line each
};

std::string Describe(const std::optional<std::string>& bytes) {
    return bytes ? "\"" + *bytes + "\"" : "no file";
}

// Stops the write at every step in turn, then loses the power.
Sweep LosePowerAtEveryStep(const PowerLossCase& row, bool dropFileSync, bool dropDirectorySync) {
    const std::optional<std::string> after = NewVersion(row);
    Sweep sweep;
    for (long step = 0;; ++step) {
        test_files::TempDir dir;
        const std::string path = dir.file("h.ini");
        test_files::SetFile(path, row.before);
        test_env::PowerLossEnv env;
        env.dropFileSync = dropFileSync;
        env.dropDirectorySync = dropDirectorySync;
        env.FailFrom(step);
        std::int32_t result = 0;
        {
            const test_env::ScopedEnv scoped(env);
            result = row.write(path.c_str());
        }
        const bool ranToTheEnd = env.steps() <= step;
        env.SimulatePowerLoss();
        ++sweep.losses;

        std::optional<std::string> now = test_files::ReadFile(path);
        const bool whole = now == row.before || now == after;
        if (!whole || (result == 1 && now != after) || (ranToTheEnd && result != 1)) {
            sweep.violations.push_back("stopped at step " + std::to_string(step) +
                                       ", the call returned " + std::to_string(result) +
                                       ", the file holds " + Describe(now));
        }
        if (ranToTheEnd) {
            return sweep;
        }
    }
}

class PowerLossTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(PowerLossTest, FileIsOldOrNewAndSuccessSurvives) {
    const PowerLossCase& row = Cases()[GetParam()];
    Sweep sweep = LosePowerAtEveryStep(row, false, false);
    std::printf("[ losses   ] %d simulated, %zu lost or tore the file\n", sweep.losses,
                sweep.violations.size());
    EXPECT_GT(sweep.losses, 5) << "the write made too few steps to mean anything";
    for (const std::string& violation : sweep.violations) {
        ADD_FAILURE() << violation;
    }
}

INSTANTIATE_TEST_SUITE_P(Writes, PowerLossTest, ::testing::Range<std::size_t>(0, Cases().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             return std::string(Cases()[info.param].name);
                         });

// The sweep notices a store that does not flush: without the file's flush the renamed
// file may hold nothing, and without the directory's the reported change may vanish.
TEST(PowerLossBites, DroppedFileSyncIsCaught) {
    EXPECT_FALSE(LosePowerAtEveryStep(Cases()[0], true, false).violations.empty());
}

TEST(PowerLossBites, DroppedDirectorySyncIsCaught) {
    EXPECT_FALSE(LosePowerAtEveryStep(Cases()[0], false, true).violations.empty());
}

}  // namespace
