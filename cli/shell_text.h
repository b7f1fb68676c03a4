// Text as marroway-ini shows it: names in one-line messages, values for a POSIX shell.
#pragma once

#include <string>
#include <string_view>

namespace marroway_ini {

// text with control characters and '\' written as C escapes (\n, \t, \x1b, \\), so a
// message stays one line and shows what the name holds.
std::string Escaped(std::string_view text);

// Whether text can be a POSIX shell variable's name: a letter or '_', then letters,
// digits and '_', ASCII only.
bool IsShellName(std::string_view text);

// text in single quotes, each ' in it written as '\'' so that the shell reads it back
// exactly, whatever bytes it holds.
std::string ShellQuoted(std::string_view text);

}  // namespace marroway_ini
