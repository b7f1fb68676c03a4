// What an edit was based on, and the check that a file still holds it. Another program
// may rewrite the file in place without taking its lock, and the file system's times are
// often too coarse to tell: before a new version is put in, the file is read again and
// must hold exactly the bytes the edit read, and the new version exactly the change
// applied to them.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include <marroway/testing/env.h>
#include "content_hash.h"
#include "splice.h"

namespace profile_store {

// The ranges of a file an edit read, each with the digest of the bytes it got.
class EditBasis {
public:
    // Records bytes read at offset; a read that goes on where the last one ended extends
    // it, so that a front-to-back scan is one range.
    void Add(std::uint64_t offset, std::string_view bytes);

    struct Range {
        std::uint64_t begin = 0;
        std::uint64_t end = 0;
        ContentHash hash;
    };
    const std::vector<Range>& ranges() const { return ranges_; }

private:
    std::vector<Range> ranges_;
};

// The digests of basis's ranges taken again from a file's bytes passed front to back.
class BasisCheck {
public:
    explicit BasisCheck(const EditBasis& basis);

    // Passes the file's bytes [begin, begin + bytes.size()), the next ones in order.
    void Pass(std::uint64_t begin, std::string_view bytes);
    // Whether the file, size bytes long, held every range with the bytes the edit read.
    bool Same(std::uint64_t size) const;

private:
    std::vector<const EditBasis::Range*> order_;
    std::vector<ContentHash> again_;
    std::size_t first_ = 0;
};

// Whether current, size bytes long now as when the edit read it, still holds what basis
// says the edit read, and (when written is not null) written holds exactly splices
// applied to current. One pass over each file; an error reading either is returned.
Errno HoldsBasis(File& current, std::uint64_t size, const EditBasis& basis, File* written,
                 const std::vector<Splice>& splices, bool* holds);

}  // namespace profile_store
