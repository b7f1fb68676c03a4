// Reading INI text in one pass over its bytes, without building a tree: where a section
// is, which lines are its entries, what an entry's key and value are. Section headers
// are found by jumping from one '[' to the next with memchr, so a search costs little
// more than reading the text once.
//
// The text rules: a line whose first non-blank character is '[' is a section header,
// its name running to the first ']' (or the line's end); a line whose first non-blank
// character is ';' is a comment; any other non-blank line is an entry, split at its
// first '=' into key and value. Blanks are spaces and tabs; names and values are
// trimmed of them, and names compare case-insensitively (ASCII). Lines end in CR LF,
// LF or CR; the last line may have no line break.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace profile_store {

std::string_view TrimBlanks(std::string_view text);

// Whether two names are the same: blanks around either ignored, ASCII case ignored.
bool SameName(std::string_view a, std::string_view b);

// One line of a text: its content [begin, contentEnd) and its line break
// [contentEnd, end), empty for a last line that has none.
struct Line {
    std::size_t begin = 0;
    std::size_t contentEnd = 0;
    std::size_t end = 0;
};

// Reads the lines of text[begin, end) in order; begin must be a line start.
class LineReader {
public:
    LineReader(std::string_view text, std::size_t begin, std::size_t end);
    // The next line, or false at the end.
    bool Next(Line* line);

private:
    std::size_t NextBreak(char c, std::size_t* cached);

    std::string_view text_;
    std::size_t position_;
    std::size_t end_;
    // Where the next CR and LF are, so that a text with only one kind of line break
    // is not searched to its end for the other kind at every line.
    std::size_t nextCr_;
    std::size_t nextLf_;
};

// A section: its header line starts at headerBegin, its body (the lines up to the next
// header) runs from bodyBegin to end.
struct SectionSpan {
    std::size_t headerBegin = 0;
    std::size_t bodyBegin = 0;
    std::size_t end = 0;
    std::string_view name;  // trimmed, as spelled in the text
};

// The first section whose header starts at or after from (a line start).
std::optional<SectionSpan> NextSection(std::string_view text, std::size_t from = 0);

// The first section at or after from whose name is name.
std::optional<SectionSpan> FindSection(std::string_view text, std::string_view name,
                                       std::size_t from = 0);

// An entry line of a section. Without '=' the key is the whole trimmed line.
struct Entry {
    Line line;
    std::string_view key;
    std::string_view value;
    bool hasEquals = false;
    // Where the trimmed value lies in the text (at the line's end when it is empty).
    std::size_t valueBegin = 0;
    std::size_t valueEnd = 0;
};

// Reads the entries of a section in order, skipping blank and comment lines.
class EntryReader {
public:
    EntryReader(std::string_view text, const SectionSpan& section);
    bool Next(Entry* entry);

private:
    std::string_view text_;
    LineReader lines_;
};

// The first entry with '=' whose key is key, in section.
std::optional<Entry> FindKeyIn(std::string_view text, const SectionSpan& section,
                               std::string_view key);
// The same in the first section named section.
std::optional<Entry> FindKey(std::string_view text, std::string_view section, std::string_view key);

}  // namespace profile_store
