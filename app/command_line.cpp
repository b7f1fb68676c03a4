/*
 * Turns the arguments into a single Request and prints nothing itself, leaving output and exit
 * status to the caller.
 */
#include "command_line.h"

#include <string_view>

namespace command_line {

Request Parse(int argc, const char* const argv[]) {
    // argc can be 0, and argv[1] must not be read then; the default Request already means opening
    // the window.
    if (argc <= 1) {
        return {};
    }
    const std::string_view first = argv[1];
    if (argc == 2 && first == "--help") {
        return {Action::kPrintHelp, {}};
    }
    if (argc == 2 && first == "--version") {
        return {Action::kPrintVersion, {}};
    }
    // A lone --help or --version has returned by now, so if first is either of them, argc is at
    // least 3 and argv[2] exists. "--help now" reports 'now' as an unexpected argument; "-x" is
    // reported as an unknown option.
    const std::string_view wrong = first == "--help" || first == "--version" ? argv[2] : first;
    const char* kind = wrong.starts_with('-') ? "unknown option" : "unexpected argument";
    return {Action::kUsageError, "marroway: " + std::string(kind) + " '" + std::string(wrong) +
                                     "' (usage: marroway [--help | --version])"};
}

const char* HelpText() {
    return "Usage: marroway [--help | --version]\n"
           "\n"
           "Opens the Marroway window, which reads and writes entries of initialization\n"
           "files: WIN.INI, or a file you name. For scripts, see marroway-ini(1).\n"
           "\n"
           "  --help     print this help and exit\n"
           "  --version  print the version and exit\n"
           "\n"
           "WIN.INI is win.ini in $XDG_CONFIG_HOME/marroway (or ~/.config/marroway); a file\n"
           "name without '/' names a file there, any other name is a path.\n";
}

}  // namespace command_line
