// What a file's bytes become once the text layer's splices are made, for the store's own
// tests of the edits.
#pragma once

#include <optional>
#include <string>
#include <utility>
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

// Collects the splices an edit hands on to a sink.
class SpliceVector : public profile_store::SpliceSink {
public:
    bool Take(profile_store::Splice splice) override {
        splices.push_back(std::move(splice));
        return true;
    }
    std::vector<profile_store::Splice> splices;
};

// The splices edit(sink) hands on, or nullopt when it returns false.
template <typename Edit>
std::optional<std::vector<profile_store::Splice>> Collected(Edit&& edit) {
    SpliceVector collected;
    if (!edit(collected)) {
        return std::nullopt;
    }
    return std::move(collected.splices);
}

// Hands splices on to sink as an edit does; false, for a refusal, when there are none.
inline bool Give(std::optional<std::vector<profile_store::Splice>> splices,
                 profile_store::SpliceSink& sink) {
    if (splices) {
        profile_store::GiveAll(std::move(*splices), sink);
    }
    return splices.has_value();
}

}  // namespace test_store
