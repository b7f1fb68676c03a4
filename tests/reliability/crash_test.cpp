// Kills a writing process with SIGKILL at random moments and checks after every kill
// that the file is whole: exactly the version before the interrupted write or the one
// after it, and at most the store's one temporary file beside it. A file with a second
// hard link is changed in place under a journal: there the check comes after the next
// call has finished or dropped what the kill left, and a reader's answer before it must
// agree. The seed is fixed
// (MARROWAY_SEED overrides it) and printed with every failure.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <marroway/profile_store.h>
#include "child_process.h"
#include "scaled.h"
#include "store_view.h"
#include "test_files.h"
#include "tree_snapshot.h"
#include "write_script.h"

namespace {

using Version = std::optional<std::string>;  // nullopt: no file

constexpr int kScriptLength = 40;

std::uint32_t Seed() {
    const char* seed = std::getenv("MARROWAY_SEED");
    return seed != nullptr ? static_cast<std::uint32_t>(std::stoul(seed)) : 20261222u;
}

// versions[i] is the file before scripted write i; versions[length] after the last.
std::vector<Version> ReplayVersions(const std::vector<reliability::ScriptedWrite>& script) {
    test_files::TempDir scratch;
    std::string path = scratch.file("replay.ini");
    std::vector<Version> versions{std::nullopt};
    for (const reliability::ScriptedWrite& write : script) {
        std::int32_t result = reliability::Apply(write, path);
        if (write.kind == reliability::ScriptedWrite::kString ||
            write.kind == reliability::ScriptedWrite::kSection) {
            EXPECT_NE(0, result) << "a scripted write was refused";
        }
        versions.push_back(test_files::ReadFile(path));
    }
    return versions;
}

bool HasTemporary(const std::filesystem::path& dir) {
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (test_files::IsTemporaryName(entry.path().filename().string())) {
            return true;
        }
    }
    return false;
}

// Whether a write in place was cut off past the start of its journal.
bool HasJournal(const std::filesystem::path& dir) {
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().filename().string().starts_with(".marroway-journal.")) {
            return true;
        }
    }
    return false;
}

std::string Describe(const Version& version) {
    return version ? std::to_string(version->size()) + " bytes" : "no file";
}

// What the next call finds after a kill, as a reader sees it and once a writer (one that
// changes nothing) has finished or dropped what a killed write in place left; for a
// file changed in place the two must agree, and both names must still be one file.
// Empty when all holds.
std::string SettleHardLinked(const std::string& path, const std::string& second, Version* settled) {
    const std::string answered = reliability::StoreView(path);
    profile_store::WritePrivateProfileStringA("never", "there", nullptr, path.c_str());
    *settled = test_files::ReadFile(path);
    struct stat first {};
    struct stat other {};
    if (stat(path.c_str(), &first) != 0 || stat(second.c_str(), &other) != 0 ||
        first.st_ino != other.st_ino) {
        return "the names no longer hold one file";
    }
    const std::string now = reliability::StoreView(path);
    return answered == now ? "" : "a reader answered " + answered + " before the file held " + now;
}

// Killed during a replace, or, where the file has a second hard link, during a write in
// place under a journal.
class CrashTest : public ::testing::TestWithParam<bool> {};

TEST_P(CrashTest, KilledWriterLeavesOneWholeVersion) {
    const bool hardLinked = GetParam();
    const std::uint32_t seed = Seed();
    const int runs = reliability::Scaled(300, 3000);
    std::printf("[ crash    ] seed %u, %d kills (MARROWAY_SEED=%u repeats them)\n", seed, runs,
                seed);
    std::vector<reliability::ScriptedWrite> script = reliability::CrashScript(seed, kScriptLength);
    std::vector<Version> versions = ReplayVersions(script);
    ASSERT_FALSE(HasFailure());

    test_files::TempDir dir;
    const std::string path = dir.file("crash.ini");
    const std::string second = dir.file("second.ini");
    std::mt19937 random(seed);
    int survived = 0;
    int killedMidWrite = 0;
    for (int run = 0; run < runs; ++run) {
        // A linked file exists from the first write on.
        const int first = hardLinked ? 1 : 0;
        const int start = first + static_cast<int>(random() % (kScriptLength - 4 - first));
        test_files::SetFile(path, versions[start]);
        if (hardLinked) {
            std::filesystem::remove(second);
            std::filesystem::create_hard_link(path, second);
        }
        const bool staleBefore = HasTemporary(dir.path());
        test_process::ChildProcess worker({WORKER_PATH, "crash", path, std::to_string(seed),
                                           std::to_string(kScriptLength), std::to_string(start)});
        std::int32_t lastDone = start - 1;
        for (int reports = static_cast<int>(random() % 4); reports > 0; --reports) {
            if (!worker.Read(&lastDone, sizeof lastDone)) {
                break;
            }
        }
        usleep(static_cast<useconds_t>(random() % 3000));
        worker.Kill();
        worker.Wait();
        while (worker.Read(&lastDone, sizeof lastDone)) {
        }

        Version actual = test_files::ReadFile(path);
        const bool journalLeft = HasJournal(dir.path());
        if (hardLinked) {
            const std::string unsettled = SettleHardLinked(path, second, &actual);
            ASSERT_EQ("", unsettled) << "seed " << seed << ", run " << run;
        }
        const Version& before = versions[lastDone + 1];
        const Version& after = versions[std::min(lastDone + 2, kScriptLength)];
        ASSERT_TRUE(actual == before || actual == after)
            << "seed " << seed << ", run " << run << ", killed after write " << lastDone
            << ": file holds " << Describe(actual) << ", expected " << Describe(before) << " or "
            << Describe(after);
        int temporaries = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            std::string name = entry.path().filename().string();
            temporaries += test_files::IsTemporaryName(name);
            ASSERT_TRUE(name == "crash.ini" || (hardLinked && name == "second.ini") ||
                        test_files::IsTemporaryName(name))
                << "seed " << seed << ", run " << run << ": stray file " << name;
        }
        // The killed writer leaves at most its own; the next writer clears earlier ones.
        ASSERT_LE(temporaries, 1) << "seed " << seed << ", run " << run;
        killedMidWrite += hardLinked ? journalLeft : temporaries == 1 && !staleBefore;
        ++survived;
    }

    ASSERT_NE(0, profile_store::WritePrivateProfileStringA("final", "k", "v", path.c_str()));
    EXPECT_FALSE(HasTemporary(dir.path()))
        << "a clean write leaves the temporary file of a killed one";
    std::printf("[ crash    ] %d kills survived, %d of them in the middle of a write\n", survived,
                killedMidWrite);
}

INSTANTIATE_TEST_SUITE_P(Files, CrashTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "HardLinkedInPlace" : "Replaced";
                         });

}  // namespace
