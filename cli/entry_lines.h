// The key=value lines that set-section and merge read from standard input, as people
// write them and as other tools print them: LF or CR LF line ends, blank lines and
// comment lines (first non-blank character ';' or '#') skipped.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace marroway_ini {

// An entry as a read of its line gives it: the value without blanks around it or one
// outer pair of quotes, so that "section" output fed back changes nothing.
struct EntryLine {
    std::string key;  // as written, blanks and all: the store trims
    std::string value;
};

// A line that is neither an entry nor skipped; nothing is written then.
struct LineRefused {
    std::size_t lineNumber;  // from 1
    const char* problem;
};

// The entries of input, in order. Throws LineRefused for a line without '=' or one
// holding a NUL.
std::vector<EntryLine> EntriesOf(std::string_view input);

// The entries as a section data block: "key=value" texts each ended by a NUL, then one
// more NUL.
std::string SectionBlock(const std::vector<EntryLine>& entries);

}  // namespace marroway_ini
