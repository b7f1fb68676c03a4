/*
 * Splits INI text into sections, lines and entries, reporting them as byte offsets and views into
 * the text, which must therefore outlive the results. NextSection goes from header to header, and
 * FindSection keeps the first one whose name matches; to reach a later copy, the caller passes the
 * previous section's end. EntryReader runs a LineReader over one section's body and passes over
 * blank lines and comments. Lines before the first header belong to no section, so no entry search
 * sees them.
 */
#include "ini_scan.h"

#include <cstring>

namespace profile_store {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

bool IsLineBreak(char c) {
    return c == '\n' || c == '\r';
}

// Folds only A to Z and needs no locale, so the bytes of non-ASCII characters have to match
// exactly.
char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Returns end rather than npos when c is absent, so callers can compare results and use them as
// positions directly.
std::size_t Find(std::string_view text, char c, std::size_t from, std::size_t end) {
    if (from >= end) {
        return end;  // an empty text's data may be null, which memchr must not get
    }
    const void* found = std::memchr(text.data() + from, c, end - from);
    return found == nullptr ? end : static_cast<const char*>(found) - text.data();
}

// The start of the next header line at or after from: a '[' with only blanks between
// it and the start of its line.
std::size_t NextHeaderStart(std::string_view text, std::size_t from) {
    // Jumps from '[' to '[' instead of reading line by line. In "a=[1]\n [b]" the '[' at 2 follows
    // '=' and is passed over, while the one at 7 leads back over the blank to the line start 6.
    for (std::size_t at = from;; ++at) {
        at = Find(text, '[', at, text.size());
        if (at == text.size()) {
            return at;
        }
        std::size_t lineBegin = at;
        while (lineBegin > from && IsBlank(text[lineBegin - 1])) {
            --lineBegin;
        }
        if (lineBegin == 0 || IsLineBreak(text[lineBegin - 1])) {
            return lineBegin;
        }
    }
}

// The name in a header line's trimmed content, which starts with '['.
std::string_view HeaderName(std::string_view content) {
    // Text after the first ']' is ignored, so "[ a ] x" gives "a". Without a ']' find returns npos
    // and the rest of the line is the name.
    std::string_view inside = content.substr(1);
    return TrimBlanks(inside.substr(0, inside.find(']')));
}

// The length of the line break at text[at], 0 at end.
std::size_t BreakLength(std::string_view text, std::size_t at, std::size_t end) {
    if (at >= end) {
        return 0;
    }
    // CR LF counts as one break only if both bytes lie before end; a lone CR or LF is a break of
    // one byte.
    return text[at] == '\r' && at + 1 < end && text[at + 1] == '\n' ? 2 : 1;
}

// The header line at begin. Scanned byte by byte: a header line is short, while a
// search for a line break kind the text lacks would run to the text's end.
Line HeaderLineAt(std::string_view text, std::size_t begin) {
    Line line;
    line.begin = begin;
    line.contentEnd = begin;
    while (line.contentEnd < text.size() && !IsLineBreak(text[line.contentEnd])) {
        ++line.contentEnd;
    }
    line.end = line.contentEnd + BreakLength(text, line.contentEnd, text.size());
    return line;
}

std::string_view ContentOf(std::string_view text, const Line& line) {
    return text.substr(line.begin, line.contentEnd - line.begin);
}

}  // namespace

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Blanks around either name and ASCII letter case are ignored, so " Key" matches "KEY"; blanks
// inside a name count.
bool SameName(std::string_view a, std::string_view b) {
    a = TrimBlanks(a);
    b = TrimBlanks(b);
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) {
            return false;
        }
    }
    return true;
}

LineReader::LineReader(std::string_view text, std::size_t begin, std::size_t end)
    : text_(text),
      position_(begin),
      end_(end),
      nextCr_(std::string_view::npos),
      nextLf_(std::string_view::npos) {}

std::size_t LineReader::NextBreak(char c, std::size_t* cached) {
    // npos means not searched yet, and a found position stays good until position_ passes it. A
    // kind of break the range lacks is cached as end_, so it is searched for once and not again
    // for each line, which would make long texts slow.
    if (*cached == std::string_view::npos || *cached < position_) {
        *cached = Find(text_, c, position_, end_);
    }
    return *cached;
}

bool LineReader::Next(Line* line) {
    if (position_ >= end_) {
        return false;
    }
    std::size_t cr = NextBreak('\r', &nextCr_);
    std::size_t lf = NextBreak('\n', &nextLf_);
    line->begin = position_;
    // The nearer break ends the line; both are end_ on a last line without one. In "a\r\nb" cr 1
    // and lf 2 give contentEnd 1 and end 3.
    line->contentEnd = cr < lf ? cr : lf;
    line->end = line->contentEnd + BreakLength(text_, line->contentEnd, end_);
    position_ = line->end;
    return true;
}

std::optional<SectionSpan> NextSection(std::string_view text, std::size_t from) {
    std::size_t headerBegin = NextHeaderStart(text, from);
    if (headerBegin == text.size()) {
        return std::nullopt;
    }
    Line header = HeaderLineAt(text, headerBegin);
    SectionSpan section;
    section.headerBegin = headerBegin;
    section.bodyBegin = header.end;
    // The body runs up to the next header line or the end of the text, so comments just above the
    // next header belong to this section.
    section.end = NextHeaderStart(text, header.end);
    section.name = HeaderName(TrimBlanks(ContentOf(text, header)));
    return section;
}

std::optional<SectionSpan> FindSection(std::string_view text, std::string_view name,
                                       std::size_t from) {
    for (std::optional<SectionSpan> section = NextSection(text, from); section;
         section = NextSection(text, section->end)) {
        if (SameName(section->name, name)) {
            return section;
        }
    }
    return std::nullopt;
}

EntryReader::EntryReader(std::string_view text, const SectionSpan& section)
    : text_(text), lines_(text, section.bodyBegin, section.end) {}

bool EntryReader::Next(Entry* entry) {
    Line line;
    while (lines_.Next(&line)) {
        std::string_view content = TrimBlanks(ContentOf(text_, line));
        // A ';' marks a comment only as the first non-blank byte: "k=1;2" keeps the value "1;2".
        if (content.empty() || content.front() == ';') {
            continue;
        }
        entry->line = line;
        std::size_t equals = content.find('=');
        entry->hasEquals = equals != std::string_view::npos;
        // Without '=' the position is npos and the whole trimmed line becomes the key.
        entry->key = TrimBlanks(content.substr(0, equals));
        entry->value = entry->hasEquals ? TrimBlanks(content.substr(equals + 1)) : "";
        // The value is a view into text_, so the pointer difference is its offset. An empty value
        // gets an empty range at contentEnd, where SetValueSplices can insert: "k= " at the start
        // of the text gives 3 for both ends.
        entry->valueBegin = entry->hasEquals && !entry->value.empty()
                                ? entry->value.data() - text_.data()
                                : line.contentEnd;
        entry->valueEnd = entry->valueBegin + entry->value.size();
        return true;
    }
    return false;
}

// A key that stands only in a later copy of the section is not found, since the search ends with
// the first copy.
std::optional<Entry> FindKey(std::string_view text, std::string_view section,
                             std::string_view key) {
    std::optional<SectionSpan> span = FindSection(text, section);
    return span ? FindKeyIn(text, *span, key) : std::nullopt;
}

std::optional<Entry> FindKeyIn(std::string_view text, const SectionSpan& section,
                               std::string_view key) {
    EntryReader entries(text, section);
    Entry entry;
    while (entries.Next(&entry)) {
        // The first match wins over later duplicates, and a line without '=' is passed over even
        // if its text equals the key.
        if (entry.hasEquals && SameName(entry.key, key)) {
            return entry;
        }
    }
    return std::nullopt;
}

}  // namespace profile_store
