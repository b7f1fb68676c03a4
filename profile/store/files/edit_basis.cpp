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

// Compares the written file, front to back, with the bytes it should hold.
class WrittenComparison {
public:
    explicit WrittenComparison(File* written)
        : written_(written), chunk_(written ? new char[kChunkBytes] : nullptr) {}

    Errno Expect(std::string_view expected) {
        for (std::size_t done = 0; written_ != nullptr && same_ && done < expected.size();) {
            const std::size_t want = std::min(kChunkBytes, expected.size() - done);
            bool whole = false;
            if (Errno error = ReadWhole(*written_, position_, chunk_.get(), want, &whole)) {
                return error;
            }
            same_ = whole && std::memcmp(chunk_.get(), expected.data() + done, want) == 0;
            position_ += want;
            done += want;
        }
        return 0;
    }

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
    File* written_;
    std::unique_ptr<char[]> chunk_;
    std::uint64_t position_ = 0;
    bool same_ = true;
};

// The new version as current's bytes go by: the unchanged ones, and each splice's text
// in place of the bytes it removes.
class ChangeReplay {
public:
    ChangeReplay(const std::vector<Splice>& splices, WrittenComparison& out)
        : splices_(splices), out_(out) {}

    // Passes current's bytes [begin, begin + bytes.size()), the next ones in order.
    Errno Pass(std::uint64_t begin, std::string_view bytes) {
        const std::uint64_t end = begin + bytes.size();
        for (std::uint64_t at = begin; at < end;) {
            if (next_ < splices_.size() && splices_[next_].begin <= at) {
                if (Errno error = StartSplice()) {
                    return error;
                }
                if (splices_[next_].end > at) {
                    at = std::min<std::uint64_t>(end, splices_[next_].end);
                    if (at < splices_[next_].end) {
                        continue;
                    }
                }
                EndSplice();
                continue;
            }
            const std::uint64_t stop =
                next_ < splices_.size() ? std::min<std::uint64_t>(end, splices_[next_].begin) : end;
            if (Errno error = out_.Expect(bytes.substr(at - begin, stop - at))) {
                return error;
            }
            at = stop;
        }
        return 0;
    }

    // Insertions at the very end, after the last byte.
    Errno Finish() {
        for (; next_ < splices_.size(); EndSplice()) {
            if (Errno error = StartSplice()) {
                return error;
            }
        }
        return 0;
    }

private:
    Errno StartSplice() {
        if (textDone_) {
            return 0;
        }
        textDone_ = true;
        return out_.Expect(splices_[next_].text);
    }
    void EndSplice() {
        ++next_;
        textDone_ = false;
    }

    const std::vector<Splice>& splices_;
    WrittenComparison& out_;
    std::size_t next_ = 0;
    bool textDone_ = false;
};

}  // namespace

namespace {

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
    return now.timesShowChanges && now.changedNs < madeNs_ - kCoarsestStampNs;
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

Errno HoldsBasis(File& current, std::uint64_t size, const EditBasis& basis, File* written,
                 const std::vector<Splice>& splices, bool* holds) {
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
    ChangeReplay change(splices, out);
    BasisCheck again(basis);
    std::unique_ptr<char[]> chunk(new char[kChunkBytes]);
    for (std::uint64_t at = 0; at < size;) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunkBytes, size - at));
        bool whole = false;
        if (Errno error = ReadWhole(current, at, chunk.get(), want, &whole)) {
            return error;
        }
        if (!whole) {
            return 0;  // cut short meanwhile
        }
        const std::string_view bytes(chunk.get(), want);
        again.Pass(at, bytes);
        if (Errno error = written != nullptr ? change.Pass(at, bytes) : 0) {
            return error;
        }
        at += want;
    }
    if (Errno error = written != nullptr ? change.Finish() : 0) {
        return error;
    }
    bool same = false;
    if (Errno error = out.Finish(&same)) {
        return error;
    }
    *holds = same && again.Same(size);
    return 0;
}

}  // namespace profile_store
