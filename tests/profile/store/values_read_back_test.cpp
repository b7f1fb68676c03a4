// A value reads back exactly as it was written, whatever blanks and quotes it has at its
// ends: through a key write and through a section write, and a write of the value a line
// already reads as leaves the file alone (not even replaced by a rename).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>
#include <string>
#include <vector>

#include <marroway/profile_store.h>
#include "read_value.h"
#include "test_files.h"
#include "value_text.h"

namespace profile_store {
namespace {

using test_files::ReadFile;
using test_files::WriteFile;

// What identifies one version of a file: a replace by rename gives a new inode, and a
// write in place a new modification time.
struct FileVersion {
    ino_t inode = 0;
    struct timespec modified = {};

    static FileVersion Of(const std::string& path) {
        struct stat info = {};
        EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
        return {info.st_ino, info.st_mtim};
    }
    bool operator==(const FileVersion& other) const {
        return inode == other.inode && modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec;
    }
};

class ValuesReadBackTest : public ::testing::Test {
protected:
    test_files::TempDir dir_;
    const std::string path_ = dir_.file("values.ini");
};

TEST_F(ValuesReadBackTest, ValuesAreStoredSoThatAReadReturnsThem) {
    struct Case {
        std::string value;
        std::string line;  // the line the write adds
    };
    const Case cases[] = {
        {"plain", "k=plain"},
        {"", "k="},
        {"  spaced  ", "k=\"  spaced  \""},
        {"\tlead", "k=\"\tlead\""},
        {"trail ", "k=\"trail \""},
        {"\"quoted\"", "k=\"\"quoted\"\""},
        {"'single'", "k=\"'single'\""},
        {"\"\"", "k=\"\"\"\""},
        {"\"", "k=\""},
        {"\"mixed'", "k=\"mixed'"},
        {"a \"b\" c", "k=a \"b\" c"},
        {"\"open", "k=\"open"},
        {" \" ", "k=\" \" \""},
        {"x=y;z", "k=x=y;z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("value [" + c.value + "]");
        WriteFile(path_, "[s]\n");
        ASSERT_EQ(WritePrivateProfileStringA("s", "k", c.value.c_str(), path_.c_str()), 1);
        EXPECT_EQ(ReadFile(path_), "[s]\n" + c.line + "\n");
        EXPECT_EQ(ReadValue("s", "k", path_), c.value);
        EXPECT_EQ(ValueReadFrom(TextToStore(c.value)), c.value);
    }
}

TEST_F(ValuesReadBackTest, ValuesWithALineBreakAreStillRefused) {
    WriteFile(path_, "[s]\nk=v\n");
    for (const char* value : {"a\nb", "a\rb", "\r\n", " x \n"}) {
        EXPECT_EQ(WritePrivateProfileStringA("s", "k", value, path_.c_str()), 0);
        const std::string block = std::string("k=") + value + '\0' + '\0';
        EXPECT_EQ(WritePrivateProfileSectionA("s", block.data(), path_.c_str()), 0);
    }
    EXPECT_EQ(ReadFile(path_), "[s]\nk=v\n");
}

// Lines as other programs write them: a write of the value each reads as keeps the file,
// its inode and its modification time, by a key write and by a section write alike.
TEST_F(ValuesReadBackTest, WritingWhatALineReadsAsChangesNothing) {
    const std::string text =
        "[s]\n"
        "variables_order = \"GPCS\"\n"
        "indent-string='    '\n"
        "Text=\" Images \"\n"
        "Environment=\"KEEP=3\"\n"
        "padded =   spaced out   \n"
        "empty=\n"
        "quoted empty=''\n";
    WriteFile(path_, text);
    const FileVersion before = FileVersion::Of(path_);
    const std::vector<std::pair<std::string, std::string>> entries = {
        {"variables_order", "GPCS"}, {"indent-string", "    "}, {"Text", " Images "},
        {"Environment", "KEEP=3"},   {"padded", "spaced out"},  {"empty", ""},
        {"quoted empty", ""},
    };
    std::string block;
    for (const auto& [key, value] : entries) {
        ASSERT_EQ(ReadValue("s", key, path_), value);
        EXPECT_EQ(WritePrivateProfileStringA("s", key.c_str(), value.c_str(), path_.c_str()), 1);
        block += key + "=" + value + '\0';
    }
    block += '\0';
    EXPECT_EQ(WritePrivateProfileSectionA("s", block.data(), path_.c_str()), 1);
    EXPECT_EQ(ReadFile(path_), text);
    EXPECT_TRUE(FileVersion::Of(path_) == before);
}

// Random values of the characters the read rules turn on: each one written by a key write
// or as a row of a section write reads back exactly, and writing it again changes nothing.
TEST_F(ValuesReadBackTest, RandomValuesReadBackExactly) {
    constexpr std::string_view kAlphabet = " \t\"'=;[]ab";
    std::mt19937 random(15);
    const auto randomValue = [&] {
        std::string value(random() % 9, ' ');
        for (char& c : value) {
            c = kAlphabet[random() % kAlphabet.size()];
        }
        return value;
    };
    for (int round = 0; round < 400; ++round) {
        const std::string value = randomValue();
        const std::string other = randomValue();
        SCOPED_TRACE("values [" + value + "] [" + other + "]");
        WriteFile(path_, "[s]\nk = old\n");
        ASSERT_EQ(WritePrivateProfileStringA("s", "k", value.c_str(), path_.c_str()), 1);
        EXPECT_EQ(ReadValue("s", "k", path_), value);

        const std::string block = "a=" + value + '\0' + "b=" + other + '\0' + '\0';
        ASSERT_EQ(WritePrivateProfileSectionA("t", block.data(), path_.c_str()), 1);
        EXPECT_EQ(ReadValue("t", "a", path_), value);
        EXPECT_EQ(ReadValue("t", "b", path_), other);

        const std::optional<std::string> written = ReadFile(path_);
        ASSERT_EQ(WritePrivateProfileStringA("s", "k", value.c_str(), path_.c_str()), 1);
        ASSERT_EQ(WritePrivateProfileSectionA("t", block.data(), path_.c_str()), 1);
        EXPECT_EQ(ReadFile(path_), written);
    }
}

}  // namespace
}  // namespace profile_store
