/*
 * Checks how ini text is cut into lines, how header lines divide it into sections, and when two
 * names count as the same. Lines and section spans are offsets into the text, so the tests slice
 * the original string with them and compare the pieces. A section search resumes at the end of the
 * span found before.
 */
#include "ini_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace profile_store {
namespace {

// Each line's content and break, as "content|break".
std::vector<std::string> LinesOf(std::string_view text) {
    std::vector<std::string> lines;
    LineReader reader(text, 0, text.size());
    Line line;
    // A last line without a break is still returned, "one" as "one|", but a break at the end of
    // the text adds no empty line after it.
    while (reader.Next(&line)) {
        lines.push_back(std::string(text.substr(line.begin, line.contentEnd - line.begin)) + "|" +
                        std::string(text.substr(line.contentEnd, line.end - line.contentEnd)));
    }
    return lines;
}

// Only CR followed by LF is one break: "\n\r" is two, and "\r\r\n" is a lone CR and then a CRLF.
TEST(LineReaderTest, SplitsAtEveryKindOfLineBreak) {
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
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LinesOf(c.text), c.lines) << c.text;
    }
}

std::vector<std::string> SectionNames(std::string_view text) {
    std::vector<std::string> names;
    // The end of a span is where the next header line starts, so resuming there neither repeats a
    // section nor skips one.
    for (std::optional<SectionSpan> s = NextSection(text); s; s = NextSection(text, s->end)) {
        names.emplace_back(s->name);
    }
    return names;
}

// The name stops at the first closing bracket, so "[[a]]" gives "[a", or at the line's end if
// there is none; blanks around it are dropped.
TEST(SectionScanTest, HeadersAreLinesStartingWithABracket) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> sections;
    } cases[] = {
        {"plain", "[a]\nk=v\n[b]\n", {"a", "b"}},
        {"blanks around", " \t[ a b ]  \n", {"a b"}},
        {"text after the bracket", "[a] ; note\n", {"a"}},
        {"no closing bracket", "[open\n", {"open"}},
        {"bracket inside a value", "[a]\nk=[not]\nl = [x\n", {"a"}},
        {"bracket in a comment", "; [not]\n[a]", {"a"}},
        {"CR only", "[a]\rk=v\r[b]\r", {"a", "b"}},
        {"first line, no break", "[only]", {"only"}},
        {"nested bracket", "[[a]]\n", {"[a"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SectionNames(c.text), c.sections) << c.name;
    }
}

TEST(SectionScanTest, SpanCoversTheBodyUpToTheNextHeader) {
    const std::string text = "x=0\n[a]\r\nk=v\n; c\n [b]\nz";
    // The header starts at 4, the body at 9 and the next header line, with its leading blank, at
    // 17, which is also the end of this span.
    std::optional<SectionSpan> a = FindSection(text, "A");
    ASSERT_TRUE(a);
    EXPECT_EQ(text.substr(a->headerBegin, a->bodyBegin - a->headerBegin), "[a]\r\n");
    EXPECT_EQ(text.substr(a->bodyBegin, a->end - a->bodyBegin), "k=v\n; c\n");
    std::optional<SectionSpan> b = FindSection(text, "b", a->end);
    ASSERT_TRUE(b);
    EXPECT_EQ(text.substr(b->headerBegin), " [b]\nz");
    EXPECT_EQ(b->end, text.size());
    // A search from an offset does not wrap round to earlier sections.
    EXPECT_FALSE(FindSection(text, "a", a->end));
}

TEST(SameNameTest, IgnoresAsciiCaseAndOuterBlanksOnly) {
    EXPECT_TRUE(SameName(" Key\t", "kEY"));
    EXPECT_TRUE(SameName("", "  "));
    EXPECT_FALSE(SameName("a b", "ab"));
    EXPECT_FALSE(SameName("caf\xC3\xA9", "CAF\xC3\x89"));  // only ASCII letters fold
    EXPECT_FALSE(SameName("ab", "abc"));
}

}  // namespace
}  // namespace profile_store
