// Changes too large for the store to hold: a section replace that keeps the comments of
// a long section, a key delete that removes every other line. Their splices are made
// again each time they are needed (as the file is written, checked and journalled), so
// every pass must give the same new version. Written for real, by a replace and in
// place (a file with another hard link), in UTF-8 and UTF-16, and with a step failing in
// each pass.
#include <marroway/profile_store.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "fault_env.h"
#include "scoped_env.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;
using profile_store::WritePrivateProfileSectionA;
using profile_store::WritePrivateProfileStringA;
using test_env::FaultEnv;
using test_env::Step;

struct LargeChange {
    const char* name;
    std::string before;
    std::string after;
    std::function<bool(const std::string& path)> write;
};

bool ReplaceSection(const std::string& path) {
    return WritePrivateProfileSectionA("s", "k=v\0", path.c_str()) != 0;
}

bool DeleteKey(const std::string& path) {
    return WritePrivateProfileStringA("s", "k", nullptr, path.c_str()) != 0;
}

std::vector<LargeChange> Changes() {
    // Some 2.4 MB of comments kept; 60,000 splices, one a removed line.
    std::string alternating = "; top\n[s]\n";
    std::string kept = "; top\n[s]\nk=v\n";
    std::string everyOther = "[s]\n";
    std::string others = "[s]\n";
    for (int i = 0; i < 160000; ++i) {
        const std::string n = std::to_string(i);
        alternating += "key" + n + "=value\n; comment " + n + "\n";
        kept += "; comment " + n + "\n";
        if (i < 60000) {
            everyOther += "k=1\nj" + n + "=2\n";
            others += "j" + n + "=2\n";
        }
    }
    const std::string tail = "[t]\nx=1\n";
    return {
        {"alternating section replaced", alternating + tail, kept + tail, ReplaceSection},
        {"every other line deleted", everyOther + tail, others + tail, DeleteKey},
        {"alternating section replaced in UTF-16", test_files::Utf16File(alternating + tail),
         test_files::Utf16File(kept + tail), ReplaceSection},
    };
}

std::set<std::string> NamesIn(const fs::path& directory) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// A file holding change.before, with another hard link when linked (so that it is
// written in place).
class ChangedFile {
public:
    ChangedFile(const LargeChange& change, bool linked) : linked_(linked) {
        test_files::WriteFile(path(), change.before);
        if (linked) {
            EXPECT_EQ(0, link(path().c_str(), dir_.file("link.ini").c_str()));
        }
    }
    std::string path() const { return dir_.file("big.ini"); }

    // Whether every name holds bytes, and nothing else is left in the folder.
    bool Holds(const std::string& bytes) const {
        std::set<std::string> expected = {"big.ini"};
        if (linked_) {
            expected.insert("link.ini");
        }
        const bool same = std::all_of(expected.begin(), expected.end(), [&](const std::string& n) {
            return test_files::ReadFile(dir_.file(n)) == bytes;
        });
        EXPECT_EQ(NamesIn(dir_.path()), expected);
        return same;
    }

private:
    test_files::TempDir dir_;
    bool linked_;
};

TEST(LargeChangeTest, IsWrittenExactlyByAReplaceAndInPlace) {
    for (const LargeChange& change : Changes()) {
        for (bool linked : {false, true}) {
            SCOPED_TRACE(std::string(change.name) + (linked ? ", in place" : ", replaced"));
            ChangedFile file(change, linked);
            ASSERT_TRUE(change.write(file.path()));
            EXPECT_TRUE(file.Holds(change.after));
        }
    }
}

// A failed read, write or copy while the splices are made again leaves the file as it
// was; one after a write in place began leaves it for the next call to finish.
TEST(LargeChangeTest, AStepFailingInAnyPassLeavesTheOldVersionOrTheNew) {
    const LargeChange change = Changes()[0];
    for (bool linked : {false, true}) {
        FaultEnv counting(profile_store::Env::Default());
        {
            ChangedFile file(change, linked);
            test_env::ScopedEnv use(counting);
            ASSERT_TRUE(change.write(file.path()));
        }
        for (Step step : {Step::kReadAt, Step::kWrite, Step::kCopyFrom, Step::kWriteAt}) {
            const int calls = counting.Calls(step);
            for (int n : std::set<int>{1, calls / 3, calls / 2, calls - 1, calls}) {
                if (n < 1 || n > calls) {
                    continue;
                }
                SCOPED_TRACE(std::string(linked ? "in place, " : "replaced, ") +
                             test_env::StepName(step) + " call " + std::to_string(n) + " of " +
                             std::to_string(calls));
                ChangedFile file(change, linked);
                FaultEnv env(profile_store::Env::Default());
                env.FailNth(step, n, test_env::Fault::kError);
                bool written = false;
                {
                    test_env::ScopedEnv use(env);
                    written = change.write(file.path());
                }
                EXPECT_TRUE(env.Fired());
                EXPECT_FALSE(written);
                // The next write (one that changes nothing) settles a write in place.
                ASSERT_EQ(WritePrivateProfileStringA("t", "x", "1", file.path().c_str()), 1);
                EXPECT_TRUE(file.Holds(change.before) || file.Holds(change.after));
            }
        }
    }
}

}  // namespace
