#include "ini_edit.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "byte_window.h"
#include "text_chars.h"
#include "value_text.h"

namespace profile_store {
namespace {

// The most bytes of comment and blank lines between two removed lines that become part
// of one splice; a longer stretch stands on its own, copied as it is. A splice that
// keeps more than kKeptPerSplice bytes takes no more, so that its text does not grow
// ever larger.
constexpr std::uint64_t kKeptBetweenBytes = 64 * 1024;
constexpr std::size_t kKeptPerSplice = 1024 * 1024;

// Makes splices in the order of their positions and hands each on to a sink once it is
// complete, so that only the last one is held. What it needs to know of the text beyond
// the scanner's pass (its last bytes, its line break, the break before a line) it reads
// when first asked. The text's end is the scanner's: a position is only ever asked about
// once the scan has passed it, and a text read to an end that is only a bound knows its
// end by then wherever the answer depends on it (a last line without a line break).
// Once the sink takes no more, it makes none.
class SpliceList {
public:
    SpliceList(const IniText& text, const IniScanner& scanner, SpliceSink& sink)
        : text_(text), scanner_(scanner), sink_(sink) {}

    void Replace(std::uint64_t begin, std::uint64_t end, std::string text) {
        HandOn();
        if (!stopped_) {
            last_ = Splice{static_cast<std::size_t>(begin), static_cast<std::size_t>(end),
                           std::move(text)};
        }
    }

    // Removes the whole lines [begin, end). Ranges that touch merge into one. With
    // keptFrom, only comment and blank lines stand between the last splice and begin:
    // they join that splice as its text keeps them, so that a run of removed lines with
    // comments among them is one splice.
    void RemoveLines(std::uint64_t begin, std::uint64_t end, IniScanner* keptFrom = nullptr) {
        if (stopped_) {
            return;
        }
        if (end == scanner_.end() && !EndsInLineBreak()) {
            begin -= BreakLengthBefore(begin);
        }
        if (last_) {
            Splice& last = *last_;
            const bool keeps = keptFrom != nullptr && begin - last.end <= kKeptBetweenBytes &&
                               last.text.size() < kKeptPerSplice;
            if (keeps && last.text.size() >= kKeptBetweenBytes) {
                // A run that keeps this much likely keeps all a splice may: its text takes
                // that room at once instead of growing into it, copied time and again.
                last.text.reserve(kKeptPerSplice + kKeptBetweenBytes);
            }
            const bool joins =
                last.end >= begin || (keeps && keptFrom->AppendBytes(last.end, begin, &last.text));
            if (joins) {
                last.end = std::max<std::size_t>(last.end, static_cast<std::size_t>(end));
                return;
            }
        }
        Replace(begin, end, "");
    }

    // Inserts lines at position, a line start or the end of the text.
    void InsertLines(std::uint64_t position, const std::vector<std::string>& lines) {
        const bool afterUnterminatedLast =
            position == scanner_.end() && position > text_.begin && !EndsInLineBreak();
        std::string joined = Joined(lines);
        const std::string lineBreak(LineBreak());
        Replace(position, position,
                afterUnterminatedLast ? lineBreak + joined : joined + lineBreak);
    }

    // The lines joined by the text's line break, without one after the last.
    std::string Joined(const std::vector<std::string>& lines) {
        std::string joined;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i > 0) {
                joined += LineBreak();
            }
            joined += lines[i];
        }
        return joined;
    }

    // Whether the sink takes no more, so that the pass may stop.
    bool stopped() const { return stopped_; }

    // Hands on the last splice. False when the text could not be read here or in
    // scanner's pass: the splices handed on are then to be dropped.
    bool Finish(const IniScanner& scanner) {
        HandOn();
        return !failed_ && !scanner.failed();
    }

private:
    void HandOn() {
        if (last_ && !stopped_) {
            stopped_ = !sink_.Take(std::move(*last_));
        }
        last_.reset();
    }

    char ByteAt(std::uint64_t offset) {
        char byte = '\0';
        failed_ = failed_ || !ReadExactly(*text_.source, offset, &byte, 1);
        return byte;
    }

    bool EndsInLineBreak() {
        const std::uint64_t end = scanner_.end();
        return end > text_.begin && IsLineBreak(ByteAt(end - 1));
    }

    // The length of the line break that ends just before position (a line start).
    std::size_t BreakLengthBefore(std::uint64_t position) {
        if (position == text_.begin) {
            return 0;
        }
        const bool crLf = position - text_.begin >= 2 && ByteAt(position - 1) == '\n' &&
                          ByteAt(position - 2) == '\r';
        return crLf ? 2 : 1;
    }

    std::string_view LineBreak() {
        if (!lineBreak_) {
            lineBreak_ = LineBreakOf(text_);
            failed_ = failed_ || !lineBreak_;
        }
        return lineBreak_.value_or("\n");
    }

    const IniText& text_;
    const IniScanner& scanner_;
    SpliceSink& sink_;
    bool failed_ = false;
    bool stopped_ = false;
    std::optional<std::string_view> lineBreak_;
    std::optional<Splice> last_;
};

// Collects the splices a SpliceList hands on, for the edits whose splices are few.
class SpliceVector : public SpliceSink {
public:
    bool Take(Splice splice) override {
        splices_.push_back(std::move(splice));
        return true;
    }
    std::vector<Splice> Collected() { return std::move(splices_); }

private:
    std::vector<Splice> splices_;
};

std::string HeaderLine(std::string_view section) {
    std::string line = "[";
    line += TrimBlanks(section);
    line += ']';
    return line;
}

// Whether an entry's line already reads as value.
bool HoldsValue(const Entry& entry, std::string_view value) {
    return ValueReadFrom(entry.value) == value;
}

std::string EntryLine(std::string_view key, std::string_view value) {
    return std::string(TrimBlanks(key)) + "=" + TextToStore(value);
}

// Which of values a write applies: of several for one key, the last.
std::vector<bool> LastOfEachKey(std::span<const KeyValueText> values) {
    std::vector<bool> applies(values.size(), true);
    for (std::size_t i = 0; i < values.size(); ++i) {
        for (std::size_t later = i + 1; applies[i] && later < values.size(); ++later) {
            applies[i] = !SameName(values[i].key, values[later].key);
        }
    }
    return applies;
}

// A row of a section write, split at its first '='; without one the key is the row.
struct Row {
    std::string_view key;
    std::string_view value;
    bool hasEquals = false;
};

Row RowOf(std::string_view entryText) {
    const std::size_t equals = entryText.find('=');
    if (equals == std::string_view::npos) {
        return {TrimBlanks(entryText), "", false};
    }
    return {TrimBlanks(entryText.substr(0, equals)), entryText.substr(equals + 1), true};
}

std::string RowLine(const Row& row) {
    return row.hasEquals ? EntryLine(row.key, row.value) : std::string(row.key);
}

// Whether an entry line already reads back as row: its key as spelled, and its value.
bool ReadsAsRow(const Entry& entry, const Row& row) {
    return entry.hasEquals == row.hasEquals && entry.key == row.key &&
           ValueReadFrom(entry.value) == row.value;
}

// Whether the sections named section hold rows, from where scanner stands in the first of
// them on: that one exactly these entries in this order, each line reading as its row,
// the later ones no entries. Stops at the first difference.
bool HoldsRows(IniScanner& scanner, std::string_view section, const std::vector<Row>& rows) {
    Entry entry;
    std::size_t count = 0;
    for (; scanner.NextEntry(&entry, EntryParts::kKeyAndValue); ++count) {
        if (count >= rows.size() || !ReadsAsRow(entry, rows[count])) {
            return false;
        }
    }
    if (count != rows.size()) {
        return false;
    }
    while (FindSection(scanner, section)) {
        if (scanner.NextEntry(&entry, EntryParts::kKeyOnly)) {
            return false;
        }
    }
    return true;
}

}  // namespace

Splices SetValuesSplices(const IniText& text, std::string_view section,
                         std::span<const KeyValueText> values, std::size_t* linesAdded) {
    IniScanner scanner(text);
    SpliceVector collected;
    SpliceList splices(text, scanner, collected);
    std::vector<bool> pending = LastOfEachKey(values);
    std::size_t left = static_cast<std::size_t>(std::count(pending.begin(), pending.end(), true));
    std::vector<std::string> newLines;
    std::uint64_t newLinesAt = 0;
    if (const std::optional<SectionHeader> header = FindSection(scanner, section)) {
        // New entries go after the section's last entry, or after its header.
        newLinesAt = header->bodyBegin;
        Entry entry;
        while (left > 0 && scanner.NextEntry(&entry, EntryParts::kKeyOnly)) {
            newLinesAt = entry.line.end;
            for (std::size_t i = 0; entry.hasEquals && i < values.size(); ++i) {
                if (pending[i] && SameName(entry.key, values[i].key)) {
                    scanner.LoadValue(&entry);
                    if (!HoldsValue(entry, values[i].value)) {
                        splices.Replace(entry.valueBegin, entry.valueEnd,
                                        TextToStore(values[i].value));
                    }
                    pending[i] = false;
                    --left;
                    break;
                }
            }
        }
    } else {
        newLinesAt = scanner.end();  // the search ran to the end, so the scanner knows it
        newLines.push_back(HeaderLine(section));
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (pending[i]) {
            newLines.push_back(EntryLine(values[i].key, values[i].value));
        }
    }
    if (linesAdded != nullptr) {
        *linesAdded = newLines.size();
    }
    if (!newLines.empty()) {
        splices.InsertLines(newLinesAt, newLines);
    }
    return splices.Finish(scanner) ? Splices(collected.Collected()) : std::nullopt;
}

Splices SetValueSplices(const IniText& text, std::string_view section, std::string_view key,
                        std::string_view value) {
    const KeyValueText one[] = {{key, value}};
    return SetValuesSplices(text, section, one);
}

bool DeleteKeySplices(const IniText& text, std::string_view section, std::string_view key,
                      SpliceSink& sink) {
    IniScanner scanner(text);
    SpliceList splices(text, scanner, sink);
    if (FindSection(scanner, section)) {
        Entry entry;
        bool lastRemoved = false;  // the entry before this one is removed too
        while (!splices.stopped() && scanner.NextEntry(&entry, EntryParts::kKeyOnly)) {
            const bool removed = entry.hasEquals && SameName(entry.key, key);
            if (removed) {
                splices.RemoveLines(entry.line.begin, entry.line.end,
                                    lastRemoved ? &scanner : nullptr);
            }
            lastRemoved = removed;
        }
    }
    return splices.Finish(scanner);
}

bool DeleteSectionSplices(const IniText& text, std::string_view section, SpliceSink& sink) {
    IniScanner scanner(text);
    SpliceList splices(text, scanner, sink);
    // A section runs from its header to the next header, which is all a deletion needs:
    // the lines in between are never visited.
    std::optional<std::uint64_t> matchBegin;
    for (std::optional<SectionHeader> header = scanner.NextSection(); header && !splices.stopped();
         header = scanner.NextSection()) {
        if (matchBegin) {
            splices.RemoveLines(*matchBegin, header->begin);
            matchBegin.reset();
        }
        if (SameName(header->name, section)) {
            matchBegin = header->begin;
        }
    }
    if (matchBegin) {
        splices.RemoveLines(*matchBegin, scanner.end());
    }
    return splices.Finish(scanner);
}

bool ReplaceSectionSplices(const IniText& text, std::string_view section,
                           const std::vector<std::string_view>& entries, SpliceSink& sink) {
    std::vector<Row> rows;
    std::vector<std::string> lines;
    for (std::string_view entry : entries) {
        rows.push_back(RowOf(entry));
        lines.push_back(RowLine(rows.back()));
    }
    IniScanner scanner(text);
    const std::optional<SectionHeader> first = FindSection(scanner, section);
    if (!first) {
        SpliceList splices(text, scanner, sink);
        lines.insert(lines.begin(), HeaderLine(section));
        splices.InsertLines(scanner.end(), lines);
        return splices.Finish(scanner);
    }
    // A section that already holds the entries is left as it is. Told first, in a pass
    // that stops at the first difference, so that the splices can be handed on as they
    // are found in a second pass from the header.
    if (HoldsRows(scanner, section, rows) || scanner.failed()) {
        return !scanner.failed();
    }
    IniScanner again(IniText{text.source, first->begin, text.end, text.windowBytes, text.endKind});
    FindSection(again, section);
    SpliceList splices(text, again, sink);
    // The first entry line gives way to the new entries, the others go.
    std::size_t count = 0;
    Entry entry;
    for (; !splices.stopped() && again.NextEntry(&entry, EntryParts::kKeyOnly); ++count) {
        if (count == 0 && !lines.empty()) {
            splices.Replace(entry.line.begin, entry.line.contentEnd, splices.Joined(lines));
        } else {
            splices.RemoveLines(entry.line.begin, entry.line.end, count > 0 ? &again : nullptr);
        }
    }
    if (count == 0 && !lines.empty()) {
        splices.InsertLines(first->bodyBegin, lines);
    }
    while (!splices.stopped() && FindSection(again, section)) {
        for (bool firstEntry = true;
             !splices.stopped() && again.NextEntry(&entry, EntryParts::kKeyOnly);
             firstEntry = false) {
            splices.RemoveLines(entry.line.begin, entry.line.end, firstEntry ? nullptr : &again);
        }
    }
    return splices.Finish(again);
}

}  // namespace profile_store
