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

// The row's folder, XDG_CONFIG_HOME for the program: "marroway/" is the profile directory.
const char kFile[] = "marroway/m.ini";  // named "m.ini"
const char kWinIni[] = "marroway/win.ini";
const char kPath[] = "files/p.ini";  // named by its path

const std::string kIni =
    "[s]\nk=v\nempty=\nq=\"quoted\"\n; note\n"
    "[e]\n"
    "[t]\nnoequals\nx=1\n";

const std::string kGeneralUsage =
    "usage: marroway-ini [--file FILE] COMMAND ... (commands: get section keys sections set "
    "set-section delete; marroway-ini --help)\n";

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

std::string Refused(const std::string& file, const std::string& reason) {
    return "marroway-ini: " + file + ": " + reason + "\n";
}

// The table is laid out by hand, one row to a line or two, so that it reads as a table.
// clang-format off
const std::vector<CliCase>& Cases() {
    static const std::vector<CliCase> cases = {
        // Reads print the stored bytes and a newline per item.
        {"GetValue", {{kFile, kIni}}, {"--file", "m.ini", "get", "s", "k"}, "", "v\n", "", 0},
        {"GetStripsQuotes", {{kFile, kIni}}, {"--file", "m.ini", "get", "s", "q"}, "",
         "quoted\n", "", 0},
        {"GetEmptyValue", {{kFile, kIni}}, {"--file", "m.ini", "get", "s", "empty"}, "", "\n", "",
         0},
        {"GetMissingKey", {{kFile, kIni}}, {"--file", "m.ini", "get", "s", "nokey"}, "", "", "", 1},
        {"GetMissingSection", {{kFile, kIni}}, {"--file", "m.ini", "get", "no", "k"}, "", "", "",
         1},
        {"GetMissingFile", {}, {"--file", "m.ini", "get", "s", "k"}, "", "", "", 1},
        {"GetWinIni", {{kWinIni, kIni}}, {"get", "t", "x"}, "", "1\n", "", 0},
        {"GetByPath", {{kPath, kIni}}, {"--file", "{root}/files/p.ini", "get", "t", "x"}, "",
         "1\n", "", 0},
        {"GetLongValue", {{kFile, "[s]\nk=" + LongValue() + "\n"}},
         {"--file", "m.ini", "get", "s", "k"}, "", LongValue() + "\n", "", 0},
        {"SectionKeepsQuotes", {{kFile, kIni}}, {"--file", "m.ini", "section", "s"}, "",
         "k=v\nempty=\nq=\"quoted\"\n", "", 0},
        {"SectionLeavesOutLinesWithoutEquals", {{kFile, kIni}},
         {"--file", "m.ini", "section", "t"}, "", "x=1\n", "", 0},
        {"SectionLong", {{kFile, "[big]\n" + ManyEntries()}},
         {"--file", "m.ini", "section", "big"}, "", ManyEntries(), "", 0},
        {"SectionEmpty", {{kFile, kIni}}, {"--file", "m.ini", "section", "e"}, "", "", "", 0},
        {"SectionMissing", {{kFile, kIni}}, {"--file", "m.ini", "section", "no"}, "", "", "", 1},
        {"SectionMissingFile", {}, {"--file", "m.ini", "section", "s"}, "", "", "", 1},
        {"Keys", {{kFile, kIni}}, {"--file", "m.ini", "keys", "s"}, "", "k\nempty\nq\n", "", 0},
        {"KeysEmptySection", {{kFile, kIni}}, {"--file", "m.ini", "keys", "E"}, "", "", "", 0},
        {"KeysMissingSection", {{kFile, kIni}}, {"--file", "m.ini", "keys", "no"}, "", "", "", 1},
        {"Sections", {{kFile, kIni}}, {"--file", "m.ini", "sections"}, "", "s\ne\nt\n", "", 0},
        {"SectionsMissingFile", {}, {"--file", "m.ini", "sections"}, "", "", "", 0},

        // Writes change only what they are asked to.
        {"SetChangesOneLine", {{kFile, kIni}}, {"--file", "m.ini", "set", "s", "k", "new"}, "",
         "", "", 0, {{kFile, Replaced(kIni, "k=v\n", "k=new\n")}}},
        {"SetValueStartingWithDash", {{kFile, kIni}}, {"--file", "m.ini", "set", "t", "x", "-1"},
         "", "", "", 0, {{kFile, Replaced(kIni, "x=1\n", "x=-1\n")}}},
        {"SetCreatesWinIni", {}, {"set", "a", "b", "c"}, "", "", "", 0, {{kWinIni, "[a]\nb=c\n"}}},
        // A value reads back as it was set: blanks and quotes at its ends stay.
        {"SetKeepsOuterBlanks", {{kFile, kIni}}, {"--file", "m.ini", "set", "s", "k", "  spaced  "},
         "", "", "", 0, {{kFile, Replaced(kIni, "k=v\n", "k=\"  spaced  \"\n")}}},
        {"GetGivesOuterBlanks", {{kFile, "[s]\nk=\"  spaced  \"\n"}},
         {"--file", "m.ini", "get", "s", "k"}, "", "  spaced  \n", "", 0},
        {"SetKeepsOuterQuotes", {{kFile, kIni}}, {"--file", "m.ini", "set", "s", "k", "\"quoted\""},
         "", "", "", 0, {{kFile, Replaced(kIni, "k=v\n", "k=\"\"quoted\"\"\n")}}},
        {"GetGivesOuterQuotes", {{kFile, "[s]\nk=\"\"quoted\"\"\n"}},
         {"--file", "m.ini", "get", "s", "k"}, "", "\"quoted\"\n", "", 0},
        {"SetWhatTheLineReadsAsChangesNothing", {{kFile, kIni}},
         {"--file", "m.ini", "set", "s", "q", "quoted"}, "", "", "", 0},
        {"SetSectionReplacesEntries", {{kFile, kIni}}, {"--file", "m.ini", "set-section", "t"},
         "a=1\n\nb=2", "", "", 0, {{kFile, Replaced(kIni, "noequals\nx=1\n", "a=1\nb=2\n")}}},
        {"SetSectionEmptyInput", {{kPath, kIni}},
         {"--file", "{root}/files/p.ini", "set-section", "t"}, "", "", "", 0,
         {{kPath, Replaced(kIni, "noequals\nx=1\n", "")}}},
        {"DeleteKey", {{kWinIni, kIni}}, {"delete", "s", "empty"}, "", "", "", 0,
         {{kWinIni, Replaced(kIni, "empty=\n", "")}}},
        {"DeleteSection", {{kFile, kIni}}, {"--file", "m.ini", "delete", "t"}, "", "", "", 0,
         {{kFile, Replaced(kIni, "[t]\nnoequals\nx=1\n", "")}}},
        {"DeleteMissingKey", {{kFile, kIni}}, {"--file", "m.ini", "delete", "s", "no"}, "", "",
         "", 0},

        // Refused writes name the file and the rule, and change nothing.
        {"RefuseLineBreak", {{kFile, kIni}}, {"--file", "m.ini", "set", "s", "k", "a\nb"}, "", "",
         Refused("m.ini", "a name or value holds a line break"), 3},
        {"RefuseEqualsInKey", {{kFile, kIni}}, {"--file", "m.ini", "set", "s", "a=b", "v"}, "", "",
         Refused("m.ini", "the key holds '='"), 3},
        {"RefuseBracketInSection", {{kWinIni, kIni}}, {"set", "s]", "k", "v"}, "", "",
         Refused("WIN.INI", "the section name holds ']'"), 3},
        {"RefuseEntryLikeHeader", {{kFile, kIni}}, {"--file", "m.ini", "set-section", "s"},
         "a=1\n[x=2\n", "", Refused("m.ini", "the key starts with '[' or ';'"), 3},
        {"RefuseNulInInput", {{kFile, kIni}}, {"--file", "m.ini", "set-section", "s"},
         std::string("a=1\0b=2\n", 8), "",
         Refused("m.ini", "a name or value holds a NUL character"), 3},

        // Files the program may not or cannot use.
        {"ReadOnlyFileRefusesWrite", {{kPath, kIni}},
         {"--file", "{root}/files/p.ini", "set", "s", "k", "new"}, "", "",
         Refused("{root}/files/p.ini", "permission denied"), 3, {}, Condition::kReadOnly},
        {"ReadOnlyFileReads", {{kPath, kIni}}, {"--file", "{root}/files/p.ini", "get", "s", "k"},
         "", "v\n", "", 0, {}, Condition::kReadOnly},
        {"UnreadableFile", {{kPath, kIni}}, {"--file", "{root}/files/p.ini", "get", "s", "k"},
         "", "", Refused("{root}/files/p.ini", "permission denied"), 3, {},
         Condition::kUnreadable},
        {"DirectoryAsFile", {{kPath, kIni}}, {"--file", "{root}/files", "sections"}, "", "",
         Refused("{root}/files", "not a regular file"), 3},
        {"LockHeldByAnotherProcess", {{kPath, kIni}},
         {"--file", "{root}/files/p.ini", "set", "s", "k", "new"}, "", "",
         Refused("{root}/files/p.ini", "another program holds the file's lock"), 3, {},
         Condition::kLocked},

        // Usage errors: the problem and a usage line.
        {"NoArguments", {}, {}, "", "", "marroway-ini: no command\n" + kGeneralUsage, 2},
        {"UnknownCommand", {}, {"frob"}, "", "",
         "marroway-ini: unknown command 'frob'\n" + kGeneralUsage, 2},
        {"UnknownOption", {}, {"-x", "get", "s", "k"}, "", "",
         "marroway-ini: unknown option '-x'\n" + kGeneralUsage, 2},
        {"FileWithoutName", {}, {"--file"}, "", "",
         "marroway-ini: --file takes one file name\n" + kGeneralUsage, 2},
        {"FileTwice", {}, {"--file", "a", "--file", "b", "sections"}, "", "",
         "marroway-ini: --file takes one file name\n" + kGeneralUsage, 2},
        {"TooFewOperands", {}, {"get", "s"}, "", "",
         "marroway-ini: wrong number of operands for get\n"
         "usage: marroway-ini [--file FILE] get SECTION KEY\n", 2},
        {"TooManyOperands", {{kFile, kIni}}, {"--file", "m.ini", "delete", "s", "k", "x"}, "", "",
         "marroway-ini: wrong number of operands for delete\n"
         "usage: marroway-ini [--file FILE] delete SECTION [KEY]\n", 2},
        {"Version", {}, {"--version"}, "", "marroway-ini " MARROWAY_VERSION "\n", "", 0},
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
    for (const auto& [path, bytes] : row.before) {
        test_files::WriteFile(box.file(path), bytes);
    }
    std::vector<std::string> argv = {MARROWAY_INI_PATH};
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
        argv[0] = programCopy->file("marroway-ini");
        fs::copy_file(MARROWAY_INI_PATH, argv[0]);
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

// --help lists every command line of the program, as a script's author looks them up.
TEST(CliHelp, ListsEveryCommand) {
    const Ran ran = RunProgram({MARROWAY_INI_PATH, "--help"}, "", false);
    EXPECT_EQ(0, ran.status);
    EXPECT_EQ("", ran.err);
    for (const char* line : {
             "marroway-ini [--file FILE] get SECTION KEY\n",
             "marroway-ini [--file FILE] section SECTION\n",
             "marroway-ini [--file FILE] keys SECTION\n",
             "marroway-ini [--file FILE] sections\n",
             "marroway-ini [--file FILE] set SECTION KEY VALUE\n",
             "marroway-ini [--file FILE] set-section SECTION\n",
             "marroway-ini [--file FILE] delete SECTION [KEY]\n",
             "marroway-ini --help | --version\n",
         }) {
        EXPECT_NE(std::string::npos, ran.out.find(line)) << line;
    }
}

}  // namespace
