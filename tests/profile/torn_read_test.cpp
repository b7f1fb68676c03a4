// Readers and writers whose file another program cuts short while they hold its mapped
// bytes, ignoring the store's lock.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "env.h"
#include "fault_resuming_test.h"
#include "file_update.h"
#include "profile_store.h"
#include "test_files.h"

namespace profile_store {
namespace {

// Right after each of its first reads the file is cut to a given length, while the
// caller holds the bytes. Every read first puts the whole file back, so a read made
// again finds it whole.
class CuttingEnv : public EnvWrapper {
public:
    CuttingEnv(std::string whole, std::size_t cutTo, int cuts)
        : EnvWrapper(Env::Default()), whole_(std::move(whole)), cutTo_(cutTo), cutsLeft_(cuts) {}

    Errno ReadFile(const std::string& path, std::unique_ptr<FileBytes>* bytes) override {
        test_files::WriteFile(path, whole_);
        Errno error = target().ReadFile(path, bytes);
        if (error == 0 && cutsLeft_ > 0) {
            --cutsLeft_;
            EXPECT_EQ(truncate(path.c_str(), static_cast<off_t>(cutTo_)), 0);
        }
        return error;
    }

private:
    std::string whole_;
    std::size_t cutTo_;
    int cutsLeft_;
};

using TornReadTest = FaultResumingTest;

class ScopedEnv {
public:
    explicit ScopedEnv(Env* env) { SetEnvForTesting(env); }
    ~ScopedEnv() { SetEnvForTesting(nullptr); }
};

// A file large enough to be mapped, with the section read at its very end.
std::string LargeIniEndingIn(const std::string& last) {
    std::string text;
    for (int i = 0; text.size() < 256 * 1024; ++i) {
        text += "[section " + std::to_string(i) + "]\nkey=value " + std::to_string(i) + "\n";
    }
    return text + last;
}

const std::string kWhole = LargeIniEndingIn("[target]\nk=the value\n");
const std::size_t kHalf = kWhole.size() / 2;
const std::size_t kAllButTheLastBytes = kWhole.size() - 3;

std::string ValueOf(const std::string& path) {
    char buffer[64] = {};
    GetPrivateProfileStringA("target", "k", "NotFound", buffer, sizeof buffer, path.c_str());
    return buffer;
}

std::string SectionOf(const std::string& path) {
    char buffer[64] = {};
    std::uint32_t length = GetPrivateProfileSectionA("target", buffer, sizeof buffer, path.c_str());
    return length == 0 ? "<empty>" : std::string(buffer);  // the first entry
}

TEST_F(TornReadTest, ReaderReadsAgainAndGivesUpAsOnAMissingFile) {
    struct Case {
        const char* name;
        std::string (*read)(const std::string& path);
        std::size_t cutTo;
        int cuts;
        std::string expected;
    };
    const Case cases[] = {
        {"never cut", ValueOf, kHalf, 0, "the value"},
        {"cut once before the section", ValueOf, kHalf, 1, "the value"},
        {"cut once within the last page", ValueOf, kAllButTheLastBytes, 1, "the value"},
        {"section read cut once", SectionOf, kHalf, 1, "k=the value"},
        {"cut every time", ValueOf, kHalf, INT_MAX, "NotFound"},
        {"section read cut every time", SectionOf, kAllButTheLastBytes, INT_MAX, "<empty>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_files::TempDir dir;
        CuttingEnv env(kWhole, c.cutTo, c.cuts);
        ScopedEnv scoped(&env);
        EXPECT_EQ(c.read(dir.file("cut.ini")), c.expected);
    }
}

std::vector<std::string> NamesIn(const std::filesystem::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

// Whatever part of the bytes ran into the cut, the write fails and leaves the file as
// the other program left it: torn bytes are never written back.
TEST_F(TornReadTest, WriterFailsInsteadOfWritingTornBytesBack) {
    struct Case {
        const char* name;
        std::size_t cutTo;
        bool editReadsPastTheCut;  // otherwise only the copy of the unchanged rest does
    };
    const Case cases[] = {
        {"the edit reads past the cut", kHalf, true},
        {"only the copy reads past the cut", kHalf, false},
        {"cut within the last page", kAllButTheLastBytes, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_files::TempDir dir;
        const std::string path = dir.file("cut.ini");
        test_files::WriteFile(path, kWhole);
        CuttingEnv env(kWhole, c.cutTo, 1);
        std::ptrdiff_t zerosPastTheCut = 0;
        EditFunction edit = [&](std::string_view current, bool) {
            if (c.editReadsPastTheCut) {
                zerosPastTheCut = std::count(current.begin() + c.cutTo, current.end(), '\0');
            }
            return std::optional<std::vector<Splice>>({{0, 0, "; new first line\n"}});
        };

        EXPECT_FALSE(UpdateFile(env, path, edit));

        if (c.editReadsPastTheCut) {
            EXPECT_EQ(zerosPastTheCut, static_cast<std::ptrdiff_t>(kWhole.size() - c.cutTo));
        }
        EXPECT_EQ(test_files::ReadFile(path), kWhole.substr(0, c.cutTo));
        EXPECT_EQ(NamesIn(dir.path()), std::vector<std::string>{"cut.ini"});
    }
}

}  // namespace
}  // namespace profile_store
