// Another program, ignoring the lock, changes a file while the store reads it: it cuts
// the file short, rewrites it in place at the same size, or renames another file over
// it, right after the store's first read from it; a write replaces the file, or, where it
// has a second hard link, changes it in place. A read or a write must start over and
// answer from, or apply its change to, the file as it now is (never a mix of old and new
// bytes), with no temporary file or journal left.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include <marroway/profile_store.h>
#include <marroway/store_error.h>
#include "hook_env.h"
#include "scoped_env.h"
#include "test_files.h"

namespace {

// Large enough that the store reads it in many pieces.
std::string LargeFile() {
    std::string bytes;
    for (int i = 0; bytes.size() < (1 << 20); ++i) {
        bytes += "[s" + std::to_string(i) + "]\nk=v" + std::to_string(i) + "\n";
    }
    return bytes + "[last]\nk=end\n";
}

std::string Halved(const std::string& bytes) {
    return bytes.substr(0, bytes.size() / 2);
}

// The same size, other values.
std::string Rewritten(std::string bytes) {
    for (std::size_t at = bytes.find("k=v"); at != std::string::npos; at = bytes.find("k=v", at)) {
        bytes[at + 2] = 'w';
    }
    return bytes;
}

enum class How { kCut, kRewriteInPlace, kReplace };

// Makes the other program's change at path. It waits a little first, as a program that
// comes along later would: file times tick coarsely, and a same-size rewrite within one
// tick of the store's look at the file would leave nothing to see.
void Change(How how, const std::string& path) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::string whole = LargeFile();
    switch (how) {
        case How::kCut:
            EXPECT_EQ(0, truncate(path.c_str(), static_cast<off_t>(whole.size() / 2)));
            break;
        case How::kRewriteInPlace: {
            std::FILE* file = std::fopen(path.c_str(), "r+b");
            std::string bytes = Rewritten(whole);
            EXPECT_EQ(bytes.size(), std::fwrite(bytes.data(), 1, bytes.size(), file));
            std::fclose(file);
            break;
        }
        case How::kReplace:
            test_files::WriteFile(path + ".other", Rewritten(whole));
            std::filesystem::rename(path + ".other", path);
            break;
    }
}

std::string ChangedFile(How how) {
    return how == How::kCut ? Halved(LargeFile()) : Rewritten(LargeFile());
}

struct CutCase {
    const char* name;
    How how;
    std::function<std::string(const std::string& path)> call;  // its result, as text
    bool writes;
    bool hardLinked = false;  // a second name links the file: a write changes it in place
};

std::string ReadKey(const char* section, const std::string& path) {
    char buffer[64];
    profile_store::GetPrivateProfileStringA(section, "k", "dflt", buffer, sizeof buffer,
                                            path.c_str());
    return buffer;
}

std::string WriteKey(const char* section, const std::string& path) {
    return std::to_string(
        profile_store::WritePrivateProfileStringA(section, "k", "new", path.c_str()));
}

void PrintTo(const CutCase& cut, std::ostream* out) {
    *out << cut.name;
}

class CutShortTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutShortTest, ChangeMeanwhileIsNeverMixedIn) {
    const CutCase& cut = GetParam();
    test_files::TempDir dir;
    const std::string path = dir.file("large.ini");
    const std::string changed = ChangedFile(cut.how);
    test_files::WriteFile(path, changed);
    if (cut.hardLinked) {
        std::filesystem::create_hard_link(path, dir.file("second.ini"));
    }
    // What the call answers on the file as the other program leaves it, and the file
    // it leaves then.
    const std::string expected = cut.call(path);
    const std::optional<std::string> expectedFile = test_files::ReadFile(path);
    test_files::WriteFile(path, LargeFile());

    bool changedMeanwhile = false;
    test_env::HookEnv env;
    env.afterFirstRead = [&] {
        Change(cut.how, path);
        changedMeanwhile = true;
    };
    std::string answer;
    profile_store::StoreError reason = profile_store::StoreError::kNone;
    {
        const test_env::ScopedEnv scoped(env);
        answer = cut.call(path);
        reason = profile_store::LastStoreError();
    }

    ASSERT_TRUE(changedMeanwhile) << "the store never read the file";
    EXPECT_EQ(expected, answer);
    if (cut.writes) {
        EXPECT_EQ(profile_store::DescribeStoreError(profile_store::StoreError::kNone),
                  std::string(profile_store::DescribeStoreError(reason)));
    }
    EXPECT_TRUE(test_files::ReadFile(path) == expectedFile)
        << "the file is not the other program's version with the change";
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "large.ini" || (cut.hardLinked && name == "second.ini"))
            << entry.path() << " left behind";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Calls, CutShortTest,
    ::testing::Values(CutCase{"CutDuringWriteNearTheEnd", How::kCut,
                              [](const std::string& path) { return WriteKey("last", path); }, true},
                      CutCase{"CutDuringWriteNearTheStart", How::kCut,
                              [](const std::string& path) { return WriteKey("s1", path); }, true},
                      CutCase{"CutDuringSectionWrite", How::kCut,
                              [](const std::string& path) {
                                  return std::to_string(profile_store::WritePrivateProfileSectionA(
                                      "s2", "a=1\0", path.c_str()));
                              },
                              true},
                      CutCase{"CutDuringSectionDelete", How::kCut,
                              [](const std::string& path) {
                                  return std::to_string(profile_store::WritePrivateProfileStringA(
                                      "s3", nullptr, nullptr, path.c_str()));
                              },
                              true},
                      CutCase{"RewrittenDuringWrite", How::kRewriteInPlace,
                              [](const std::string& path) { return WriteKey("s1", path); }, true},
                      CutCase{"CutDuringWriteInPlace", How::kCut,
                              [](const std::string& path) { return WriteKey("s1", path); }, true,
                              true},
                      CutCase{"RewrittenDuringWriteInPlace", How::kRewriteInPlace,
                              [](const std::string& path) { return WriteKey("s1", path); }, true,
                              true},
                      CutCase{"CutDuringReadNearTheEnd", How::kCut,
                              [](const std::string& path) { return ReadKey("last", path); }, false},
                      CutCase{"CutDuringReadNearTheStart", How::kCut,
                              [](const std::string& path) { return ReadKey("s1", path); }, false},
                      CutCase{"RewrittenDuringRead", How::kRewriteInPlace,
                              [](const std::string& path) { return ReadKey("s1", path); }, false},
                      CutCase{"ReplacedDuringRead", How::kReplace,
                              [](const std::string& path) { return ReadKey("s1", path); }, false}),
    [](const ::testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

}  // namespace
