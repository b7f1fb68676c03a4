// What a file's bytes become once the text layer's splices are made, for the store's own
// tests of the edits.
#pragma once

#include <string>
#include <vector>

#include "splice.h"

namespace test_store {

// bytes with every splice made, the last first so that the earlier offsets still hold.
inline std::string Applied(std::string bytes, const std::vector<profile_store::Splice>& splices) {
    for (auto it = splices.rbegin(); it != splices.rend(); ++it) {
        bytes.replace(it->begin, it->end - it->begin, it->text);
    }
    return bytes;
}

}  // namespace test_store
