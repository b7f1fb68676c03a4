#include "file_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace profile_store {
namespace {

using namespace std::string_literals;

// UTF-16LE bytes of the given code units.
std::string Le(std::u16string units) {
    std::string bytes;
    for (char16_t unit : units) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

TEST(FileEncodingTest, Utf16RoundTripsEveryCodeUnitSequence) {
    struct Case {
        const char* name;
        std::u16string units;
        std::string utf8;
    } cases[] = {
        {"ascii and line breaks", u"[s]\r\nk=v", "[s]\r\nk=v"},
        {"two and three byte characters", u"caf\u00E9 \u20AC", "caf\xC3\xA9 \xE2\x82\xAC"},
        {"surrogate pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
        {"unpaired high surrogate",
         u"a\xD800"
         u"b",
         "a\xED\xA0\x80"
         "b"},
        {"unpaired low surrogate", u"\xDC00", "\xED\xB0\x80"},
        {"high surrogate at the end", u"a\xDBFF", "a\xED\xAF\xBF"},
        {"NUL", u"a\0b"s, "a\0b"s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool bigEndian : {false, true}) {
            std::string bytes = Le(c.units);
            if (bigEndian) {
                for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
                    std::swap(bytes[i], bytes[i + 1]);
                }
            }
            EXPECT_EQ(Utf16ToUtf8(bytes, bigEndian), c.utf8);
            EXPECT_EQ(Utf8ToUtf16(c.utf8, bigEndian), bytes);
        }
    }
}

TEST(FileEncodingTest, BytesThatAreNotUtf8CannotGoIntoUtf16) {
    const std::string refused[] = {
        "\xE9",              // a Latin-1 letter
        "\xC3",              // cut sequence
        "\xC0\x80",          // overlong NUL
        "\xE0\x80\xAF",      // overlong slash
        "\xF4\x90\x80\x80",  // past U+10FFFF
        "\xBF",              // lone continuation byte
    };
    for (const std::string& bytes : refused) {
        EXPECT_EQ(Utf8ToUtf16("ok" + bytes, false), std::nullopt);
    }
}

// The bytes of the text a FileText gives.
std::string Contents(const IniText& text) {
    std::string bytes(text.end - text.begin, '\0');
    std::size_t count = 0;
    EXPECT_EQ(text.source->ReadAt(text.begin, bytes.data(), bytes.size(), &count), 0);
    bytes.resize(count);
    return bytes;
}

std::string Applied(std::string bytes, const std::vector<Splice>& splices) {
    for (auto it = splices.rbegin(); it != splices.rend(); ++it) {
        bytes.replace(it->begin, it->end - it->begin, it->text);
    }
    return bytes;
}

TEST(FileEncodingTest, TextSkipsTheBomAndSplicesLandInTheFile) {
    struct Case {
        const char* name;
        std::string bytes;
        FileEncoding encoding;
        std::string text;
        std::string edited;  // the file after replacing the text's first byte by "X"
    } cases[] = {
        {"no BOM", "ab", FileEncoding::kBytes, "ab", "Xb"},
        {"UTF-8 BOM",
         "\xEF\xBB\xBF"
         "ab",
         FileEncoding::kUtf8Bom, "ab",
         "\xEF\xBB\xBF"
         "Xb"},
        {"UTF-16LE",
         "\xFF\xFE"
         "a\0b\0"s,
         FileEncoding::kUtf16Le, "ab",
         "\xFF\xFE"
         "X\0b\0"s},
        {"UTF-16BE, odd byte", "\xFE\xFF\0a\0b!"s, FileEncoding::kUtf16Be, "ab",
         "\xFE\xFF\0X\0b!"s},
        {"BOM only", "\xEF\xBB\xBF", FileEncoding::kUtf8Bom, "", ""},
        {"shorter than a BOM", "\xEF\xBB", FileEncoding::kBytes, "\xEF\xBB", "X\xBB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StringSource source(c.bytes);
        FileText file;
        ASSERT_TRUE(file.Open(source, c.bytes.size()));
        EXPECT_EQ(file.encoding(), c.encoding);
        EXPECT_EQ(Contents(file.text()), c.text);
        EXPECT_TRUE(file.ToFileSplices({}).value().empty());
        if (c.text.empty()) {
            continue;
        }
        const std::size_t first = file.text().begin;
        std::optional<std::vector<Splice>> splices = file.ToFileSplices({{first, first + 1, "X"}});
        ASSERT_TRUE(splices);
        EXPECT_EQ(Applied(c.bytes, *splices), c.edited);
    }
}

TEST(FileEncodingTest, NewTextGoesIntoUtf16OnlyWhenItComesBackAsWritten) {
    // "k=", an unpaired high surrogate of the file's own, then "v" (decoded offset 5).
    const std::string file =
        "\xFF\xFE"
        "k\0=\0\x00\xD8v\0"s;
    StringSource source(file);
    FileText text;
    ASSERT_TRUE(text.Open(source, file.size()));
    ASSERT_EQ(Contents(text.text()), "k=\xED\xA0\x80v");
    struct Case {
        const char* name;
        std::string value;
        std::optional<std::string> units;  // the file's units after the lone surrogate
    } cases[] = {
        {"ASCII", "w", "w\0"s},
        {"a character past U+FFFF", "\xF0\x9F\x98\x80", "\x3D\xD8\x00\xDE"s},
        {"the same as an encoded surrogate pair", "\xED\xA0\xBD\xED\xB8\x80", std::nullopt},
        {"an encoded lone surrogate", "\xED\xB0\x80", std::nullopt},
        {"a Latin-1 byte", "\xE9", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<std::vector<Splice>> splices = text.ToFileSplices({{5, 6, c.value}});
        ASSERT_EQ(splices.has_value(), c.units.has_value());
        if (splices) {
            EXPECT_EQ(Applied(file, *splices), file.substr(0, 8) + *c.units);
        }
    }
}

TEST(FileEncodingTest, FilesWithoutUtf16TakeAnyBytesAsTheyAre) {
    const std::string file = "k=v";
    StringSource source(file);
    FileText text;
    ASSERT_TRUE(text.Open(source, file.size()));
    const std::vector<Splice> splices = {{2, 3, "\xED\xA0\xBD\xE9"}};
    EXPECT_EQ(Applied(file, text.ToFileSplices(splices).value()), "k=\xED\xA0\xBD\xE9");
}

}  // namespace
}  // namespace profile_store
