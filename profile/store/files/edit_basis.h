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

// A splice as a check of the written file needs it: its place, and its text's size and
// digest, so that the splices of a change too large to hold can be kept for the check.
struct SpliceDigest {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    std::uint64_t textSize = 0;
    std::uint64_t textDigest = 0;
};

SpliceDigest DigestOf(const Splice& splice);

// The change a written file must hold: its splices, made by splices (false when it
// cannot make them) as current is read, or, when digests is not null, the digests of
// those written, in order.
struct WrittenChange {
    SpliceProducer splices;
    const std::vector<SpliceDigest>* digests = nullptr;
};

// Whether current, size bytes long now as when the edit read it, still holds what basis
// says the edit read, and (when written is not null) written holds exactly change
// applied to current. One pass over each file; an error reading either is returned. Not
// holding, when the splices cannot be made.
Errno HoldsBasis(File& current, std::uint64_t size, const EditBasis& basis, File* written,
                 const WrittenChange& change, bool* holds);

}  // namespace profile_store
