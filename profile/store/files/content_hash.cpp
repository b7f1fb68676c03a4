#include "content_hash.h"

#include <cstring>

namespace profile_store {
namespace {

constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ULL;
constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4FULL;
constexpr std::uint64_t kPrime3 = 0x165667B19E3779F9ULL;

constexpr std::uint64_t RotateLeft(std::uint64_t value, int bits) {
    return (value << bits) | (value >> (64 - bits));
}

std::uint64_t LoadWord(const unsigned char* bytes) {
    std::uint64_t word = 0;
    for (int i = 7; i >= 0; --i) {
        word = (word << 8) | bytes[i];  // little-endian whatever the machine
    }
    return word;
}

}  // namespace

void ContentHash::Mix(std::uint64_t word) {
    state_ ^= RotateLeft(word * kPrime2, 31) * kPrime1;
    state_ = RotateLeft(state_, 27) * kPrime1 + kPrime3;
}

void ContentHash::Update(std::string_view bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t size = bytes.size();
    length_ += size;
    while (pendingSize_ != 0 && size > 0) {
        pending_[pendingSize_++] = *data++;
        --size;
        if (pendingSize_ == sizeof pending_) {
            Mix(LoadWord(pending_));
            pendingSize_ = 0;
        }
    }
    for (; size >= 8; data += 8, size -= 8) {
        Mix(LoadWord(data));
    }
    std::memcpy(pending_, data, size);
    pendingSize_ += size;
}

std::uint64_t ContentHash::Digest() const {
    std::uint64_t digest = state_ ^ (length_ * kPrime1);
    for (std::size_t i = 0; i < pendingSize_; ++i) {
        digest = RotateLeft(digest ^ (pending_[i] * kPrime3), 11) * kPrime1;
    }
    digest ^= digest >> 33;
    digest *= kPrime2;
    digest ^= digest >> 29;
    digest *= kPrime3;
    return digest ^ (digest >> 32);
}

}  // namespace profile_store
