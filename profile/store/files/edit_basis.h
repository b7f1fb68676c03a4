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

// The ranges of a file an edit read, each with the digest of the bytes it got. Made
// before the file is locked and looked at, it knows when that was.
class EditBasis {
public:
    EditBasis();

    // Records bytes read at offset; a read that goes on where the last one ended extends
    // it, so that a front-to-back scan is one range.
    void Add(std::uint64_t offset, std::string_view bytes);

    struct Range {
        std::uint64_t begin = 0;
        std::uint64_t end = 0;
        ContentHash hash;
    };
    const std::vector<Range>& ranges() const { return ranges_; }

    // Whether the file, as now says, cannot have changed since the basis was made: its
    // file system stamps every change with this machine's clock, and its last change is
    // older than the basis by more than the coarsest stamp. Any later change, a rewrite
    // in place or a rename over it (which changes the link count) among them, would
    // have stamped a later time. Only a write through a shared mapping of the file can
    // go unstamped.
    bool NoChangeSince(const FileInfo& now) const;

    // Whether every range the edit read begins at the file's start, as front-to-back
    // scans do.
    bool FromStart() const;

private:
    std::vector<Range> ranges_;
    std::int64_t madeNs_;  // the real-time clock, as file times are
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
// applied to current. One pass over each file, unless current's times rule out any
// change since the basis was made (and so since written was made from it); an error
// reading either is returned. Not holding, when the splices cannot be made.
Errno HoldsBasis(File& current, std::uint64_t size, const EditBasis& basis, File* written,
                 const WrittenChange& change, bool* holds);

// Whether current, size bytes long now as when the edit read it, still holds what basis
// (ranges from its start) says the edit read, and all its bytes have the given digest. One pass
// over current, with one running digest, unless its times rule out any change since the basis was
// made; an error reading it is returned.
Errno HoldsBasisAndDigest(File& current, std::uint64_t size, const EditBasis& basis,
                          std::uint64_t digest, bool* holds);

}  // namespace profile_store
