#include "ini_module.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <marroway/testing/env.h>
#include "hook_env.h"
#include "recording_host.h"
#include "scoped_env.h"
#include "surrogate_escape.h"
#include "test_files.h"

namespace {

using namespace std::string_literals;
using IniModule::IniResult;
using IniModule::KeyCount;
using IniModule::KeyNames;
using IniModule::KeyValues;
using IniModule::WriteResult;

// UTF-8 test text as module text.
std::u16string U(const std::string& utf8) {
    return surrogate_escape::ToUtf16(utf8);
}

std::string Utf8(const std::u16string& text) {
    return surrogate_escape::ToBytes(text);
}

// The lists a section read leaves: slot 0 unused, then the given texts.
std::vector<std::u16string> Slots(const std::vector<std::string>& entries) {
    std::vector<std::u16string> slots;
    if (!entries.empty()) {
        slots.emplace_back();
    }
    for (const std::string& entry : entries) {
        slots.push_back(U(entry));
    }
    return slots;
}

constexpr char16_t kFileName[] = u"Marroway.ini";

// An operation expected to fail; listing tells a section read, which empties the lists.
struct FailureCase {
    const char* name;
    std::function<bool()> call;
    const char16_t* message;
    bool listing;
};

enum class Target { kWinIni, kNamedFile };

// Every case runs against WIN.INI and against a named file, through the matching
// operation of each pair.
class IniModuleTest : public ::testing::TestWithParam<Target> {
protected:
    void SetUp() override { FillState(); }

    // Module state left by an earlier listing, for the next call to replace or keep.
    void FillState() {
        IniResult = u"stale";
        KeyCount = 2;
        KeyNames = OldNames();
        KeyValues = OldValues();
    }
    static std::vector<std::u16string> OldNames() { return {u"", u"old1", u"old2"}; }
    static std::vector<std::u16string> OldValues() { return {u"", u"v1", u"v2"}; }

    // Lookups and writes leave the lists of the last listing alone.
    void ExpectListsKept() const {
        EXPECT_EQ(KeyCount, 2);
        EXPECT_EQ(KeyNames, OldNames());
        EXPECT_EQ(KeyValues, OldValues());
    }

    bool OnWinIni() const { return GetParam() == Target::kWinIni; }
    std::string Path() const {
        return OnWinIni() ? profile.winIni() : profile.file(Utf8(kFileName));
    }
    void WriteIni(const std::optional<std::string>& bytes) {
        if (bytes) {
            test_files::WriteFile(Path(), *bytes);
        }
    }
    std::optional<std::string> ReadIni() const { return test_files::ReadFile(Path()); }

    bool GetValue(const std::u16string& section, const std::u16string& key) {
        return OnWinIni() ? IniModule::GetWinIniValue(section, key)
                          : IniModule::GetIniFileValue(section, key, kFileName);
    }
    bool GetSection(const std::u16string& section) {
        return OnWinIni() ? IniModule::GetWinIniSection(section)
                          : IniModule::GetIniFileSection(section, kFileName);
    }
    WriteResult WriteValue(const std::u16string& section, const std::u16string& key,
                           const std::u16string& value) {
        return OnWinIni() ? IniModule::WriteWinIniValue(section, key, value)
                          : IniModule::WriteIniFileValue(section, key, value, kFileName);
    }
    bool WriteSection(const std::u16string& section, const std::u16string& block) {
        return OnWinIni() ? IniModule::WriteWinIniSection(section, block)
                          : IniModule::WriteIniFileSection(section, block, kFileName);
    }

    // Checks the lists and the listing a section read of entries leaves.
    void ExpectListed(const std::vector<std::pair<std::string, std::string>>& entries) {
        std::vector<std::string> names, values;
        std::string listing;
        for (const auto& [name, value] : entries) {
            names.push_back(name);
            values.push_back(value);
            listing += name + " = " + value + "\r\n";
        }
        EXPECT_EQ(KeyCount, static_cast<std::int32_t>(entries.size()));
        EXPECT_EQ(KeyNames, Slots(names));
        EXPECT_EQ(KeyValues, Slots(values));
        EXPECT_EQ(Utf8(IniResult), listing);
    }

    // Runs c from filled state: false, its message once, the state it empties empty.
    // Without a message, the operation saw a failed store call rather than a failure
    // raised inside it.
    void ExpectFailure(const FailureCase& c, bool withMessage = true) {
        FillState();
        host.messages.clear();
        EXPECT_FALSE(c.call());
        EXPECT_EQ(host.messages, withMessage ? std::vector<std::u16string>{c.message}
                                             : std::vector<std::u16string>{});
        EXPECT_TRUE(IniResult.empty());
        EXPECT_EQ(KeyCount, c.listing ? 0 : 2);
        EXPECT_EQ(KeyNames.size(), c.listing ? 0u : 3u);
    }

    test_files::ScopedProfileDir profile;
    test_module::RecordingHost host;  // installed while the test runs
};

INSTANTIATE_TEST_SUITE_P(Targets, IniModuleTest,
                         ::testing::Values(Target::kWinIni, Target::kNamedFile),
                         [](const auto& info) {
                             return info.param == Target::kWinIni ? "WinIni" : "NamedFile";
                         });

struct LookupCase {
    const char* name;
    std::optional<std::string> file;  // nullopt: no file
    std::string section;
    std::string key;
    bool found;
    std::string value;
};

TEST_P(IniModuleTest, LooksUpValues) {
    const std::string longValue(300, 'x');
    const std::string hugeValue(100000, 'y');
    const LookupCase cases[] = {
        {"found", "[mci extensions]\nAVI=AVIVideo\n", "mci extensions", "AVI", true, "AVIVideo"},
        {"empty value", "[s]\nk=\n", "s", "k", true, ""},
        {"value holding =", "[s]\nk=a=b\n", "s", "k", true, "a=b"},
        {"utf-8 value", "[s]\nk=caf\xC3\xA9 \xE2\x82\xAC\n", "s", "k", true,
         "caf\xC3\xA9 \xE2\x82\xAC"},
        {"missing key", "[s]\nk=v\n", "s", "other", false, ""},
        {"missing section", "[s]\nk=v\n", "t", "k", false, ""},
        {"missing file", std::nullopt, "s", "k", false, ""},
        {"stored NotFound reads as missing", "[s]\nk=NotFound\n", "s", "k", false, ""},
        {"other case of NotFound is a value", "[s]\nk=notfound\n", "s", "k", true, "notfound"},
        {"longer than the first buffer", "[s]\nk=" + longValue + "\n", "s", "k", true, longValue},
        {"100,000 characters", "[s]\nk=" + hugeValue + "\n", "s", "k", true, hugeValue},
    };
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(Path());
        WriteIni(c.file);
        IniResult = u"stale";
        EXPECT_EQ(GetValue(U(c.section), U(c.key)), c.found);
        EXPECT_EQ(Utf8(IniResult), c.value);
    }
    ExpectListsKept();
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(host.yields, 0);
}

struct ListingCase {
    const char* name;
    std::optional<std::string> file;
    std::string section;
    std::vector<std::pair<std::string, std::string>> entries;
};

TEST_P(IniModuleTest, ListsSections) {
    std::string bigSection = "[big]\n";
    std::vector<std::pair<std::string, std::string>> bigEntries;
    for (int i = 0; i < 100000; ++i) {
        bigEntries.emplace_back("key" + std::to_string(i), "value " + std::to_string(i));
        bigSection += bigEntries.back().first + "=" + bigEntries.back().second + "\n";
    }
    const ListingCase cases[] = {
        {"three entries", "[s]\na=1\nb=2\nc=3\n", "s", {{"a", "1"}, {"b", "2"}, {"c", "3"}}},
        {"= inside a value", "[s]\nk=a=b\n", "s", {{"k", "a=b"}}},
        {"entry starting with =", "[s]\n=v\n", "s", {{"", "v"}}},
        {"lines without = are skipped",
         "[s]\nfirst\na=1\nmiddle\nb=2\nlast\n",
         "s",
         {{"a", "1"}, {"b", "2"}}},
        {"only lines without =", "[s]\nalone\n", "s", {}},
        {"empty section", "[s]\n[t]\nk=v\n", "s", {}},
        {"missing section", "[s]\nk=v\n", "t", {}},
        {"missing file", std::nullopt, "s", {}},
        {"100,000 entries, far past the first buffer", bigSection, "big", bigEntries},
    };
    for (const ListingCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(Path());
        WriteIni(c.file);
        FillState();
        host.yields = 0;
        EXPECT_EQ(GetSection(U(c.section)), !c.entries.empty());
        ExpectListed(c.entries);
        EXPECT_EQ(host.yields, static_cast<int>(c.entries.size()));
    }
    EXPECT_TRUE(host.messages.empty());
}

TEST_P(IniModuleTest, WritesValuesThatReadBackWhole) {
    const std::string values[] = {"AVIVideo", "", "a=b", "caf\xC3\xA9", std::string(100000, 'z')};
    for (const std::string& value : values) {
        SCOPED_TRACE(value.substr(0, 20));
        IniResult = u"stale";
        EXPECT_EQ(WriteValue(u"s", u"k", U(value)), WriteResult(std::int32_t{1}));
        EXPECT_TRUE(IniResult.empty());
        EXPECT_TRUE(GetValue(u"s", u"k"));
        EXPECT_EQ(Utf8(IniResult), value);
    }
    ExpectListsKept();
    EXPECT_TRUE(host.messages.empty());
}

// Writes the store turns down come back as its 0, with no message and no change.
TEST_P(IniModuleTest, RefusedWritesReturnTheStoresZero) {
    const std::string before = "[s]\nk=v\n";
    WriteIni(before);
    const struct {
        const char* name;
        std::u16string section, key, value;
    } refusals[] = {
        {"line break in a value", u"s", u"k", u"a\nb"},
        {"= in a key", u"s", u"k=x", u"v"},
        {"] in a section name", u"s]", u"k", u"v"},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.name);
        IniResult = u"stale";
        EXPECT_EQ(WriteValue(c.section, c.key, c.value), WriteResult(std::int32_t{0}));
        EXPECT_TRUE(IniResult.empty());
    }
    IniResult = u"stale";
    EXPECT_FALSE(WriteSection(u"s]", u"a=1\0\0"s));
    EXPECT_TRUE(IniResult.empty());
    EXPECT_EQ(ReadIni(), before);
    ExpectListsKept();
    EXPECT_TRUE(host.messages.empty());
}

struct BlockCase {
    const char* name;
    std::u16string block;
    std::vector<std::pair<std::string, std::string>> entries;
};

TEST_P(IniModuleTest, WritesSectionBlocksWhole) {
    const BlockCase cases[] = {
        {"three full rows", u"a=1\0b=2\0c=3\0\0"s, {{"a", "1"}, {"b", "2"}, {"c", "3"}}},
        {"empty rows kept as they are",
         u"=\0a=1\0=\0b=2\0\0"s,
         {{"", ""}, {"a", "1"}, {"", ""}, {"b", "2"}}},
        {"block not closed by NULs",
         u"alpha=1\0beta=2\0gamma=3"s,
         {{"alpha", "1"}, {"beta", "2"}, {"gamma", "3"}}},
        {"block closed by one NUL", u"a=1\0"s, {{"a", "1"}}},
        {"utf-8 entry", U("k=caf\xC3\xA9\0\0"s), {{"k", "caf\xC3\xA9"}}},
    };
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(c.name);
        IniResult = u"stale";
        EXPECT_TRUE(WriteSection(u"s", c.block));
        EXPECT_TRUE(IniResult.empty());
        EXPECT_EQ(GetSection(u"s"), !c.entries.empty());
        ExpectListed(c.entries);
    }
    EXPECT_TRUE(host.messages.empty());
}

// Bytes that are not UTF-8 survive a read and a write back of the same text.
TEST_P(IniModuleTest, Latin1FileSurvivesReadAndWriteBack) {
    const std::string latin1 = "[caf\xE9]\nna\xEFve=\xE0 la carte\n";
    WriteIni(latin1);
    ASSERT_TRUE(GetValue(U("caf\xE9"), U("na\xEFve")));
    EXPECT_TRUE(IniModule::IsTrue(WriteValue(U("caf\xE9"), U("na\xEFve"), IniResult)));
    EXPECT_EQ(ReadIni(), latin1);

    ASSERT_TRUE(GetSection(U("caf\xE9")));
    const std::u16string block = KeyNames[1] + u"=" + KeyValues[1] + u"\0\0"s;
    EXPECT_TRUE(WriteSection(U("caf\xE9"), block));
    EXPECT_EQ(ReadIni(), latin1);
    EXPECT_TRUE(host.messages.empty());
}

// A listing and a lookup each read the file once, however large the answer: no buffer
// grows and asks the store again.
TEST_P(IniModuleTest, ReadsTheFileOnce) {
    std::string text = "[value]\nk=" + std::string(300000, 'v') + "\n[big]\n";
    for (int i = 0; i < 100000; ++i) {
        text += "key" + std::to_string(i) + "=value " + std::to_string(i) + "\n";
    }
    WriteIni(text);
    const std::function<bool()> reads[] = {
        [&] { return GetSection(u"big") && KeyCount == 100000; },
        [&] { return GetValue(u"value", u"k") && IniResult.size() == 300000; },
    };
    for (const auto& read : reads) {
        test_env::HookEnv counting;
        const test_env::ScopedEnv scoped(counting);
        EXPECT_TRUE(read());
        EXPECT_EQ(counting.opensForReading, 1);
        // The scanner may read a window's overlap, or a long line it needs, again; a
        // second pass would read the whole file again.
        std::printf("[ bytes    ] %.2f of the file's size read\n",
                    static_cast<double>(counting.bytesRead) / static_cast<double>(text.size()));
    }
}

// Every operation run against a file system that throws. The store lets nothing out:
// memory that runs out inside it is reported to the operation, which shows its one
// message; any other failure is a failed call. Either way false, and the state as it
// was left at the failure.
TEST_P(IniModuleTest, StoreFailuresShowOneMessageAndReturnFalse) {
    const std::string before = "[s]\nk=v\n";
    WriteIni(before);
    const FailureCase operations[] = {
        {"value lookup", [&] { return GetValue(u"s", u"k"); }, u"Error Retrieving Key", false},
        {"section listing", [&] { return GetSection(u"s"); }, u"Error Retrieving Keys", true},
        {"value write", [&] { return IniModule::IsTrue(WriteValue(u"s", u"k", u"new")); },
         u"Error Writing Key", false},
        {"section write", [&] { return WriteSection(u"s", u"k=new\0\0"s); }, u"Error Writing Keys",
         false},
    };
    struct Raise {
        const char* name;
        std::function<void()> raise;
        bool withMessage;
    };
    const Raise raises[] = {
        {"std::exception", [] { throw std::runtime_error("disk on fire"); }, false},
        {"out of memory", [] { throw std::bad_alloc(); }, true},
        {"anything else", [] { throw 42; }, false},
    };
    for (const Raise& r : raises) {
        test_env::ThrowingEnv env(r.raise);
        const test_env::ScopedEnv scoped(env);
        for (const FailureCase& c : operations) {
            SCOPED_TRACE(std::string(c.name) + ", " + r.name);
            ExpectFailure(c, r.withMessage);
        }
    }
    EXPECT_EQ(ReadIni(), before);
}

// Text that cannot reach the store as it stands is refused with the operation's
// message, and nothing is written.
TEST_P(IniModuleTest, TextTheStoreCannotTakeIsRefused) {
    const std::string before = "[s]\nk=v\n";
    WriteIni(before);
    const FailureCase refusals[] = {
        {"NUL inside a key", [&] { return GetValue(u"s", u"k\0x"s); }, u"Error Retrieving Key",
         false},
        {"NUL inside a section name", [&] { return GetSection(u"s\0x"s); },
         u"Error Retrieving Keys", true},
        {"NUL inside a value", [&] { return IniModule::IsTrue(WriteValue(u"s", u"k", u"a\0b"s)); },
         u"Error Writing Key", false},
        {"lone surrogate in a value",
         [&] { return IniModule::IsTrue(WriteValue(u"s", u"k", u"a\xD800")); },
         u"Error Writing Key", false},
        {"lone surrogate in a block", [&] { return WriteSection(u"s", u"k=\xDC00\0\0"s); },
         u"Error Writing Keys", false},
    };
    for (const FailureCase& c : refusals) {
        SCOPED_TRACE(c.name);
        ExpectFailure(c);
    }
    EXPECT_EQ(ReadIni(), before);
}

// A failing yield stops the listing where it stood: the entry taken before the yield
// is in the lists, its line is not yet in the listing.
TEST_P(IniModuleTest, FailedYieldKeepsTheEntriesTakenSoFar) {
    WriteIni("[s]\na=1\nb=2\nc=3\n");
    host.onYield = [](int count) {
        if (count == 2) {
            throw std::runtime_error("event loop gone");
        }
    };
    EXPECT_FALSE(GetSection(u"s"));
    EXPECT_EQ(host.messages, std::vector<std::u16string>{u"Error Retrieving Keys"});
    EXPECT_EQ(KeyCount, 2);
    EXPECT_EQ(KeyNames, Slots({"a", "b"}));
    EXPECT_EQ(KeyValues, Slots({"1", "2"}));
    EXPECT_EQ(IniResult, u"a = 1\r\n");
}

// A message box that fails itself must not let the failure out of the operation.
TEST_P(IniModuleTest, FailingMessageBoxStillReturnsFalse) {
    host.throwOnMessage = true;
    test_env::ThrowingEnv env;
    const test_env::ScopedEnv scoped(env);
    EXPECT_FALSE(GetValue(u"s", u"k"));
    EXPECT_EQ(host.messages.size(), 1u);
}

// A second listing started from a yield (a second Go click) replaces the lists under
// the first; the first then carries on without reading past them.
TEST_P(IniModuleTest, ListingStartedDuringAYieldLeavesConsistentLists) {
    WriteIni("[s]\na=1\nb=2\nc=3\n[t]\nx=9\n");
    host.onYield = [this](int count) {
        if (count == 1) {
            EXPECT_TRUE(GetSection(u"t"));
        }
    };
    EXPECT_TRUE(GetSection(u"s"));
    EXPECT_EQ(KeyNames.size(), static_cast<std::size_t>(KeyCount) + 1);
    EXPECT_EQ(KeyValues.size(), KeyNames.size());
    EXPECT_TRUE(host.messages.empty());
}

// Without a host of the program's own, messages go to standard error.
TEST(DefaultHostTest, WritesMessagesToStandardError) {
    IniModule::SetHost(nullptr);
    test_env::ThrowingEnv env;
    bool found = true;
    std::string written;
    {
        const test_env::ScopedEnv scoped(env);
        ::testing::internal::CaptureStderr();
        found = IniModule::GetWinIniValue(u"s", u"k");
        written = ::testing::internal::GetCapturedStderr();
    }
    EXPECT_FALSE(found);
    EXPECT_EQ(written, "Error Retrieving Key\n");
}

TEST(WriteResultTest, CountsNonzeroIntegersAndTrueAsTrue) {
    const std::pair<WriteResult, bool> cases[] = {
        {std::int32_t{0}, false}, {std::int32_t{1}, true}, {std::int32_t{-1}, true},
        {std::int32_t{7}, true},  {false, false},          {true, true},
    };
    for (const auto& [result, expected] : cases) {
        EXPECT_EQ(IniModule::IsTrue(result), expected) << result.index();
    }
}

}  // namespace
