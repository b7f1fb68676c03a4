// The reliability tests' loop sizes: the CI figure, or a larger one for a long run.
#pragma once

#include <cstdlib>
#include <cstring>

namespace reliability {

// ci, or longer when MARROWAY_LONG_TESTS is set to 1.
inline int Scaled(int ci, int longer) {
    const char* mode = std::getenv("MARROWAY_LONG_TESTS");
    return mode != nullptr && std::strcmp(mode, "1") == 0 ? longer : ci;
}

}  // namespace reliability
