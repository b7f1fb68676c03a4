#include "byte_window.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "text_chars.h"

namespace profile_store {
namespace {

constexpr std::uint64_t kPageBytes = 4096;

bool IsBlankOf(char c, Blanks blanks) {
    return IsBlank(c) || (blanks == Blanks::kAcrossLines && IsLineBreak(c));
}

// Runs of blanks can be long (a file padded with spaces), so they are measured eight
// bytes at a time.
std::uint64_t Splat(char c) {
    return 0x0101010101010101ULL * static_cast<unsigned char>(c);
}

// 0x80 in each byte of word that is zero, 0 in the others.
std::uint64_t ZeroBytes(std::uint64_t word) {
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
    return ~(((word & kLow7) + kLow7) | word | kLow7);
}

bool AllBlanks(const char* bytes, Blanks blanks) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, sizeof word);
    std::uint64_t matches = ZeroBytes(word ^ Splat(' ')) | ZeroBytes(word ^ Splat('\t'));
    if (blanks == Blanks::kAcrossLines) {
        matches |= ZeroBytes(word ^ Splat('\r')) | ZeroBytes(word ^ Splat('\n'));
    }
    return matches == Splat('\x80');
}

// How many of the first bytes of [bytes, bytes + size) are blanks.
std::size_t LeadingBlanks(const char* bytes, std::size_t size, Blanks blanks) {
    std::size_t count = 0;
    while (count + 8 <= size && AllBlanks(bytes + count, blanks)) {
        count += 8;
    }
    while (count < size && IsBlankOf(bytes[count], blanks)) {
        ++count;
    }
    return count;
}

// How many of the last bytes of [bytes, bytes + size) are spaces or tabs.
std::size_t TrailingBlanks(const char* bytes, std::size_t size) {
    std::size_t count = 0;
    while (count + 8 <= size && AllBlanks(bytes + size - count - 8, Blanks::kInLine)) {
        count += 8;
    }
    while (count < size && IsBlank(bytes[size - count - 1])) {
        ++count;
    }
    return count;
}

// Reads up to size bytes at offset of source into data, fewer only where the source
// ends; *count tells how many. False on a read error.
bool ReadUpTo(ByteSource& source, std::uint64_t offset, char* data, std::size_t size,
              std::size_t* count) {
    *count = 0;
    while (*count < size) {
        std::size_t read = 0;
        if (source.ReadAt(offset + *count, data + *count, size - *count, &read) != 0) {
            return false;
        }
        if (read == 0) {
            break;
        }
        *count += read;
    }
    return true;
}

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
                       std::size_t windowBytes, TextEnd endKind)
    : source_(source), begin_(begin), end_(end), endKind_(endKind), start_(begin) {
    // A text smaller than the window gets a window of its own size.
    const std::uint64_t textBytes = end > begin ? end - begin : 0;
    fillBytes_ = static_cast<std::size_t>(
        std::max<std::uint64_t>(1, std::min<std::uint64_t>(windowBytes, textBytes)));
    Reserve(fillBytes_);
    // A small window (in tests) aligns to less, so that what it must hold still fits.
    alignment_ = std::bit_floor(std::clamp<std::uint64_t>(capacity_ / 4, 1, kPageBytes));
}

void ByteWindow::Reserve(std::size_t capacity) {
    const std::size_t offset = storage_ ? static_cast<std::size_t>(data_ - storage_.get()) : 0;
    char* storage = static_cast<char*>(std::realloc(storage_.get(), capacity + kPageBytes));
    if (storage == nullptr) {
        throw std::bad_alloc();
    }
    static_cast<void>(storage_.release());  // realloc took it
    storage_.reset(storage);
    const auto address = reinterpret_cast<std::uintptr_t>(storage);
    const std::size_t aligned = (kPageBytes - address % kPageBytes) % kPageBytes;
    if (aligned != offset) {
        std::memmove(storage + aligned, storage + offset, length_);
    }
    data_ = storage + aligned;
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
    // A search that found nothing found nothing only up to the loaded end.
    for (CachedSearch* cache : {&nextCr_, &nextLf_}) {
        cache->valid = cache->valid && cache->found < loadedEnd();
    }
    const std::size_t size = static_cast<std::size_t>(
        std::min<std::uint64_t>(std::min(capacity_ - length_, fillBytes_), end_ - loadedEnd()));
    std::size_t count = 0;
    if (!ReadUpTo(source_, loadedEnd(), data_ + length_, size, &count) ||
        (count < size && endKind_ == TextEnd::kExact)) {
        Fail();
        return;
    }
    length_ += count;
    if (count < size) {
        end_ = loadedEnd();  // the bound end reached
    }
}

void ByteWindow::StartAt(std::uint64_t start) {
    if (start < start_ || start > loadedEnd()) {
        start_ = start;
        length_ = 0;
        leadIn_ = {};
        nextCr_.valid = false;
        nextLf_.valid = false;
        return;
    }
    const auto dropped = static_cast<std::size_t>(start - start_);
    if (dropped == 0) {
        return;
    }
    const std::size_t blanks = TrailingBlanks(data_, dropped);
    if (blanks < dropped) {
        leadIn_ = {true, IsLineBreak(data_[dropped - blanks - 1]), start - blanks};
    } else if (start_ == begin_) {
        leadIn_ = {true, true, begin_};
    }  // else blanks all through: what stood before them stands before start too
    std::memmove(data_, data_ + dropped, length_ - dropped);
    length_ -= dropped;
    start_ = start;
}

bool ByteWindow::MoveTo(std::uint64_t offset) {
    StartAt(AlignedStart(offset));
    if (capacity_ > fillBytes_ && length_ <= fillBytes_) {
        Reserve(fillBytes_);  // the long line it grew for is let go
    }
    Fill();
    return Holds(offset);
}

bool ByteWindow::Extend(std::uint64_t keep) {
    const std::uint64_t oldEnd = loadedEnd();
    if (oldEnd >= end_) {
        return false;
    }
    StartAt(std::max(start_, AlignedStart(std::min(keep, oldEnd))));
    if (length_ == capacity_) {
        return false;
    }
    Fill();
    return loadedEnd() > oldEnd;
}

std::uint64_t ByteWindow::Find(char c, std::uint64_t from, std::uint64_t to) {
    while (from < to) {
        if (!Holds(from) && !MoveTo(from)) {
            return std::min(to, end_);  // the end reached, or a read error (failed() tells)
        }
        const std::uint64_t stop = std::min(to, loadedEnd());
        if (const void* hit = std::memchr(At(from), c, static_cast<std::size_t>(stop - from))) {
            return from + static_cast<std::uint64_t>(static_cast<const char*>(hit) - At(from));
        }
        from = stop;
    }
    return std::min(to, end_);
}

std::uint64_t ByteWindow::FindNotBlank(std::uint64_t from, std::uint64_t to, Blanks blanks) {
    while (from < to) {
        if (!Holds(from) && !MoveTo(from)) {
            return std::min(to, end_);
        }
        const std::size_t size = static_cast<std::size_t>(std::min(to, loadedEnd()) - from);
        const std::size_t count = LeadingBlanks(At(from), size, blanks);
        from += count;
        if (count < size) {
            return from;
        }
    }
    return std::min(to, end_);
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

std::optional<Line> ByteWindow::LineWithin(std::uint64_t from, LineLength length) {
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
                return Line{from, found, found + (crLf ? 2 : 1)};
            }
        }
        searchFrom = found;
        if (!Extend(from)) {
            if (loadedEnd() < end_) {
                return std::nullopt;  // the window is full of this line
            }
            if (found < loadedEnd()) {
                return Line{from, found, found + 1};  // a CR that a bound end, reached, ends
            }
            const std::uint64_t stop = std::max(from, std::min(found, loadedEnd()));
            return Line{from, stop, stop};  // the last line, without a break (or a read error)
        }
    }
}

Line ByteWindow::PassLine(std::uint64_t from, std::string* copy) {
    std::uint64_t at = from;
    while (at < end_ && (Holds(at) || MoveTo(at))) {
        const auto size = static_cast<std::size_t>(loadedEnd() - at);
        const void* cr = std::memchr(At(at), '\r', size);
        const void* lf = std::memchr(At(at), '\n', size);
        if (cr == nullptr && lf == nullptr) {
            if (copy != nullptr) {
                copy->append(At(at), size);
            }
            at = loadedEnd();
            continue;
        }
        const char* hit = static_cast<const char*>(cr == nullptr   ? lf
                                                   : lf == nullptr ? cr
                                                                   : std::min(cr, lf));
        if (copy != nullptr) {
            copy->append(At(at), static_cast<std::size_t>(hit - At(at)));
        }
        const std::uint64_t found = at + static_cast<std::uint64_t>(hit - At(at));
        const bool crLf = *hit == '\r' && found + 1 < end_ &&
                          (Holds(found + 1) || MoveTo(found + 1)) && *At(found + 1) == '\n';
        return Line{from, found, found + (crLf ? 2 : 1)};
    }
    const std::uint64_t stop = std::min(at, end_);
    return Line{from, stop, stop};
}

Line ByteWindow::LineAt(std::uint64_t from, LineLength length) {
    for (;;) {
        if (std::optional<Line> line = LineWithin(from, length)) {
            return *line;
        }
        // Longer than the window: it grows, keeping what it holds of the line, and reads on.
        Reserve(capacity_ * 2);
    }
}

std::string_view ByteWindow::Hold(std::uint64_t from, std::uint64_t to) {
    if (from >= to) {
        return {};
    }
    if (!Holds(from) || to > loadedEnd()) {
        const std::uint64_t needed = to - AlignedStart(from);
        if (needed > capacity_) {
            Reserve(static_cast<std::size_t>(needed));
        }
        StartAt(AlignedStart(from));
        Fill();
        while (loadedEnd() < to && Extend(start_)) {
        }
    }
    return View(from, to);
}

std::string_view ByteWindow::View(std::uint64_t from, std::uint64_t to) const {
    // Only after a read error can the bytes asked for lie outside the window.
    from = std::max(from, start_);
    to = std::min(to, loadedEnd());
    if (from >= to) {
        return {};
    }
    return {At(from), static_cast<std::size_t>(to - from)};
}

bool ByteWindow::AppendBytes(std::uint64_t from, std::uint64_t to, std::string* out) {
    if (from >= to) {
        return true;
    }
    if (from >= start_ && to <= loadedEnd()) {
        out->append(At(from), static_cast<std::size_t>(to - from));
        return true;
    }
    const std::size_t size = out->size();
    out->resize(size + static_cast<std::size_t>(to - from));
    if (!ReadExactly(source_, from, out->data() + size, static_cast<std::size_t>(to - from))) {
        out->resize(size);
        Fail();
        return false;
    }
    return true;
}

std::string_view ByteWindow::LoadedFrom(std::uint64_t from) {
    if (from >= end_ || (!Holds(from) && !MoveTo(from))) {
        return {};
    }
    return {At(from), static_cast<std::size_t>(loadedEnd() - from)};
}

std::string_view ByteWindow::BytesBefore(std::uint64_t position) {
    if (position > start_ && position <= loadedEnd()) {
        return {data_, static_cast<std::size_t>(position - start_)};
    }
    const std::size_t size =
        static_cast<std::size_t>(std::min<std::uint64_t>(fillBytes_, position - begin_));
    before_.resize(size);
    if (!ReadExactly(source_, position - size, before_.data(), size)) {
        Fail();
        return {};
    }
    return {before_.data(), size};
}

bool ByteWindow::OnlyBlanksBefore(std::uint64_t at, std::uint64_t* lineStart) {
    // Most lines start right after a line break.
    if (at > start_ && at <= loadedEnd() && IsLineBreak(*At(at - 1))) {
        *lineStart = at;
        return true;
    }
    for (std::uint64_t position = at;;) {
        if (position == begin_) {
            *lineStart = position;
            return true;
        }
        if (position == start_ && leadIn_.known) {
            *lineStart = leadIn_.lineStart;
            return leadIn_.onlyBlanks;
        }
        const std::string_view before = BytesBefore(position);
        if (before.empty()) {
            return false;  // a read error
        }
        const std::size_t blanks = TrailingBlanks(before.data(), before.size());
        position -= blanks;
        if (blanks < before.size()) {
            if (!IsLineBreak(before[before.size() - blanks - 1])) {
                return false;
            }
            *lineStart = position;
            return true;
        }
    }
}

}  // namespace profile_store
