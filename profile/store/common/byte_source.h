// Where the text layer reads a file's bytes from: an open file, read in pieces, or a
// string in memory (tests), or a decoded text (UTF-16 files). The text layer never
// holds more of a file than the piece it is looking at, so reading a file costs memory
// bounded by the longest line it needs, not by the file's size.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "errno_value.h"

namespace profile_store {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Reads at most size bytes starting at offset into data and sets *count to the number
    // read: 0 at or past the end, fewer than size only at the end. Returns 0, or an errno
    // value when the bytes cannot be read.
    virtual Errno ReadAt(std::uint64_t offset, char* data, std::size_t size,
                         std::size_t* count) = 0;
};

// The bytes of a string that outlives the source.
class StringSource : public ByteSource {
public:
    explicit StringSource(std::string_view bytes) : bytes_(bytes) {}

    Errno ReadAt(std::uint64_t offset, char* data, std::size_t size, std::size_t* count) override {
        *count = 0;
        if (offset < bytes_.size()) {
            *count = std::min<std::size_t>(size, bytes_.size() - static_cast<std::size_t>(offset));
            std::memcpy(data, bytes_.data() + offset, *count);
        }
        return 0;
    }

private:
    std::string_view bytes_;
};

}  // namespace profile_store
