// A bounded window onto bytes [begin, end) of a ByteSource, for reading text in one
// forward pass: searches and lines load the window as they go, and only the piece under
// the reader is held. The window has a fixed size and grows only to hold one line that
// is longer than it. A read error ends the text where it happened and is remembered
// (failed()); callers check it once, after their pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "byte_source.h"

namespace profile_store {

constexpr std::size_t kDefaultWindowBytes = 128 * 1024;

// One line: its content [begin, contentEnd) and its line break [contentEnd, end), empty
// for a last line that has none. Lines end in CR LF, LF or CR.
struct Line {
    std::uint64_t begin = 0;
    std::uint64_t contentEnd = 0;
    std::uint64_t end = 0;
};

// How to look for a line's end: memchr for each kind of break (body lines, many in a
// row), or byte by byte (a header line, short, where a search for the kind of break the
// text lacks would run on far past it).
enum class LineLength { kAny, kShort };

class ByteWindow {
public:
    ByteWindow(ByteSource& source, std::uint64_t begin, std::uint64_t end,
               std::size_t windowBytes = kDefaultWindowBytes);

    std::uint64_t begin() const { return begin_; }
    // The end of the text; after a read error, the offset where reading stopped.
    std::uint64_t end() const { return end_; }
    bool failed() const { return failed_; }

    // The first c in [from, to), or to; to is at most end().
    std::uint64_t Find(char c, std::uint64_t from, std::uint64_t to);

    // The line that starts at from (< end()). Its bytes stay loaded until the next call.
    Line LineAt(std::uint64_t from, LineLength length);

    // Bytes [from, to) of the line LineAt gave last.
    std::string_view View(std::uint64_t from, std::uint64_t to) const;
    // At most size of the bytes already loaded from from on, without reading; empty when
    // from is not loaded.
    std::string_view Loaded(std::uint64_t from, std::size_t size) const;

    // Whether only blanks (spaces, tabs) stand between the start of at's line and at;
    // the line's start in *lineStart when so.
    bool OnlyBlanksBefore(std::uint64_t at, std::uint64_t* lineStart);

private:
    // Where the next c lies in the loaded bytes (found: the loaded end when none does), as
    // searched from from on. Kept per kind of line break, so that a text with one kind is
    // not searched to the window's end for the other at every line.
    struct CachedSearch {
        std::uint64_t from = 0;
        std::uint64_t found = 0;
        bool valid = false;
    };

    std::uint64_t loadedEnd() const { return start_ + length_; }
    bool Holds(std::uint64_t offset) const { return offset >= start_ && offset < loadedEnd(); }
    const char* At(std::uint64_t offset) const { return data_ + (offset - start_); }

    // Where a window that must hold offset starts: a little before it, so that reads
    // start at page boundaries of the file, and land on page boundaries of data_.
    std::uint64_t AlignedStart(std::uint64_t offset) const;
    // Makes room for capacity bytes, keeping those loaded.
    void Reserve(std::size_t capacity);
    // Loads the bytes from offset on, dropping those before it.
    void MoveTo(std::uint64_t offset);
    // Reads on past the loaded bytes, keeping those from keep on (and growing the window
    // when they fill half of it). False at the end of the text or on a read error.
    bool Extend(std::uint64_t keep);
    void Fill();
    void Fail();
    std::uint64_t FindBreak(std::uint64_t from, LineLength length);
    std::uint64_t FindCached(char c, std::uint64_t from, CachedSearch* cache);
    // The byte before at (> begin()); read from the source when the window lies past it.
    bool ByteBefore(std::uint64_t at, char* byte);

    ByteSource& source_;
    std::uint64_t begin_;
    std::uint64_t end_;
    bool failed_ = false;
    // The window's bytes start at data_, at a page boundary in storage_: the kernel copies
    // a file's pages much faster into page-aligned memory than into memory a few bytes
    // past a boundary.
    std::vector<char> storage_;
    char* data_ = nullptr;
    std::size_t capacity_ = 0;
    std::uint64_t alignment_;
    std::uint64_t start_;  // the offset of data_[0]
    std::size_t length_ = 0;
    CachedSearch nextCr_;
    CachedSearch nextLf_;
};

// Reads size bytes at offset of source into data; false when they cannot all be read.
bool ReadExactly(ByteSource& source, std::uint64_t offset, char* data, std::size_t size);

}  // namespace profile_store
