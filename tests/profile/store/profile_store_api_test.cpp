// The store's entry points beyond the text rules of the transcripts: where files are,
// the WIN.INI functions, buffers at their limits, UTF-16 files, errors raised by the
// environment, and writers on several threads.
#include <marroway/profile_store.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <marroway/store_error.h>
#include <marroway/testing/env.h>
#include "scoped_env.h"
#include "test_files.h"

namespace profile_store {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using test_files::ReadFile;
using test_files::Utf16File;
using test_files::WriteFile;

// Answers "NotFound" for a missing key, so no test can use that text as a real value. The buffer
// bounds what comes back to 254 characters and its closing NUL.
std::string ReadValue(const char* section, const char* key, const char* fileName) {
    char buffer[255] = {};
    GetPrivateProfileStringA(section, key, "NotFound", buffer, sizeof buffer, fileName);
    return buffer;
}

class ProfileStoreTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so each one gets its own guard for the
    // profile directory.
    test_files::ScopedProfileDir profile_;
};

TEST_F(ProfileStoreTest, FileNamesResolveIntoTheProfileDirectoryOrAsPaths) {
    test_files::TempDir elsewhere;
    const std::string absolute = elsewhere.file("abs.ini");
    struct Case {
        const char* name;
        std::string expectedPath;
    } cases[] = {
        {"Marroway.ini", profile_.file("Marroway.ini")},
        {absolute.c_str(), absolute},
    };
    // The reads must come before the first write, because the check after them needs a directory
    // that nothing has created yet. The null name reads WIN.INI, which is missing here too.
    EXPECT_EQ(ReadValue("s", "k", "Marroway.ini"), "NotFound");
    EXPECT_EQ(ReadValue("s", "k", nullptr), "NotFound");
    EXPECT_FALSE(fs::exists(profile_.dir())) << "a read created the profile directory";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(WritePrivateProfileStringA("s", "k", "v", c.name), 1);
        EXPECT_EQ(ReadFile(c.expectedPath), "[s]\nk=v\n");
        EXPECT_EQ(ReadValue("s", "k", c.name), "v");
    }
    // The first write had to create the directory. Masking with perms::all keeps the nine
    // permission bits, so equality with owner_all means that group and others have no access.
    EXPECT_EQ(fs::status(profile_.dir()).permissions() & fs::perms::all, fs::perms::owner_all);
}

// A null name means WIN.INI (the transcripts show it); an empty one names no file.
TEST_F(ProfileStoreTest, EmptyFileNamesReadAsMissingAndRefuseWrites) {
    // The buffer starts with a text of its own, so finding "dflt" in it proves that the call
    // copied the default. The result 4 is the length of that text without its NUL.
    char buffer[16] = "unchanged";
    EXPECT_EQ(GetPrivateProfileStringA("s", "k", "dflt", buffer, sizeof buffer, ""), 4u);
    EXPECT_STREQ(buffer, "dflt");
    EXPECT_EQ(GetPrivateProfileSectionA("s", buffer, sizeof buffer, ""), 0u);
    EXPECT_EQ(WritePrivateProfileStringA("s", "k", "v", ""), 0);
    // The literal's own NUL follows the written one, which gives the block the two NULs that end
    // it.
    EXPECT_EQ(WritePrivateProfileSectionA("s", "a=1\0", ""), 0);
    EXPECT_FALSE(fs::exists(profile_.dir()));
}

TEST_F(ProfileStoreTest, WinIniFunctionsWorkOnWinIniInTheProfileDirectory) {
    ASSERT_EQ(WriteProfileStringA("desktop", "Wallpaper", "none"), 1);
    // Each entry ends with a NUL and the literal adds the one that closes the block. "load=" has
    // no value but still becomes a line.
    ASSERT_EQ(WriteProfileSectionA("windows", "load=\0run=x\0"), 1);
    EXPECT_EQ(ReadFile(profile_.winIni()), "[desktop]\nWallpaper=none\n[windows]\nload=\nrun=x\n");

    char value[255] = {};
    EXPECT_EQ(GetProfileStringA("DESKTOP", "wallpaper", "NotFound", value, sizeof value), 4u);
    EXPECT_STREQ(value, "none");
    char block[64] = {};
    // Two entries of five characters, each with its NUL, make 12; the NUL that closes the block is
    // not counted. The comparison below takes 13 bytes to include it.
    EXPECT_EQ(GetProfileSectionA("windows", block, sizeof block), 12u);
    EXPECT_EQ(std::string(block, 13), "load=\0run=x\0\0"s);
    // Naming "win.ini" through the private functions reaches the same file as the functions
    // without a file name.
    EXPECT_EQ(ReadValue("desktop", "Wallpaper", "win.ini"), "none");
}

// The private reads have a file with content, so their zeros come from the missing room and not
// from missing data. A null key asks for the key names and a null section for the section names,
// so those listings are covered as well.
TEST_F(ProfileStoreTest, ReadsWithNullBufferAndSizeZeroReturnZero) {
    WriteFile(profile_.file("f.ini"), "[s]\nk=value\n");
    EXPECT_EQ(GetPrivateProfileStringA("s", "k", "d", nullptr, 0, "f.ini"), 0u);
    EXPECT_EQ(GetPrivateProfileStringA("s", nullptr, "d", nullptr, 0, "f.ini"), 0u);
    EXPECT_EQ(GetPrivateProfileStringA(nullptr, nullptr, "d", nullptr, 0, "f.ini"), 0u);
    EXPECT_EQ(GetPrivateProfileSectionA("s", nullptr, 0, "f.ini"), 0u);
    EXPECT_EQ(GetProfileStringA("s", "k", "d", nullptr, 0), 0u);
    EXPECT_EQ(GetProfileSectionA("s", nullptr, 0), 0u);
}

TEST_F(ProfileStoreTest, Utf16FilesAreReadAndWrittenInTheirEncoding) {
    for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "big endian" : "little endian");
        const std::string path = profile_.file("wide.ini");
        WriteFile(path, Utf16File("; keep\r\n[s]\r\nk=old\r\n", bigEndian));

        EXPECT_EQ(ReadValue("s", "k", "wide.ini"), "old");
        ASSERT_EQ(WritePrivateProfileStringA("s", "k", "new", "wide.ini"), 1);
        // The write before this one replaces a value in place, while this one adds a line, which
        // must take the file's CRLF break and byte order too.
        ASSERT_EQ(WritePrivateProfileStringA("s", "x", "1", "wide.ini"), 1);
        EXPECT_EQ(ReadFile(path), Utf16File("; keep\r\n[s]\r\nk=new\r\nx=1\r\n", bigEndian));
    }
}

TEST_F(ProfileStoreTest, Utf16FileKeepsWhatUtf8CannotSpellAndRefusesBytesItCannotHold) {
    const std::string path = profile_.file("wide.ini");
    // "[s]\nk=v\n", then an unpaired high surrogate and the odd byte of a cut file.
    const std::string original = Utf16File("[s]\nk=v\n", false) + "\x00\xD8"s + "!";
    WriteFile(path, original);

    ASSERT_EQ(WritePrivateProfileStringA("s", "k", "w", "wide.ini"), 1);
    std::string expected = original;
    // Skips the two bytes of the byte order mark and six characters of two bytes each, "[s]\nk=",
    // to reach offset 14. In little endian the low byte comes first, so changing this one byte
    // turns v into w.
    expected[2 + 2 * 6] = 'w';
    EXPECT_EQ(ReadFile(path), expected);

    // A lone 0xE9 is not valid UTF-8 and so has no UTF-16 form; the write fails and the file keeps
    // the result of the earlier one.
    EXPECT_EQ(WritePrivateProfileStringA("s", "k", "\xE9", "wide.ini"), 0);
    EXPECT_EQ(ReadFile(path), expected);
}

// Nothing escapes the functions: a failure raised inside answers as a failed call
// (the default, an empty block, 0) with its reason, and the file stays as it was.
TEST_F(ProfileStoreTest, FailuresRaisedInsideAnswerAsFailedCalls) {
    WriteFile(profile_.file("f.ini"), "[s]\nk=v\n");
    test_env::ThrowingEnv env;
    // Declared after env, so it ends first, while the environment it refers to still exists.
    const test_env::ScopedEnv scoped(env);
    char buffer[16];
    struct Case {
        const char* name;
        std::function<std::uint32_t()> call;
        std::uint32_t result;
        std::string buffer;  // its start; empty for writes
    };
    const Case cases[] = {
        {"value",
         [&] { return GetPrivateProfileStringA("s", "k", "dflt", buffer, sizeof buffer, "f.ini"); },
         4, "dflt\0"s},
        {"section names",
         [&] { return GetPrivateProfileStringA(nullptr, nullptr, "", buffer, 16, "f.ini"); }, 0,
         "\0\0"s},
        {"section", [&] { return GetPrivateProfileSectionA("s", buffer, sizeof buffer, "f.ini"); },
         0, "\0\0"s},
        {"value write", [] { return WritePrivateProfileStringA("s", "k", "w", "f.ini"); }, 0, ""},
        {"section write", [] { return WritePrivateProfileSectionA("s", "a=1\0", "f.ini"); }, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Filling with 'x' before each call makes the expected NULs prove that the call wrote
        // them. For the writes, zero bytes are compared, so the buffer does not matter.
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(c.call(), c.result);
        EXPECT_EQ(LastStoreError(), StoreError::kOutOfMemory);
        EXPECT_EQ(std::string(buffer, c.buffer.size()), c.buffer);
    }
    EXPECT_EQ(ReadFile(profile_.file("f.ini")), "[s]\nk=v\n");
}

// Eight threads add ten keys each, 80 in all, to two sections of one file. If two writers started
// from the same old text and each replaced the file, one of their keys would be gone at the end.
TEST_F(ProfileStoreTest, WritersOnSeveralThreadsLoseNoUpdate) {
    constexpr int kThreads = 8;
    constexpr int kKeysEach = 10;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value, since the loop changes t while earlier threads
        // still run.
        writers.emplace_back([t] {
            for (int k = 0; k < kKeysEach; ++k) {
                std::string key = "t" + std::to_string(t) + "k" + std::to_string(k);
                WritePrivateProfileStringA(t % 2 == 0 ? "even" : "odd", key.c_str(), "v",
                                           "shared.ini");
            }
        });
    }
    // All writers must have ended before the reads below, and destroying a thread that was not
    // joined would end the process.
    for (std::thread& writer : writers) {
        writer.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        for (int k = 0; k < kKeysEach; ++k) {
            std::string key = "t" + std::to_string(t) + "k" + std::to_string(k);
            EXPECT_EQ(ReadValue(t % 2 == 0 ? "even" : "odd", key.c_str(), "shared.ini"), "v")
                << key;
        }
    }
}

}  // namespace
}  // namespace profile_store
