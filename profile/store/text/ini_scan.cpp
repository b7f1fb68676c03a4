#include "ini_scan.h"

#include <algorithm>

#include "text_chars.h"

namespace profile_store {
namespace {

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The section name a line's trimmed content gives, or nullopt when the line is no header.
std::optional<std::string_view> HeaderName(std::string_view content) {
    const std::size_t close = content.find_last_of(']');
    if (!content.starts_with('[') || close == std::string_view::npos) {
        return std::nullopt;
    }
    return TrimBlanks(content.substr(1, close - 1));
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

IniScanner::IniScanner(const IniText& text)
    : window_(*text.source, text.begin, text.end, text.windowBytes), position_(text.begin) {}

// A search for one section meets many other headers; most of them differ from its name
// in their first characters, which the bytes right after the '[' show without finding
// the line's start and end. Undecided (false) when the loaded bytes run out first.
bool IniScanner::CannotBeNamed(std::uint64_t bracket, std::string_view name) const {
    constexpr std::size_t kLookAhead = 64;
    std::string_view after = window_.Loaded(bracket + 1, kLookAhead + name.size());
    while (!after.empty() && IsBlank(after.front())) {
        after.remove_prefix(1);
    }
    const std::size_t compared = std::min(after.size(), name.size());
    for (std::size_t i = 0; i < compared; ++i) {
        if (LowerAscii(after[i]) != LowerAscii(name[i])) {
            return true;
        }
    }
    return false;
}

std::optional<SectionHeader> IniScanner::NextSection(std::optional<std::string_view> named) {
    if (named) {
        named = TrimBlanks(*named);
    }
    for (std::uint64_t at = position_;; ++at) {
        at = window_.Find('[', at, window_.end());
        std::uint64_t lineStart = 0;
        if (at >= window_.end()) {
            position_ = window_.end();
            return std::nullopt;
        }
        if ((named && CannotBeNamed(at, *named)) || !window_.OnlyBlanksBefore(at, &lineStart)) {
            continue;
        }
        // Read from the '[' on: the blanks before it, however many, need not be held.
        const Line line = window_.LineAt(at, LineLength::kShort);
        const std::optional<std::string_view> name =
            HeaderName(TrimBlanks(window_.View(at, line.contentEnd)));
        if (name && (!named || SameName(*name, *named))) {
            position_ = line.end;
            return SectionHeader{lineStart, line.end, *name};
        }
    }
}

void IniScanner::ReadEntry(const Line& line, Entry* entry) const {
    const std::string_view raw = window_.View(line.begin, line.contentEnd);
    const std::string_view content = TrimBlanks(raw);
    const std::size_t equals = content.find('=');
    entry->line = line;
    entry->hasEquals = equals != std::string_view::npos;
    entry->key = TrimBlanks(content.substr(0, equals));
    entry->value = entry->hasEquals ? TrimBlanks(content.substr(equals + 1)) : "";
    entry->valueBegin =
        entry->hasEquals && !entry->value.empty()
            ? line.begin + static_cast<std::uint64_t>(entry->value.data() - raw.data())
            : line.contentEnd;
    entry->valueEnd = entry->valueBegin + entry->value.size();
}

bool IniScanner::ReadLongLine(std::uint64_t first, EntryParts parts, Entry* entry) {
    const std::string_view held = window_.Hold(first, first + 1);
    const char lead = held.empty() ? ';' : held.front();  // a read error ends the pass anyway
    Line line = window_.PassLine(first);
    line.begin = position_;
    if (lead == ';') {
        position_ = line.end;
        return false;
    }
    if (lead == '[' && window_.Find(']', first, line.contentEnd) < line.contentEnd) {
        return false;
    }
    position_ = line.end;
    const std::uint64_t equals = window_.Find('=', first, line.contentEnd);
    *entry = Entry{};
    entry->line = line;
    if (parts == EntryParts::kKeyAndValue || equals == line.contentEnd) {
        LoadValue(entry);  // wanted whole, or a key that is the whole line
        return true;
    }
    entry->key = TrimBlanks(window_.Hold(first, equals));
    entry->hasEquals = true;
    entry->valueBegin = entry->valueEnd = line.contentEnd;
    return true;
}

bool IniScanner::NextEntry(Entry* entry, EntryParts parts) {
    while (position_ < window_.end()) {
        // Blank lines and blanks are passed over a window at a time, to the line of the
        // first byte that is neither.
        const std::uint64_t first =
            window_.FindNotBlank(position_, window_.end(), Blanks::kAcrossLines);
        if (first == window_.end() || !window_.OnlyBlanksBefore(first, &position_)) {
            position_ = window_.end();
            return false;
        }
        const std::optional<Line> line = window_.LineWithin(position_, LineLength::kAny);
        if (!line) {
            const std::uint64_t lineStart = position_;
            if (ReadLongLine(first, parts, entry)) {
                return true;
            }
            if (position_ == lineStart) {
                return false;  // a header
            }
            continue;
        }
        const std::string_view content = TrimBlanks(window_.View(line->begin, line->contentEnd));
        if (HeaderName(content)) {
            return false;
        }
        position_ = line->end;
        if (!content.empty() && content.front() != ';') {
            ReadEntry(*line, entry);
            return true;
        }
    }
    return false;
}

void IniScanner::LoadValue(Entry* entry) {
    ReadEntry(window_.LineAt(entry->line.begin, LineLength::kAny), entry);
}

bool IniScanner::AppendBytes(std::uint64_t from, std::uint64_t to, std::string* out) {
    return window_.AppendBytes(from, to, out);
}

std::optional<SectionHeader> FindSection(IniScanner& scanner, std::string_view name) {
    return scanner.NextSection(name);
}

std::optional<Entry> FindKeyInSection(IniScanner& scanner, std::string_view key) {
    Entry entry;
    while (scanner.NextEntry(&entry, EntryParts::kKeyOnly)) {
        if (entry.hasEquals && SameName(entry.key, key)) {
            scanner.LoadValue(&entry);
            return entry;
        }
    }
    return std::nullopt;
}

std::optional<Entry> FindKey(IniScanner& scanner, std::string_view section, std::string_view key) {
    return FindSection(scanner, section) ? FindKeyInSection(scanner, key) : std::nullopt;
}

std::optional<std::string_view> LineBreakOf(const IniText& text) {
    ByteWindow window(*text.source, text.begin, text.end, text.windowBytes);
    const std::uint64_t lineFeed = window.Find('\n', text.begin, window.end());
    const std::uint64_t carriageReturn = window.Find('\r', text.begin, lineFeed);
    if (window.failed()) {
        return std::nullopt;
    }
    if (carriageReturn == lineFeed) {
        return "\n";
    }
    const bool crLf = lineFeed < window.end() && carriageReturn + 1 == lineFeed;
    return crLf ? "\r\n" : "\r";
}

}  // namespace profile_store
