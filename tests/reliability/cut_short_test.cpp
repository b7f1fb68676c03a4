// Another program, ignoring the lock, cuts a large file short just after the store has
// read (mapped) it. The bytes past the cut then read as zeros, so a write must fail and
// leave the file exactly as the other program left it (never write the zeros back), and
// a read must answer from the file as it now is.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>

#include "env.h"
#include "profile_store.h"
#include "test_files.h"

namespace {

// A file well above the size from which the store maps files instead of copying them.
std::string LargeFile() {
    std::string bytes;
    for (int i = 0; bytes.size() < (1 << 20); ++i) {
        bytes += "[s" + std::to_string(i) + "]\nk=v" + std::to_string(i) + "\n";
    }
    return bytes + "[last]\nk=end\n";
}

// Cuts the file to half its size right after the first read of it.
class CuttingEnv : public profile_store::EnvWrapper {
public:
    CuttingEnv() : EnvWrapper(profile_store::Env::Default()) {}

    profile_store::Errno ReadFile(const std::string& path,
                                  std::unique_ptr<profile_store::FileBytes>* bytes) override {
        profile_store::Errno result = target().ReadFile(path, bytes);
        if (!cut_) {
            cut_ = true;
            EXPECT_EQ(0, truncate(path.c_str(), LargeFile().size() / 2));
        }
        return result;
    }

private:
    bool cut_ = false;
};

struct CutCase {
    const char* name;
    std::function<std::string(const std::string& path)> call;  // its result, as text
    bool writes;
};

std::string ReadKey(const char* section, const std::string& path) {
    char buffer[64];
    profile_store::GetPrivateProfileStringA(section, "k", "dflt", buffer, sizeof buffer,
                                            path.c_str());
    return buffer;
}

void PrintTo(const CutCase& cut, std::ostream* out) {
    *out << cut.name;
}

class CutShortTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutShortTest, TornBytesAreNeverUsed) {
    const CutCase& cut = GetParam();
    test_files::TempDir dir;
    const std::string path = dir.file("large.ini");
    const std::string whole = LargeFile();
    const std::string half = whole.substr(0, whole.size() / 2);
    test_files::WriteFile(path, half);
    // What the call answers on the file as the other program leaves it.
    const std::string answerOnHalf = cut.writes ? "0" : cut.call(path);
    test_files::WriteFile(path, whole);

    CuttingEnv env;
    profile_store::SetEnvForTesting(&env);
    std::string answer = cut.call(path);
    profile_store::SetEnvForTesting(nullptr);

    EXPECT_EQ(answerOnHalf, answer);
    EXPECT_TRUE(test_files::ReadFile(path) == half) << "the file is not as the other left it";
}

INSTANTIATE_TEST_SUITE_P(
    Calls, CutShortTest,
    ::testing::Values(CutCase{"WriteNearTheEnd",
                              [](const std::string& path) {
                                  return std::to_string(profile_store::WritePrivateProfileStringA(
                                      "last", "k", "new", path.c_str()));
                              },
                              true},
                      CutCase{"WriteNearTheStart",
                              [](const std::string& path) {
                                  return std::to_string(profile_store::WritePrivateProfileStringA(
                                      "s1", "k", "new", path.c_str()));
                              },
                              true},
                      CutCase{"WriteSection",
                              [](const std::string& path) {
                                  return std::to_string(profile_store::WritePrivateProfileSectionA(
                                      "s2", "a=1\0", path.c_str()));
                              },
                              true},
                      CutCase{"DeleteSection",
                              [](const std::string& path) {
                                  return std::to_string(profile_store::WritePrivateProfileStringA(
                                      "s3", nullptr, nullptr, path.c_str()));
                              },
                              true},
                      CutCase{"ReadNearTheEnd",
                              [](const std::string& path) { return ReadKey("last", path); }, false},
                      CutCase{"ReadNearTheStart",
                              [](const std::string& path) { return ReadKey("s1", path); }, false}),
    [](const ::testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

}  // namespace
