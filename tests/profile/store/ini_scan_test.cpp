/*
 * Runs the INI scanner over handwritten, random and very long texts and requires the same lines,
 * headers, entries and offsets whatever the window size. Helpers put an in-memory source under a
 * ByteWindow or IniScanner, walk it forward and flatten what they see into strings, so that two
 * passes compare as plain values. What is expected comes from lists written out here or from a
 * reference pass with kDefaultWindowBytes. A scanner only moves forward: a header is taken first,
 * then its entries, then the next header, and another pass needs a new scanner. Its failed() tells
 * a read error from the plain end of the text.
 */
#include "ini_scan.h"

#include <gtest/gtest.h>

#include <functional>

#include <string>
#include <vector>

#include "failing_source.h"
#include "test_files.h"

namespace profile_store {
namespace {

using test_store::FailingSource;

// Window sizes that put the window's edges everywhere in short texts (one byte: at every
// byte), and the real size.
constexpr std::size_t kWindowSizes[] = {1, 2, 3, 5, 8, 16, kDefaultWindowBytes};

// The result points at source, which must outlive it and any scanner made from it. Of text only
// the length is used, so it has to be the same text that source was made from, or the end offset
// is wrong.
IniText TextOf(StringSource& source, std::string_view text, std::size_t windowBytes) {
    return IniText{&source, 0, text.size(), windowBytes};
}

// Each line's content and break, as "content|break".
std::vector<std::string> LinesOf(std::string_view text, std::size_t windowBytes) {
    StringSource source(text);
    ByteWindow window(source, 0, text.size(), windowBytes);
    std::vector<std::string> lines;
    // The next line starts where the last one ended, break included. The loop stops at the text's
    // size, so an empty text has no lines and a break at the very end starts no further empty
    // line: "a\nb\n" gives two lines, not three.
    for (std::uint64_t at = 0; at < text.size();) {
        const Line line = window.LineAt(at, LineLength::kAny);
        // The content is read through the window but the break is cut from the original text by
        // offset, so a wrong contentEnd or end shows even when the window's bytes are right.
        lines.push_back(std::string(window.View(line.begin, line.contentEnd)) + "|" +
                        std::string(text.substr(line.contentEnd, line.end - line.contentEnd)));
        at = line.end;
    }
    EXPECT_FALSE(window.failed());
    return lines;
}

TEST(ByteWindowTest, SplitsAtEveryKindOfLineBreak) {
    // CR LF is one break, while LF CR is two. In "a\n\rb\r\r\nc" the lines are [0,2), [2,3),
    // [3,5), [5,7) and [7,8): the CR at 2 ends an empty line, the CR at 4 ends "b", and the CR at
    // 5 pairs with the LF at 6. A window edge between CR and LF must not split the pair.
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {}},
        {"one", {"one|"}},
        {"a\nb\n", {"a|\n", "b|\n"}},
        {"a\r\nb\r\n", {"a|\r\n", "b|\r\n"}},
        {"a\rb\r", {"a|\r", "b|\r"}},
        {"a\n\rb\r\r\nc", {"a|\n", "|\r", "b|\r", "|\r\n", "c|"}},
        {"\n\n", {"|\n", "|\n"}},
        {"a long line among short ones\nb\r\nc",
         {"a long line among short ones|\n", "b|\r\n", "c|"}},
    };
    for (const Case& c : cases) {
        for (std::size_t windowBytes : kWindowSizes) {
            EXPECT_EQ(LinesOf(c.text, windowBytes), c.lines) << c.text << " window " << windowBytes;
        }
    }
}

TEST(ByteWindowTest, FindsBytesAcrossWindowsWithinTheLimit) {
    const std::string text = "abcdefghij[klmno[";
    StringSource source(text);
    for (std::size_t windowBytes : kWindowSizes) {
        // The window begins at offset 2, yet offsets given and returned still count from the start
        // of the source. The brackets are at 10 and 16 of 17 bytes. A search that finds nothing
        // returns its limit, so callers must compare the result with the limit they passed: the
        // bracket at 16 is not seen with limit 15, and the "a" at 0 lies before the range.
        ByteWindow window(source, 2, text.size(), windowBytes);
        EXPECT_EQ(window.Find('[', 2, text.size()), 10u);
        EXPECT_EQ(window.Find('[', 11, text.size()), 16u);
        EXPECT_EQ(window.Find('[', 11, 15), 15u) << "past the limit";
        EXPECT_EQ(window.Find('a', 2, text.size()), text.size()) << "before the text";
    }
}

std::vector<std::string> SectionNames(std::string_view text, std::size_t windowBytes) {
    StringSource source(text);
    IniScanner scanner(TextOf(source, text, windowBytes));
    std::vector<std::string> names;
    // Goes from header to header without asking for entries, so NextSection itself has to pass
    // over the lines between them. The names are copied because the scanner ends with this
    // function.
    for (std::optional<SectionHeader> s = scanner.NextSection(); s; s = scanner.NextSection()) {
        names.emplace_back(s->name);
    }
    EXPECT_FALSE(scanner.failed());
    return names;
}

TEST(SectionScanTest, HeadersAreLinesStartingWithABracket) {
    // A header needs a closing bracket on its own line, and its name runs to the last one there,
    // with outer blanks dropped. Thus "[open" is no header, "[a] ; note" is named "a", but "[a] ;
    // [b]" is named "a] ; [b". A bracket counts as an opening one only when nothing but blanks
    // stands before it on the line.
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> sections;
    } cases[] = {
        {"plain", "[a]\nk=v\n[b]\n", {"a", "b"}},
        {"blanks around", " \t[ a b ]  \n", {"a b"}},
        {"text after the bracket", "[a] ; note\n", {"a"}},
        {"no closing bracket", "[open\n[a]\n", {"a"}},
        {"name up to the last bracket", "[a]b] \n", {"a]b"}},
        {"bracket inside a value", "[a]\nk=[not]\nl = [x\n", {"a"}},
        {"bracket in a comment", "; [not]\n[a]", {"a"}},
        {"CR only", "[a]\rk=v\r[b]\r", {"a", "b"}},
        {"first line, no break", "[only]", {"only"}},
        {"nested bracket", "[[a]]\n", {"[a]"}},
        {"text after the bracket, with a bracket", "[a] ; [b]\n", {"a] ; [b"}},
        {"blanks before, after a long line", "k=0123456789\n     [b]", {"b"}},
    };
    for (const Case& c : cases) {
        for (std::size_t windowBytes : kWindowSizes) {
            EXPECT_EQ(SectionNames(c.text, windowBytes), c.sections)
                << c.name << ", window " << windowBytes;
        }
    }
}

TEST(SectionScanTest, EntriesRunUpToTheNextHeader) {
    const std::string text = "x=0\n[a]\r\nk = v \n; c\n\n bare \n=e\n [x=1\n [b]\nz";
    for (std::size_t windowBytes : kWindowSizes) {
        SCOPED_TRACE(windowBytes);
        StringSource source(text);
        IniScanner scanner(TextOf(source, text, windowBytes));
        // The name differs in case from the header "[a]", and the entry "x=0" before it is passed
        // over. The header's range [begin, bodyBegin) takes in its line break, so the body starts
        // right at the next line.
        std::optional<SectionHeader> a = FindSection(scanner, "A");
        ASSERT_TRUE(a);
        EXPECT_EQ(text.substr(a->begin, a->bodyBegin - a->begin), "[a]\r\n");

        std::vector<std::string> entries;
        Entry entry;
        while (scanner.NextEntry(&entry)) {
            // The part after "@" is cut from the text by the value's offsets, which checks them
            // apart from the value itself. "bare" has no equals sign and an empty value range,
            // "=e" has an empty key, and " [x=1" is an entry because no bracket closes it. The
            // comment and the empty line give nothing.
            entries.push_back(std::string(entry.key) + (entry.hasEquals ? "=" : "") +
                              std::string(entry.value) + "@" +
                              text.substr(entry.valueBegin, entry.valueEnd - entry.valueBegin));
        }
        EXPECT_EQ(entries, (std::vector<std::string>{"k=v@v", "bare@", "=e@e", "[x=1@1"}));
        EXPECT_FALSE(scanner.NextEntry(&entry)) << "stays at the next header";

        std::optional<SectionHeader> b = FindSection(scanner, "b");
        ASSERT_TRUE(b);
        // A header's begin is the start of its line, not its bracket, so the blank before "[b]"
        // belongs to it. An edit that cuts at begin takes the indentation along.
        EXPECT_EQ(text.substr(b->begin), " [b]\nz");
        ASSERT_TRUE(scanner.NextEntry(&entry));
        EXPECT_EQ(entry.key, "z");
        EXPECT_EQ(entry.line.end, text.size());
        // "[a]" is in the text but behind the scanner by now, and a search never goes back.
        EXPECT_FALSE(FindSection(scanner, "a"));
        EXPECT_FALSE(scanner.failed());
    }
}

TEST(SectionScanTest, FindsKeysInTheFirstMatchingSectionOnly) {
    const std::string text = "[s]\nk=1\nk=2\n[S]\nj=3\n";
    StringSource source(text);
    // Of the two "k" entries the first wins. "j" stands only under "[S]", which has the same name
    // as "[s]" but comes second, so it is not found. An empty expected value here stands for no
    // entry.
    for (const auto& [section, key, value] : {std::tuple{"s", "K", "1"}, {"s", "j", ""}}) {
        IniScanner scanner(TextOf(source, text, kDefaultWindowBytes));
        std::optional<Entry> entry = FindKey(scanner, section, key);
        EXPECT_EQ(entry ? std::string(entry->value) : "", value) << key;
    }
}

// A search for one section skips other headers by their first characters; whatever
// those and the window show, it finds the header that SameName says is the one.
TEST(SectionScanTest, FindsTheNamedSectionAmongOthers) {
    // Offsets count bytes, not characters. In "[\xC3\x84rgernis]\n" the first letter takes two, so
    // the next header starts at 1 + 2 + 7 + 1 + 1 = 12. The sign \xE2\x84\xAA folds to "k", three
    // bytes against one, so a header cannot be ruled out because its name has another length in
    // bytes than the one sought.
    struct Case {
        const char* name;
        std::string text;
        const char* section;
        std::optional<std::uint64_t> found;  // where its header starts
    };
    const Case cases[] = {
        {"a longer name first", "[ab]\n[a]\n", "a", 5},
        {"a shorter name first", "[a]\n[ab]\n", "ab", 4},
        {"blanks and case", "[x]\n  [ \tSeC ]\n", " sec", 4},
        {"a bracket inside a line", "k=[s]\n[s]\n", "s", 6},
        {"a header named to its last bracket", "[s]x]\n[s]\n", "s", 6},
        {"no such section", "[a]\n[b]\n", "c", std::nullopt},
        {"the empty name", "[a]\n[ ]\n", "", 4},
        {"names that go on past it", "[s0]\n[s x]\n[s ]\n", "s", 11},
        {"a later bracket ends the name", "[s] x]\n[s]\n", "s", 7},
        {"letters past ASCII",
         "[\xC3\xA4]\n[\xC3\xA4"
         "b]\n",
         "\xC3\xA4"
         "b",
         5},
        {"a non-ASCII first letter", "[\xC3\x84rgernis]\n[\xC3\x84rger]\n", "\xC3\xA4rger", 12},
        {"a folding of another length", "[kk]\n[\xE2\x84\xAA]\n", "k", 5},
        {"a byte that is no UTF-8", "[\xC4rger]\n[\xC3\x84rger]\n", "\xC3\x84RGER", 8},
    };
    for (const Case& c : cases) {
        for (std::size_t windowBytes : kWindowSizes) {
            SCOPED_TRACE(std::string(c.name) + ", window " + std::to_string(windowBytes));
            StringSource source(c.text);
            IniScanner scanner(TextOf(source, c.text, windowBytes));
            const std::optional<SectionHeader> header = FindSection(scanner, c.section);
            ASSERT_EQ(header.has_value(), c.found.has_value());
            if (header) {
                EXPECT_EQ(header->begin, *c.found);
            }
        }
    }
    // A name longer than the bytes looked at ahead: the header is parsed to decide.
    const std::string longName(100, 'n');
    // Both headers agree for 101 bytes, the bracket and a hundred letters, and differ only in the
    // next: "m" against "]". The second one starts after "[", the name, "m", "]" and the line
    // break, hence the size plus 4.
    const std::string text = "[" + longName + "m]\n[" + longName + "]\n";
    StringSource source(text);
    for (std::size_t windowBytes : kWindowSizes) {
        IniScanner scanner(TextOf(source, text, windowBytes));
        const std::optional<SectionHeader> header = FindSection(scanner, longName);
        ASSERT_TRUE(header) << "window " << windowBytes;
        EXPECT_EQ(header->begin, longName.size() + 4);
    }
}

TEST(SectionScanTest, LineLongerThanTheWindowIsReadWhole) {
    const std::string value(1000, 'v');
    const std::string text = "[s]\nk=" + value + "\n[t]";
    StringSource source(text);
    // The line of k is over a thousand bytes and the window has 16. The entry's value is still one
    // unbroken piece, since no string was passed to FindKey to copy it into.
    IniScanner scanner(TextOf(source, text, 16));
    std::optional<Entry> entry = FindKey(scanner, "s", "k");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->value, value);
}

TEST(SectionScanTest, AReadErrorEndsThePassAndIsReported) {
    const std::string text = "[a]\nk=v\n[b]\nj=w\n";
    // These offsets lie in "[a]", "k=v", "[b]" and "j=w" in turn, so the error strikes in the
    // skipped section, in the header sought and in the entry sought. FindKey gives no entry in
    // these cases, just as for a key that is absent; only failed() tells the two apart.
    for (std::uint64_t failAt : {0u, 5u, 9u, 13u}) {
        FailingSource source(text, failAt);
        IniScanner scanner(IniText{&source, 0, text.size(), 4});
        std::optional<Entry> entry = FindKey(scanner, "b", "j");
        EXPECT_TRUE(scanner.failed()) << failAt;
        EXPECT_FALSE(entry) << failAt;
    }
}

// Everything a pass sees: each header with its offsets, and each entry with its line and
// value offsets.
std::vector<std::string> WholePass(std::string_view text, std::size_t windowBytes) {
    StringSource source(text);
    IniScanner scanner(TextOf(source, text, windowBytes));
    std::vector<std::string> seen;
    Entry entry;
    // Asks for entries before any header is taken. One given here leaves a marker in the list, so
    // a window size that changes the answer changes the list too.
    while (scanner.NextEntry(&entry)) {
        seen.push_back("entry before any header");
    }
    for (std::optional<SectionHeader> s = scanner.NextSection(); s; s = scanner.NextSection()) {
        seen.push_back("[" + std::string(s->name) + "]@" + std::to_string(s->begin) + "," +
                       std::to_string(s->bodyBegin));
        while (scanner.NextEntry(&entry)) {
            // The four numbers are the line's begin, contentEnd and end, then valueBegin.
            // contentEnd and end are equal when the line has no break, as on a last line.
            seen.push_back(std::string(entry.key) + (entry.hasEquals ? "=" : "") +
                           std::string(entry.value) + "@" + std::to_string(entry.line.begin) + "," +
                           std::to_string(entry.line.contentEnd) + "," +
                           std::to_string(entry.line.end) + "," + std::to_string(entry.valueBegin));
        }
    }
    return seen;
}

// Short texts of the characters the rules turn on, so that headers, blanks, breaks and CR
// LF pairs fall on every side of a window's edge; with runs of blanks and lines longer
// than the small windows, which are passed over rather than held.
std::string RandomText(std::mt19937& random) {
    constexpr std::string_view kPieces[] = {"[",
                                            "]",
                                            "=",
                                            ";",
                                            " ",
                                            "\t",
                                            "\r",
                                            "\n",
                                            "a",
                                            "b",
                                            "         ",
                                            "\n\n\n\r\n",
                                            ";a long comment line",
                                            "a=a long value [x]",
                                            "[a] ; [b]"};
    std::string text;
    // Between 0 and 23 pieces, so the empty text comes up as well. Pieces join without separators,
    // which lets "[", "a" and "]" make a header, or a lone "\r" and "\n" make one break.
    for (std::size_t pieces = random() % 24; pieces > 0; --pieces) {
        text += kPieces[random() % std::size(kPieces)];
    }
    return text;
}

TEST(SectionScanTest, PassesDoNotDependOnTheWindow) {
    // The fixed seed gives the same texts on every run, so a failure can be repeated.
    std::mt19937 random(2);
    for (int i = 0; i < 1000; ++i) {
        const std::string text = RandomText(random);
        const std::vector<std::string> whole = WholePass(text, kDefaultWindowBytes);
        for (std::size_t windowBytes : kWindowSizes) {
            EXPECT_EQ(WholePass(text, windowBytes), whole) << text << ", window " << windowBytes;
        }
    }
}

// Keys without their values: the same keys and lines as a whole pass, and a value asked
// for afterwards is the one a whole pass shows.
TEST(SectionScanTest, KeysAloneAndValuesAskedForMatchAWholePass) {
    std::mt19937 random(4);
    for (int i = 0; i < 1000; ++i) {
        const std::string text = RandomText(random);
        for (std::size_t windowBytes : kWindowSizes) {
            StringSource source(text);
            // Two scanners go through the text in step, the reference one leading. Each header or
            // entry it gives must be matched by the other, and the EXPECT_FALSE checks after the
            // loops catch any that the other gives beyond those.
            IniScanner whole(TextOf(source, text, kDefaultWindowBytes));
            IniScanner keys(TextOf(source, text, windowBytes));
            while (whole.NextSection()) {
                ASSERT_TRUE(keys.NextSection());
                Entry expected;
                Entry entry;
                while (whole.NextEntry(&expected)) {
                    ASSERT_TRUE(keys.NextEntry(&entry, EntryParts::kKeyOnly)) << text;
                    EXPECT_EQ(entry.key, expected.key) << text << ", window " << windowBytes;
                    EXPECT_EQ(entry.line.end, expected.line.end) << text;
                    // Fills in the value of the entry just given, before the scanner is moved on.
                    // The end of the line was already known and compared above, so finding it does
                    // not depend on loading the value.
                    keys.LoadValue(&entry);
                    EXPECT_EQ(entry.value, expected.value) << text << ", window " << windowBytes;
                    EXPECT_EQ(entry.valueBegin, expected.valueBegin) << text;
                }
                EXPECT_FALSE(keys.NextEntry(&entry, EntryParts::kKeyOnly)) << text;
            }
            EXPECT_FALSE(keys.NextSection());
        }
    }
}

// A key lookup jumps from one possible line start to the next; it finds what a walk
// through every entry finds, whatever the window.
TEST(SectionScanTest, KeyLookupsFindWhatAWalkThroughEveryEntryFinds) {
    const auto walked = [](std::string_view text, std::string_view section,
                           std::string_view key) -> std::string {
        StringSource source(text);
        IniScanner scanner(TextOf(source, text, kDefaultWindowBytes));
        Entry entry;
        // The loop runs at most once, because of the break at its end; it serves as a condition
        // that the section exists and has an entry. Only the first section of that name is
        // searched, even when the key is missing there.
        while (FindSection(scanner, section) && scanner.NextEntry(&entry)) {
            do {
                // A line without an equals sign is no match, even if its text is the key: "a"
                // alone is passed over and a later "a=1" is found. The empty key matches a line
                // such as "=x".
                if (entry.hasEquals && SameName(entry.key, key)) {
                    return std::string(entry.value) + "@" + std::to_string(entry.line.begin);
                }
            } while (scanner.NextEntry(&entry));
            break;
        }
        return "none";
    };
    std::mt19937 random(5);
    for (int i = 0; i < 1000; ++i) {
        // The middle part makes sure a section "a" exists, and its leading break keeps the last
        // random line from running into the header. The random text before it may hold such a
        // header too, and then that earlier one is searched.
        const std::string text = RandomText(random) + "\n[a]\n" + RandomText(random);
        for (const char* key : {"a", "B", "ab", "a]", "", " a\t"}) {
            const std::string expected = walked(text, "a", key);
            for (std::size_t windowBytes : kWindowSizes) {
                StringSource source(text);
                IniScanner scanner(TextOf(source, text, windowBytes));
                const std::optional<Entry> entry = FindKey(scanner, "a", key);
                EXPECT_EQ(entry
                              ? std::string(entry->value) + "@" + std::to_string(entry->line.begin)
                              : "none",
                          expected)
                    << text << ", key " << key << ", window " << windowBytes;
                // The same when the value is copied out instead of held.
                IniScanner copying(TextOf(source, text, windowBytes));
                std::string value;
                // With a string to copy into, the value is taken from that string and not from the
                // entry, whose offsets still hold.
                const std::optional<Entry> copied = FindKey(copying, "a", key, &value);
                EXPECT_EQ(copied ? value + "@" + std::to_string(copied->line.begin) : "none",
                          expected)
                    << text << ", key " << key << ", window " << windowBytes;
            }
        }
    }
}

// However long a run of blanks or a skipped line, it is passed over, not held: a pass
// through a small window costs no more memory than the window and the lines it gives.
TEST(SectionScanTest, LongBlankRunsAndSkippedLinesReadLikeShortOnes) {
    const std::string run(100000, ' ');
    const std::string comment = ";" + std::string(100000, 'c');
    // In the first text the header's line starts at 0, blanks included, and its body at 100000 +
    // 4. In the second the comment has 100001 bytes and a break, so k starts at 4 + 100001 + 1 =
    // 100006. In the third the entry's line starts at 4 + 100000 + 2 = 100006, at its blanks,
    // while its value comes after them at 200008.
    const struct Case {
        std::string text;
        std::vector<std::string> pass;
    } cases[] = {
        {run + "[s]\nk=v", {"[s]@0,100004", "k=v@100004,100007,100007,100006"}},
        {"[s]\n" + comment + "\nk=v\n", {"[s]@0,4", "k=v@100006,100009,100010,100008"}},
        {"[s]\n" + run + "\n\n" + run + "k=v", {"[s]@0,4", "k=v@100006,200009,200009,200008"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WholePass(c.text, 16), c.pass);
        EXPECT_EQ(WholePass(c.text, kDefaultWindowBytes), c.pass);
    }
}

// The bytes of a string, counting how many are read.
class CountingSource : public ByteSource {
public:
    explicit CountingSource(std::string_view bytes) : bytes_(bytes) {}

    Errno ReadAt(std::uint64_t offset, char* data, std::size_t size, std::size_t* count) override {
        const Errno error = bytes_.ReadAt(offset, data, size, count);
        // Adds the bytes delivered, not the bytes asked for, since a read near the end may give
        // fewer. A byte read twice counts twice, so a total above the text's size proves that some
        // part was read again.
        read_ += *count;
        return error;
    }
    std::uint64_t read() const { return read_; }

private:
    StringSource bytes_;
    std::uint64_t read_ = 0;
};

// A forward pass reads each byte of the text once, wherever headers, blanks and long lines
// fall against the window's edges: a header that starts a window is not checked by reading
// back, and a line longer than the window is read once, whether it is held (a whole pass)
// or its value is copied out (a lookup).
TEST(SectionScanTest, APassReadsEachByteOnce) {
    std::string tinySections;
    // One section takes 8 bytes, 4 for the header line and 4 for the entry, so windows of 8 or 16
    // bytes laid end to end each begin with a header.
    for (int i = 0; i < 64; ++i) {
        tinySections += "[a]\nk=v\n";
    }
    const std::string value(1000, 'v');
    const std::string blanks(1000, ' ');
    const struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"headers at every window start", tinySections},
        {"a value longer than the window", "[s]\nk= " + value + " \n[t]\nj=w\n"},
        {"a long value last, without a line break", "[t]\nj=w\n[s]\nk=" + value},
        {"a value longer than the window ending in CR LF", "[s]\nk=" + value + "\r\n[t]\n"},
        {"blanks before a header", blanks + "[s]\nk=v\n"},
        {"blanks before an entry", "[s]\n" + blanks + "k=v\n"},
        {"a long comment and a long key", "[s]\n;" + value + "\n" + value + "=x\nk=v"},
        {"a long value of a key past ASCII", "[s]\n\xC3\xA9k=" + value + "\nk=v\n"},
    };
    const auto passes = [](const std::string& text, std::size_t windowBytes,
                           const std::function<std::string(IniScanner&)>& pass) {
        CountingSource source(text);
        IniScanner scanner(IniText{&source, 0, text.size(), windowBytes});
        const std::string seen = pass(scanner);
        EXPECT_FALSE(scanner.failed());
        // At most, not exactly, the text's size: a lookup may stop once it has its entry.
        EXPECT_LE(source.read(), text.size()) << "window " << windowBytes;
        return seen;
    };
    const auto wholePass = [](IniScanner& scanner) {
        std::string seen;
        Entry entry;
        for (std::optional<SectionHeader> s = scanner.NextSection(); s; s = scanner.NextSection()) {
            seen += "[" + std::string(s->name) + "]";
            while (scanner.NextEntry(&entry)) {
                seen += std::string(entry.key) + "=" + std::string(entry.value) + ";";
            }
        }
        return seen;
    };
    const auto keysOnly = [](IniScanner& scanner) {
        std::string seen;
        Entry entry;
        while (scanner.NextSection()) {
            while (scanner.NextEntry(&entry, EntryParts::kKeyOnly)) {
                // The line's end is recorded though no value is asked for, so even a long value
                // has to be passed over to its break, still without reading any of it twice.
                seen += std::string(entry.key) + "@" + std::to_string(entry.line.end) + ";";
            }
        }
        return seen;
    };
    // A key of ASCII is looked up by jumping to the lines it may start; one past ASCII
    // line by line.
    const auto lookupOf = [](const char* key) {
        // Captures the pointer, not the characters, so the key must outlive the returned pass; the
        // string literals given below do.
        return [key](IniScanner& scanner) {
            std::string value;
            const std::optional<Entry> entry = FindKey(scanner, "s", key, &value);
            return entry
                       ? value + "@" + std::to_string(entry->valueBegin) + "," +
                             std::to_string(entry->valueEnd) + "," + std::to_string(entry->line.end)
                       : "none";
        };
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        using Pass = std::function<std::string(IniScanner&)>;
        // The last key is the upper-case form of the one in the final case and finds it by case
        // folding: value from 4 + 3 + 1 = 8 to 1008, line end 1009. Where a key or the section "s"
        // is missing, the result "none" must also come from a single reading.
        for (const Pass& pass :
             {Pass(wholePass), Pass(keysOnly), Pass(lookupOf("k")), Pass(lookupOf("\xC3\x89K"))}) {
            const std::string expected = passes(c.text, kDefaultWindowBytes, pass);
            for (std::size_t windowBytes : {1, 3, 8, 16, 64}) {
                EXPECT_EQ(passes(c.text, windowBytes, pass), expected) << "window " << windowBytes;
            }
        }
    }
}

// Blanks inside a name count, so "a b" is not "ab", while a name of blanks only equals the empty
// one. Case is ignored past ASCII as well, which comparing bytes with an ASCII fold would miss.
TEST(SameNameTest, IgnoresCaseAndOuterBlanksOnly) {
    EXPECT_TRUE(SameName(" Key\t", "kEY"));
    EXPECT_TRUE(SameName("", "  "));
    EXPECT_FALSE(SameName("a b", "ab"));
    EXPECT_TRUE(SameName("caf\xC3\xA9", "CAF\xC3\x89"));
    EXPECT_FALSE(SameName("ab", "abc"));
}

TEST(LineBreakOfTest, NewLinesTakeTheFirstLineBreak) {
    // The first break decides, even if others follow, and "\n" is the answer when there is none.
    // After a CR the next byte must be looked at, also when it lies in the next window: with
    // one-byte windows "a\r\nb" would otherwise give "\r". A CR that ends the text stands alone.
    struct Case {
        std::string text;
        std::string_view lineBreak;
    } cases[] = {
        {"", "\n"},         {"no break", "\n"}, {"a\r\nb\nc\r", "\r\n"},
        {"a\rb\r\n", "\r"}, {"a\nb\r\n", "\n"}, {"a\r", "\r"},
    };
    for (const Case& c : cases) {
        for (std::size_t windowBytes : kWindowSizes) {
            StringSource source(c.text);
            EXPECT_EQ(LineBreakOf(TextOf(source, c.text, windowBytes)), c.lineBreak) << c.text;
        }
    }
}

}  // namespace
}  // namespace profile_store
