// The changes that writes make to INI text, as splices in the text's own offsets (file
// offsets, see ini_scan.h): only the bytes a write is asked to change are replaced,
// everything else stays as it is. Each is found in one forward pass that holds a bounded
// window of the text, and stops where the answer is known. New lines end in the text's
// own line break (LineBreakOf). Lines added after a last line that has no line break get
// the break before them instead of after, so a file that ended without a line break
// still does; a deleted last line takes the break before it along for the same reason.
//
// Arguments are taken as valid: the caller refuses names and values that cannot be
// stored (a line break anywhere, '=' in a key, ']' in a section name) beforehand.
// Names are matched as in ini_scan.h; only the first section of a name and the first
// entry of a key count, as for reads.
//
// The edits of one key's values return their splices, as many as the values they are
// given at most, or nullopt when the text cannot be read. The edits of whole sections
// and of every line of a key may make one splice for every few lines of the file: they
// hand each splice on to a sink once it is complete (splice.h) and stop when the sink
// takes no more; they return false when the text cannot be read, and every splice
// handed on is then to be dropped.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "ini_scan.h"
#include "splice.h"

namespace profile_store {

using Splices = std::optional<std::vector<Splice>>;

// A key and the value a write gives it.
struct KeyValueText {
    std::string_view key;
    std::string_view value;
};

// Sets each key to its value in section, in one pass: replaces the value of the key's
// line in place (the line keeps its spelling of the key and its blanks), and adds
// "key=value" lines for the keys not there, in the order given, after the section's
// last entry, or appends the section with them at the end of the text. Each value is
// stored as TextToStore gives it (value_text.h), so that a read returns it exactly; no
// splice for a key whose line already reads as its value. When values names a key more
// than once, the last value counts.
// *linesAdded, when given, is set to the number of lines added: the header of a missing
// section, and one for each key that was not there.
Splices SetValuesSplices(const IniText& text, std::string_view section,
                         std::span<const KeyValueText> values, std::size_t* linesAdded = nullptr);

// SetValuesSplices for one key.
Splices SetValueSplices(const IniText& text, std::string_view section, std::string_view key,
                        std::string_view value);

// Removes every line of key in the first copy of section. No splices when it is absent.
bool DeleteKeySplices(const IniText& text, std::string_view section, std::string_view key,
                      SpliceSink& sink);

// Removes every copy of section: its header and all lines up to the next section.
bool DeleteSectionSplices(const IniText& text, std::string_view section, SpliceSink& sink);

// Replaces the entry lines of section with entries (each "key=value" written as
// "key=" and the value's TextToStore, the key without blanks around it), at the
// place of its first entry, or after the header when it has none; comments and blank
// lines stay. Entries of later copies of the section are removed. A missing section is
// appended with the entries. No splices when the section already holds these entries
// in this order: the same keys as spelled, each line reading as its entry's value.
bool ReplaceSectionSplices(const IniText& text, std::string_view section,
                           const std::vector<std::string_view>& entries, SpliceSink& sink);

}  // namespace profile_store
