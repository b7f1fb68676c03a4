/*
 * Computes a 64-bit checksum over 32-byte stripes, each giving one eight-byte word to each of four
 * lanes. Update mixes whole stripes and keeps a shorter remainder in pending_, which the next call
 * fills first, so stripe boundaries don't depend on how the stream was split. Digest folds lanes,
 * length and remainder together without changing the object, so more bytes may follow.
 */
#include "content_hash.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace profile_store {
namespace {

constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ULL;
constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4FULL;
constexpr std::uint64_t kPrime3 = 0x165667B19E3779F9ULL;
constexpr std::uint64_t kPrime4 = 0x85EBCA77C2B2AE63ULL;

constexpr std::uint64_t RotateLeft(std::uint64_t value, int bits) {
    // bits must be 1 to 63: with 0 the right shift would be by 64, which is undefined.
    return (value << bits) | (value >> (64 - bits));
}

// Little-endian whatever the machine.
std::uint64_t LoadWord(const unsigned char* bytes) {
    std::uint64_t word = 0;
    // Copied because the bytes may have any alignment.
    std::memcpy(&word, bytes, sizeof word);
    if constexpr (std::endian::native == std::endian::big) {
        word = __builtin_bswap64(word);
    }
    return word;
}

std::uint64_t Round(std::uint64_t lane, std::uint64_t word) {
    return RotateLeft(lane + word * kPrime2, 31) * kPrime1;
}

}  // namespace

void ContentHash::MixStripe(const unsigned char* stripe) {
    for (int lane = 0; lane < 4; ++lane) {
        lanes_[lane] = Round(lanes_[lane], LoadWord(stripe + 8 * lane));
    }
}

void ContentHash::Update(std::string_view bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t size = bytes.size();
    length_ += size;
    if (pendingSize_ != 0) {
        // With 10 bytes pending and 40 arriving, 22 complete the stripe and the last 18 become the
        // new remainder.
        const std::size_t taken = std::min(size, kStripe - pendingSize_);
        std::memcpy(pending_ + pendingSize_, data, taken);
        pendingSize_ += taken;
        data += taken;
        size -= taken;
        if (pendingSize_ < kStripe) {
            return;
        }
        MixStripe(pending_);
        pendingSize_ = 0;
    }
    // The lanes are kept in locals while a run of stripes is mixed: the bytes could
    // alias them otherwise, and every round would go through memory.
    std::uint64_t lane0 = lanes_[0], lane1 = lanes_[1], lane2 = lanes_[2], lane3 = lanes_[3];
    for (; size >= kStripe; data += kStripe, size -= kStripe) {
        lane0 = Round(lane0, LoadWord(data));
        lane1 = Round(lane1, LoadWord(data + 8));
        lane2 = Round(lane2, LoadWord(data + 16));
        lane3 = Round(lane3, LoadWord(data + 24));
    }
    lanes_[0] = lane0;
    lanes_[1] = lane1;
    lanes_[2] = lane2;
    lanes_[3] = lane3;
    // Fewer than kStripe bytes are left and pending_ has been used up, so they fit from its start.
    std::memcpy(pending_, data, size);
    pendingSize_ = size;
}

std::uint64_t ContentHash::Digest() const {
    std::uint64_t digest = RotateLeft(lanes_[0], 1) + RotateLeft(lanes_[1], 7) +
                           RotateLeft(lanes_[2], 12) + RotateLeft(lanes_[3], 18);
    for (const std::uint64_t lane : lanes_) {
        digest = (digest ^ Round(0, lane)) * kPrime1 + kPrime4;
    }
    digest += length_;
    for (std::size_t i = 0; i < pendingSize_; ++i) {
        digest = RotateLeft(digest ^ (pending_[i] * kPrime3), 11) * kPrime1;
    }
    // Multiplication carries only upwards; the shifts bring high bits back down to the low ones.
    digest ^= digest >> 33;
    digest *= kPrime2;
    digest ^= digest >> 29;
    digest *= kPrime3;
    return digest ^ (digest >> 32);
}

}  // namespace profile_store
