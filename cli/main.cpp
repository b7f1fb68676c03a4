// marroway-ini: the profile store from the command line, for scripts. One table of
// commands and one of options drive both the parsing of the command line and --help.
#include <algorithm>
#include <cstdio>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <marroway/store_error.h>
#include "commands.h"
#include "entry_lines.h"
#include "profile_file.h"
#include "shell_text.h"

namespace marroway_ini {
namespace {

constexpr char kProgram[] = "marroway-ini";

// Each value is a bit of its own, so that a table row can join them with | and SettingsOf and
// FileOf can test one with &.
enum CommandKind : unsigned {
    kRead = 1,
    kWrite = 2,
    kTakesExisting = 4,  // --existing
    kTakesFormat = 8,    // --format=sh|ini
};

// One row of the command table. Main checks the operand count against fewestOperands and
// mostOperands before it calls run, so the command functions index their operands without a check;
// a wrong count here would let them read past the end.
struct Command {
    std::string_view name;
    std::string_view operands;  // as the usage line shows them
    std::size_t fewestOperands;
    std::size_t mostOperands;
    unsigned kind;
    std::string_view summary;
    CommandFunction run;
};

// The order of the rows is the order in --help and in the usage line that lists the commands.
// FindCommand hands out pointers into this table, which lives as long as the program.
constexpr Command kCommands[] = {
    {"get", "SECTION KEY", 2, 2, kRead, "print the value", Get},
    {"section", "SECTION", 1, 1, kRead | kTakesFormat, "print the entries, one key=value line each",
     Section},
    {"keys", "SECTION", 1, 1, kRead, "print the key names, one per line", Keys},
    {"sections", "", 0, 0, kRead, "print the section names, one per line", Sections},
    {"set", "SECTION KEY VALUE", 3, 3, kWrite | kTakesExisting, "write one value", Set},
    {"set-section", "SECTION", 1, 1, kWrite,
     "replace the section's entries with the key=value lines of standard input", SetSection},
    {"merge", "SECTION", 1, 1, kWrite | kTakesExisting,
     "set every key=value line of standard input in the section, in one write, keeping the "
     "other entries",
     Merge},
    {"delete", "SECTION [KEY]", 1, 2, kWrite | kTakesExisting,
     "delete the key, or the whole section", Delete},
};

enum class OptionName { kFile, kProfile, kExisting, kFormat, kNull, kHelp, kVersion };

// One row of the option table. An empty valueName is what makes Apply refuse a value, and a filled
// one makes it fetch the next word when none is attached; the text also shows in --help.
struct Option {
    OptionName name;
    char shortName;  // '\0' for none
    std::string_view longName;
    std::string_view valueName;  // empty for an option without a value
    std::string_view summary;
};

// A new row needs its own case in Apply, which decides what the option does; parsing and the help
// text follow from the row alone.
constexpr Option kOptions[] = {
    {OptionName::kFile, 'f', "file", "PATH",
     "the file at PATH, relative to the current folder; '-' reads standard input (reads only)"},
    {OptionName::kProfile, '\0', "profile", "NAME", "the file NAME in the profile directory"},
    {OptionName::kExisting, '\0', "existing", "",
     "set, merge, delete: a missing section or key exits 1, with nothing written"},
    {OptionName::kFormat, '\0', "format", "FORMAT",
     "section: lines (the default), sh (assignments a POSIX shell can eval) or ini (the "
     "section as a file holds it)"},
    {OptionName::kNull, 'z', "null", "", "end each item printed with NUL instead of a newline"},
    {OptionName::kHelp, 'h', "help", "", "print this help and exit"},
    {OptionName::kVersion, '\0', "version", "", "print the version and exit"},
};

constexpr char kHelpFiles[] =
    "With neither --file nor --profile the file is WIN.INI: win.ini in the profile\n"
    "directory, $XDG_CONFIG_HOME/marroway (or ~/.config/marroway). Options go\n"
    "before the operands; '--' ends them, so that a section may start with '-'.\n";

// These numbers repeat ExitStatus in commands.h, so the two must change together.
constexpr char kHelpStatus[] =
    "Exit status: 0 success; 1 the key, section or file is missing (a missing file\n"
    "is said on standard error); 2 a usage error; 3 a read or write was refused or\n"
    "failed (the reason on standard error).\n";

// A problem with the command line: said with a usage line, exit status 2.
struct UsageProblem {
    std::string problem;
    // Null when the problem is not tied to one command; the usage line then lists all the commands
    // instead of showing one command's operands.
    const Command* command = nullptr;
};

std::string CommandLine(const Command& command) {
    std::string line(kProgram);
    line.append(" [OPTION]... ").append(command.name);
    if (!command.operands.empty()) {
        line.append(" ").append(command.operands);
    }
    return line;
}

std::string OptionLine(const Option& option) {
    // Four blanks stand in for "-f, ", so the long names line up in --help whether or not an
    // option has a short name.
    std::string line =
        option.shortName != '\0' ? std::string("-") + option.shortName + ", " : std::string("    ");
    line.append("--").append(option.longName);
    if (!option.valueName.empty()) {
        line.append("=").append(option.valueName);
    }
    return line;
}

// Prints text after lead, wrapped to lines of at most kHelpWidth columns, each later
// line indented to lead's width.
constexpr std::size_t kHelpWidth = 79;

// Words are the pieces between single blanks. A word too long for a line is printed whole on a
// line of its own, since only a line that already has words is broken.
void PrintWrapped(const std::string& lead, std::string_view text) {
    std::string line = lead;
    const std::string indent(lead.size(), ' ');
    bool lineHasWords = false;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find(' '), text.size());
        const std::string_view word = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        // The 1 is the blank before the word: with 70 columns filled, a word of 8 makes 79 and
        // stays, while one of 9 makes 80 and starts the next line.
        if (lineHasWords && line.size() + 1 + word.size() > kHelpWidth) {
            std::printf("%s\n", line.c_str());
            line = indent;
            lineHasWords = false;
        }
        line.append(lineHasWords ? " " : "").append(word);
        lineHasWords = true;
    }
    std::printf("%s\n", line.c_str());
}

void PrintHelp() {
    std::printf("usage: %s [OPTION]... COMMAND [OPERAND]...\n", kProgram);
    std::printf(
        "Reads and writes entries of initialization files (sections of key=value\n"
        "entries), exactly as the Marroway dialog does.\n\nCommands:\n");
    for (const Command& command : kCommands) {
        std::printf("  %s\n", CommandLine(command).c_str());
        PrintWrapped("      ", command.summary);
    }
    std::printf("\nOptions:\n");
    for (const Option& option : kOptions) {
        std::string lead = "  " + OptionLine(option);
        // Summaries start at column 25, counted from 0: "  -f, --file=PATH" has 17 characters and
        // is padded to 25. A lead of 25 or more gets one blank, so that it cannot run into its
        // summary.
        lead.resize(std::max<std::size_t>(lead.size() + 1, 25), ' ');
        PrintWrapped(lead, option.summary);
    }
    // Two blanks, a field of 22 and one blank make 25, the width of the leads above, so this row
    // lines up with the options although it is not in the table.
    std::printf("  %-22s %s\n\n%s\n%s", "--", "end of the options", kHelpFiles, kHelpStatus);
}

void PrintVersion() {
    std::printf("%s %s\n", kProgram, MARROWAY_VERSION);
}

// Goes to standard error, so that a script capturing the output gets no usage text in place of a
// value.
int SayUsageProblem(const UsageProblem& usage) {
    std::string line;
    if (usage.command != nullptr) {
        line = CommandLine(*usage.command);
    } else {
        line.append(kProgram).append(" [OPTION]... COMMAND ... (commands:");
        for (const Command& each : kCommands) {
            line.append(" ").append(each.name);
        }
        line.append("; ").append(kProgram).append(" --help)");
    }
    std::fprintf(stderr, "%s: %s\nusage: %s\n", kProgram, usage.problem.c_str(), line.c_str());
    return kUsageError;
}

const Command* FindCommand(std::string_view name) {
    for (const Command& command : kCommands) {
        if (command.name == name) {
            return &command;
        }
    }
    return nullptr;
}

// What the command line asks for.
struct Request {
    // An empty optional means the option was not given, which lets SetOnce refuse a second one and
    // FileOf tell when to fall back to WIN.INI.
    std::optional<std::string> file;     // --file
    std::optional<std::string> profile;  // --profile
    std::optional<std::string> format;
    // Plain flags, so giving --existing or -z twice is the same as giving it once.
    bool existing = false;
    bool null = false;
    // Null until Parse meets the command word. Main refuses a request without one before
    // SettingsOf and FileOf, which dereference it untested.
    const Command* command = nullptr;
    Operands operands;
};

// Where an option's value comes from: the rest of its word, or the next word.
class Words {
public:
    explicit Words(std::span<char*> words) : words_(words) {}

    bool done() const { return next_ == words_.size(); }
    // Needs a word left: test done() first, or use NextIfAny. The view points into the argument
    // itself, not into a copy.
    std::string_view Next() { return words_[next_++]; }
    std::optional<std::string_view> NextIfAny() {
        return done() ? std::nullopt : std::optional<std::string_view>(Next());
    }

private:
    std::span<char*> words_;
    // Parse and Apply advance the same position, so a word taken as an option's value is not read
    // again as a command or operand.
    std::size_t next_ = 0;
};

void SetOnce(std::optional<std::string>* slot, std::optional<std::string_view> value,
             const std::string& problem) {
    // One message serves three cases: the option given twice, no value left on the command line,
    // and an empty value as in "--file=".
    if (*slot || !value || value->empty()) {
        throw UsageProblem{problem};
    }
    *slot = std::string(*value);
}

// Applies one option; value is its attached value (--name=value, -fvalue), if any.
// Returns true for --help and --version, which end the run at once.
bool Apply(const Option& option, std::optional<std::string_view> value, Words& words,
           Request* request) {
    const std::string spelled = "--" + std::string(option.longName);
    // Catches "--null=x". A short option cannot get here this way, since ApplyWord reads the
    // letters after it as further options.
    if (option.valueName.empty() && value) {
        throw UsageProblem{"option '" + spelled + "' takes no value"};
    }
    // The next word is taken whatever it looks like: "--file -" gives "-", and "--file --null"
    // names a file "--null" and sets no flag.
    if (!option.valueName.empty() && !value) {
        value = words.NextIfAny();
    }
    switch (option.name) {
        case OptionName::kFile:
            SetOnce(&request->file, value, "--file takes one file name");
            break;
        case OptionName::kProfile:
            SetOnce(&request->profile, value, "--profile takes one file name");
            // SetOnce has thrown or filled the slot by now, so the optional can be read.
            if (request->profile->find('/') != std::string::npos) {
                throw UsageProblem{"--profile takes a name without '/'; give a path with --file"};
            }
            break;
        case OptionName::kFormat:
            SetOnce(&request->format, value, "--format takes one of lines, sh, ini");
            break;
        case OptionName::kExisting:
            request->existing = true;
            break;
        case OptionName::kNull:
            request->null = true;
            break;
        case OptionName::kHelp:
            // Answered as soon as it is met: a mistake earlier on the command line is still
            // reported, but what follows is not looked at, so "--help nonsense" prints the help.
            PrintHelp();
            return true;
        case OptionName::kVersion:
            PrintVersion();
            return true;
    }
    return false;
}

// Matches the whole name only; a shortened form such as "--form" is unknown.
const Option* FindLong(std::string_view name) {
    for (const Option& option : kOptions) {
        if (option.longName == name) {
            return &option;
        }
    }
    return nullptr;
}

const Option* FindShort(char name) {
    for (const Option& option : kOptions) {
        // Options without a short name hold '\0' there, which must not count as a match.
        if (option.shortName != '\0' && option.shortName == name) {
            return &option;
        }
    }
    return nullptr;
}

std::string Unknown(std::string_view option) {
    return "unknown option '" + Escaped(option) + "'";
}

// One word that starts with '-': a long option, or a run of short ones. Returns true
// when the run ends here (--help, --version).
bool ApplyWord(std::string_view word, Words& words, Request* request) {
    if (word.starts_with("--")) {
        const std::size_t equals = word.find('=');
        // For "--file=a=b" the first '=' is at 6, so the name is the 4 characters from 2, "file",
        // and the value is "a=b". Without '=', npos - 2 is still far beyond the word and substr
        // stops at its end.
        const Option* option = FindLong(word.substr(2, equals - 2));
        if (option == nullptr) {
            throw UsageProblem{Unknown(word.substr(0, equals))};
        }
        return Apply(*option,
                     equals == std::string_view::npos ? std::nullopt
                                                      : std::optional(word.substr(equals + 1)),
                     words, request);
    }
    for (std::size_t at = 1; at < word.size(); ++at) {
        const Option* option = FindShort(word[at]);
        if (option == nullptr) {
            throw UsageProblem{Unknown(std::string("-") + word[at])};
        }
        // An option with a value ends the run of letters, since the rest of the word is that
        // value: "-zfa.ini" sets -z and the file "a.ini", while "-fz" names a file "z". With
        // nothing left, as in "-zf", Apply takes the next word.
        if (!option->valueName.empty()) {
            return Apply(*option,
                         at + 1 < word.size() ? std::optional(word.substr(at + 1)) : std::nullopt,
                         words, request);
        }
        if (Apply(*option, std::nullopt, words, request)) {
            return true;
        }
    }
    return false;
}

// Reads the command line as getopt tools do, options before the operands. nullopt when
// --help or --version has been answered.
std::optional<Request> Parse(std::span<char*> arguments) {
    Request request;
    Words words(arguments);
    bool optionsEnded = false;
    while (!words.done()) {
        const std::string_view word = words.Next();
        // Only the first "--" is dropped; a later one is an ordinary word. A lone "-" is too short
        // for the option test below, so it can be an operand.
        if (!optionsEnded && word == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && word.size() > 1 && word.front() == '-') {
            if (ApplyWord(word, words, &request)) {
                return std::nullopt;
            }
        } else if (request.command == nullptr) {
            // Options may stand on both sides of the command, as in "-z get" and "get -z", because
            // naming it does not end them.
            request.command = FindCommand(word);
            if (request.command == nullptr) {
                throw UsageProblem{"unknown command '" + Escaped(word) + "'"};
            }
        } else {
            request.operands.emplace_back(word);
            // So "get S K -z" has three operands, and Main refuses the count.
            optionsEnded = true;  // a value may start with '-'
        }
    }
    return request;
}

// The name is checked here and not in Apply, because --format may come before the command, whose
// usage line goes with the message.
Format FormatNamed(const std::string& name, const Command& command) {
    if (name == "lines") {
        return Format::kLines;
    }
    if (name == "sh") {
        return Format::kShell;
    }
    if (name == "ini") {
        return Format::kIni;
    }
    throw UsageProblem{"--format takes one of lines, sh, ini", &command};
}

// The settings the request's options give its command, or the problem with them.
Settings SettingsOf(const Request& request) {
    // Needs a request whose command is set, as Main has checked.
    const Command& command = *request.command;
    Settings settings;
    if (request.existing) {
        if ((command.kind & kTakesExisting) == 0) {
            throw UsageProblem{"--existing goes with set, merge and delete", &command};
        }
        settings.presence = profile_store::Presence::kRequired;
    }
    if (request.format) {
        settings.format = FormatNamed(*request.format, command);
        // --format=lines asks for the default and passes with each reading command, while sh and
        // ini need kTakesFormat. A writing command fails here with sh or ini, and at the next test
        // with lines.
        if (settings.format != Format::kLines && (command.kind & kTakesFormat) == 0) {
            throw UsageProblem{"--format=" + *request.format + " goes with section only", &command};
        }
        if ((command.kind & kRead) == 0) {
            throw UsageProblem{"--format goes with the reading commands", &command};
        }
    }
    if (request.null) {
        // Comes after --format has been applied, since it tests the chosen format: shell and ini
        // text is made of lines, so "--format=sh -z" is refused.
        if ((command.kind & kRead) == 0 || settings.format != Format::kLines) {
            throw UsageProblem{"-z goes with the reading commands and --format=lines", &command};
        }
        settings.itemEnd = '\0';
    }
    return settings;
}

// Chooses the file from the request, WIN.INI when neither option is given. Its usage problems pass
// through Run, which does not catch them, up to Main.
ProfileFile FileOf(const Request& request) {
    if (request.file && request.profile) {
        throw UsageProblem{"give --file or --profile, not both"};
    }
    // An optional without a value is not equal to "-", so this holds only when --file was given.
    // The path "./-" is not caught here and goes to AtPath.
    if (request.file == "-") {
        if ((request.command->kind & kWrite) != 0) {
            throw UsageProblem{"standard input ('-') can be read, not written", request.command};
        }
        return ProfileFile::FromStandardInput();
    }
    if (request.file) {
        return ProfileFile::AtPath(*request.file);
    }
    if (request.profile) {
        return ProfileFile::InProfileDirectory(*request.profile);
    }
    return ProfileFile::WinIni();
}

// Hands the status back, so that a handler can report and return in one statement.
int Say(const std::string& where, const std::string& what, int status) {
    std::fprintf(stderr, "%s: %s: %s\n", kProgram, Escaped(where).c_str(), what.c_str());
    return status;
}

// Runs the command and says its failure, once.
int Run(const Request& request, const Settings& settings) {
    // Declared outside the try so that the handlers can name the file, and empty until FileOf has
    // returned.
    std::optional<ProfileFile> file;
    try {
        file.emplace(FileOf(request));
        return request.command->run(*file, request.operands, settings);
    } catch (const StoreFailure& failure) {
        // The failure's own source comes first, then the chosen file; when FileOf itself threw,
        // there is no file to name yet.
        return Say(!failure.source.empty() ? failure.source
                   : file                  ? file->displayName()
                                           : std::string("standard input"),
                   profile_store::DescribeStoreError(failure.reason), kStoreFailed);
    } catch (const FileMissing&) {
        // Exits 1 and not 3: a missing file counts as not found, like a missing key, but with a
        // message.
        return Say(file->displayName(), "no such file", kNotFound);
    } catch (const LineRefused& refused) {
        return Say("standard input",
                   "line " + std::to_string(refused.lineNumber) + " " + refused.problem,
                   kStoreFailed);
    } catch (const OutputRefused& refused) {
        return Say(file->displayName(), refused.problem + "; nothing printed", kStoreFailed);
    } catch (const std::bad_alloc&) {
        return Say(file ? file->displayName() : std::string(kProgram),
                   profile_store::DescribeStoreError(profile_store::StoreError::kOutOfMemory),
                   kStoreFailed);
    }
}

// Checks in an order that later steps rely on: a command first, then its operand count, then its
// options, and only then the run. A usage problem from any step ends in the one handler below.
int Main(std::span<char*> arguments) {
    try {
        const std::optional<Request> request = Parse(arguments);
        if (!request) {
            return kSuccess;
        }
        if (request->command == nullptr) {
            throw UsageProblem{"no command"};
        }
        const Command& command = *request->command;
        if (request->operands.size() < command.fewestOperands ||
            request->operands.size() > command.mostOperands) {
            throw UsageProblem{"wrong number of operands for " + std::string(command.name),
                               &command};
        }
        // Made before Run, so options that do not fit the command are refused before a file is
        // chosen or standard input is read.
        const Settings settings = SettingsOf(*request);
        return Run(*request, settings);
    } catch (const UsageProblem& usage) {
        return SayUsageProblem(usage);
    }
}

// Output that cannot be written (a closed pipe, a full disk) is a failure too, since a
// script would otherwise take the cut output for the value.
int FlushOutput(int status) {
    // The flush brings out errors still waiting in the buffer, and ferror recalls an earlier
    // failed write. Either one replaces the command's status, so a 0 becomes 3.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "%s: cannot write standard output\n", kProgram);
        return kStoreFailed;
    }
    return status;
}

}  // namespace
}  // namespace marroway_ini

int main(int argc, char** argv) {
    // Skips the program's name. The flush comes after Main has returned, so the help and version
    // texts are checked as well as a command's output.
    const int status = marroway_ini::Main(std::span<char*>(argv + 1, argv + argc));
    return marroway_ini::FlushOutput(status);
}
