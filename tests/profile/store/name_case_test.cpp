// Section and key names compare case-insensitively for every letter (Unicode simple case
// folding), in UTF-8 and UTF-16 files, for reads and writes alike; bytes that are not
// UTF-8 compare exactly, and the first match wins.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <marroway/profile_store.h>
#include "read_value.h"
#include "test_files.h"
#include "utf16_units.h"

namespace profile_store {
namespace {

using test_files::ReadFile;
using test_files::WriteFile;

// The file's bytes for UTF-8 text: as they are, or in UTF-16 with a byte order mark.
enum class Encoding { kUtf8, kUtf16Le, kUtf16Be };

// UTF-8 text passes through byte for byte, so names that are not valid UTF-8 reach the file
// intact; the UTF-16 cases go through code units. The tests encode both the starting file and the
// expected one here, so a comparison covers byte order and mark as well as text.
std::string Encoded(std::string_view text, Encoding encoding) {
    if (encoding == Encoding::kUtf8) {
        return std::string(text);
    }
    return test_files::Utf16File(Utf16Units(text), encoding == Encoding::kUtf16Be);
}

// One row serves a read and a write: inFile is both section and key in the file, asked is both in
// the call, and same decides which result each must give.
struct NamePair {
    const char* why;
    std::string inFile;
    std::string asked;
    bool same;
    bool utf8Only = false;  // bytes a UTF-16 file cannot hold
};

// Some literals are split because a hex escape takes in every hex digit after it: "\x9F" followed
// directly by "e" would be read as one escape.
const std::vector<NamePair>& NamePairs() {
    static const std::vector<NamePair> pairs = {
        {"ASCII", "Colour", "cOLOUR", true},
        {"ASCII, another name", "Colour", "Colours", false},
        {"Latin-1 letters", "\xC3\x84rger K\xC3\x96y", "\xC3\xA4rger k\xC3\xB6y", true},
        {"an accent is no case", "caf\xC3\xA9", "cafe", false},
        {"Greek final sigma", "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3",
         "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82", true},
        {"Cyrillic", "\xD0\x94\xD0\x9E\xD0\x9C", "\xD0\xB4\xD0\xBE\xD0\xBC", true},
        {"Turkish dotted capital I folds to nothing else", "\xC4\xB0", "i", false},
        {"Turkish dotless i is its own letter", "I", "\xC4\xB1", false},
        {"capital sharp s folds to sharp s",
         "STRA\xE1\xBA\x9E"
         "E",
         "stra\xC3\x9F"
         "e",
         true},
        {"sharp s is not ss", "STRASSE",
         "stra\xC3\x9F"
         "e",
         false},
        {"Kelvin sign, a folding of another length", "\xE2\x84\xAA", "k", true},
        {"long s folds into ASCII too", "ma\xC5\xBF", "MAS", true},
        {"a letter beyond the BMP", "\xF0\x90\x90\x80", "\xF0\x90\x90\xA8", true},
        {"bytes that are not UTF-8 compare exactly", "\xC4rger", "\xC4RGER", true, true},
        {"no folding of bytes that are not UTF-8", "\xC4rger", "\xE4rger", false, true},
        {"a lone byte is not the letter it would be in Latin-1", "\xC4", "\xC3\x84", false, true},
    };
    return pairs;
}

class NameCaseTest : public ::testing::TestWithParam<Encoding> {
protected:
    // Must stay declared before path_, whose initializer calls dir_.file().
    test_files::TempDir dir_;
    const std::string path_ = dir_.file("names.ini");
};

TEST_P(NameCaseTest, NamesCompareByCaseFolding) {
    for (const NamePair& pair : NamePairs()) {
        if (pair.utf8Only && GetParam() != Encoding::kUtf8) {
            continue;
        }
        SCOPED_TRACE(pair.why);
        const std::string& name = pair.inFile;
        const std::string original = "[" + name + "]\n" + name + "=old\n";
        WriteFile(path_, Encoded(original, GetParam()));
        EXPECT_EQ(ReadValue(pair.asked, pair.asked, path_), pair.same ? "old" : "<missing>");

        // A match keeps the file's spelling and changes only the value: writing cOLOUR over
        // Colour=old gives Colour=new under [Colour]. Without a match, as for Colours, the old
        // text stays and a new section with its key follows it.
        ASSERT_EQ(WritePrivateProfileStringA(pair.asked.c_str(), pair.asked.c_str(), "new",
                                             path_.c_str()),
                  1);
        const std::string expected =
            pair.same ? "[" + name + "]\n" + name + "=new\n"
                      : original + "[" + pair.asked + "]\n" + pair.asked + "=new\n";
        EXPECT_EQ(ReadFile(path_), Encoded(expected, GetParam()));
    }
}

TEST_P(NameCaseTest, FirstMatchWins) {
    // The names are small and capital sigma, while the reads ask for final sigma, which the file
    // does not contain, so only folding can find them.
    const std::string text =
        "[\xCF\x83]\n\xCE\xA3=first\n\xCF\x83=second\n"
        "[\xCE\xA3]\nk=later section\n";
    WriteFile(path_, Encoded(text, GetParam()));
    EXPECT_EQ(ReadValue("\xCF\x82", "\xCF\x82", path_), "first");
    // k exists only under the second matching header, so finding it would mean the lookup had gone
    // on past the first section.
    EXPECT_EQ(ReadValue("\xCF\x82", "k", path_), "<missing>");
    ASSERT_EQ(WritePrivateProfileStringA("\xCE\xA3", "\xCF\x82", "new", path_.c_str()), 1);
    EXPECT_EQ(ReadFile(path_),
              Encoded("[\xCF\x83]\n\xCE\xA3=new\n\xCF\x83=second\n[\xCE\xA3]\nk=later section\n",
                      GetParam()));
}

// The result becomes part of the test's name, where gtest accepts no spaces or dashes and needs
// each one to be different.
std::string EncodingName(const ::testing::TestParamInfo<Encoding>& info) {
    switch (info.param) {
        case Encoding::kUtf8:
            return "Utf8";
        case Encoding::kUtf16Le:
            return "Utf16Le";
        case Encoding::kUtf16Be:
            return "Utf16Be";
    }
    return "";
}

// Both tests run once per encoding, six runs in all, each with its own fixture and so its own
// folder.
INSTANTIATE_TEST_SUITE_P(Files, NameCaseTest,
                         ::testing::Values(Encoding::kUtf8, Encoding::kUtf16Le, Encoding::kUtf16Be),
                         EncodingName);

}  // namespace
}  // namespace profile_store
