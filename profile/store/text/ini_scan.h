// Reading INI text in one forward pass over a file's bytes, without building a tree and
// holding only a bounded window of them (byte_window.h): where a section is, which lines
// are its entries, what an entry's key and value are. Section headers are found by
// jumping from one '[' to the next with memchr, so a search costs little more than
// reading the file once; only the lines of a section that is asked for are visited.
//
// The text rules: a line whose first non-blank character is '[' and that holds a ']' is
// a section header, its name running from after the '[' to the last ']'; a line whose
// first non-blank character is ';' is a comment; any other non-blank line (one that
// starts with '[' and holds no ']' too) is an entry, split at its first '=' into key
// and value. Blanks are spaces and tabs; names and values are
// trimmed of them, and names compare case-insensitively for every letter (Unicode
// simple case folding of UTF-8; other bytes exactly, case_fold.h). Lines end in CR LF,
// LF or CR; the last line may have no line break.
//
// Offsets are offsets in the source, so that a change found here is a change of the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "byte_source.h"
#include "byte_window.h"

namespace profile_store {

// INI text: the bytes [begin, end) of source, read through a window of windowBytes. With
// a bound end (endKind), the text's end is known once a scanner reaches it (end()).
struct IniText {
    ByteSource* source = nullptr;
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    std::size_t windowBytes = kDefaultWindowBytes;
    TextEnd endKind = TextEnd::kExact;
};

std::string_view TrimBlanks(std::string_view text);

// Whether two names are the same: blanks around either ignored, case folded.
bool SameName(std::string_view a, std::string_view b);

// A section header line: it starts at begin, the section's body at bodyBegin.
struct SectionHeader {
    std::uint64_t begin = 0;
    std::uint64_t bodyBegin = 0;
    std::string_view name;  // trimmed, as spelled; valid until the scanner reads on
};

// An entry line. Without '=' the key is the whole trimmed line. The texts are valid
// until the scanner reads on.
struct Entry {
    Line line;
    std::string_view key;
    std::string_view value;
    bool hasEquals = false;
    // Where the trimmed value lies (at the line's content end when it is empty).
    std::uint64_t valueBegin = 0;
    std::uint64_t valueEnd = 0;
};

// What NextEntry gives of an entry: its key and value, or its key only, when the caller
// needs no value but the one it may ask for with LoadValue.
enum class EntryParts { kKeyAndValue, kKeyOnly };

// Walks a text forward: from one section header to the next, or through the entries of
// the section it stands in. Lines it skips (blank lines, comments, other sections'
// lines, values not asked for) are passed over without being held. After a read error the text
// reads as if it ended there; failed() tells, and every answer made from such a pass must be
// dropped.
class IniScanner {
public:
    explicit IniScanner(const IniText& text);

    // The next header at or after the scanner's position, skipping the lines before it;
    // the scanner then stands at its body. nullopt at the end of the text. With a name,
    // the next header of that name (as SameName compares), skipping other headers too.
    std::optional<SectionHeader> NextSection(std::optional<std::string_view> named = std::nullopt);

    // The next entry of the section the scanner stands in, skipping blank and comment
    // lines; false at the next header (where NextSection picks up) or the text's end.
    // With kKeyOnly, the value and its offsets are left empty for a line longer than the
    // window.
    bool NextEntry(Entry* entry, EntryParts parts = EntryParts::kKeyAndValue);
    // The first entry with '=' whose key is key (as SameName compares) from here to the
    // end of the section the scanner stands in; the scanner then stands after it, or at
    // the next header. Lines are not visited one by one: it jumps from one byte that could
    // start such a line, or a header, to the next. With valueOut, the entry's value is
    // appended there and entry.value views what was appended: a line longer than the
    // window is then passed and its value copied out as it goes, read once and held only
    // there.
    std::optional<Entry> FindEntry(std::string_view key, std::string* valueOut = nullptr);
    // Reads the whole line of the entry NextEntry gave last, so that its value is set.
    void LoadValue(Entry* entry);
    // Appends the text's bytes [from, to) to out; false on a read error (failed() tells).
    bool AppendBytes(std::uint64_t from, std::uint64_t to, std::string* out);
    std::uint64_t end() const { return window_.end(); }
    bool failed() const { return window_.failed(); }

private:
    bool CannotBeNamed(std::uint64_t bracket, std::string_view name) const;
    bool CannotBeKey(std::uint64_t at, std::string_view key) const;
    std::optional<Entry> FindEntryLineByLine(std::string_view key, std::string* valueOut);
    // The entry of line, read from the line's first non-blank byte (line.begin) or before;
    // its line starts at lineBegin.
    void ReadEntry(const Line& line, std::uint64_t lineBegin, Entry* entry) const;
    // Reads the entry of the line at lineStart, whose first non-blank byte is at first;
    // true when it is key's (FindEntry). *entry's line tells where the line ends either way.
    bool EntryOfKey(std::uint64_t lineStart, std::uint64_t first, std::string_view key,
                    std::string* valueOut, Entry* entry);
    // A value copied out of a line longer than the window as it is passed, when the line's
    // key is key (FindEntryLineByLine): copied tells whether the last such line was.
    struct ValueCopy {
        std::string_view key;
        std::string* out = nullptr;
        bool copied = false;
    };
    // NextEntry, copying a value out as copy asks when given.
    bool NextEntryCopying(Entry* entry, EntryParts parts, ValueCopy* copy);
    // The entry of a line longer than the window whose first non-blank byte is at first;
    // false for a comment (passed over) or a header (where the scanner stays).
    bool ReadLongLine(std::uint64_t first, EntryParts parts, ValueCopy* copy, Entry* entry);
    // The entry of a line longer than the window whose key (in the window) is key and whose
    // '=' is at equals: the line is passed, its value copied to valueOut when given.
    void PassLongEntry(std::uint64_t lineStart, std::string_view key, std::uint64_t equals,
                       std::string* valueOut, Entry* entry);

    ByteWindow window_;
    std::uint64_t position_;
    std::string heldKey_;  // the key of a line longer than the window, which is passed
};

// Moves scanner to the next section named name and returns its header.
std::optional<SectionHeader> FindSection(IniScanner& scanner, std::string_view name);

// Moves scanner on to the first entry with '=' whose key is key in the section it stands
// in (valueOut as for FindEntry).
std::optional<Entry> FindKeyInSection(IniScanner& scanner, std::string_view key,
                                      std::string* valueOut = nullptr);

// The first entry with '=' whose key is key, in the first section named section.
std::optional<Entry> FindKey(IniScanner& scanner, std::string_view section, std::string_view key,
                             std::string* valueOut = nullptr);

// The line break new lines get in text: its first one, LF when it has none. nullopt when
// the text cannot be read.
std::optional<std::string_view> LineBreakOf(const IniText& text);

}  // namespace profile_store
