// marroway-ini run as a real process, one row per command line: the files before, the
// arguments and standard input, then the exact standard output, standard error and exit
// status, and every file's bytes afterwards. Each row has its own profile directory
// (XDG_CONFIG_HOME pointed at a fresh folder). Rows about permissions run the program as
// "nobody" when the test runs as root, since root ignores file modes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;

using Files = std::map<std::string, std::string>;  // path under the root -> bytes

// What a row does to its file before the program runs.
enum class Condition {
    kNone,
    kReadOnly,    // file 0444 in a 0555 directory
    kUnreadable,  // file 0000
    kLocked,      // another process holds flock on the file
};

struct CliCase {
    const char* name;
    Files before;
    std::vector<std::string> arguments;  // "{root}" stands for the row's folder
    std::string input;
    std::string out;
    std::string err;  // "{root}" as in the arguments
    int status;
    Files changed = {};  // the files the run writes, with their new bytes
    Condition condition = Condition::kNone;
    std::string conditionFile = "files/p.ini";
};

// The row's folder, XDG_CONFIG_HOME for the program: "marroway/" is the profile
// directory. The program runs in "files/", so a path there is named by its bare name.
const char kFile[] = "marroway/m.ini";  // --profile m.ini
const char kWinIni[] = "marroway/win.ini";
const char kPath[] = "files/p.ini";            // --file p.ini
const char kProfileTwin[] = "marroway/p.ini";  // what a bare --file name must not reach

const std::string kIni =
    "[s]\nk=v\nempty=\nq=\"quoted\"\n; note\n"
    "[e]\n"
    "[t]\nnoequals\nx=1\n";

const std::string kGeneralUsage =
    "usage: marroway-ini [OPTION]... COMMAND ... (commands: get section keys sections set "
    "set-section merge delete; marroway-ini --help)\n";

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Texts longer than the program's first buffer (1 MiB), which it must grow.
std::string LongValue() {
    return std::string(1536 << 10, 'v');
}

std::string ManyEntries() {
    std::string entries;
    for (int i = 0; i < 60000; ++i) {
        entries += "key" + std::to_string(i) + "=value" + std::to_string(i) + "\n";
    }
    return entries;
}

std::string Said(const std::string& file, const std::string& reason) {
    return "marroway-ini: " + file + ": " + reason + "\n";
}

std::string Usage(const std::string& problem, const std::string& usage = kGeneralUsage) {
    return "marroway-ini: " + problem + "\n" + usage;
}

std::string CommandUsage(const std::string& command) {
    return "usage: marroway-ini [OPTION]... " + command + "\n";
}

const std::string kNul(1, '\0');

// The table is laid out by hand, one row to a line or two, so that it reads as a table.
// clang-format off
const std::vector<CliCase>& Cases() {
    static const std::vector<CliCase> cases = {
        // Reads print the stored bytes and a newline per item.
        {"GetValue", {{kFile, kIni}}, {"--profile", "m.ini", "get", "s", "k"}, "", "v\n", "", 0},
        {"GetStripsQuotes", {{kFile, kIni}}, {"--profile", "m.ini", "get", "s", "q"}, "",
         "quoted\n", "", 0},
        {"GetEmptyValue", {{kFile, kIni}}, {"--profile=m.ini", "get", "s", "empty"}, "", "\n", "",
         0},
        {"GetMissingKey", {{kFile, kIni}}, {"--profile", "m.ini", "get", "s", "nokey"}, "", "", "", 1},
        {"GetMissingSection", {{kFile, kIni}}, {"--profile", "m.ini", "get", "no", "k"}, "", "", "",
         1},
        {"GetWinIni", {{kWinIni, kIni}}, {"get", "t", "x"}, "", "1\n", "", 0},
        {"GetLongValue", {{kFile, "[s]\nk=" + LongValue() + "\n"}},
         {"--profile", "m.ini", "get", "s", "k"}, "", LongValue() + "\n", "", 0},
        {"SectionKeepsQuotes", {{kFile, kIni}}, {"--profile", "m.ini", "section", "s"}, "",
         "k=v\nempty=\nq=\"quoted\"\n", "", 0},
        {"SectionLeavesOutLinesWithoutEquals", {{kFile, kIni}},
         {"--profile", "m.ini", "section", "t"}, "", "x=1\n", "", 0},
        {"SectionLong", {{kFile, "[big]\n" + ManyEntries()}},
         {"--profile", "m.ini", "section", "big"}, "", ManyEntries(), "", 0},
        {"SectionEmpty", {{kFile, kIni}}, {"--profile", "m.ini", "section", "e"}, "", "", "", 0},
        {"SectionMissing", {{kFile, kIni}}, {"--profile", "m.ini", "section", "no"}, "", "", "", 1},
        {"Keys", {{kFile, kIni}}, {"--profile", "m.ini", "keys", "s"}, "", "k\nempty\nq\n", "", 0},
        {"KeysEmptySection", {{kFile, kIni}}, {"--profile", "m.ini", "keys", "E"}, "", "", "", 0},
        {"KeysMissingSection", {{kFile, kIni}}, {"--profile", "m.ini", "keys", "no"}, "", "", "", 1},
        {"Sections", {{kFile, kIni}}, {"--profile", "m.ini", "sections"}, "", "s\ne\nt\n", "", 0},

        // --file is a path from the current folder, a bare name too; --profile a name in
        // the profile directory; '-' standard input, for reads.
        {"FileBareName", {{kPath, kIni}, {kProfileTwin, "[t]\nx=twin\n"}},
         {"--file", "p.ini", "get", "t", "x"}, "", "1\n", "", 0},
        {"FileShortOption", {{kPath, kIni}}, {"-f", "p.ini", "get", "t", "x"}, "", "1\n", "", 0},
        {"FileShortOptionAttached", {{kPath, kIni}}, {"-fp.ini", "get", "t", "x"}, "", "1\n", "", 0},
        {"FileWithEquals", {{kPath, kIni}}, {"--file=./p.ini", "get", "t", "x"}, "", "1\n", "", 0},
        {"FileRelativeWithFolder", {{"files/sub/q.ini", kIni}}, {"-f", "sub/q.ini", "get", "t", "x"},
         "", "1\n", "", 0},
        {"FileAbsolute", {{kPath, kIni}}, {"--file", "{root}/files/p.ini", "get", "t", "x"}, "",
         "1\n", "", 0},
        {"FileBareNameSetWritesHere", {{kProfileTwin, "[t]\nx=twin\n"}},
         {"-f", "p.ini", "set", "t", "x", "2"}, "", "", "", 0, {{kPath, "[t]\nx=2\n"}}},
        {"ProfileName", {{kFile, kIni}, {"files/m.ini", "[t]\nx=here\n"}},
         {"--profile", "m.ini", "get", "t", "x"}, "", "1\n", "", 0},
        {"ProfileSetCreatesInProfileDirectory", {}, {"--profile", "n.ini", "set", "a", "b", "c"},
         "", "", "", 0, {{"marroway/n.ini", "[a]\nb=c\n"}}},
        {"StandardInputGet", {}, {"-f", "-", "get", "t", "x"}, kIni, "1\n", "", 0},
        {"StandardInputSections", {}, {"--file=-", "sections"}, kIni, "s\ne\nt\n", "", 0},
        {"StandardInputSectionCrLf", {}, {"-f", "-", "section", "s"}, "[s]\r\na=1\r\nb=2\r\n",
         "a=1\nb=2\n", "", 0},
        {"StandardInputEmpty", {}, {"-f", "-", "sections"}, "", "", "", 0},
        {"StandardInputRefusedForSet", {}, {"-f", "-", "set", "s", "k", "v"}, "", "",
         Usage("standard input ('-') can be read, not written", CommandUsage("set SECTION KEY VALUE")), 2},
        {"StandardInputRefusedForMerge", {}, {"-f", "-", "merge", "s"}, "a=1\n", "",
         Usage("standard input ('-') can be read, not written", CommandUsage("merge SECTION")), 2},

        // A missing file is said, once, with the status of a missing key; a missing key
        // or section is not.
        {"GetMissingFile", {}, {"--file", "nope.ini", "get", "s", "k"}, "", "",
         Said("nope.ini", "no such file"), 1},
        {"GetMissingFolder", {}, {"-f", "{root}/files/no/x.ini", "get", "s", "k"}, "", "",
         Said("{root}/files/no/x.ini", "no such file"), 1},
        {"GetMissingWinIni", {}, {"get", "s", "k"}, "", "",
         Said("{root}/marroway/win.ini", "no such file"), 1},
        {"SectionMissingFile", {}, {"--profile", "m.ini", "section", "s"}, "", "",
         Said("{root}/marroway/m.ini", "no such file"), 1},
        {"KeysMissingFile", {}, {"-f", "p.ini", "keys", "s"}, "", "", Said("p.ini", "no such file"), 1},
        {"SectionsMissingFile", {}, {"-f", "p.ini", "sections"}, "", "", Said("p.ini", "no such file"), 1},
        {"SectionsEmptyFile", {{kPath, ""}}, {"-f", "p.ini", "sections"}, "", "", "", 0},
        {"MissingFileNameEscaped", {}, {"-f", "bad\nname\x1b.ini", "get", "s", "k"}, "", "",
         Said("bad\\nname\\x1b.ini", "no such file"), 1},

        // Writes change only what they are asked to.
        {"SetChangesOneLine", {{kFile, kIni}}, {"--profile", "m.ini", "set", "s", "k", "new"}, "",
         "", "", 0, {{kFile, Replaced(kIni, "k=v\n", "k=new\n")}}},
        {"SetValueStartingWithDash", {{kFile, kIni}}, {"--profile", "m.ini", "set", "t", "x", "-1"},
         "", "", "", 0, {{kFile, Replaced(kIni, "x=1\n", "x=-1\n")}}},
        {"SetCreatesWinIni", {}, {"set", "a", "b", "c"}, "", "", "", 0, {{kWinIni, "[a]\nb=c\n"}}},
        // A value reads back as it was set: blanks and quotes at its ends stay.
        {"SetKeepsOuterBlanks", {{kFile, kIni}}, {"--profile", "m.ini", "set", "s", "k", "  spaced  "},
         "", "", "", 0, {{kFile, Replaced(kIni, "k=v\n", "k=\"  spaced  \"\n")}}},
        {"GetGivesOuterBlanks", {{kFile, "[s]\nk=\"  spaced  \"\n"}},
         {"--profile", "m.ini", "get", "s", "k"}, "", "  spaced  \n", "", 0},
        {"SetKeepsOuterQuotes", {{kFile, kIni}}, {"--profile", "m.ini", "set", "s", "k", "\"quoted\""},
         "", "", "", 0, {{kFile, Replaced(kIni, "k=v\n", "k=\"\"quoted\"\"\n")}}},
        {"GetGivesOuterQuotes", {{kFile, "[s]\nk=\"\"quoted\"\"\n"}},
         {"--profile", "m.ini", "get", "s", "k"}, "", "\"quoted\"\n", "", 0},
        {"SetWhatTheLineReadsAsChangesNothing", {{kFile, kIni}},
         {"--profile", "m.ini", "set", "s", "q", "quoted"}, "", "", "", 0},
        {"SetSectionReplacesEntries", {{kFile, kIni}}, {"--profile", "m.ini", "set-section", "t"},
         "a=1\n\nb=2", "", "", 0, {{kFile, Replaced(kIni, "noequals\nx=1\n", "a=1\nb=2\n")}}},
        {"SetSectionEmptyInput", {{kPath, kIni}},
         {"--file", "{root}/files/p.ini", "set-section", "t"}, "", "", "", 0,
         {{kPath, Replaced(kIni, "noequals\nx=1\n", "")}}},
        {"SetSectionCrLfAndComments", {{kPath, kIni}}, {"-f", "p.ini", "set-section", "t"},
         "; from a tool\r\na = 1\r\n\r\n  # note\r\n\t\r\nb=2\r\n", "", "", 0,
         {{kPath, Replaced(kIni, "noequals\nx=1\n", "a=1\nb=2\n")}}},
        {"DeleteKey", {{kWinIni, kIni}}, {"delete", "s", "empty"}, "", "", "", 0,
         {{kWinIni, Replaced(kIni, "empty=\n", "")}}},
        {"DeleteSection", {{kFile, kIni}}, {"--profile", "m.ini", "delete", "t"}, "", "", "", 0,
         {{kFile, Replaced(kIni, "[t]\nnoequals\nx=1\n", "")}}},
        {"DeleteMissingKey", {{kFile, kIni}}, {"--profile", "m.ini", "delete", "s", "no"}, "", "",
         "", 0},

        // merge sets every line of its input in one section and keeps everything else.
        {"MergeSetsAndAdds", {{kPath, kIni}}, {"-f", "p.ini", "merge", "s"},
         "k=new\nadded=1\r\n# skipped\nQ=\"re\"\n", "", "", 0,
         {{kPath, Replaced(kIni, "k=v\nempty=\nq=\"quoted\"\n",
                           "k=new\nempty=\nq=re\nadded=1\n")}}},
        {"MergeTakesLinesAsAReadGivesThem", {{kPath, "[s]\n"}}, {"-f", "p.ini", "merge", "s"},
         "pad = \"  two  \" \nq='x'\nqq=\"\"y\"\"\n", "", "", 0,
         {{kPath, "[s]\npad=\"  two  \"\nq=x\nqq=\"\"y\"\"\n"}}},
        {"MergeLastOfOneKeyCounts", {{kPath, kIni}}, {"-f", "p.ini", "merge", "t"},
         "y=1\nx=2\nY=3\n", "", "", 0, {{kPath, Replaced(kIni, "x=1\n", "x=2\nY=3\n")}}},
        {"MergeCreatesSection", {{kPath, kIni}}, {"-f", "p.ini", "merge", "new"}, "a=1\nb=2\n",
         "", "", 0, {{kPath, kIni + "[new]\na=1\nb=2\n"}}},
        {"MergeCreatesFile", {}, {"merge", "w"}, "a=1\n", "", "", 0, {{kWinIni, "[w]\na=1\n"}}},
        {"MergeKeepsCrLf", {{kPath, "[s]\r\nk=v\r\n;c\r\n[t]\r\n"}}, {"-f", "p.ini", "merge", "s"},
         "k=1\nn=2\n", "", "", 0, {{kPath, "[s]\r\nk=1\r\nn=2\r\n;c\r\n[t]\r\n"}}},
        {"MergeNothingChanged", {{kPath, kIni}}, {"-f", "p.ini", "merge", "s"}, "k=v\nq=\"quoted\"\n",
         "", "", 0},
        {"MergeRefusesNonEntry", {{kPath, kIni}}, {"-f", "p.ini", "merge", "s"}, "a=1\n[other]\nb=2\n",
         "", Said("standard input", "line 2 is not a key=value entry"), 3},
        {"MergeRefusesKey", {{kPath, kIni}}, {"-f", "p.ini", "merge", "s"}, "a=1\n[x=2\n", "",
         Said("p.ini", "the key starts with '[' or ';'"), 3},
        {"MergeRefusesNul", {{kPath, kIni}}, {"-f", "p.ini", "merge", "s"}, "a=1\nb=" + kNul + "\n",
         "", Said("standard input", "line 2 holds a NUL character"), 3},
        {"SetSectionRefusesNonEntry", {{kFile, kIni}}, {"--profile", "m.ini", "set-section", "s"},
         "a=1\r\n\r\njust text\r\n", "", Said("standard input", "line 3 is not a key=value entry"), 3},

        // --existing: a missing section, key or file exits 1 and writes nothing.
        {"SetExistingChanges", {{kPath, kIni}}, {"-f", "p.ini", "set", "--existing", "s", "k", "2"},
         "", "", "", 0, {{kPath, Replaced(kIni, "k=v\n", "k=2\n")}}},
        {"SetExistingMissingKey", {{kPath, kIni}}, {"--existing", "-f", "p.ini", "set", "s", "no", "2"},
         "", "", "", 1},
        {"SetExistingMissingSection", {{kPath, kIni}}, {"-f", "p.ini", "set", "--existing", "no", "k", "2"},
         "", "", "", 1},
        {"SetExistingMissingFile", {}, {"-f", "p.ini", "set", "--existing", "s", "k", "2"}, "", "",
         Said("p.ini", "no such file"), 1},
        {"MergeExistingAllThere", {{kPath, kIni}}, {"-f", "p.ini", "merge", "--existing", "s"},
         "k=1\nEMPTY=2\n", "", "", 0, {{kPath, Replaced(kIni, "k=v\nempty=\n", "k=1\nempty=2\n")}}},
        {"MergeExistingOneMissing", {{kPath, kIni}}, {"-f", "p.ini", "merge", "--existing", "s"},
         "k=1\nnew=2\n", "", "", 1},
        {"DeleteExistingKey", {{kPath, kIni}}, {"-f", "p.ini", "delete", "--existing", "t", "x"}, "",
         "", "", 0, {{kPath, Replaced(kIni, "x=1\n", "")}}},
        {"DeleteExistingMissingKey", {{kPath, kIni}}, {"-f", "p.ini", "delete", "--existing", "t", "y"},
         "", "", "", 1},
        {"DeleteExistingMissingSection", {{kPath, kIni}}, {"-f", "p.ini", "delete", "--existing", "u"},
         "", "", "", 1},
        {"ExistingNotForReads", {{kPath, kIni}}, {"-f", "p.ini", "--existing", "get", "s", "k"}, "", "",
         Usage("--existing goes with set, merge and delete", CommandUsage("get SECTION KEY")), 2},

        // --format and -z.
        {"SectionAsShell", {{kPath, "[s]\nk=v\nq=\"quo ted\"\nK=dup\nap=it's $HOME `x`\nnoequals\n"}},
         {"-f", "p.ini", "section", "--format=sh", "s"}, "",
         "k='v'\nq='quo ted'\nap='it'\\''s $HOME `x`'\n", "", 0},
        {"SectionAsShellRefusesName", {{kPath, "[s]\nok=1\nnot-a-name=2\n"}},
         {"-f", "p.ini", "section", "--format", "sh", "s"}, "", "",
         Said("p.ini", "the key 'not-a-name' is not a shell name; nothing printed"), 3},
        {"SectionAsIni", {{kPath, kIni}}, {"-f", "p.ini", "--format=ini", "section", "t"}, "",
         "[t]\nx=1\n", "", 0},
        {"SectionAsIniWithoutKeys", {{kPath, "[e]\nno equals\n[t]\nx=1\n"}},
         {"-f", "p.ini", "--format=ini", "section", "e"}, "", "[e]\n", "", 0},
        {"SectionAsIniMissing", {{kPath, kIni}}, {"-f", "p.ini", "--format=ini", "section", "no"}, "",
         "", "", 1},
        {"SectionAsLines", {{kPath, kIni}}, {"-f", "p.ini", "--format=lines", "section", "t"}, "",
         "x=1\n", "", 0},
        {"SectionAsShellMissing", {{kPath, kIni}}, {"-f", "p.ini", "--format=sh", "section", "no"}, "",
         "", "", 1},
        {"FormatUnknown", {}, {"--format=xml", "section", "s"}, "", "",
         Usage("--format takes one of lines, sh, ini", CommandUsage("section SECTION")), 2},
        {"FormatNotForKeys", {}, {"--format=sh", "keys", "s"}, "", "",
         Usage("--format=sh goes with section only", CommandUsage("keys SECTION")), 2},
        {"NulEndsKeys", {{kPath, kIni}}, {"-z", "-f", "p.ini", "keys", "s"}, "",
         "k" + kNul + "empty" + kNul + "q" + kNul, "", 0},
        {"NulEndsEntries", {{kPath, kIni}}, {"-zf", "p.ini", "section", "s"}, "",
         "k=v" + kNul + "empty=" + kNul + "q=\"quoted\"" + kNul, "", 0},
        {"NulEndsValue", {{kPath, kIni}}, {"--null", "-f", "p.ini", "get", "s", "empty"}, "", kNul, "", 0},
        {"NulEndsSectionNames", {{kPath, kIni}}, {"-f", "p.ini", "-z", "sections"}, "",
         "s" + kNul + "e" + kNul + "t" + kNul, "", 0},
        {"NulNotForShell", {}, {"-z", "--format=sh", "section", "s"}, "", "",
         Usage("-z goes with the reading commands and --format=lines", CommandUsage("section SECTION")), 2},
        {"NulNotForWrites", {}, {"-z", "set", "s", "k", "v"}, "", "",
         Usage("-z goes with the reading commands and --format=lines", CommandUsage("set SECTION KEY VALUE")), 2},

        // Refused writes name the file and the rule, and change nothing.
        {"RefuseLineBreak", {{kFile, kIni}}, {"--profile", "m.ini", "set", "s", "k", "a\nb"}, "", "",
         Said("{root}/marroway/m.ini", "a name or value holds a line break"), 3},
        {"RefuseEqualsInKey", {{kFile, kIni}}, {"--profile", "m.ini", "set", "s", "a=b", "v"}, "", "",
         Said("{root}/marroway/m.ini", "the key holds '='"), 3},
        {"RefuseBracketInSection", {{kWinIni, kIni}}, {"set", "s]", "k", "v"}, "", "",
         Said("{root}/marroway/win.ini", "the section name holds ']'"), 3},
        {"RefuseEntryLikeHeader", {{kFile, kIni}}, {"--profile", "m.ini", "set-section", "s"},
         "a=1\n[x=2\n", "", Said("{root}/marroway/m.ini", "the key starts with '[' or ';'"), 3},
        {"RefuseNulInInput", {{kFile, kIni}}, {"--profile", "m.ini", "set-section", "s"},
         std::string("a=1\0b=2\n", 8), "", Said("standard input", "line 1 holds a NUL character"), 3},

        // Files the program may not or cannot use.
        {"ReadOnlyFileRefusesWrite", {{kPath, kIni}},
         {"--file", "{root}/files/p.ini", "set", "s", "k", "new"}, "", "",
         Said("{root}/files/p.ini", "permission denied"), 3, {}, Condition::kReadOnly},
        {"ReadOnlyFileRefusesMerge", {{kPath, kIni}}, {"-f", "p.ini", "merge", "s"}, "k=new\n", "",
         Said("p.ini", "permission denied"), 3, {}, Condition::kReadOnly},
        {"ReadOnlyFolderRefusesNewFile", {{kPath, kIni}}, {"-f", "new.ini", "set", "s", "k", "v"}, "",
         "", Said("{root}/files", "the folder may not be written"), 3, {}, Condition::kReadOnly},
        {"ReadOnlyFileReads", {{kPath, kIni}}, {"--file", "{root}/files/p.ini", "get", "s", "k"},
         "", "v\n", "", 0, {}, Condition::kReadOnly},
        {"UnreadableFile", {{kPath, kIni}}, {"--file", "{root}/files/p.ini", "get", "s", "k"},
         "", "", Said("{root}/files/p.ini", "permission denied"), 3, {},
         Condition::kUnreadable},
        {"UnreadableFileSections", {{kPath, kIni}}, {"-f", "p.ini", "sections"}, "", "",
         Said("p.ini", "permission denied"), 3, {}, Condition::kUnreadable},
        {"DirectoryAsFile", {{kPath, kIni}}, {"--file", "{root}/files", "sections"}, "", "",
         Said("{root}/files", "not a regular file"), 3},
        {"LockHeldByAnotherProcess", {{kPath, kIni}},
         {"--file", "{root}/files/p.ini", "set", "s", "k", "new"}, "", "",
         Said("{root}/files/p.ini", "another program holds the file's lock"), 3, {},
         Condition::kLocked},
        {"LockHeldMerge", {{kPath, kIni}}, {"-f", "p.ini", "merge", "s"}, "k=new\n", "",
         Said("p.ini", "another program holds the file's lock"), 3, {}, Condition::kLocked},

        // The command line as getopt tools read it.
        {"DoubleDashEndsOptions", {{kPath, kIni}}, {"-f", "p.ini", "set", "--", "-dash", "k", "v"},
         "", "", "", 0, {{kPath, kIni + "[-dash]\nk=v\n"}}},
        {"DoubleDashBeforeCommand", {{kPath, kIni}}, {"-f", "p.ini", "--", "get", "t", "x"}, "",
         "1\n", "", 0},
        {"NoArguments", {}, {}, "", "", Usage("no command"), 2},
        {"UnknownCommand", {}, {"frob"}, "", "", Usage("unknown command 'frob'"), 2},
        {"UnknownOption", {}, {"-x", "get", "s", "k"}, "", "", Usage("unknown option '-x'"), 2},
        {"UnknownLongOption", {}, {"--frob=1", "get", "s", "k"}, "", "",
         Usage("unknown option '--frob'"), 2},
        {"OptionTakesNoValue", {}, {"--existing=yes", "set", "s", "k", "v"}, "", "",
         Usage("option '--existing' takes no value"), 2},
        {"FileWithoutName", {}, {"--file"}, "", "", Usage("--file takes one file name"), 2},
        {"FileEmptyName", {}, {"--file=", "sections"}, "", "", Usage("--file takes one file name"), 2},
        {"FileTwice", {}, {"--file", "a", "-f", "b", "sections"}, "", "",
         Usage("--file takes one file name"), 2},
        {"FileAndProfile", {}, {"--file", "a", "--profile", "b", "sections"}, "", "",
         Usage("give --file or --profile, not both"), 2},
        {"ProfileWithSlash", {}, {"--profile", "a/b.ini", "sections"}, "", "",
         Usage("--profile takes a name without '/'; give a path with --file"), 2},
        {"TooFewOperands", {}, {"get", "s"}, "", "",
         Usage("wrong number of operands for get", CommandUsage("get SECTION KEY")), 2},
        {"TooManyOperands", {{kFile, kIni}}, {"--profile", "m.ini", "delete", "s", "k", "x"}, "", "",
         Usage("wrong number of operands for delete", CommandUsage("delete SECTION [KEY]")), 2},
        {"Version", {}, {"--version"}, "", "marroway-ini " MARROWAY_VERSION "\n", "", 0},
        {"VersionAfterOtherOptions", {}, {"-f", "x", "--version", "extra"}, "",
         "marroway-ini " MARROWAY_VERSION "\n", "", 0},
    };
    return cases;
}
// clang-format on

struct Ran {
    std::string out;
    std::string err;
    int status = -1;  // -1: killed after kRunLimit
};

// Long enough for the store's wait for a held lock, short enough that a program that
// waits for ever fails its row instead of hanging the suite.
constexpr auto kRunLimit = std::chrono::seconds(20);

Ran RunProgram(const std::vector<std::string>& argv, const std::string& input, bool asNobody) {
    test_process::Launch launch{.error = test_process::ErrorTo::kPipe};
    if (asNobody) {
        launch.user = test_process::Nobody();
    }
    test_process::ChildProcess child(argv, launch);
    // The inputs are far smaller than a pipe's buffer, so writing first cannot block.
    const bool sent = child.Send(input);
    child.CloseInput();
    Ran ran;
    const bool ended =
        child.Collect(&ran.out, &ran.err, std::chrono::steady_clock::now() + kRunLimit);
    child.Kill();  // no effect on a child that has ended and not yet been waited for
    const int status = child.Wait();
    if (sent && ended) {
        ran.status = status;
    }
    return ran;
}

// flock(1) holding the file's lock until the object goes, in a process group of its own
// so that the sleep it starts goes with it.
class LockHolder {
public:
    explicit LockHolder(const std::string& path)
        : flock_({"flock", path, "sh", "-c", "echo locked; exec sleep 60"}, {.ownGroup = true}) {
        char byte = 0;
        held_ = flock_.Read(&byte, 1);
    }

    bool held() const { return held_; }

private:
    test_process::ChildProcess flock_;
    bool held_ = false;
};

void Chmod(const fs::path& path, mode_t mode) {
    ASSERT_EQ(0, chmod(path.c_str(), mode)) << path;
}

// Every regular file under root with its bytes.
Files Snapshot(const fs::path& root) {
    Files files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            files[fs::relative(entry.path(), root).string()] =
                test_files::ReadFile(entry.path().string()).value_or("<unreadable>");
        }
    }
    return files;
}

// Gives the row's file the modes its condition asks for. Returns whether the program
// must run as nobody for them to bind: as root they would not.
bool ApplyModes(const fs::path& root, const fs::path& file, Condition condition) {
    if (condition != Condition::kReadOnly && condition != Condition::kUnreadable) {
        return false;
    }
    Chmod(root, 0755);  // nobody may walk to the file
    Chmod(file, condition == Condition::kReadOnly ? 0444 : 0);
    if (condition == Condition::kReadOnly) {
        Chmod(file.parent_path(), 0555);
    }
    return geteuid() == 0;
}

// Makes the file readable again for the check of the files afterwards, and its folder
// removable.
void RestoreModes(const fs::path& file) {
    Chmod(file.parent_path(), 0755);
    if (fs::exists(file)) {
        Chmod(file, 0644);
    }
}

class CliTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(CliTest, OutputStatusAndFiles) {
    const CliCase& row = Cases()[GetParam()];
    test_files::TempDir box;
    const std::string root = box.path().string();
    fs::create_directories(box.path() / "files");
    fs::create_directories(box.path() / "tmp");
    for (const auto& [path, bytes] : row.before) {
        test_files::WriteFile(box.file(path), bytes);
    }
    // The program runs in "files/" (env -C), with "tmp/" for standard input's copy, where
    // the check of the files afterwards sees whatever is left behind.
    std::vector<std::string> argv = {"/usr/bin/env", "-C", root + "/files",
                                     "TMPDIR=" + root + "/tmp", MARROWAY_INI_PATH};
    const std::size_t program = argv.size() - 1;
    for (const std::string& argument : row.arguments) {
        argv.push_back(Replaced(argument, "{root}", root));
    }

    const fs::path conditionFile = box.path() / row.conditionFile;
    const bool asNobody = ApplyModes(box.path(), conditionFile, row.condition);
    // nobody may not reach the build tree (a checkout under a private folder): it runs a
    // copy of the program from a folder of its own.
    std::optional<test_files::TempDir> programCopy;
    if (asNobody) {
        programCopy.emplace();
        Chmod(programCopy->path(), 0755);
        argv[program] = programCopy->file("marroway-ini");
        fs::copy_file(MARROWAY_INI_PATH, argv[program]);
    }
    std::optional<LockHolder> lock;
    if (row.condition == Condition::kLocked) {
        lock.emplace(conditionFile.string());
        ASSERT_TRUE(lock->held()) << "flock could not take the lock";
    }

    setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    const Ran ran = RunProgram(argv, row.input, asNobody);
    unsetenv("XDG_CONFIG_HOME");
    lock.reset();
    if (row.condition != Condition::kNone) {
        RestoreModes(conditionFile);
    }

    EXPECT_EQ(row.out, ran.out);
    EXPECT_EQ(Replaced(row.err, "{root}", root), ran.err);
    EXPECT_EQ(row.status, ran.status);
    Files expected = row.before;
    for (const auto& [path, bytes] : row.changed) {
        expected[path] = bytes;
    }
    EXPECT_EQ(expected, Snapshot(box.path()));
}

INSTANTIATE_TEST_SUITE_P(Table, CliTest, ::testing::Range<std::size_t>(0, Cases().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             return std::string(Cases()[info.param].name);
                         });

// --help lists every command and option, as a script's author looks them up, and wins
// wherever it stands, as with getopt tools.
TEST(CliHelp, ListsEveryCommandAndOption) {
    const Ran help = RunProgram({MARROWAY_INI_PATH, "--help"}, "", false);
    EXPECT_EQ(0, help.status);
    EXPECT_EQ("", help.err);
    for (const char* line : {
             "usage: marroway-ini [OPTION]... COMMAND [OPERAND]...\n",
             "marroway-ini [OPTION]... get SECTION KEY\n",
             "marroway-ini [OPTION]... section SECTION\n",
             "marroway-ini [OPTION]... keys SECTION\n",
             "marroway-ini [OPTION]... sections\n",
             "marroway-ini [OPTION]... set SECTION KEY VALUE\n",
             "marroway-ini [OPTION]... set-section SECTION\n",
             "marroway-ini [OPTION]... merge SECTION\n",
             "marroway-ini [OPTION]... delete SECTION [KEY]\n",
             "-f, --file=PATH",
             "    --profile=NAME",
             "    --existing",
             "    --format=FORMAT",
             "-z, --null",
             "-h, --help",
             "    --version",
             "--  ",
         }) {
        EXPECT_NE(std::string::npos, help.out.find(line)) << line;
    }
    for (std::size_t at = 0, end; at < help.out.size(); at = end + 1) {
        end = help.out.find('\n', at);
        EXPECT_LE(end - at, 79u) << "too wide for a terminal: " << help.out.substr(at, end - at);
    }
    for (const std::vector<std::string>& argv : std::vector<std::vector<std::string>>{
             {"-h"}, {"--help", "extra"}, {"-f", "x.ini", "get", "--help"}, {"-zh"}}) {
        std::vector<std::string> command = {MARROWAY_INI_PATH};
        command.insert(command.end(), argv.begin(), argv.end());
        const Ran ran = RunProgram(command, "", false);
        EXPECT_EQ(0, ran.status) << argv[0];
        EXPECT_EQ("", ran.err) << argv[0];
        EXPECT_EQ(help.out, ran.out) << argv[0];
    }
}

}  // namespace
