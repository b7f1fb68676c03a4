// How a file's bytes become the text the INI layer reads, and how changes to that text
// go back into the file's own encoding. A file with a UTF-8 BOM is read after its BOM,
// any other file without a BOM byte for byte: both straight from the file, in place, so
// the layer's offsets are file offsets. A UTF-16 file (LE or BE BOM) is read as the UTF-8
// text its units give, decoded a piece at a time where the layer reads, and changes go
// back as splices of the units they replace: it costs memory bounded as the others do.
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

// The UTF-8 text of a UTF-16 file's code units, decoded where it is read. Decoding
// marks where its pieces start, so that a read anywhere decodes from a nearby mark.
// Opening it for an exact end counts the text's bytes in one pass (and marks it all);
// for a bound end it does not, and the text's size is known once a read reaches its
// end. An unpaired surrogate reads as the three-byte sequence of its own value.
class Utf16Text : public ByteSource {
public:
    // The units are unitCount units of file from unitsBegin on. False when they cannot be
    // read.
    bool Open(ByteSource& file, std::uint64_t unitsBegin, std::uint64_t unitCount, bool bigEndian,
              TextEnd end = TextEnd::kExact);
    // The text's size; for a bound end not yet reached, a bound of it.
    std::uint64_t size() const { return size_; }
    // The index of the unit where the text's byte at offset (a code point's first byte,
    // or the text's end) comes from. nullopt when the units cannot be read.
    std::optional<std::uint64_t> UnitOf(std::uint64_t offset);

    Errno ReadAt(std::uint64_t offset, char* data, std::size_t size, std::size_t* count) override;

private:
    // A code point boundary: its offset in the text and the index of its unit.
    struct Mark {
        std::uint64_t text = 0;
        std::uint64_t unit = 0;
    };
    // Decodes on from *at, giving the bytes of the text in [offset, offset + size) to data,
    // up to stop or the code point that runs across it: *at is then the last boundary at
    // or before stop. Without data, only counts. Marks the pieces it decodes first, and
    // learns the text's size when it reaches the last unit.
    Errno Decode(Mark* at, std::uint64_t stop, std::uint64_t offset, char* data, std::size_t size);
    // Loads the units from first on, as many as fit.
    Errno LoadUnits(std::uint64_t first);
    char16_t UnitAt(std::size_t i) const;
    Mark StartFor(std::uint64_t offset) const;

    ByteSource* file_ = nullptr;
    std::uint64_t unitsBegin_ = 0;
    std::uint64_t unitCount_ = 0;
    bool bigEndian_ = false;
    std::uint64_t size_ = 0;
    std::vector<Mark> marks_;
    Mark last_;  // where the last read stopped, so that reads in order decode on from it
    std::vector<char> storage_;
    const char* units_ = nullptr;  // the units loaded, from loadedFirst_ on, in storage_
    std::uint64_t loadedFirst_ = 0;
    std::size_t loadedCount_ = 0;
};

// A file's bytes seen as text. The file's source must outlive the object.
class FileText {
public:
    FileText() = default;
    FileText(const FileText&) = delete;
    FileText& operator=(const FileText&) = delete;

    // Reads the file's BOM from file, which holds size bytes. A UTF-16 file's text gets
    // the end asked for: exact (its text counted here), or a bound learned on the way
    // (enough for reads and edits, which then pass over the file once). False when the
    // bytes cannot be read.
    bool Open(ByteSource& file, std::uint64_t size, TextEnd end = TextEnd::kExact);

    // The text to read: the file after its BOM, or the decoded text of a UTF-16 file.
    const IniText& text() const { return text_; }

    // Turns a splice of text() into a splice of the file. Returns nullopt when its new
    // text cannot be stored in the file's encoding: into a UTF-16 file, bytes that are not
    // UTF-8, encoded surrogates among them (the file's own unpaired surrogates still go
    // back as they were), or when the file's units cannot be read.
    std::optional<Splice> ToFileSplice(Splice splice);

private:
    FileEncoding encoding_ = FileEncoding::kBytes;
    IniText text_;
    Utf16Text utf16_;  // UTF-16 files only
};

// Takes splices of a file's text() and hands the file's splices they make on to out,
// one by one (FileText::ToFileSplice). Stops at one that cannot go into the file, which
// failed() then tells.
class FileSpliceSink : public SpliceSink {
public:
    FileSpliceSink(FileText& file, SpliceSink& out) : file_(file), out_(out) {}
    bool Take(Splice splice) override;
    bool failed() const { return failed_; }

private:
    FileText& file_;
    SpliceSink& out_;
    bool failed_ = false;
};

// UTF-8 -> UTF-16 for new text going into a UTF-16 file: the inverse of Utf16Text's
// decoding (an encoded surrogate goes back to its own code unit). nullopt when utf8
// holds a byte sequence that is not UTF-8 in that sense.
std::optional<std::string> Utf8ToUtf16(std::string_view utf8, bool bigEndian);

}  // namespace profile_store
