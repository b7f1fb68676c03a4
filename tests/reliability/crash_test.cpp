// Kills a writing process with SIGKILL at random moments and checks after every kill
// that the file is whole: exactly the version before the interrupted write or the one
// after it, and at most the store's one temporary file beside it. The seed is fixed
// (MARROWAY_SEED overrides it) and printed with every failure.
#include <gtest/gtest.h>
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

#include "child_process.h"
#include "scaled.h"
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

std::string Describe(const Version& version) {
    return version ? std::to_string(version->size()) + " bytes" : "no file";
}

TEST(CrashTest, KilledWriterLeavesOneWholeVersion) {
    const std::uint32_t seed = Seed();
    const int runs = reliability::Scaled(300, 3000);
    std::printf("[ crash    ] seed %u, %d kills (MARROWAY_SEED=%u repeats them)\n", seed, runs,
                seed);
    std::vector<reliability::ScriptedWrite> script = reliability::CrashScript(seed, kScriptLength);
    std::vector<Version> versions = ReplayVersions(script);
    ASSERT_FALSE(HasFailure());

    test_files::TempDir dir;
    const std::string path = dir.file("crash.ini");
    std::mt19937 random(seed);
    int survived = 0;
    int killedMidWrite = 0;
    for (int run = 0; run < runs; ++run) {
        const int start = static_cast<int>(random() % (kScriptLength - 4));
        test_files::SetFile(path, versions[start]);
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
            ASSERT_TRUE(name == "crash.ini" || test_files::IsTemporaryName(name))
                << "seed " << seed << ", run " << run << ": stray file " << name;
        }
        // The killed writer leaves at most its own; the next writer clears earlier ones.
        ASSERT_LE(temporaries, 1) << "seed " << seed << ", run " << run;
        killedMidWrite += temporaries == 1 && !staleBefore;
        ++survived;
    }

    ASSERT_NE(0, profile_store::WritePrivateProfileStringA("final", "k", "v", path.c_str()));
    EXPECT_FALSE(HasTemporary(dir.path()))
        << "a clean write leaves the temporary file of a killed one";
    std::printf("[ crash    ] %d kills survived, %d of them in the middle of a write\n", survived,
                killedMidWrite);
}

}  // namespace
