// Several values of one section set in one write, writes that touch only what is
// there, and the path a file name names: the edit on texts, then the calls on real
// files with every lock and rename counted.
#include <marroway/profile_values.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <marroway/profile_store.h>
#include <marroway/store_error.h>
#include <marroway/testing/env.h>
#include "ini_edit.h"
#include "scoped_env.h"
#include "test_files.h"

namespace profile_store {
namespace {

// Works from the last splice to the first, because the offsets refer to the original text. Going
// forward, two bytes inserted at 5 would move a splice meant for 9 to 11. The splices must
// therefore be in ascending order and must not overlap.
std::string Applied(std::string bytes, const std::vector<Splice>& splices) {
    for (auto it = splices.rbegin(); it != splices.rend(); ++it) {
        bytes.replace(it->begin, it->end - it->begin, it->text);
    }
    return bytes;
}

struct SetValuesCase {
    const char* name;
    std::string before;
    std::vector<KeyValueText> values;
    std::string after;
    // Counts a new section header as well: a missing section with two keys gives 3.
    std::size_t linesAdded;
};

// Has a value with a semicolon in it, a comment between entries, the same key in another section
// and a second copy of [s]. The edits must leave the last two alone.
const std::string kText = "; head\n[s]\nk = old ; kept\n;c\nj=1\n\n[t]\nk=other\n[s]\nk=dup\n";

// Keys match without regard to case, and the line in the file keeps its spelling: setting K gives
// "k = new". The semicolon belongs to the value, so "; kept" goes with it. For a key given twice,
// the last pair supplies the value and, for a new line, the spelling: n=1 then N=2 adds "N=2". A
// value with outer blanks gets quotes so that they survive reading, while q="x" already reads as x
// and stays.
TEST(SetValuesSplicesTest, SetsInPlaceAddsAfterTheLastEntryAndKeepsTheRest) {
    const std::vector<SetValuesCase> cases = {
        {"replaces in place, keeping the line's spelling and blanks",
         kText,
         {{"K", "new"}, {"J", "2"}},
         "; head\n[s]\nk = new\n;c\nj=2\n\n[t]\nk=other\n[s]\nk=dup\n",
         0},
        {"adds after the last entry of the first copy, in order",
         kText,
         {{"b", "1"}, {"k", "old ; kept"}, {"a", "2"}},
         "; head\n[s]\nk = old ; kept\n;c\nj=1\nb=1\na=2\n\n[t]\nk=other\n[s]\nk=dup\n",
         2},
        {"the last of one key counts",
         kText,
         {{"k", "x"}, {"n", "1"}, {"K", "y"}, {"N", "2"}},
         "; head\n[s]\nk = y\n;c\nj=1\nN=2\n\n[t]\nk=other\n[s]\nk=dup\n",
         1},
        {"appends a missing section",
         "[t]\r\nx=1",
         {{"a", "1"}, {"b", "2"}},
         "[t]\r\nx=1\r\n[new]\r\na=1\r\nb=2",
         3},
        {"a section without entries gets them after its header",
         "[s]\n;c\n[t]\n",
         {{"a", "1"}},
         "[s]\na=1\n;c\n[t]\n",
         1},
        {"no splices when every key holds its value",
         kText,
         {{"k", "old ; kept"}, {"j", "1"}},
         kText,
         0},
        {"an empty text", "", {{"a", "1"}}, "[s]\na=1\n", 2},
        {"values read back as given",
         "[s]\nk=1\nq=\"x\"\n",
         {{"k", " 1 "}, {"q", "x"}},
         "[s]\nk=\" 1 \"\nq=\"x\"\n",
         0},
    };
    for (const SetValuesCase& row : cases) {
        SCOPED_TRACE(row.name);
        // The one case that appends a section is recognised by the header in its expected text;
        // the others edit [s].
        const std::string section = row.after.find("[new]") != std::string::npos ? "new" : "s";
        StringSource source(row.before);
        // No case expects 99, so a count of 0 must have been set by the call.
        std::size_t linesAdded = 99;
        const Splices splices = SetValuesSplices(IniText{&source, 0, row.before.size()}, section,
                                                 row.values, &linesAdded);
        ASSERT_TRUE(splices);
        EXPECT_EQ(row.after, Applied(row.before, *splices));
        EXPECT_EQ(row.linesAdded, linesAdded);
        // An unchanged text must come with no splices at all, not with splices that put the same
        // bytes back.
        EXPECT_EQ(row.before == row.after, splices->empty());
    }
}

// Counts the steps that make a write: locks taken and renames over the file.
class CountingEnv : public EnvWrapper {
public:
    // Passes calls on to the default environment, so the files on disk really change while the
    // steps are counted.
    CountingEnv() : EnvWrapper(Env::Default()) {}

    Errno Open(File* dir, const std::string& name, OpenMode mode,
               std::unique_ptr<File>* file) override {
        const Errno error = EnvWrapper::Open(dir, name, mode, file);
        // Only a successful open yields a file to wrap. The wrapper takes over the file and
        // reports its locks to this environment's counter.
        if (error == 0) {
            *file = std::make_unique<CountingFile>(std::move(*file), &locks);
        }
        return error;
    }
    Errno Rename(File& dir, const std::string& from, const std::string& to, bool replace) override {
        // Counted before the call, so a rename that fails counts too.
        ++renames;
        return EnvWrapper::Rename(dir, from, to, replace);
    }

    // The opened files hold a pointer to this counter, so the environment must outlive them.
    std::atomic<int> locks = 0;
    std::atomic<int> renames = 0;

private:
    class CountingFile : public FileWrapper {
    public:
        CountingFile(std::unique_ptr<File> target, std::atomic<int>* locks)
            : FileWrapper(std::move(target)), locks_(locks) {}
        Errno Lock(std::uint32_t waitMs) override {
            // Counts the attempt, whether or not the lock is obtained.
            ++*locks_;
            return FileWrapper::Lock(waitMs);
        }

    private:
        std::atomic<int>* locks_;
    };
};

// Only the even keys k0 to k18 are in [s], each followed by a comment, so ten of the twenty values
// replace and ten add. The k0 in [other] must keep its value, and [tail] shows whether new lines
// stay inside [s].
std::string TwentyKeysFile() {
    std::string text = "; settings\n[other]\nk0=keep\n\n[s]\n";
    for (int i = 0; i < 20; i += 2) {
        text += "k" + std::to_string(i) + " = old\n; about k" + std::to_string(i) + "\n";
    }
    return text + "[tail]\nx=1\n";
}

// The pairs point into the strings of keys and values, so they are valid only as long as those
// are. Copying the struct would leave the copy's pairs pointing into the original.
struct Twenty {
    std::vector<std::string> keys, values;
    std::vector<KeyValue> pairs;
};

Twenty TwentyValues() {
    Twenty twenty;
    for (int i = 0; i < 20; ++i) {
        twenty.keys.push_back("k" + std::to_string(i));
        twenty.values.push_back("new" + std::to_string(i));
    }
    // A second loop is needed because growing a vector moves its strings, and the characters of a
    // short string may move with it. Returning the struct keeps the pointers good, as a moved
    // vector keeps its elements in place.
    for (int i = 0; i < 20; ++i) {
        twenty.pairs.push_back({twenty.keys[i].c_str(), twenty.values[i].c_str()});
    }
    return twenty;
}

// The file after the twenty values, made by twenty single writes of the eight functions.
std::string AfterTwentySingleWrites(const std::string& path, int* renames) {
    test_files::WriteFile(path, TwentyKeysFile());
    CountingEnv env;
    test_env::ScopedEnv scoped(env);
    const Twenty twenty = TwentyValues();
    for (const KeyValue& pair : twenty.pairs) {
        // Each new value differs from what the file holds, so every one of these writes must
        // replace the file.
        EXPECT_EQ(1, WritePrivateProfileStringA("s", pair.key, pair.value, path.c_str()));
    }
    *renames = env.renames;
    return *test_files::ReadFile(path);
}

TEST(WriteValuesTest, TwentyKeysAreOneLockAndOneRename) {
    test_files::TempDir box;
    const std::string path = box.file("f.ini");
    int singleRenames = 0;
    const std::string expected = AfterTwentySingleWrites(path, &singleRenames);
    EXPECT_EQ(20, singleRenames);

    // Puts the starting text back, since the single writes have already changed this file.
    test_files::WriteFile(path, TwentyKeysFile());
    CountingEnv env;
    {
        test_env::ScopedEnv scoped(env);
        const Twenty twenty = TwentyValues();
        const StoreAnswer<bool> written =
            WriteValues("s", twenty.pairs.data(), twenty.pairs.size(), path.c_str());
        EXPECT_TRUE(written.ok()) << DescribeStoreError(written.status.reason);
        // The write succeeded, yet the value is false: it tells whether all the keys were already
        // there, not whether anything was written.
        EXPECT_FALSE(written.value);  // half of the keys were new
    }
    EXPECT_EQ(1, env.locks);
    EXPECT_EQ(1, env.renames);
    // Byte for byte the result of the single writes, so the added keys must also come in the order
    // given.
    EXPECT_EQ(expected, *test_files::ReadFile(path));
}

struct RefusalCase {
    const char* name;
    const char* section;
    std::vector<KeyValue> values;
    Presence presence;
    StoreError reason;  // kNone: not all there, so nothing written
};

// A refused write, or one of keys that must be there and are not, takes no lock and
// replaces nothing; a refusal's reason is the one WritePrivateProfileStringA gives for
// the same text, and the thread's reason is left as it was.
TEST(WriteValuesTest, RefusalsAndMissingKeysWriteNothing) {
    // A pair that would be accepted stands before some of the bad ones, so the unchanged file
    // shows that one refusal stops the whole call. With Presence::kRequired a missing key does the
    // same without being an error. In the last row there are no keys to miss, and the absent
    // section alone makes the answer false.
    const std::vector<RefusalCase> cases = {
        {"'=' in a key", "s", {{"a", "1"}, {"b=c", "2"}}, Presence::kAny, StoreError::kEqualsInKey},
        {"a line break in a value", "s", {{"a", "1\r"}}, Presence::kAny, StoreError::kLineBreak},
        {"a key like a header",
         "s",
         {{" [x", "1"}},
         Presence::kAny,
         StoreError::kKeyLooksLikeHeader},
        {"a null value",
         "s",
         {{"a", "1"}, {"b", nullptr}},
         Presence::kAny,
         StoreError::kNullKeyOrValue},
        {"a null key", "s", {{nullptr, "1"}}, Presence::kAny, StoreError::kNullKeyOrValue},
        {"']' in the section", "s]", {{"a", "1"}}, Presence::kAny, StoreError::kBracketInSection},
        {"no section", nullptr, {{"a", "1"}}, Presence::kAny, StoreError::kNoSection},
        {"one key missing",
         "s",
         {{"k", "1"}, {"nope", "2"}},
         Presence::kRequired,
         StoreError::kNone},
        {"the section missing", "none", {{"k", "1"}}, Presence::kRequired, StoreError::kNone},
        {"the section missing, no keys", "none", {}, Presence::kRequired, StoreError::kNone},
    };
    test_files::TempDir box;
    const std::string path = box.file("f.ini");
    const std::string text = "[s]\nk=v\n";
    test_files::WriteFile(path, text);
    for (const RefusalCase& row : cases) {
        SCOPED_TRACE(row.name);
        CountingEnv env;
        test_env::ScopedEnv scoped(env);
        // The key k already holds v, so this renames nothing, but it sets the thread's reason to
        // kNone. The check of LastStoreError below then shows that WriteValues reports through its
        // answer alone.
        ASSERT_EQ(1, WritePrivateProfileStringA("s", "k", "v", path.c_str()));  // no change
        const StoreAnswer<bool> written = WriteValues(
            row.section, row.values.data(), row.values.size(), path.c_str(), row.presence);
        EXPECT_EQ(row.reason, written.status.reason);
        // The status names the file for a refusal and stays empty when keys were merely missing.
        EXPECT_EQ(row.reason == StoreError::kNone ? "" : path, written.status.path);
        EXPECT_FALSE(written.value);
        EXPECT_EQ(StoreError::kNone, LastStoreError());
        EXPECT_EQ(0, env.renames);
        EXPECT_EQ(text, *test_files::ReadFile(path));
    }
}

TEST(WriteValuesTest, RequiredKeysThereAreWritten) {
    test_files::ScopedProfileDir profile;
    test_files::WriteFile(profile.winIni(), "[s]\nk=v\nj=w\n");
    // Given in another order and case than in the file, which keeps its own: k=1 stays before j=2.
    // The null file name below means WIN.INI.
    const KeyValue values[] = {{"J", "2"}, {"k", "1"}};
    const StoreAnswer<bool> written = WriteValues("S", values, 2, nullptr, Presence::kRequired);
    EXPECT_TRUE(written.ok());
    EXPECT_TRUE(written.value);
    EXPECT_EQ("[s]\nk=1\nj=2\n", *test_files::ReadFile(profile.winIni()));
}

struct DeleteCase {
    const char* name;
    const char* section;
    // Null deletes the whole section, header included.
    const char* key;
    bool wasThere;
    std::string after;
};

// Finding nothing to delete is a success with the value false, and the file stays as it was. The
// text is written anew for each row, so no deletion affects the next.
TEST(DeleteEntryTest, TellsWhetherThereWasOne) {
    const std::string text = "[s]\nk=v\n[t]\n";
    const std::vector<DeleteCase> cases = {
        {"a key", "s", "K", true, "[s]\n[t]\n"},
        {"an empty section", "t", nullptr, true, "[s]\nk=v\n"},
        {"a missing key", "s", "j", false, text},
        {"a key of a missing section", "u", "k", false, text},
        {"a missing section", "u", nullptr, false, text},
    };
    test_files::TempDir box;
    const std::string path = box.file("f.ini");
    for (const DeleteCase& row : cases) {
        SCOPED_TRACE(row.name);
        test_files::WriteFile(path, text);
        const StoreAnswer<bool> deleted = DeleteEntry(row.section, row.key, path.c_str());
        EXPECT_TRUE(deleted.ok());
        EXPECT_EQ(row.wasThere, deleted.value);
        EXPECT_EQ(row.after, *test_files::ReadFile(path));
    }
    // A key that no entry could have is refused with a reason, unlike a key that is just missing.
    const StoreAnswer<bool> refused = DeleteEntry("s", "a=b", path.c_str());
    EXPECT_EQ(StoreError::kEqualsInKey, refused.status.reason);
}

// A name with a slash comes back as given, still relative to the working directory, and an empty
// name has no path at all.
TEST(ProfileFilePathTest, NamesTheFileTheEightFunctionsUse) {
    test_files::ScopedProfileDir profile;
    EXPECT_EQ(profile.winIni(), ProfileFilePath(nullptr));
    EXPECT_EQ(profile.file("app.ini"), ProfileFilePath("app.ini"));
    EXPECT_EQ("./app.ini", ProfileFilePath("./app.ini"));
    EXPECT_EQ(std::nullopt, ProfileFilePath(""));
}

}  // namespace
}  // namespace profile_store
