// marroway-ini: the store's eight functions from the command line, for scripts. One table
// of commands drives both the parsing of the command line and --help.
#include <cstdio>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <marroway/store_error.h>
#include "commands.h"
#include "profile_file.h"

namespace marroway_ini {
namespace {

constexpr char kProgram[] = "marroway-ini";

struct Command {
    std::string_view name;
    std::string_view operands;  // as the usage line shows them
    std::size_t fewestOperands;
    std::size_t mostOperands;
    std::string_view summary;
    int (*run)(const ProfileFile& file, const Operands& operands);
};

constexpr Command kCommands[] = {
    {"get", "SECTION KEY", 2, 2, "print the value", Get},
    {"section", "SECTION", 1, 1, "print the entries, one key=value line each", Section},
    {"keys", "SECTION", 1, 1, "print the key names, one per line", Keys},
    {"sections", "", 0, 0, "print the section names, one per line", Sections},
    {"set", "SECTION KEY VALUE", 3, 3, "write one value", Set},
    {"set-section", "SECTION", 1, 1,
     "replace the section with the key=value lines read from standard input", SetSection},
    {"delete", "SECTION [KEY]", 1, 2, "delete a key, or the whole section", Delete},
};

constexpr char kHelpFiles[] =
    "Without --file the file is WIN.INI: win.ini in the profile directory,\n"
    "$XDG_CONFIG_HOME/marroway (or ~/.config/marroway). A FILE without '/' names a file\n"
    "in that directory; any other FILE is a path.\n";

constexpr char kHelpStatus[] =
    "Exit status: 0 success; 1 the key or section was not found (nothing printed);\n"
    "2 a usage error; 3 a write was refused or failed, or a read failed (the reason on\n"
    "standard error).\n";

std::string CommandLine(const Command& command) {
    std::string line(kProgram);
    line.append(" [--file FILE] ").append(command.name);
    if (!command.operands.empty()) {
        line.append(" ").append(command.operands);
    }
    return line;
}

void PrintHelp() {
    std::printf(
        "Reads and writes entries of initialization files (sections of key=value\n"
        "entries), exactly as the Marroway dialog does.\n\n");
    for (const Command& command : kCommands) {
        std::printf("  %s\n      %.*s\n", CommandLine(command).c_str(),
                    static_cast<int>(command.summary.size()), command.summary.data());
    }
    std::printf("  %s --help | --version\n\n%s\n%s", kProgram, kHelpFiles, kHelpStatus);
}

void PrintVersion() {
    std::printf("%s %s\n", kProgram, MARROWAY_VERSION);
}

// Prints the problem and a usage line: the command's own, or the general one.
int UsageError(const std::string& problem, const Command* command = nullptr) {
    std::string usage;
    if (command != nullptr) {
        usage = CommandLine(*command);
    } else {
        usage.append(kProgram).append(" [--file FILE] COMMAND ... (commands:");
        for (const Command& each : kCommands) {
            usage.append(" ").append(each.name);
        }
        usage.append("; ").append(kProgram).append(" --help)");
    }
    std::fprintf(stderr, "%s: %s\nusage: %s\n", kProgram, problem.c_str(), usage.c_str());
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

int Fail(const std::string& source, profile_store::StoreError reason) {
    std::fprintf(stderr, "%s: %s: %s\n", kProgram, source.c_str(),
                 profile_store::DescribeStoreError(reason));
    return kStoreFailed;
}

int Run(const Command& command, const ProfileFile& file, const Operands& operands) {
    try {
        return command.run(file, operands);
    } catch (const StoreFailure& failure) {
        return Fail(failure.source != nullptr ? failure.source : file.displayName(),
                    failure.reason);
    } catch (const std::bad_alloc&) {
        return Fail(file.displayName(), profile_store::StoreError::kOutOfMemory);
    }
}

// Output that cannot be written (a closed pipe, a full disk) is a failure too, since a
// script would otherwise take the cut output for the value.
int FlushOutput(int status) {
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "%s: cannot write standard output\n", kProgram);
        return kStoreFailed;
    }
    return status;
}

// Options come before the command; everything after it is an operand as written, so a
// value may start with '-'.
int Main(std::span<char*> arguments) {
    if (arguments.size() == 1) {
        const std::string_view only = arguments[0];
        if (only == "--help") {
            PrintHelp();
            return kSuccess;
        }
        if (only == "--version") {
            PrintVersion();
            return kSuccess;
        }
    }
    std::optional<std::string> fileName;
    std::size_t next = 0;
    for (; next < arguments.size() && arguments[next][0] == '-'; ++next) {
        const std::string_view option = arguments[next];
        if (option != "--file") {
            return UsageError("unknown option '" + std::string(option) + "'");
        }
        if (fileName || next + 1 == arguments.size() || arguments[next + 1][0] == '\0') {
            return UsageError("--file takes one file name");
        }
        fileName = arguments[++next];
    }
    if (next == arguments.size()) {
        return UsageError("no command");
    }
    const Command* command = FindCommand(arguments[next]);
    if (command == nullptr) {
        return UsageError("unknown command '" + std::string(arguments[next]) + "'");
    }
    const Operands operands(arguments.begin() + static_cast<std::ptrdiff_t>(next) + 1,
                            arguments.end());
    if (operands.size() < command->fewestOperands || operands.size() > command->mostOperands) {
        return UsageError("wrong number of operands for " + std::string(command->name), command);
    }
    return Run(*command, ProfileFile(fileName), operands);
}

}  // namespace
}  // namespace marroway_ini

int main(int argc, char** argv) {
    const int status = marroway_ini::Main(std::span<char*>(argv + 1, argv + argc));
    return marroway_ini::FlushOutput(status);
}
