// How a file's bytes become the text the INI layer reads, and how changes to that text
// go back into the file's own encoding. A file with a UTF-8 BOM is read after its BOM,
// any other file without a BOM byte for byte: both straight from the file, in place, so
// the layer's offsets are file offsets. A UTF-16 file (LE or BE BOM) is decoded whole to
// UTF-8 in memory and written back whole: its memory is not bounded as the others' is.
// Every conversion is lossless: bytes that are not changed come back exactly as they
// were.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "byte_source.h"
#include "ini_scan.h"
#include "splice.h"

namespace profile_store {

enum class FileEncoding { kBytes, kUtf8Bom, kUtf16Le, kUtf16Be };

// The encoding a file's leading bytes announce; kBytes without a BOM.
FileEncoding DetectEncoding(std::string_view leadingBytes);

// A file's bytes seen as text. The file's source must outlive the object.
class FileText {
public:
    FileText() = default;
    FileText(const FileText&) = delete;
    FileText& operator=(const FileText&) = delete;

    // Reads the file's BOM (a UTF-16 file: all of it) from file, which holds size bytes.
    // False when they cannot be read.
    bool Open(ByteSource& file, std::uint64_t size);

    FileEncoding encoding() const { return encoding_; }
    // The text to read: the file after its BOM, or the decoded text of a UTF-16 file.
    const IniText& text() const { return text_; }

    // Turns splices of text() into splices of the file. For a UTF-16 file that is one
    // splice rewriting the whole file. Returns nullopt when new text cannot be stored in
    // the file's encoding: into a UTF-16 file, bytes that are not UTF-8, encoded
    // surrogates among them (the file's own unpaired surrogates still go back as they
    // were). No splices give no splices.
    std::optional<std::vector<Splice>> ToFileSplices(std::vector<Splice> splices) const;

private:
    FileEncoding encoding_ = FileEncoding::kBytes;
    IniText text_;
    // UTF-16 files only: the decoded text, the source that reads it, the file's size and
    // an odd last byte, which belongs to no code unit.
    std::string decoded_;
    StringSource decodedSource_{""};
    std::uint64_t fileSize_ = 0;
    std::string oddTail_;
};

// Lossless UTF-16 <-> UTF-8 for file contents (units: the bytes after the BOM, an odd
// last byte ignored; FileText keeps it). An unpaired surrogate becomes the three-byte
// sequence of its own value and goes back to the same code unit.
std::string Utf16ToUtf8(std::string_view units, bool bigEndian);
// nullopt when utf8 holds a byte sequence that is not UTF-8 in that sense.
std::optional<std::string> Utf8ToUtf16(std::string_view utf8, bool bigEndian);

}  // namespace profile_store
