// A fast 64-bit checksum of a stream of bytes, for telling a whole journal from a torn
// one and a file's unchanged part from a changed one. Not meant to resist someone who
// chooses the bytes: journals from untrusted users are never read for their checksum.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace profile_store {

class ContentHash {
public:
    // Adds bytes; any split of one stream into pieces gives the same digest.
    void Update(std::string_view bytes);
    // The digest of every byte added so far.
    std::uint64_t Digest() const;

private:
    void Mix(std::uint64_t word);

    std::uint64_t state_ = 0x27D4EB2F165667C5ULL;
    std::uint64_t length_ = 0;
    unsigned char pending_[8] = {};
    std::size_t pendingSize_ = 0;
};

}  // namespace profile_store
