#include "byte_window.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace profile_store {
namespace {

bool IsLineBreak(char c) {
    return c == '\n' || c == '\r';
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

constexpr std::uint64_t kPageBytes = 4096;

}  // namespace

bool ReadExactly(ByteSource& source, std::uint64_t offset, char* data, std::size_t size) {
    while (size > 0) {
        std::size_t count = 0;
        if (source.ReadAt(offset, data, size, &count) != 0 || count == 0) {
            return false;  // an error, or a file shorter than it was said to be
        }
        offset += count;
        data += count;
        size -= count;
    }
    return true;
}

ByteWindow::ByteWindow(ByteSource& source, std::uint64_t begin, std::uint64_t end,
                       std::size_t windowBytes)
    : source_(source), begin_(begin), end_(end), start_(begin) {
    // A text smaller than the window gets a window of its own size.
    const std::uint64_t textBytes = end > begin ? end - begin : 0;
    Reserve(static_cast<std::size_t>(
        std::max<std::uint64_t>(1, std::min<std::uint64_t>(windowBytes, textBytes))));
    // A small window (in tests) aligns to less, so that what it must hold still fits.
    alignment_ = std::bit_floor(std::clamp<std::uint64_t>(capacity_ / 4, 1, kPageBytes));
}

void ByteWindow::Reserve(std::size_t capacity) {
    std::vector<char> storage(capacity + kPageBytes);
    const auto address = reinterpret_cast<std::uintptr_t>(storage.data());
    char* data = storage.data() + (kPageBytes - address % kPageBytes) % kPageBytes;
    if (length_ > 0) {
        std::memcpy(data, data_, length_);
    }
    storage_.swap(storage);
    data_ = data;
    capacity_ = capacity;
}

std::uint64_t ByteWindow::AlignedStart(std::uint64_t offset) const {
    return std::max(begin_, offset - offset % alignment_);
}

void ByteWindow::Fail() {
    failed_ = true;
    end_ = loadedEnd();
}

void ByteWindow::Fill() {
    if (loadedEnd() >= end_) {
        return;
    }
    const std::size_t size =
        static_cast<std::size_t>(std::min<std::uint64_t>(capacity_ - length_, end_ - loadedEnd()));
    if (!ReadExactly(source_, loadedEnd(), data_ + length_, size)) {
        Fail();
        return;
    }
    length_ += size;
}

void ByteWindow::MoveTo(std::uint64_t offset) {
    start_ = AlignedStart(offset);
    length_ = 0;
    nextCr_.valid = false;
    nextLf_.valid = false;
    Fill();
}

bool ByteWindow::Extend(std::uint64_t keep) {
    const std::uint64_t oldEnd = loadedEnd();
    if (oldEnd >= end_) {
        return false;
    }
    keep = std::max(start_, AlignedStart(std::min(keep, oldEnd)));
    const std::size_t kept = static_cast<std::size_t>(oldEnd - keep);
    std::memmove(data_, At(keep), kept);
    start_ = keep;
    length_ = kept;
    if (kept > capacity_ / 2) {
        Reserve(capacity_ * 2);  // one line fills most of the window
    }
    // A search that found nothing found nothing only up to the old end.
    for (CachedSearch* cache : {&nextCr_, &nextLf_}) {
        cache->valid = cache->valid && cache->found < oldEnd;
    }
    Fill();
    return loadedEnd() > oldEnd;
}

std::uint64_t ByteWindow::Find(char c, std::uint64_t from, std::uint64_t to) {
    while (from < to) {
        if (!Holds(from)) {
            MoveTo(from);
            if (!Holds(from)) {
                return to;  // a read error, which failed() tells
            }
        }
        const std::uint64_t stop = std::min(to, loadedEnd());
        if (const void* hit = std::memchr(At(from), c, static_cast<std::size_t>(stop - from))) {
            return from + static_cast<std::uint64_t>(static_cast<const char*>(hit) - At(from));
        }
        from = stop;
    }
    return to;
}

std::uint64_t ByteWindow::FindCached(char c, std::uint64_t from, CachedSearch* cache) {
    if (!cache->valid || cache->from > from || cache->found < from) {
        const void* hit = std::memchr(At(from), c, static_cast<std::size_t>(loadedEnd() - from));
        cache->from = from;
        cache->found =
            hit == nullptr
                ? loadedEnd()
                : start_ + static_cast<std::uint64_t>(static_cast<const char*>(hit) - At(start_));
        cache->valid = true;
    }
    return cache->found;
}

std::uint64_t ByteWindow::FindBreak(std::uint64_t from, LineLength length) {
    if (length == LineLength::kAny) {
        return std::min(FindCached('\r', from, &nextCr_), FindCached('\n', from, &nextLf_));
    }
    std::uint64_t at = from;
    while (at < loadedEnd() && !IsLineBreak(*At(at))) {
        ++at;
    }
    return at;
}

Line ByteWindow::LineAt(std::uint64_t from, LineLength length) {
    if (!Holds(from)) {
        MoveTo(from);
    }
    for (std::uint64_t searchFrom = from;;) {
        const std::uint64_t found = FindBreak(searchFrom, length);
        if (found < loadedEnd()) {
            const bool cr = *At(found) == '\r';
            // A CR that ends the loaded bytes may be the first half of a CR LF.
            if (!cr || found + 1 < loadedEnd() || loadedEnd() >= end_) {
                const bool crLf = cr && found + 1 < loadedEnd() && *At(found + 1) == '\n';
                return {from, found, found + (crLf ? 2 : 1)};
            }
        }
        searchFrom = found;
        if (!Extend(from)) {
            const std::uint64_t stop = std::max(from, std::min(found, loadedEnd()));
            return {from, stop, stop};  // the last line, without a break (or a read error)
        }
    }
}

std::string_view ByteWindow::View(std::uint64_t from, std::uint64_t to) const {
    if (from >= to) {
        return {};
    }
    return {At(from), static_cast<std::size_t>(to - from)};
}

std::string_view ByteWindow::Loaded(std::uint64_t from, std::size_t size) const {
    if (!Holds(from)) {
        return {};
    }
    return {At(from), static_cast<std::size_t>(std::min<std::uint64_t>(size, loadedEnd() - from))};
}

bool ByteWindow::ByteBefore(std::uint64_t at, char* byte) {
    if (Holds(at - 1)) {
        *byte = *At(at - 1);
        return true;
    }
    if (!ReadExactly(source_, at - 1, byte, 1)) {
        Fail();
        return false;
    }
    return true;
}

bool ByteWindow::OnlyBlanksBefore(std::uint64_t at, std::uint64_t* lineStart) {
    std::uint64_t position = at;
    // Most often the answer is in the window, right before at.
    while (position > start_ && position <= loadedEnd() && IsBlank(*At(position - 1))) {
        --position;
    }
    for (;; --position) {
        char before = '\n';
        if (position > begin_ && !ByteBefore(position, &before)) {
            return false;
        }
        if (IsLineBreak(before)) {
            *lineStart = position;
            return true;
        }
        if (!IsBlank(before)) {
            return false;
        }
    }
}

}  // namespace profile_store
