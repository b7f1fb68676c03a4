// How a file's bytes become the text the INI layer parses, and how changes to that text
// go back into the file's own encoding. A file with a UTF-8 BOM is parsed after its
// BOM; a UTF-16 file (LE or BE BOM) is transcoded whole to UTF-8 and back; any other
// file is parsed byte for byte. Every conversion is lossless: bytes that are not
// changed come back exactly as they were.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "file_update.h"

namespace profile_store {

enum class FileEncoding { kBytes, kUtf8Bom, kUtf16Le, kUtf16Be };

// The encoding a file's leading bytes announce; kBytes without a BOM.
FileEncoding DetectEncoding(std::string_view bytes);

// A file's bytes seen as text. bytes must outlive the object.
class FileText {
public:
    explicit FileText(std::string_view bytes);

    FileEncoding encoding() const { return encoding_; }
    // The text to parse: without the BOM, in UTF-8 for a UTF-16 file.
    std::string_view text() const;

    // Turns splices of text() into splices of the file's bytes. For a UTF-16 file that is
    // one splice rewriting the whole file. Returns nullopt when new text cannot be
    // stored in the file's encoding (bytes that are not UTF-8, into a UTF-16 file).
    // No splices give no splices.
    std::optional<std::vector<Splice>> ToFileSplices(std::vector<Splice> splices) const;

private:
    std::string_view bytes_;
    FileEncoding encoding_;
    std::string decoded_;  // UTF-16 files only
};

// The line break new lines get in text: the text's first one, LF when it has none.
std::string_view LineBreakOf(std::string_view text);

// Lossless UTF-16 <-> UTF-8 for file contents (units: the bytes after the BOM, an odd
// last byte ignored; FileText keeps it). An unpaired surrogate becomes the three-byte
// sequence of its own value and goes back to the same code unit.
std::string Utf16ToUtf8(std::string_view units, bool bigEndian);
// nullopt when utf8 holds a byte sequence that is not UTF-8 in that sense.
std::optional<std::string> Utf8ToUtf16(std::string_view utf8, bool bigEndian);

}  // namespace profile_store
