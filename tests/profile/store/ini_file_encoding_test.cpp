#include "file_encoding.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <random>
#include <string>

#include "applied_splices.h"
#include "ini_edit.h"

namespace profile_store {
namespace {

using test_store::Applied;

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

// The text a FileText gives of a file, read through every window's edges: each piece
// read at any offset must be that piece of the whole, code points split or not.
std::string TextOfFile(const std::string& file) {
    StringSource source(file);
    FileText text;
    EXPECT_TRUE(text.Open(source, file.size()));
    const IniText& whole = text.text();
    std::string bytes(whole.end, '\0');
    std::size_t count = 0;
    EXPECT_EQ(whole.source->ReadAt(0, bytes.data(), bytes.size(), &count), 0);
    bytes.resize(count);
    if (bytes.size() < 64) {
        for (std::size_t offset = 0; offset < bytes.size(); ++offset) {
            for (std::size_t size = 1; offset + size <= bytes.size(); ++size) {
                std::string piece(size, '\0');
                EXPECT_EQ(whole.source->ReadAt(offset, piece.data(), size, &count), 0);
                EXPECT_EQ(piece, bytes.substr(offset, size)) << offset << "+" << size;
            }
        }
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
            EXPECT_EQ(TextOfFile((bigEndian ? "\xFE\xFF" : "\xFF\xFE") + bytes), c.utf8);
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

TEST(FileEncodingTest, TextSkipsTheBomAndSplicesLandInTheFile) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string text;
        std::string edited;  // the file after replacing the text's first byte by "X"
    } cases[] = {
        {"no BOM", "ab", "ab", "Xb"},
        {"UTF-8 BOM",
         "\xEF\xBB\xBF"
         "ab",
         "ab",
         "\xEF\xBB\xBF"
         "Xb"},
        {"UTF-16LE",
         "\xFF\xFE"
         "a\0b\0"s,
         "ab",
         "\xFF\xFE"
         "X\0b\0"s},
        {"UTF-16BE, odd byte", "\xFE\xFF\0a\0b!"s, "ab", "\xFE\xFF\0X\0b!"s},
        {"BOM only", "\xEF\xBB\xBF", "", ""},
        {"shorter than a BOM", "\xEF\xBB", "\xEF\xBB", "X\xBB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StringSource source(c.bytes);
        FileText file;
        ASSERT_TRUE(file.Open(source, c.bytes.size()));
        EXPECT_EQ(Contents(file.text()), c.text);
        if (c.text.empty()) {
            continue;
        }
        const std::size_t first = file.text().begin;
        std::optional<Splice> splice = file.ToFileSplice({first, first + 1, "X"});
        ASSERT_TRUE(splice);
        EXPECT_EQ(Applied(c.bytes, {*splice}), c.edited);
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
        std::optional<Splice> splice = text.ToFileSplice({5, 6, c.value});
        ASSERT_EQ(splice.has_value(), c.units.has_value());
        if (splice) {
            EXPECT_EQ(Applied(file, {*splice}), file.substr(0, 8) + *c.units);
        }
    }
}

// A large file is decoded a piece at a time: code points, surrogate pairs among them,
// fall on every side of the pieces' edges and read back the same from anywhere.
TEST(FileEncodingTest, LargeUtf16FilesReadTheSameInPieces) {
    std::u16string units;
    std::string utf8;
    std::mt19937 random(3);
    // Units are decoded 128 Ki at a time: a surrogate pair across the first such edge, after
    // a long run of ASCII (which is narrowed many units a step).
    constexpr std::size_t kLoadUnits = 128 * 1024;
    units.assign(kLoadUnits - 1, u'a');
    utf8.assign(kLoadUnits - 1, 'a');
    units += u"\U0001F600\n";
    utf8 += "\xF0\x9F\x98\x80\n";
    while (units.size() < 300000) {
        switch (random() % 8) {
            case 0:
                units += u"\U0001F600";
                utf8 += "\xF0\x9F\x98\x80";
                break;
            case 1:
                units += u"\u20AC";
                utf8 += "\xE2\x82\xAC";
                break;
            case 2:
                units += u'\xD800';  // unpaired
                utf8 += "\xED\xA0\x80";
                break;
            default:
                units += u"k=v\n";
                utf8 += "k=v\n";
        }
    }
    units += u"k=v\n";
    utf8 += "k=v\n";
    std::string bigEndian = Le(units);
    for (std::size_t i = 0; i + 1 < bigEndian.size(); i += 2) {
        std::swap(bigEndian[i], bigEndian[i + 1]);
    }
    bigEndian = "\xFE\xFF" + bigEndian;
    const std::string file = "\xFF\xFE" + Le(units);
    // A bound end, not counted beforehand: reads in any order (past the text's end too)
    // give the text's bytes up to its end, wherever the decoding has got to.
    for (const auto& [end, bytes] : {std::pair{TextEnd::kBound, file},
                                     {TextEnd::kExact, file},
                                     {TextEnd::kBound, bigEndian}}) {
        StringSource source(bytes);
        FileText text;
        ASSERT_TRUE(text.Open(source, bytes.size(), end));
        ASSERT_EQ(text.text().end == utf8.size(), end == TextEnd::kExact);
        ASSERT_GE(text.text().end, utf8.size());
        for (int i = 0; i < 2000; ++i) {
            const std::size_t offset = random() % (utf8.size() + 64);
            const std::size_t size = 1 + random() % 70000;
            std::string piece(size, '\0');
            std::size_t count = 0;
            ASSERT_EQ(text.text().source->ReadAt(offset, piece.data(), size, &count), 0);
            piece.resize(count);
            ASSERT_EQ(piece, offset < utf8.size() ? utf8.substr(offset, size) : "")
                << offset << "+" << size;
        }
    }
    StringSource source(file);
    FileText text;
    ASSERT_TRUE(text.Open(source, file.size()));
    // A splice at the end of the text lands before the file's end, one far in after the
    // code points before it.
    std::optional<Splice> splice = text.ToFileSplice({utf8.size() - 4, utf8.size(), "X"});
    ASSERT_TRUE(splice);
    std::u16string edited = units;
    edited.replace(edited.size() - 4, 4, u"X");
    EXPECT_EQ(Applied(file, {*splice}), "\xFF\xFE" + Le(edited));
}

// What a scan of text finds: each header's name and each entry's key and value, with
// their offsets, where the text ends, and what lookups of a few keys find.
std::string ScanOf(const IniText& text) {
    IniScanner scanner(text);
    std::string found;
    do {
        Entry entry;
        while (scanner.NextEntry(&entry)) {
            found += std::string(entry.key) + "=" + std::string(entry.value) + "@" +
                     std::to_string(entry.line.begin) + "\n";
        }
        const std::optional<SectionHeader> header = scanner.NextSection();
        if (!header) {
            break;
        }
        found += "[" + std::string(header->name) + "]@" + std::to_string(header->begin) + "\n";
    } while (true);
    EXPECT_FALSE(scanner.failed());
    found += "end@" + std::to_string(scanner.end()) + "\n";
    // Lookups jump from one possible line start to the next.
    for (const char* section : {"s\xC3\xA9", "t"}) {
        for (const char* key : {"k\xE2\x82\xAC", "key", "absent"}) {
            IniScanner lookup(text);
            const std::optional<Entry> entry = FindKey(lookup, section, key);
            found += entry ? std::string(entry->value) + "@" + std::to_string(entry->line.begin)
                           : "none";
            found += lookup.failed() ? " failed\n" : "\n";
        }
    }
    return found;
}

// A UTF-16 text whose end is learned while it is read scans as the same text in UTF-8
// does, through windows of every size, whatever its last line ends in.
TEST(FileEncodingTest, Utf16TextWithABoundEndScansAsUtf8) {
    const std::u16string pieces[] = {u"[s\u00E9]", u"k\u20AC=v\U0001F600", u"; c",
                                     u"",          u"  key = value  ",     u"[t]"};
    const char* const utf8Pieces[] = {
        "[s\xC3\xA9]", "k\xE2\x82\xAC=v\xF0\x9F\x98\x80", "; c", "", "  key = value  ", "[t]"};
    const std::u16string breaks16[] = {u"\n", u"\r\n", u"\r"};
    const char* const breaks8[] = {"\n", "\r\n", "\r"};
    std::mt19937 random(5);
    for (int round = 0; round < 40; ++round) {
        std::u16string units;
        std::string utf8;
        const int lines = 1 + static_cast<int>(random() % 400);
        for (int line = 0; line < lines; ++line) {
            const std::size_t piece = random() % std::size(pieces);
            const std::size_t lineBreak = random() % std::size(breaks8);
            units += pieces[piece];
            utf8 += utf8Pieces[piece];
            if (line + 1 < lines || random() % 2 == 0) {
                units += breaks16[lineBreak];
                utf8 += breaks8[lineBreak];
            }
        }
        const std::string file = "\xFF\xFE" + Le(units);
        for (std::size_t windowBytes : {std::size_t{8}, std::size_t{61}, std::size_t{4096}}) {
            StringSource utf8Source(utf8);
            StringSource utf16Source(file);
            FileText text;
            ASSERT_TRUE(text.Open(utf16Source, file.size(), TextEnd::kBound));
            IniText bound = text.text();
            bound.windowBytes = windowBytes;
            ASSERT_EQ(ScanOf(bound), ScanOf({&utf8Source, 0, utf8.size(), windowBytes}))
                << round << " window " << windowBytes;
        }
    }
}

// The file an edit makes of a UTF-16 text whose end is learned while it is scanned: the
// same edit of the text in UTF-8 (where the end is given), put back into the file's
// units, with what they leave after them (an odd byte) kept. nullopt when it fails.
std::optional<std::string> EditedAsUtf8Would(
    const std::function<bool(const IniText&, SpliceSink&)>& edit, const std::string& file,
    std::size_t windowBytes, std::string* expected) {
    StringSource exactSource(file);
    FileText exact;
    EXPECT_TRUE(exact.Open(exactSource, file.size()));
    const std::string utf8 = Contents(exact.text());
    StringSource utf8Source(utf8);
    test_store::SpliceVector utf8Splices;
    EXPECT_TRUE(edit({&utf8Source, 0, utf8.size(), windowBytes}, utf8Splices));
    const std::size_t unitBytes = (file.size() - 2) / 2 * 2;
    *expected = file.substr(0, 2) + Utf8ToUtf16(Applied(utf8, utf8Splices.splices), false).value() +
                file.substr(2 + unitBytes);

    StringSource source(file);
    FileText text;
    EXPECT_TRUE(text.Open(source, file.size(), TextEnd::kBound));
    IniText bound = text.text();
    bound.windowBytes = windowBytes;
    test_store::SpliceVector fileSplices;
    FileSpliceSink sink(text, fileSplices);
    if (!edit(bound, sink) || sink.failed()) {
        return std::nullopt;
    }
    return Applied(file, fileSplices.splices);
}

// Edits that land at the text's end, or hinge on how its last line ends, give a UTF-16
// file with an end learned on the way what they give the same text in UTF-8: whatever
// the last line ends in (a line break or none, a surrogate pair, a lone high surrogate,
// an odd byte after the units), through windows of every size.
TEST(FileEncodingTest, EditsAtTheEndOfAUtf16TextWithABoundEndMatchUtf8) {
    using Edit = std::function<bool(const IniText&, SpliceSink&)>;
    const auto given = [](Splices splices, SpliceSink& sink) {
        if (splices) {
            GiveAll(std::move(*splices), sink);
        }
        return splices.has_value();
    };
    const std::pair<const char*, Edit> edits[] = {
        {"key added to the last section",
         [&](const IniText& t, SpliceSink& s) {
             return given(SetValueSplices(t, "t", "n", "w"), s);
         }},
        {"section added",
         [&](const IniText& t, SpliceSink& s) {
             return given(SetValueSplices(t, "u", "n", "w"), s);
         }},
        {"last key deleted",
         [](const IniText& t, SpliceSink& s) { return DeleteKeySplices(t, "t", "k", s); }},
        {"last section deleted",
         [](const IniText& t, SpliceSink& s) { return DeleteSectionSplices(t, "t", s); }},
        {"last section replaced",
         [](const IniText& t, SpliceSink& s) {
             return ReplaceSectionSplices(t, "t", {"a=1", "b=2"}, s);
         }},
        {"section appended",
         [](const IniText& t, SpliceSink& s) { return ReplaceSectionSplices(t, "u", {"a=1"}, s); }},
    };
    const std::pair<const char*, std::string> files[] = {
        {"no line break at the end", Le(u"[s]\nk=v\n[t]\nk=v")},
        {"line break at the end", Le(u"[s]\r\nk=v\r\n[t]\r\nk=v\r\n")},
        {"CR at the end", Le(u"[t]\rk=v\r")},
        {"a surrogate pair at the end", Le(u"[t]\nk=\U0001F600")},
        {"a lone high surrogate at the end", Le(u"[t]\nk=v\n\xD800")},
        {"a header at the end", Le(u"[s]\nk=v\n[t]")},
        {"an odd byte after the units", Le(u"[t]\nk=v") + "!"},
        {"no text", ""},
    };
    for (const auto& [fileName, units] : files) {
        const std::string file = "\xFF\xFE" + units;
        for (const auto& [editName, edit] : edits) {
            for (std::size_t windowBytes : {std::size_t{4}, std::size_t{9}, std::size_t{4096}}) {
                SCOPED_TRACE(std::string(fileName) + ", " + editName + ", window " +
                             std::to_string(windowBytes));
                std::string expected;
                EXPECT_EQ(EditedAsUtf8Would(edit, file, windowBytes, &expected), expected);
            }
        }
    }
}

TEST(FileEncodingTest, FilesWithoutUtf16TakeAnyBytesAsTheyAre) {
    const std::string file = "k=v";
    StringSource source(file);
    FileText text;
    ASSERT_TRUE(text.Open(source, file.size()));
    EXPECT_EQ(Applied(file, {text.ToFileSplice({2, 3, "\xED\xA0\xBD\xE9"}).value()}),
              "k=\xED\xA0\xBD\xE9");
}

}  // namespace
}  // namespace profile_store
