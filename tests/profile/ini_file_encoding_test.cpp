/*
 * Checks how file bytes become UTF-8 text and back: UTF-16 conversion in both byte orders, the
 * file view that hides a byte order mark and turns text edits into byte edits, and the line break
 * picked from a text. Each test walks a table whose expected results do not come from the
 * converters, so two errors that cancel out still show. The cases share no state.
 */
#include "file_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace profile_store {
namespace {

using namespace std::string_literals;

// UTF-16LE bytes of the given code units.
std::string Le(std::u16string units) {
    // Low byte first: U+20AC gives AC 20. Surrogates are not checked, so unpaired ones reach the
    // converter as they stand.
    std::string bytes;
    for (char16_t unit : units) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

// A surrogate without a partner becomes a three-byte sequence of its own, U+D800 as ED A0 80,
// which strict UTF-8 forbids; without that the units could not come back unchanged.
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
                // Swapping each pair gives the big-endian form: "a" goes from 61 00 to 00 61.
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
        // The valid "ok" in front shows that one bad sequence refuses the whole text, not just the
        // part after it.
        EXPECT_EQ(Utf8ToUtf16("ok" + bytes, false), std::nullopt);
    }
}

TEST(FileEncodingTest, TextSkipsTheBomAndSplicesLandInTheFile) {
    struct Case {
        const char* name;
        std::string bytes;
        FileEncoding encoding;
        std::string text;
        std::string edited;  // the file after replacing text[0, 1) by "X"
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileText file(c.bytes);
        EXPECT_EQ(file.encoding(), c.encoding);
        EXPECT_EQ(file.text(), c.text);
        EXPECT_TRUE(file.ToFileSplices({}).value().empty());
        // With only a BOM there is no text[0, 1) to replace.
        if (c.text.empty()) {
            continue;
        }
        std::optional<std::vector<Splice>> splices = file.ToFileSplices({{0, 1, "X"}});
        ASSERT_TRUE(splices);
        std::string edited = c.bytes;
        // Splice offsets count bytes of the unedited file, so applying them from the last to the
        // first keeps the earlier ones valid when a replacement changes the length.
        for (auto it = splices->rbegin(); it != splices->rend(); ++it) {
            edited.replace(it->begin, it->end - it->begin, it->text);
        }
        EXPECT_EQ(edited, c.edited);
    }
}

// Later breaks do not count: "a\rb\r\n" gives CR. A text without a break gives LF.
TEST(FileEncodingTest, NewLinesTakeTheFirstLineBreak) {
    struct Case {
        std::string text;
        std::string_view lineBreak;
    } cases[] = {
        {"", "\n"},         {"no break", "\n"}, {"a\r\nb\nc\r", "\r\n"},
        {"a\rb\r\n", "\r"}, {"a\nb\r\n", "\n"}, {"a\r", "\r"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LineBreakOf(c.text), c.lineBreak) << c.text;
    }
}

}  // namespace
}  // namespace profile_store
