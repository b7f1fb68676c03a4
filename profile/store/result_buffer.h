// Filling a caller's read buffer without ever writing past its size.
#pragma once

#include <cstdint>
#include <string_view>

namespace profile_store {

// Copies at most size - 1 characters of text and a NUL into buffer; returns the count
// copied. Size 0 writes nothing.
std::uint32_t CopyString(std::string_view text, char* buffer, std::uint32_t size);

// Builds a run of NUL-terminated entries ended by one more NUL in a buffer of size
// characters. When the entries with the final NUL do not fit in size - 1 characters
// the block is cut: it keeps its first size - 2 characters and ends in two NULs.
class BlockWriter {
public:
    BlockWriter(char* buffer, std::uint32_t size) : buffer_(buffer), size_(size) {}

    // Adds text to the entry under way; false once the block no longer fits, after
    // which further entries change nothing.
    bool Append(std::string_view text);
    // Ends the entry under way with its NUL; false once the block no longer fits.
    bool EndEntry();
    // Ends the block. Returns the characters placed without the final NUL, or size - 2
    // for a cut block (0 when size is below 2).
    std::uint32_t Finish();

private:
    bool Fits() const;

    char* buffer_;
    std::uint32_t size_;
    std::uint64_t length_ = 0;  // of the whole block so far, final NUL not counted
};

}  // namespace profile_store
