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
    static constexpr std::size_t kStripe = 32;  // four lanes of eight bytes, mixed apart

    void MixStripe(const unsigned char* stripe);

    std::uint64_t lanes_[4] = {0x60EA27EEADC0B5D6ULL, 0xC2B2AE3D27D4EB4FULL, 0,
                               0x61C8864E7A143579ULL};
    std::uint64_t length_ = 0;
    unsigned char pending_[kStripe] = {};
    std::size_t pendingSize_ = 0;
};

}  // namespace profile_store
