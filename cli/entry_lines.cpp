/*
 * Splits text into key=value entries and joins entries into one block of NUL-ended texts. A bad
 * line throws at once, so a caller gets the whole list or nothing.
 */
#include "entry_lines.h"

#include <algorithm>

#include <marroway/profile_values.h>

namespace marroway_ini {
namespace {

std::string_view WithoutLeadingBlanks(std::string_view line) {
    const std::size_t first = line.find_first_not_of(" \t");
    return first == std::string_view::npos ? std::string_view() : line.substr(first);
}

bool IsSkipped(std::string_view line) {
    const std::string_view content = WithoutLeadingBlanks(line);
    return content.empty() || content.front() == ';' || content.front() == '#';
}

}  // namespace

std::vector<EntryLine> EntriesOf(std::string_view input) {
    std::vector<EntryLine> entries;
    for (std::size_t lineNumber = 1; !input.empty(); ++lineNumber) {
        // Without a newline, find gives npos and the minimum is the rest of the input, so the last
        // line needs no line end.
        const std::size_t end = std::min(input.find('\n'), input.size());
        std::string_view line = input.substr(0, end);
        input.remove_prefix(std::min(end + 1, input.size()));
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        // Tested before the skip, so a NUL is refused in a comment line too.
        if (line.find('\0') != std::string_view::npos) {
            throw LineRefused{lineNumber, "holds a NUL character"};
        }
        if (IsSkipped(line)) {
            continue;
        }
        // The first '=' splits the line: "a=b=c" has the key "a" and the value text "b=c".
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            throw LineRefused{lineNumber, "is not a key=value entry"};
        }
        entries.push_back({std::string(line.substr(0, equals)),
                           profile_store::ValueOfEntryText(line.substr(equals + 1))});
    }
    return entries;
}

std::string SectionBlock(const std::vector<EntryLine>& entries) {
    std::string block;
    for (const EntryLine& entry : entries) {
        block.append(entry.key).append("=").append(entry.value).push_back('\0');
    }
    // The entry a=1 gives "a=1", NUL, NUL; no entries give one NUL.
    block.push_back('\0');
    return block;
}

}  // namespace marroway_ini
