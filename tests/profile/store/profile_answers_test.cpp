// The whole answers: what each read gives for the shapes that matter (missing against
// empty, empty names, lines without '=', quotes), answers far larger than any first
// buffer, each made in one pass over the file, and failures with the reason and the
// place they concern.
#include <marroway/profile_answers.h>
#include <marroway/profile_store.h>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "child_process.h"
#include "hook_env.h"
#include "scoped_env.h"
#include "test_files.h"

namespace profile_store {
namespace {

using Names = std::vector<std::string>;
using Entries = std::vector<ProfileEntry>;

const char kFile[] =
    "top=before any header\n"
    "[s]\n"
    "k = \"quoted\" \n"
    "line without equals\n"
    "; comment\n"
    "=empty key\n"
    "[empty]\n"
    "; only a comment\n"
    "[]\n"
    "x=1\n"
    "[S]\n"
    "k=second copy\n";

class ProfileAnswersTest : public ::testing::Test {
protected:
    void SetUp() override { test_files::WriteFile(path_, kFile); }

    test_files::ScopedProfileDir profile_;
    const std::string path_ = profile_.file("a.ini");
};

TEST_F(ProfileAnswersTest, AnswersAsTheReadRulesSay) {
    struct ValueCase {
        const char* section;
        const char* key;
        std::optional<std::string> expected;
    };
    const ValueCase values[] = {
        {"s", "k", "quoted"},    // trimmed, one pair of quotes removed
        {"S", "K", "quoted"},    // names compare without case; the first copy counts
        {"s", "", "empty key"},  // an entry with an empty key is there
        {"s", "missing", std::nullopt}, {"missing", "k", std::nullopt},
    };
    for (const ValueCase& c : values) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        const auto answer = ReadValue(c.section, c.key, "a.ini");
        EXPECT_TRUE(answer.ok());
        EXPECT_EQ(answer.value, c.expected);
    }

    const auto section = ReadSectionEntries("s", "a.ini");
    EXPECT_EQ(section.value, (Entries{{"k", "\"quoted\"", true},
                                      {"line without equals", "", false},
                                      {"", "empty key", true}}));
    EXPECT_EQ(ReadSectionEntries("empty", "a.ini").value, Entries{});
    EXPECT_EQ(ReadSectionEntries("missing", "a.ini").value, std::nullopt);

    EXPECT_EQ(ListKeyNames("s", "a.ini").value, (Names{"k", ""}));
    EXPECT_EQ(ListKeyNames("empty", "a.ini").value, Names{});  // there, without keys
    EXPECT_EQ(ListKeyNames("missing", "a.ini").value, std::nullopt);

    EXPECT_EQ(ListSectionNames("a.ini").value, (Names{"s", "empty", "S"}));
}

TEST_F(ProfileAnswersTest, MissingFileIsEmptyAndNullNameIsWinIni) {
    EXPECT_TRUE(ReadValue("s", "k", "nosuch.ini").ok());
    EXPECT_EQ(ReadValue("s", "k", "nosuch.ini").value, std::nullopt);
    EXPECT_EQ(ListSectionNames("nosuch.ini").value, Names{});
    EXPECT_EQ(ReadSectionEntries("s", "nosuch.ini").value, std::nullopt);

    ASSERT_TRUE(WriteValue("win", "k", "v").ok());
    EXPECT_EQ(test_files::ReadFile(profile_.winIni()), "[win]\nk=v\n");
    EXPECT_EQ(ReadValue("win", "k").value, "v");
    EXPECT_EQ(ListSectionNames().value, Names{"win"});
}

// Far larger than any buffer a caller would start with, and each made in one pass: the
// file opened for reading once.
TEST_F(ProfileAnswersTest, LargeAnswersComeWholeFromOnePass) {
    const std::string bigValue(5 << 20, 'v');
    std::string text = "[value]\nk=" + bigValue + "\n[big]\n";
    Names keys;
    Names sections = {"value", "big"};
    for (int i = 0; i < 100000; ++i) {
        keys.push_back("key" + std::to_string(i));
        text += keys.back() + "=" + std::to_string(i) + "\n";
    }
    for (int i = 0; i < 100000; ++i) {
        sections.push_back("s" + std::to_string(i));
        text += "[" + sections.back() + "]\n";
    }
    test_files::WriteFile(path_, text);

    struct Pass {
        const char* name;
        std::function<bool()> readsWhole;
    };
    const Pass passes[] = {
        {"value", [&] { return ReadValue("value", "k", "a.ini").value == bigValue; }},
        {"section",
         [&] {
             const auto entries = ReadSectionEntries("big", "a.ini").value;
             return entries && entries->size() == keys.size() && entries->back().value == "99999";
         }},
        {"key listing", [&] { return ListKeyNames("big", "a.ini").value == keys; }},
        {"section names", [&] { return ListSectionNames("a.ini").value == sections; }},
    };
    for (const Pass& pass : passes) {
        SCOPED_TRACE(pass.name);
        test_env::HookEnv counting;
        const test_env::ScopedEnv scoped(counting);
        EXPECT_TRUE(pass.readsWhole());
        EXPECT_EQ(counting.opensForReading, 1);
        // The scanner may read a window's overlap, or a long line it needs, again; a
        // second pass would read the whole file again.
        std::printf("[ bytes    ] %.2f of the file's size read\n",
                    static_cast<double>(counting.bytesRead) / static_cast<double>(text.size()));
    }
}

TEST_F(ProfileAnswersTest, FailuresSayWhyAndWhere) {
    std::filesystem::create_directories(profile_.file("dir.ini"));
    const auto directory = ReadValue("s", "k", "dir.ini");
    EXPECT_EQ(directory.status.reason, StoreError::kNotRegularFile);
    EXPECT_EQ(directory.status.path, profile_.file("dir.ini"));
    EXPECT_EQ(directory.value, std::nullopt);  // as from an empty file

    EXPECT_EQ(WriteValue("s", "a\nb", "v", "a.ini").reason, StoreError::kLineBreak);
    EXPECT_EQ(WriteSection("s", "a=1\0b=\r\0", "a.ini").reason, StoreError::kLineBreak);
    EXPECT_EQ(WriteValue("s", "k", "v", "").reason, StoreError::kNoFileName);
    EXPECT_EQ(test_files::ReadFile(path_), kFile);

    test_env::ThrowingEnv throwing;
    const test_env::ScopedEnv scoped(throwing);
    EXPECT_EQ(ListSectionNames("a.ini").status.reason, StoreError::kOutOfMemory);
    EXPECT_EQ(WriteValue("s", "k", "v", "a.ini").reason, StoreError::kOutOfMemory);
}

// No file to read (the file missing, a folder on its path missing, a file where a folder
// should be) is no failure: every read answers as from an empty file, the eight
// functions with their defaults, and nothing is made on the way.
TEST_F(ProfileAnswersTest, NoFileToReadAnswersAsAnEmptyOne) {
    const std::string inTheWay = path_ + "/x.ini";
    for (const std::string& file :
         {profile_.file("nosuch.ini"), profile_.file("no/such/x.ini"), inTheWay}) {
        SCOPED_TRACE(file);
        const char* name = file.c_str();
        const auto value = ReadValue("s", "k", name);
        EXPECT_TRUE(value.ok());
        EXPECT_EQ(value.value, std::nullopt);
        const auto sections = ListSectionNames(name);
        EXPECT_TRUE(sections.ok());
        EXPECT_EQ(sections.value, Names{});
        const auto keys = ListKeyNames("s", name);
        EXPECT_TRUE(keys.ok());
        EXPECT_EQ(keys.value, std::nullopt);
        char buffer[16] = "x";
        EXPECT_EQ(7u, GetPrivateProfileStringA("s", "k", "default", buffer, sizeof buffer, name));
        EXPECT_STREQ("default", buffer);
        EXPECT_EQ(StoreError::kNone, LastStoreError());
    }
    EXPECT_FALSE(std::filesystem::exists(profile_.file("no")));
    EXPECT_EQ(test_files::ReadFile(path_), kFile);
}

// The walks see what the collecting reads give, in order, and say whether the section
// is there as the optional does.
TEST_F(ProfileAnswersTest, WalksSeeWhatTheListsHold) {
    const auto walkedEntries = [](const char* section, const char* file) {
        Entries seen;
        const StoreAnswer<bool> found = ForEachSectionEntry(
            section,
            [&seen](const ProfileEntryView& entry) {
                seen.push_back({std::string(entry.key), std::string(entry.value), entry.hasEquals});
                return true;
            },
            file);
        EXPECT_TRUE(found.ok());
        return found.value ? std::optional(seen) : std::nullopt;
    };
    const auto walkedKeys = [](const char* section, const char* file) {
        Names seen;
        const StoreAnswer<bool> found = ForEachKeyName(
            section,
            [&seen](std::string_view key) {
                seen.emplace_back(key);
                return true;
            },
            file);
        EXPECT_TRUE(found.ok());
        return found.value ? std::optional(seen) : std::nullopt;
    };
    struct Case {
        const char* section;
        const char* file;
    };
    const Case cases[] = {
        {"s", "a.ini"},       {"S", "a.ini"},      {"empty", "a.ini"},
        {"missing", "a.ini"}, {"s", "nosuch.ini"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + ": " + c.section);
        EXPECT_EQ(walkedEntries(c.section, c.file), ReadSectionEntries(c.section, c.file).value);
        EXPECT_EQ(walkedKeys(c.section, c.file), ListKeyNames(c.section, c.file).value);
    }
    for (const char* file : {"a.ini", "nosuch.ini"}) {
        Names seen;
        EXPECT_TRUE(ForEachSectionName(
                        [&seen](std::string_view name) {
                            seen.emplace_back(name);
                            return true;
                        },
                        file)
                        .ok());
        EXPECT_EQ(seen, ListSectionNames(file).value);
    }
}

// A visitor that says stop sees nothing after, and the call still succeeds.
TEST_F(ProfileAnswersTest, WalkStopsWhenTheVisitorSaysSo) {
    Names seen;
    const auto firstOnly = [&seen](std::string_view name) {
        seen.emplace_back(name);
        return false;
    };
    EXPECT_TRUE(ForEachSectionName(firstOnly, "a.ini").ok());
    EXPECT_EQ(seen, Names{"s"});
    seen.clear();
    const StoreAnswer<bool> keys = ForEachKeyName("s", firstOnly, "a.ini");
    EXPECT_TRUE(keys.ok() && keys.value);
    EXPECT_EQ(seen, Names{"k"});
    int entries = 0;
    const StoreAnswer<bool> section = ForEachSectionEntry(
        "s", [&entries](const ProfileEntryView&) { return ++entries < 2; }, "a.ini");
    EXPECT_TRUE(section.ok() && section.value);
    EXPECT_EQ(entries, 2);
}

// A walk fails with its reason and place; one whose file changed after names were seen
// is not read again (they cannot be taken back), while the collecting read answers from
// the new version.
TEST_F(ProfileAnswersTest, WalkFailuresSayWhy) {
    std::filesystem::create_directories(profile_.file("dir.ini"));
    const auto count = [](int* seen) { return [seen](std::string_view) { return ++*seen, true; }; };
    int seen = 0;
    const StoreStatus directory = ForEachSectionName(count(&seen), "dir.ini");
    EXPECT_EQ(directory.reason, StoreError::kNotRegularFile);
    EXPECT_EQ(directory.path, profile_.file("dir.ini"));
    const StoreAnswer<bool> keys = ForEachKeyName("s", count(&seen), "dir.ini");
    EXPECT_EQ(keys.status.reason, StoreError::kNotRegularFile);
    EXPECT_FALSE(keys.value);
    EXPECT_EQ(seen, 0);
    EXPECT_EQ(ForEachSectionName(count(&seen), "").reason, StoreError::kNoFileName);

    const std::string changed = "[new]\nk=v\n[other version]\n";
    const auto changeOnce = [&](test_env::HookEnv* hooks) {
        hooks->afterFirstRead = [&] { test_files::WriteFile(path_, changed); };
    };
    {
        // Another program rewrites the file once the first name was seen.
        Names names;
        const StoreStatus status = ForEachSectionName(
            [&](std::string_view name) {
                if (names.empty()) {
                    test_files::WriteFile(path_, changed);
                }
                names.emplace_back(name);
                return true;
            },
            "a.ini");
        EXPECT_EQ(status.reason, StoreError::kChangedWhileRead);
        EXPECT_EQ(status.path, path_);
        EXPECT_EQ(names, (Names{"s", "empty", "S"}));  // one read's names, not two
    }
    test_files::WriteFile(path_, kFile);
    {
        test_env::HookEnv hooks;
        changeOnce(&hooks);
        const test_env::ScopedEnv scoped(hooks);
        const auto listed = ListSectionNames("a.ini");
        EXPECT_TRUE(listed.ok());
        EXPECT_EQ(listed.value, (Names{"new", "other version"}));
    }

    test_env::ThrowingEnv throwing;
    const test_env::ScopedEnv scoped(throwing);
    EXPECT_EQ(ForEachSectionEntry(
                  "s", [](const ProfileEntryView&) { return true; }, "a.ini")
                  .status.reason,
              StoreError::kOutOfMemory);
}

// Root's folder, which nobody may not write: a file nobody may write there cannot get a
// new version beside it, and a folder missing under it cannot be made. The reason names
// the folder, and nothing changes.
TEST(ProfileAnswersAsUserTest, FolderThatMayNotBeWrittenIsNamed) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root, to write as nobody in root's folder";
    }
    test_files::TempDir scratch;
    ASSERT_EQ(0, chmod(scratch.path().c_str(), 0755));
    const std::string folder = scratch.file("roots");
    const std::string file = folder + "/nobodys.ini";
    test_files::WriteFile(file, kFile);
    const test_process::User nobody = test_process::Nobody();
    ASSERT_EQ(0, chmod(folder.c_str(), 0755));
    ASSERT_EQ(0, chown(file.c_str(), nobody.uid, nobody.gid));
    struct Case {
        const char* name;
        std::function<StoreStatus()> write;
    };
    const Case cases[] = {
        {"beside the file", [&] { return WriteValue("s", "k", "new", file.c_str()); }},
        {"the profile directory to make",
         [&] {
             setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
             return WriteValue("s", "k", "new");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<std::string> reply = test_process::RunAs(nobody, [&] {
            const StoreStatus status = c.write();
            return std::string(DescribeStoreError(status.reason)) + " in " + status.path;
        });
        EXPECT_EQ(reply, std::string(DescribeStoreError(StoreError::kFolderNotWritable)) + " in " +
                             folder);
    }
    EXPECT_EQ(test_files::ReadFile(file), kFile);
    EXPECT_EQ(std::vector<std::filesystem::path>{file},
              std::vector<std::filesystem::path>(std::filesystem::directory_iterator(folder),
                                                 std::filesystem::directory_iterator()));
}

}  // namespace
}  // namespace profile_store
