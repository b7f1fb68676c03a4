// A bounded window onto bytes [begin, end) of a ByteSource, for reading text in one
// forward pass: searches and lines load the window as they go, and only the piece under
// the reader is held. The window has a fixed size; lines that a reader skips are passed
// over a window at a time, and it grows to the size of a longer line only when a reader
// asks for that line's bytes, reading on as it grows. Moving on keeps the bytes still
// needed and what the dropped ones said about the line they end, so that a forward pass
// reads each byte once. A read error ends the text where it happened and is remembered
// (failed()); callers check it once, after their pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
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

// Which bytes a run of blanks takes in: spaces and tabs, or line breaks too.
enum class Blanks { kInLine, kAcrossLines };

// What a text's end is: where it ends, or a bound it ends at or before (a decoded text
// whose size is not counted beforehand), learned where a read first comes back short.
enum class TextEnd { kExact, kBound };

class ByteWindow {
public:
    ByteWindow(ByteSource& source, std::uint64_t begin, std::uint64_t end,
               std::size_t windowBytes = kDefaultWindowBytes, TextEnd endKind = TextEnd::kExact);

    std::uint64_t begin() const { return begin_; }
    // The end of the text; after a read error, the offset where reading stopped. A bound
    // end becomes the text's end once a read reaches it.
    std::uint64_t end() const { return end_; }
    bool failed() const { return failed_; }

    // The first c in [from, to), or to (end(), when the text ends before it); to is at
    // most end().
    std::uint64_t Find(char c, std::uint64_t from, std::uint64_t to);
    // The first byte in [from, to) that is no blank (of the kind asked for), or to (as
    // for Find).
    std::uint64_t FindNotBlank(std::uint64_t from, std::uint64_t to, Blanks blanks);

    // The line that starts at from (< end()). Its bytes stay loaded until the next call; a
    // line longer than the window grows it, read once.
    Line LineAt(std::uint64_t from, LineLength length);
    // The line at from as LineAt gives it, when it fits in the window as it is; nullopt
    // for a longer line, whose first bytes are then loaded (Loaded(from, ...)).
    std::optional<Line> LineWithin(std::uint64_t from, LineLength length);
    // The line at from, found without holding it: its bytes are passed over, and its
    // content appended to copy when given (read once, held only there).
    Line PassLine(std::uint64_t from, std::string* copy = nullptr);
    // Loads bytes [from, to) of the text, growing the window when they do not fit, and
    // gives them; they stay loaded until the next call.
    std::string_view Hold(std::uint64_t from, std::uint64_t to);

    // Appends the text's bytes [from, to) to out: from the window when it holds them.
    // False on a read error.
    bool AppendBytes(std::uint64_t from, std::uint64_t to, std::string* out);

    // The bytes loaded from from on, loading the window there when it does not hold from;
    // empty at the end of the text or on a read error.
    std::string_view LoadedFrom(std::uint64_t from);

    // Bytes [from, to) of what is loaded: of the line LineAt gave last, or of Hold's.
    std::string_view View(std::uint64_t from, std::uint64_t to) const;
    // At most size of the bytes already loaded from from on, without reading; empty when
    // from is not loaded.
    std::string_view Loaded(std::uint64_t from, std::size_t size) const {
        if (!Holds(from)) {
            return {};
        }
        return {At(from),
                static_cast<std::size_t>(std::min<std::uint64_t>(size, loadedEnd() - from))};
    }

    // Whether only blanks (spaces, tabs) stand between the start of at's line and at;
    // the line's start in *lineStart when so.
    bool OnlyBlanksBefore(std::uint64_t at, std::uint64_t* lineStart);

private:
    struct FreeBytes {
        void operator()(char* bytes) const { std::free(bytes); }
    };
    // What stands before the loaded bytes on the line they start in, as the bytes dropped
    // from before them showed: only blanks from lineStart on, or something else. Unknown
    // after a jump.
    struct LeadIn {
        bool known = false;
        bool onlyBlanks = false;
        std::uint64_t lineStart = 0;
    };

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
    // Makes room for capacity bytes, keeping those loaded (capacity >= length_).
    void Reserve(std::size_t capacity);
    // Makes the window start at start: the loaded bytes from there on are kept, with what
    // those before it show of its line; a start outside them drops them all.
    void StartAt(std::uint64_t start);
    // Loads the bytes from offset on, dropping those before it; false on a read error.
    bool MoveTo(std::uint64_t offset);
    // Reads on past the loaded bytes, keeping those from keep on. False when nothing more
    // could be loaded: at the end of the text, on a read error, or with the window full.
    bool Extend(std::uint64_t keep);
    void Fill();
    void Fail();
    std::uint64_t FindBreak(std::uint64_t from, LineLength length);
    std::uint64_t FindCached(char c, std::uint64_t from, CachedSearch* cache);
    // Up to a window of the bytes that end at position (> begin()): from the window when
    // it holds them, else read into a buffer of their own. Empty on a read error.
    std::string_view BytesBefore(std::uint64_t position);

    ByteSource& source_;
    std::uint64_t begin_;
    std::uint64_t end_;
    TextEnd endKind_;
    bool failed_ = false;
    // The window's bytes start at data_, at a page boundary in storage_: the kernel copies
    // a file's pages much faster into page-aligned memory than into memory a few bytes
    // past a boundary.
    // Grown with realloc, which moves pages rather than copying them, so a line longer
    // than the window is not held twice while it grows.
    std::unique_ptr<char, FreeBytes> storage_;
    char* data_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t fillBytes_ = 0;  // the window's own size: what a read loads at most
    std::uint64_t alignment_;
    std::uint64_t start_;  // the offset of data_[0]
    std::size_t length_ = 0;
    CachedSearch nextCr_;
    CachedSearch nextLf_;
    LeadIn leadIn_;
    std::vector<char> before_;  // bytes read back before the window (BytesBefore)
};

// Reads size bytes at offset of source into data; false when they cannot all be read.
bool ReadExactly(ByteSource& source, std::uint64_t offset, char* data, std::size_t size);

}  // namespace profile_store
