/*
 * Works out edits of INI text as splices, byte ranges with their replacement, and changes no text
 * itself. The functions outside the unnamed namespace locate sections with FindSection, walk
 * entries with EntryReader or FindKeyIn, and gather the result in a SpliceList, which Take empties
 * at the end. Positions refer to the unedited text throughout, and an empty result means that
 * nothing has to change. Setting or deleting a key touches only the first section of the name, the
 * one FindKey looks in, while deleting or replacing a section also deals with its later copies.
 */
#include "ini_edit.h"

#include <optional>
#include <string>
#include <utility>

#include "file_encoding.h"
#include "ini_scan.h"

namespace profile_store {
namespace {

bool EndsInLineBreak(std::string_view text) {
    return !text.empty() && (text.back() == '\n' || text.back() == '\r');
}

// The length of the line break that ends just before position (a line start).
std::size_t BreakLengthBefore(std::string_view text, std::size_t position) {
    if (position == 0) {
        return 0;
    }
    // A line start past 0 has a break just before it, so whatever is not CR LF is a single CR or
    // LF. In "a\r\nb" position 3 gives 2; counting 1 would leave the CR behind.
    bool crLf = position >= 2 && text[position - 1] == '\n' && text[position - 2] == '\r';
    return crLf ? 2 : 1;
}

// Collects splices in the order of their positions.
class SpliceList {
public:
    explicit SpliceList(std::string_view text) : text_(text), lineBreak_(LineBreakOf(text)) {}

    // Calls must come in ascending order of position, since UpdateFile refuses splices that
    // overlap or step backwards.
    void Replace(std::size_t begin, std::size_t end, std::string text) {
        splices_.push_back({begin, end, std::move(text)});
    }

    // Removes the whole lines [begin, end). Ranges that touch merge into one.
    void RemoveLines(std::size_t begin, std::size_t end) {
        // A last line without a break takes the break before it along, so that the text still ends
        // without one: removing x=1 from "[a]\nx=1" cuts [3, 7) instead of [4, 7) and leaves
        // "[a]".
        if (end == text_.size() && !EndsInLineBreak(text_)) {
            begin -= BreakLengthBefore(text_, begin);
        }
        // The previous end can lie past begin, which may just have moved back over a break already
        // removed. Removing both lines of "x=1\nx=2" gives [0, 4) and then [3, 7); unmerged they
        // would overlap, merged they are [0, 7).
        if (!splices_.empty() && splices_.back().text.empty() && splices_.back().end >= begin) {
            splices_.back().end = end;
            return;
        }
        Replace(begin, end, "");
    }

    // Inserts lines at position, a line start or the end of the text.
    void InsertLines(std::size_t position, const std::vector<std::string>& lines) {
        // After an unterminated last line the break goes in front, or the new lines would run on
        // from it, and none follows them. Adding k=v to "[a]" inserts "\nk=v"; adding it to an
        // empty text inserts "k=v\n".
        bool afterUnterminatedLast =
            position == text_.size() && !text_.empty() && !EndsInLineBreak(text_);
        std::string joined = Joined(lines);
        Replace(position, position,
                afterUnterminatedLast ? std::string(lineBreak_) + joined
                                      : joined + std::string(lineBreak_));
    }

    // The lines joined by the text's line break, without one after the last.
    std::string Joined(const std::vector<std::string>& lines) const {
        std::string joined;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i > 0) {
                joined += lineBreak_;
            }
            joined += lines[i];
        }
        return joined;
    }

    std::vector<Splice> Take() { return std::move(splices_); }

private:
    std::string_view text_;
    std::string_view lineBreak_;
    std::vector<Splice> splices_;
};

std::string HeaderLine(std::string_view section) {
    std::string line = "[";
    line += TrimBlanks(section);
    line += ']';
    return line;
}

std::string EntryLine(std::string_view key, std::string_view value) {
    return std::string(TrimBlanks(key)) + "=" + std::string(TrimBlanks(value));
}

// An entry as a section read shows it: "key=value" trimmed, or the trimmed line.
std::string ShownEntry(std::string_view key, std::string_view value, bool hasEquals) {
    return hasEquals ? std::string(key) + "=" + std::string(value) : std::string(key);
}

// Only the first '=' splits, so " a = b=c " is shown as "a=b=c". Text without '=' gets none, which
// keeps "k" and "k=" apart.
std::string ShownEntry(std::string_view entryText) {
    std::size_t equals = entryText.find('=');
    if (equals == std::string_view::npos) {
        return std::string(TrimBlanks(entryText));
    }
    return ShownEntry(TrimBlanks(entryText.substr(0, equals)),
                      TrimBlanks(entryText.substr(equals + 1)), true);
}

std::vector<Entry> EntriesOf(std::string_view text, const SectionSpan& section) {
    std::vector<Entry> entries;
    EntryReader reader(text, section);
    Entry entry;
    while (reader.Next(&entry)) {
        entries.push_back(entry);
    }
    return entries;
}

// Whether the section and its later copies already show exactly these entries.
bool HoldsEntries(std::string_view text, const SectionSpan& first,
                  const std::vector<std::string_view>& entries) {
    // Count, order and letter case must match, but blanks around keys and values do not matter: a
    // stored "a = 1" equals a requested "a=1".
    std::vector<Entry> current = EntriesOf(text, first);
    if (current.size() != entries.size()) {
        return false;
    }
    for (std::size_t i = 0; i < current.size(); ++i) {
        const Entry& entry = current[i];
        if (ShownEntry(entry.key, entry.value, entry.hasEquals) != ShownEntry(entries[i])) {
            return false;
        }
    }
    // One entry in a later copy is enough to need a rewrite, since a replacement empties those
    // copies. Their bare headers do not count.
    for (std::optional<SectionSpan> copy = FindSection(text, first.name, first.end); copy;
         copy = FindSection(text, first.name, copy->end)) {
        if (!EntriesOf(text, *copy).empty()) {
            return false;
        }
    }
    return true;
}

// Where a new entry of the section goes: after its last entry, or after its header.
std::size_t NewEntryPosition(std::string_view text, const SectionSpan& section) {
    // Going by the last entry and not by section.end keeps blank lines and comments that precede
    // the next header below the new entry. In "[a]\nx=1\n\n[b]" the position is 8, before the
    // blank line.
    std::size_t position = section.bodyBegin;
    EntryReader reader(text, section);
    Entry entry;
    while (reader.Next(&entry)) {
        position = entry.line.end;
    }
    return position;
}

}  // namespace

// Appends section and entry at the end of the text, adds the entry to the existing section, or
// overwrites the value in place. FindKeyIn stops at the first entry with the key, so later
// duplicates stay as they are.
std::vector<Splice> SetValueSplices(std::string_view text, std::string_view section,
                                    std::string_view key, std::string_view value) {
    SpliceList splices(text);
    std::optional<SectionSpan> span = FindSection(text, section);
    if (!span) {
        splices.InsertLines(text.size(), {HeaderLine(section), EntryLine(key, value)});
        return splices.Take();
    }
    std::optional<Entry> entry = FindKeyIn(text, *span, key);
    value = TrimBlanks(value);
    if (!entry) {
        splices.InsertLines(NewEntryPosition(text, *span), {EntryLine(key, value)});
    } else if (entry->value != value) {
        // Replacing just the value's own range preserves the blanks around it: "k = 1" set to 2
        // becomes "k = 2".
        splices.Replace(entry->valueBegin, entry->valueEnd, std::string(value));
    }
    return splices.Take();
}

// Takes out every entry with the key, because a duplicate left below the first would turn up in
// the next FindKey. Lines without '=' are not matched.
std::vector<Splice> DeleteKeySplices(std::string_view text, std::string_view section,
                                     std::string_view key) {
    SpliceList splices(text);
    std::optional<SectionSpan> span = FindSection(text, section);
    if (!span) {
        return {};
    }
    EntryReader reader(text, *span);
    Entry entry;
    while (reader.Next(&entry)) {
        if (entry.hasEquals && SameName(entry.key, key)) {
            splices.RemoveLines(entry.line.begin, entry.line.end);
        }
    }
    return splices.Take();
}

// Cuts each copy from its header line up to the next header, including comments and blank lines.
// The search resumes where the last copy ended, and copies that adjoin become one splice.
std::vector<Splice> DeleteSectionSplices(std::string_view text, std::string_view section) {
    SpliceList splices(text);
    for (std::optional<SectionSpan> span = FindSection(text, section); span;
         span = FindSection(text, section, span->end)) {
        splices.RemoveLines(span->headerBegin, span->end);
    }
    return splices.Take();
}

// Makes the first section show exactly the given entries and empties its later copies, while
// comments, blank lines and the copies' headers stay. It works from top to bottom, as SpliceList
// needs.
std::vector<Splice> ReplaceSectionSplices(std::string_view text, std::string_view section,
                                          const std::vector<std::string_view>& entries) {
    SpliceList splices(text);
    std::vector<std::string> lines;
    for (std::string_view entry : entries) {
        lines.push_back(ShownEntry(entry));
    }
    std::optional<SectionSpan> first = FindSection(text, section);
    if (!first) {
        lines.insert(lines.begin(), HeaderLine(section));
        splices.InsertLines(text.size(), lines);
        return splices.Take();
    }
    if (HoldsEntries(text, *first, entries)) {
        return {};
    }
    std::vector<Entry> current = EntriesOf(text, *first);
    if (current.empty()) {
        if (!lines.empty()) {
            splices.InsertLines(first->bodyBegin, lines);
        }
    } else if (lines.empty()) {
        splices.RemoveLines(current.front().line.begin, current.front().line.end);
    } else {
        // All new lines go where the first old entry stood. Stopping at contentEnd leaves that
        // line's break, if it has one, in place, which is why Joined adds none after the last
        // line.
        const Line& firstLine = current.front().line;
        splices.Replace(firstLine.begin, firstLine.contentEnd, splices.Joined(lines));
    }
    // The branches above have dealt with entry 0, so the loop starts at 1.
    for (std::size_t i = 1; i < current.size(); ++i) {
        splices.RemoveLines(current[i].line.begin, current[i].line.end);
    }
    for (std::optional<SectionSpan> copy = FindSection(text, section, first->end); copy;
         copy = FindSection(text, section, copy->end)) {
        for (const Entry& entry : EntriesOf(text, *copy)) {
            splices.RemoveLines(entry.line.begin, entry.line.end);
        }
    }
    return splices.Take();
}

}  // namespace profile_store
