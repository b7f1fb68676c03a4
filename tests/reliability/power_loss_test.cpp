// Power loss at every step of a write. For each kind of write the machine stops at step
// k, for every k (every call of the environment from k on fails), and then the power
// goes (PowerLossEnv drops every byte not flushed and every entry change whose directory
// was not flushed). Afterwards the file must be its old version or its new one, whole,
// and the new one whenever the call had reported success. A SIGKILL test cannot see a
// missing flush, since the page cache survives a killed process; this one can, which
// the last tests show by dropping the file's or the directory's flush. A file with a
// second hard link is changed in place under a journal: there the next call finishes or
// drops what the loss cut off, so the file is checked after it, a reader's answer
// before it must agree, and both names must still hold one file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <marroway/profile_store.h>
#include "power_loss_env.h"
#include "scoped_env.h"
#include "store_view.h"
#include "test_files.h"

namespace {

using Write = std::function<std::int32_t(const char* path)>;

struct PowerLossCase {
    const char* name;
    std::optional<std::string> before;  // nullopt: no file yet
    Write write;
    bool hardLinked = false;  // a second name links the file, so it is written in place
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
        {"InPlaceValueWrite", kIni,
         [](const char* path) {
             return profile_store::WritePrivateProfileStringA("s", "k", "a longer value", path);
         },
         true},
        {"InPlaceShrink", kIni,
         [](const char* path) {
             return profile_store::WritePrivateProfileStringA("a", nullptr, nullptr, path);
         },
         true},
        {"InPlaceSectionWrite", kIni,
         [](const char* path) {
             return profile_store::WritePrivateProfileSectionA("s", "p=1\0q=2\0", path);
         },
         true},
    };
    return cases;
}

// The file at path as the row says it is before the write.
void Prepare(const PowerLossCase& row, const test_files::TempDir& dir, const std::string& path) {
    test_files::SetFile(path, row.before);
    if (row.hardLinked) {
        EXPECT_EQ(0, link(path.c_str(), dir.file("second.ini").c_str()));
    }
}

// The file's new version: what the write makes of it when nothing goes wrong.
std::optional<std::string> NewVersion(const PowerLossCase& row) {
    test_files::TempDir dir;
    const std::string path = dir.file("h.ini");
    Prepare(row, dir, path);
    EXPECT_EQ(1, row.write(path.c_str())) << "the write without faults";
    return test_files::ReadFile(path);
}

// After a loss during a write in place: what a reader answers before the next write,
// which must be what the file holds once a write (one that changes nothing) has run,
// with both names still one file. Empty when all holds.
std::string SettledInPlace(const test_files::TempDir& dir, const std::string& path) {
    const std::string answered = reliability::StoreView(path);
    profile_store::WritePrivateProfileStringA("s", "never-there", nullptr, path.c_str());
    struct stat first {};
    struct stat second {};
    if (stat(path.c_str(), &first) != 0 || stat(dir.file("second.ini").c_str(), &second) != 0 ||
        first.st_ino != second.st_ino) {
        return "the names no longer hold one file";
    }
    const std::string settled = reliability::StoreView(path);
    return answered == settled
               ? ""
               : "a reader answered " + answered + " before the file held " + settled;
}

struct Sweep {
    int losses = 0;                       // power losses simulated
    std::vector<std::string> violations;  // one line each
};

std::string Describe(const std::optional<std::string>& bytes) {
    return bytes ? "\"" + *bytes + "\"" : "no file";
}

struct Loss {
    bool dropFileSync = false;
    bool dropDirectorySync = false;
    bool keepUnsyncedWrites = false;
};

// Stops the write at every step in turn, then loses the power.
Sweep LosePowerAtEveryStep(const PowerLossCase& row, Loss loss = {}) {
    const std::optional<std::string> after = NewVersion(row);
    Sweep sweep;
    for (long step = 0;; ++step) {
        test_files::TempDir dir;
        const std::string path = dir.file("h.ini");
        Prepare(row, dir, path);
        test_env::PowerLossEnv env;
        env.dropFileSync = loss.dropFileSync;
        env.dropDirectorySync = loss.dropDirectorySync;
        env.keepUnsyncedWrites = loss.keepUnsyncedWrites;
        env.FailFrom(step);
        std::int32_t result = 0;
        {
            const test_env::ScopedEnv scoped(env);
            result = row.write(path.c_str());
        }
        const bool ranToTheEnd = env.steps() <= step;
        env.SimulatePowerLoss();
        ++sweep.losses;

        const std::string unsettled = row.hardLinked ? SettledInPlace(dir, path) : "";
        if (!unsettled.empty()) {
            sweep.violations.push_back("stopped at step " + std::to_string(step) + ": " +
                                       unsettled);
        }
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
    // Unflushed bytes lost, and, for a file changed in place, unflushed bytes kept.
    std::vector<Loss> losses = {Loss{}};
    if (row.hardLinked) {
        losses.push_back(Loss{.keepUnsyncedWrites = true});
    }
    for (const Loss& loss : losses) {
        Sweep sweep = LosePowerAtEveryStep(row, loss);
        std::printf("[ losses   ] %d simulated%s, %zu lost or tore the file\n", sweep.losses,
                    loss.keepUnsyncedWrites ? " (unflushed writes kept)" : "",
                    sweep.violations.size());
        EXPECT_GT(sweep.losses, 5) << "the write made too few steps to mean anything";
        for (const std::string& violation : sweep.violations) {
            ADD_FAILURE() << violation;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Writes, PowerLossTest, ::testing::Range<std::size_t>(0, Cases().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             return std::string(Cases()[info.param].name);
                         });

// The sweep notices a store that does not flush: without the file's flush the renamed
// file may hold nothing, and without the directory's the reported change may vanish.
TEST(PowerLossBites, DroppedFileSyncIsCaught) {
    EXPECT_FALSE(LosePowerAtEveryStep(Cases()[0], {.dropFileSync = true}).violations.empty());
}

TEST(PowerLossBites, DroppedDirectorySyncIsCaught) {
    EXPECT_FALSE(LosePowerAtEveryStep(Cases()[0], {.dropDirectorySync = true}).violations.empty());
}

// In place, a journal whose entry was never flushed is gone after the loss while the
// file keeps half of the change (a shrink written but not yet cut to its size).
TEST(PowerLossBites, InPlaceJournalEntryNotFlushedIsCaught) {
    const PowerLossCase* inPlace = nullptr;
    for (const PowerLossCase& row : Cases()) {
        inPlace = std::string(row.name) == "InPlaceShrink" ? &row : inPlace;
    }
    ASSERT_NE(nullptr, inPlace);
    EXPECT_FALSE(
        LosePowerAtEveryStep(*inPlace, {.dropDirectorySync = true, .keepUnsyncedWrites = true})
            .violations.empty());
}

}  // namespace
