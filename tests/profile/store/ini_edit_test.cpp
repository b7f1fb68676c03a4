// The edits' answers do not depend on where the scanner's window happens to end: every
// edit of every case file gives the same file through a window of a few bytes as through
// the real one (the transcripts say what that file is), and none answers from a text it
// could not read whole where it had to look.
#include "ini_edit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "applied_splices.h"
#include "failing_source.h"
#include "test_files.h"

namespace profile_store {
namespace {

using test_store::Applied;
using test_store::Collected;

using test_store::FailingSource;

namespace fs = std::filesystem;

using EditCall = std::function<Splices(const IniText& text)>;

struct NamedEdit {
    const char* name;
    EditCall edit;
};

const std::vector<NamedEdit>& Edits() {
    static const std::vector<NamedEdit> edits = {
        {"set a key", [](const IniText& t) { return SetValueSplices(t, "s", "k", "new"); }},
        {"add a key", [](const IniText& t) { return SetValueSplices(t, "one", "zz", "1"); }},
        {"add a section", [](const IniText& t) { return SetValueSplices(t, "new", "k", "v"); }},
        {"set several keys",
         [](const IniText& t) {
             const KeyValueText values[] = {{"k", "1"}, {"zz", "2"}, {"A", "3"}, {"K", "4"}};
             return SetValuesSplices(t, "s", values);
         }},
        {"delete a key",
         [](const IniText& t) {
             return Collected([&](SpliceSink& s) { return DeleteKeySplices(t, "s", "k", s); });
         }},
        {"delete a section",
         [](const IniText& t) {
             return Collected([&](SpliceSink& s) { return DeleteSectionSplices(t, "s", s); });
         }},
        {"replace a section",
         [](const IniText& t) {
             return Collected([&](SpliceSink& s) {
                 return ReplaceSectionSplices(t, "s", {"a=1", " b = 2 "}, s);
             });
         }},
        {"empty a section",
         [](const IniText& t) {
             return Collected([&](SpliceSink& s) { return ReplaceSectionSplices(t, "s", {}, s); });
         }},
    };
    return edits;
}

std::vector<std::string> Texts() {
    std::vector<std::string> texts = {
        "",
        "[s]\rk=old\r[t]\rx=1",
        "\xEF\xBB\xBF[s]\r\nk=1\r\n\r\n[S]\r\nk=2\r\n;c\r\nj=3",
        "[one]\na=1\n  [s]  \n  k = v  \n\n[s]\nk=dup\n[one]\nb=2",
    };
    for (const fs::directory_entry& entry : fs::directory_iterator(PROFILE_CASES_DIR)) {
        if (entry.path().extension() == ".ini") {
            texts.push_back(*test_files::ReadFile(entry.path().string()));
        }
    }
    // Short texts of the characters the rules turn on, so that headers, blanks, breaks
    // and CR LF pairs fall on every side of a window's edge.
    for (std::string& text : test_files::RandomTexts("[]=; \t\r\nsk1", 300, 40, 1)) {
        texts.push_back(std::move(text));
    }
    return texts;
}

TEST(IniEditTest, AnswersDoNotDependOnTheWindow) {
    for (const std::string& text : Texts()) {
        StringSource source(text);
        const std::uint64_t begin = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
        for (const NamedEdit& edit : Edits()) {
            SCOPED_TRACE(std::string(edit.name) + " in " + text.substr(0, 40));
            Splices whole = edit.edit(IniText{&source, begin, text.size()});
            ASSERT_TRUE(whole);
            for (std::size_t windowBytes : {1, 2, 3, 7, 8, 16}) {
                Splices small = edit.edit(IniText{&source, begin, text.size(), windowBytes});
                ASSERT_TRUE(small) << windowBytes;
                EXPECT_EQ(Applied(text, *small), Applied(text, *whole)) << windowBytes;
            }
        }
    }
}

// Removed lines with only comment and blank lines between them are one splice that keeps
// those lines; an entry that stays, or another section, ends the run.
TEST(IniEditTest, RunsOfRemovedLinesAreOneSpliceKeepingTheirComments) {
    struct Case {
        const char* name;
        std::string text;
        EditCall edit;
        std::string edited;
        std::size_t splices;
    };
    const auto deleteK = [](const IniText& t) {
        return Collected([&](SpliceSink& s) { return DeleteKeySplices(t, "s", "k", s); });
    };
    const auto replace = [](const IniText& t) {
        return Collected([&](SpliceSink& s) { return ReplaceSectionSplices(t, "s", {"n=1"}, s); });
    };
    const Case cases[] = {
        {"comments between", "[s]\nk=1\n;a\n\nk=2\n;b\nk=3\nj=4\n", deleteK, "[s]\n;a\n\n;b\nj=4\n",
         1},
        {"an entry that stays", "[s]\nk=1\n;a\nj=2\nk=3\n", deleteK, "[s]\n;a\nj=2\n", 2},
        {"the last line without a break", "[s]\nk=1\n;a\nk=2", deleteK, "[s]\n;a", 1},
        {"a replaced section", "[s]\na=1\n;x\nb=2\n;y\n[t]\n[s]\nc=3\n", replace,
         "[s]\nn=1\n;x\n;y\n[t]\n[s]\n", 2},
    };
    for (const Case& c : cases) {
        for (std::size_t windowBytes : {std::size_t{2}, std::size_t{5}, kDefaultWindowBytes}) {
            StringSource source(c.text);
            Splices splices = c.edit(IniText{&source, 0, c.text.size(), windowBytes});
            ASSERT_TRUE(splices) << c.name;
            EXPECT_EQ(Applied(c.text, *splices), c.edited) << c.name << ", window " << windowBytes;
            EXPECT_EQ(splices->size(), c.splices) << c.name << ", window " << windowBytes;
        }
    }
}

// A section replace is left out only when every copy of the section reads as the new
// entries already: the first holds them in order, the later ones none.
TEST(IniEditTest, ASectionReplaceChangesNothingOnlyWhereEveryCopyHoldsTheEntries) {
    struct Case {
        const char* name;
        std::string text;
        std::string edited;
    };
    const Case cases[] = {
        {"held, comments around", "[s]\n;x\nn=1\n\nm = 2\n[t]\n[s]\n;y\n",
         "[s]\n;x\nn=1\n\nm = 2\n[t]\n[s]\n;y\n"},
        {"held, then a later copy with an entry", "[s]\nn=1\nm=2\n[t]\n[s]\nc=3\n",
         "[s]\nn=1\nm=2\n[t]\n[s]\n"},
        {"held, then one entry more", "[s]\nn=1\nm=2\no=3\n", "[s]\nn=1\nm=2\n"},
        {"in another order", "[s]\nm=2\nn=1\n", "[s]\nn=1\nm=2\n"},
    };
    for (const Case& c : cases) {
        for (std::size_t windowBytes : {std::size_t{3}, kDefaultWindowBytes}) {
            StringSource source(c.text);
            const Splices splices = Collected([&](SpliceSink& sink) {
                return ReplaceSectionSplices(IniText{&source, 0, c.text.size(), windowBytes}, "s",
                                             {"n=1", "m=2"}, sink);
            });
            ASSERT_TRUE(splices) << c.name;
            EXPECT_EQ(Applied(c.text, *splices), c.edited) << c.name << ", window " << windowBytes;
            EXPECT_EQ(splices->empty(), c.text == c.edited) << c.name;
        }
    }
}

// An edit that stops early may answer from the bytes it read; any other answer after a
// read error would be made from a text cut short.
TEST(IniEditTest, ATextThatCannotBeReadGivesNoAnswerOrTheRightOne) {
    const std::string text = "[s]\nk=v\n[t]\nj=w\n[s]\nl=x";
    StringSource whole(text);
    for (const NamedEdit& edit : Edits()) {
        const std::string expected = Applied(text, *edit.edit(IniText{&whole, 0, text.size()}));
        int refused = 0;
        for (std::uint64_t failAt = 0; failAt < text.size(); ++failAt) {
            FailingSource source(text, failAt);
            Splices splices = edit.edit(IniText{&source, 0, text.size(), 4});
            refused += splices ? 0 : 1;
            if (splices) {
                EXPECT_EQ(Applied(text, *splices), expected)
                    << edit.name << " failing at " << failAt;
            }
        }
        EXPECT_GT(refused, 0) << edit.name;
    }
}

}  // namespace
}  // namespace profile_store
