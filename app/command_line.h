// The program's command line: no arguments opens the window; --help and --version print
// and end; anything else is a usage error.
#pragma once

#include <string>

namespace command_line {

enum class Action { kOpenWindow, kPrintHelp, kPrintVersion, kUsageError };

struct Request {
    Action action = Action::kOpenWindow;
    std::string error;  // for kUsageError: one line, without the final newline
};

Request Parse(int argc, const char* const argv[]);

// The text --help prints, ending in a newline.
const char* HelpText();

}  // namespace command_line
