#include "edit_basis.h"

#include <time.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace profile_store {
namespace {

// Small enough that a piece just read is still in the cache when it is hashed and
// compared.
constexpr std::size_t kChunkBytes = 256 * 1024;

// Reads [offset, offset + size) of file into data; false when the file ends first.
Errno ReadWhole(File& file, std::uint64_t offset, char* data, std::size_t size, bool* whole) {
    *whole = true;
    while (size > 0) {
        std::size_t count = 0;
        if (Errno error = file.ReadAt(offset, data, size, &count)) {
            return error;
        }
        if (count == 0) {
            *whole = false;
            return 0;
        }
        offset += count;
        data += count;
        size -= count;
    }
    return 0;
}

// Compares the written file, front to back, with the bytes it should hold. It is read a
// chunk at a time, however small the pieces it is compared with.
class WrittenComparison {
public:
    explicit WrittenComparison(File* written)
        : written_(written), chunk_(written ? new char[kChunkBytes] : nullptr) {}

    Errno Expect(std::string_view expected) {
        std::size_t done = 0;
        return Next(expected.size(), [&](std::string_view piece) {
            same_ = std::memcmp(piece.data(), expected.data() + done, piece.size()) == 0;
            done += piece.size();
        });
    }

    // Compares the next size bytes by their digest.
    Errno ExpectDigest(std::uint64_t size, std::uint64_t digest) {
        ContentHash hash;
        const Errno error = Next(size, [&](std::string_view piece) { hash.Update(piece); });
        same_ = same_ && (written_ == nullptr || hash.Digest() == digest);
        return error;
    }

    bool same() const { return same_; }

    // Whether everything expected matched, and the file holds nothing more.
    Errno Finish(bool* same) {
        FileInfo info;
        if (written_ != nullptr && same_) {
            if (Errno error = written_->Stat(&info)) {
                return error;
            }
            same_ = info.size == position_;
        }
        *same = same_;
        return 0;
    }

private:
    // Gives the next size bytes of the written file to each, piece by piece, while they
    // are the same; not the same when the file ends first.
    template <typename Each>
    Errno Next(std::uint64_t size, Each each) {
        while (written_ != nullptr && same_ && size > 0) {
            if (position_ == loadedEnd_) {
                std::size_t count = 0;
                if (Errno error = written_->ReadAt(position_, chunk_.get(), kChunkBytes, &count)) {
                    return error;
                }
                same_ = count > 0;
                loadedBegin_ = position_;
                loadedEnd_ = position_ + count;
                continue;
            }
            const std::uint64_t length = std::min(size, loadedEnd_ - position_);
            each(std::string_view(chunk_.get() + (position_ - loadedBegin_),
                                  static_cast<std::size_t>(length)));
            position_ += length;
            size -= length;
        }
        return 0;
    }

    File* written_;
    std::unique_ptr<char[]> chunk_;
    std::uint64_t loadedBegin_ = 0;
    std::uint64_t loadedEnd_ = 0;
    std::uint64_t position_ = 0;
    bool same_ = true;
};

// Reads current front to back as the change's splices come, giving every byte to the
// basis's replay and the new version's bytes (current's unchanged ones, and each
// splice's text in place of the bytes it removes) to the comparison with written. Stops
// the splices at a difference or a failed read.
class ChangeReplay : public SpliceSink {
public:
    ChangeReplay(File& current, std::uint64_t size, BasisCheck& basis, WrittenComparison& out)
        : current_(current), size_(size), basis_(basis), out_(out), chunk_(new char[kChunkBytes]) {}

    bool Take(Splice splice) override {
        return PassTo(splice.begin, true) && Expected(splice.text) && PassTo(splice.end, false);
    }
    bool TakeDigest(const SpliceDigest& splice) {
        return PassTo(splice.begin, true) &&
               Went(out_.ExpectDigest(splice.textSize, splice.textDigest)) &&
               PassTo(splice.end, false);
    }
    // Passes the bytes after the last splice.
    bool Finish() { return PassTo(size_, true); }

    Errno error() const { return error_; }
    // Whether current held all its bytes, none of them cut off meanwhile.
    bool whole() const { return whole_; }

private:
    // Whether a step went well, and all up to it: the first error is kept.
    bool Went(Errno error) {
        error_ = error_ != 0 ? error_ : error;
        return error_ == 0 && whole_ && out_.same();
    }
    bool Expected(std::string_view bytes) { return Went(out_.Expect(bytes)); }

    // Passes current's bytes up to stop, as part of the new version when kept.
    bool PassTo(std::uint64_t stop, bool kept) {
        if (!Went(0)) {
            return false;
        }
        while (position_ < stop) {
            if (position_ == loadedEnd_ && !Load()) {
                return false;
            }
            const std::uint64_t to = std::min(stop, loadedEnd_);
            if (kept && !Expected(std::string_view(chunk_.get() + (position_ - loadedBegin_),
                                                   static_cast<std::size_t>(to - position_)))) {
                return false;
            }
            position_ = to;
        }
        return true;
    }

    bool Load() {
        const auto want =
            static_cast<std::size_t>(std::min<std::uint64_t>(kChunkBytes, size_ - position_));
        if (want == 0) {
            whole_ = false;  // a splice past the end
            return false;
        }
        if (!Went(ReadWhole(current_, position_, chunk_.get(), want, &whole_))) {
            return false;
        }
        basis_.Pass(position_, std::string_view(chunk_.get(), want));
        loadedBegin_ = position_;
        loadedEnd_ = position_ + want;
        return true;
    }

    File& current_;
    std::uint64_t size_;
    BasisCheck& basis_;
    WrittenComparison& out_;
    std::unique_ptr<char[]> chunk_;
    std::uint64_t loadedBegin_ = 0;
    std::uint64_t loadedEnd_ = 0;
    std::uint64_t position_ = 0;
    Errno error_ = 0;
    bool whole_ = true;
};

// Above the coarsest change time of the file systems whose times show every change (a
// second, on ext4 with small inodes), with the tick of the kernel's clock to spare.
constexpr std::int64_t kCoarsestStampNs = 2'000'000'000;

std::int64_t RealTimeNs() {
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace

EditBasis::EditBasis() : madeNs_(RealTimeNs()) {}

bool EditBasis::NoChangeSince(const FileInfo& now) const {
    return now.localFileSystem && now.changedNs < madeNs_ - kCoarsestStampNs;
}

bool EditBasis::FromStart() const {
    return !ranges_.empty() && std::all_of(ranges_.begin(), ranges_.end(),
                                           [](const Range& range) { return range.begin == 0; });
}

void EditBasis::Add(std::uint64_t offset, std::string_view bytes) {
    if (bytes.empty()) {
        return;
    }
    if (ranges_.empty() || ranges_.back().end != offset) {
        ranges_.push_back(Range{offset, offset, ContentHash()});
    }
    ranges_.back().hash.Update(bytes);
    ranges_.back().end += bytes.size();
}

BasisCheck::BasisCheck(const EditBasis& basis) {
    for (const EditBasis::Range& range : basis.ranges()) {
        order_.push_back(&range);
    }
    std::sort(order_.begin(), order_.end(),
              [](const auto* a, const auto* b) { return a->begin < b->begin; });
    again_.resize(order_.size());
}

void BasisCheck::Pass(std::uint64_t begin, std::string_view bytes) {
    const std::uint64_t end = begin + bytes.size();
    while (first_ < order_.size() && order_[first_]->end <= begin) {
        ++first_;
    }
    for (std::size_t i = first_; i < order_.size() && order_[i]->begin < end; ++i) {
        const std::uint64_t from = std::max(begin, order_[i]->begin);
        const std::uint64_t to = std::min(end, order_[i]->end);
        if (from < to) {
            again_[i].Update(bytes.substr(from - begin, to - from));
        }
    }
}

bool BasisCheck::Same(std::uint64_t size) const {
    for (std::size_t i = 0; i < order_.size(); ++i) {
        if (order_[i]->end > size || again_[i].Digest() != order_[i]->hash.Digest()) {
            return false;
        }
    }
    return true;
}

SpliceDigest DigestOf(const Splice& splice) {
    ContentHash hash;
    hash.Update(splice.text);
    return {splice.begin, splice.end, splice.text.size(), hash.Digest()};
}

Errno HoldsBasis(File& current, std::uint64_t size, const EditBasis& basis, File* written,
                 const WrittenChange& change, bool* holds) {
    *holds = false;
    FileInfo now;
    if (Errno error = current.Stat(&now)) {
        return error;
    }
    if (now.size != size) {
        return 0;
    }
    if (basis.NoChangeSince(now)) {
        *holds = true;
        return 0;
    }
    WrittenComparison out(written);
    BasisCheck again(basis);
    ChangeReplay replay(current, size, again, out);
    bool made = true;
    if (written != nullptr && change.digests != nullptr) {
        for (const SpliceDigest& splice : *change.digests) {
            if (!replay.TakeDigest(splice)) {
                break;
            }
        }
    } else if (written != nullptr) {
        made = change.splices(replay);
    }
    if (made && out.same() && replay.whole()) {
        replay.Finish();
    }
    if (replay.error() != 0) {
        return replay.error();
    }
    if (!made || !replay.whole()) {
        return 0;  // cut short meanwhile, or the change not made
    }
    bool same = false;
    if (Errno error = out.Finish(&same)) {
        return error;
    }
    *holds = same && again.Same(size);
    return 0;
}

Errno HoldsBasisAndDigest(File& current, std::uint64_t size, const EditBasis& basis,
                          std::uint64_t digest, bool* holds) {
    *holds = false;
    FileInfo now;
    if (Errno error = current.Stat(&now)) {
        return error;
    }
    if (now.size != size || !basis.FromStart()) {
        return 0;
    }
    if (basis.NoChangeSince(now)) {
        *holds = true;
        return 0;
    }
    // Each range's digest is the running one where the range ends.
    std::vector<const EditBasis::Range*> byEnd;
    for (const EditBasis::Range& range : basis.ranges()) {
        if (range.end > size) {
            return 0;
        }
        byEnd.push_back(&range);
    }
    std::sort(byEnd.begin(), byEnd.end(),
              [](const auto* a, const auto* b) { return a->end < b->end; });
    std::unique_ptr<char[]> chunk(new char[kChunkBytes]);
    ContentHash running;
    bool basisHeld = true;
    std::size_t next = 0;  // the first range whose end is not yet passed
    for (std::uint64_t position = 0; position < size;) {
        const auto want =
            static_cast<std::size_t>(std::min<std::uint64_t>(kChunkBytes, size - position));
        bool whole = true;
        if (Errno error = ReadWhole(current, position, chunk.get(), want, &whole)) {
            return error;
        }
        if (!whole) {
            return 0;  // cut short meanwhile
        }
        std::string_view bytes(chunk.get(), want);
        for (; next < byEnd.size() && byEnd[next]->end <= position + want; ++next) {
            const auto before = static_cast<std::size_t>(byEnd[next]->end - position);
            const std::size_t start = want - bytes.size();
            running.Update(bytes.substr(0, before - start));
            bytes.remove_prefix(before - start);
            basisHeld = basisHeld && running.Digest() == byEnd[next]->hash.Digest();
        }
        running.Update(bytes);
        position += want;
    }
    *holds = basisHeld && running.Digest() == digest;
    return 0;
}

}  // namespace profile_store
