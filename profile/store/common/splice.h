// A change to a file's bytes, as the text layer computes it and the atomic update
// applies it. Below both, so that neither depends on the other.
#pragma once

#include <cstddef>
#include <string>

namespace profile_store {

// Replaces the bytes [begin, end) of the current file by text.
struct Splice {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string text;
};

}  // namespace profile_store
