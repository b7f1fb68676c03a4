// The journal's checksum: one digest for a stream however it is cut into pieces, and a
// different one when any byte, or the length, differs.
#include "content_hash.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace profile_store {
namespace {

std::uint64_t DigestInPieces(const std::string& bytes, std::size_t piece) {
    ContentHash hash;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        hash.Update(std::string_view(bytes).substr(at, piece));
    }
    return hash.Digest();
}

TEST(ContentHashTest, PiecesDoNotMatterAndEveryByteDoes) {
    std::string bytes;
    for (int i = 0; i < 1000; ++i) {
        bytes.push_back(static_cast<char>(i * 7 + 3));
    }
    const std::uint64_t whole = DigestInPieces(bytes, bytes.size());
    for (std::size_t piece : {1u, 3u, 7u, 8u, 31u, 32u, 33u, 100u}) {
        EXPECT_EQ(whole, DigestInPieces(bytes, piece)) << piece;
    }
    for (std::size_t at : {0u, 31u, 32u, 500u, 999u}) {
        std::string changed = bytes;
        changed[at] ^= 1;
        EXPECT_NE(whole, DigestInPieces(changed, 64)) << at;
    }
    EXPECT_NE(DigestInPieces(bytes + '\0', 64), whole) << "a byte more";
    EXPECT_NE(DigestInPieces("", 1), DigestInPieces(std::string(1, '\0'), 1));
}

}  // namespace
}  // namespace profile_store
