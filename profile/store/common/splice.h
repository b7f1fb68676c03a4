// A change to a file's bytes, as the text layer computes it and the atomic update
// applies it. Below both, so that neither depends on the other.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace profile_store {

// Replaces the bytes [begin, end) of the current file by text.
struct Splice {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string text;
};

// Takes the splices of a change one at a time, in the order of their positions, so that
// a change of many splices is never held whole: the edit hands each one on as it is
// found, and the writer writes it. Take returns false to have no more: the taker has
// what it needs, or failed (it then tells why); the edit then stops.
class SpliceSink {
public:
    virtual bool Take(Splice splice) = 0;

protected:
    ~SpliceSink() = default;
};

// Makes a change's splices (again) and gives them to sink in order; false when they
// could not all be made, for a reason its caller keeps.
using SpliceProducer = std::function<bool(SpliceSink& sink)>;

// Gives splices to sink in order, as long as it takes them.
inline void GiveAll(std::vector<Splice> splices, SpliceSink& sink) {
    for (Splice& splice : splices) {
        if (!sink.Take(std::move(splice))) {
            return;
        }
    }
}

}  // namespace profile_store
