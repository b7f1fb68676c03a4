#include "file_encoding.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "byte_window.h"
#include "utf8.h"
#include "vector_paths.h"

namespace profile_store {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
constexpr std::string_view kUtf16BeBom = "\xFE\xFF";

bool IsUtf16(FileEncoding encoding) {
    return encoding == FileEncoding::kUtf16Le || encoding == FileEncoding::kUtf16Be;
}

std::string_view BomOf(FileEncoding encoding) {
    switch (encoding) {
        case FileEncoding::kUtf8Bom:
            return kUtf8Bom;
        case FileEncoding::kUtf16Le:
            return kUtf16LeBom;
        case FileEncoding::kUtf16Be:
            return kUtf16BeBom;
        case FileEncoding::kBytes:
            break;
    }
    return {};
}

void AppendUnit(std::string* out, char16_t unit, bool bigEndian) {
    char high = static_cast<char>(unit >> 8);
    char low = static_cast<char>(unit & 0xFF);
    out->push_back(bigEndian ? high : low);
    out->push_back(bigEndian ? low : high);
}

// Units are loaded this many at a time, and a mark is kept every this many.
constexpr std::size_t kLoadUnits = 128 * 1024;
constexpr std::uint64_t kPageBytes = 4096;
constexpr std::uint64_t kMarkUnits = 64 * 1024;

#if defined(MARROWAY_AVX2_PATHS)
// NarrowAscii's steps of 32 units, from *ascii on, while all of them are ASCII.
MARROWAY_AVX2 void NarrowAsciiAvx2(const char* bytes, std::size_t count, bool bigEndian, char* out,
                                   std::size_t* ascii) {
    const __m256i notAscii = _mm256_set1_epi16(static_cast<short>(bigEndian ? 0x80FF : 0xFF80));
    for (std::size_t& at = *ascii; at + 32 <= count; at += 32) {
        __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 2 * at));
        __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 2 * at + 32));
        if (!_mm256_testz_si256(_mm256_or_si256(first, second), notAscii)) {
            return;
        }
        if (out != nullptr) {
            if (bigEndian) {  // the ASCII byte is the second of each unit
                first = _mm256_srli_epi16(first, 8);
                second = _mm256_srli_epi16(second, 8);
            }
            // The pack works within 128-bit halves: put its quarters back in order.
            const __m256i packed =
                _mm256_permute4x64_epi64(_mm256_packus_epi16(first, second), 0xD8);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + at), packed);
        }
    }
}
#endif

// How many of the first units at bytes (count of them, two bytes each) are ASCII; their
// bytes go to out unless it is null. Most text is ASCII, so it is looked at many units
// at a time where the processor allows.
std::size_t NarrowAscii(const char* bytes, std::size_t count, bool bigEndian, char* out) {
    std::size_t ascii = 0;
#if defined(MARROWAY_AVX2_PATHS)
    if (HasAvx2()) {
        NarrowAsciiAvx2(bytes, count, bigEndian, out, &ascii);
    }
#endif
#if defined(__SSE2__)
    const __m128i notAscii = _mm_set1_epi16(static_cast<short>(0xFF80));
    const auto load = [&](std::size_t unit) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 2 * unit));
        return bigEndian ? _mm_or_si128(_mm_slli_epi16(units, 8), _mm_srli_epi16(units, 8)) : units;
    };
    const auto allAscii = [&](__m128i units) {
        return _mm_movemask_epi8(
                   _mm_cmpeq_epi8(_mm_and_si128(units, notAscii), _mm_setzero_si128())) == 0xFFFF;
    };
    // Thirty-two units a step while all are ASCII, then sixteen.
    for (; ascii + 32 <= count; ascii += 32) {
        const __m128i units[4] = {load(ascii), load(ascii + 8), load(ascii + 16), load(ascii + 24)};
        if (!allAscii(
                _mm_or_si128(_mm_or_si128(units[0], units[1]), _mm_or_si128(units[2], units[3])))) {
            break;
        }
        if (out != nullptr) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + ascii),
                             _mm_packus_epi16(units[0], units[1]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + ascii + 16),
                             _mm_packus_epi16(units[2], units[3]));
        }
    }
    for (; ascii + 16 <= count; ascii += 16) {
        const __m128i first = load(ascii);
        const __m128i second = load(ascii + 8);
        if (!allAscii(_mm_or_si128(first, second))) {
            break;
        }
        if (out != nullptr) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + ascii),
                             _mm_packus_epi16(first, second));
        }
    }
#endif
    const std::size_t low = bigEndian ? 1 : 0;
    for (; ascii < count; ++ascii) {
        const char unitLow = bytes[2 * ascii + low];
        if (bytes[2 * ascii + 1 - low] != 0 || static_cast<unsigned char>(unitLow) >= 0x80) {
            break;
        }
        if (out != nullptr) {
            out[ascii] = unitLow;
        }
    }
    return ascii;
}

// Whether text is UTF-8 that a UTF-16 file can hold and give back as it is. An encoded
// surrogate is refused: one of a pair would come back as the pair's single code point,
// other bytes than were written.
bool IsStorableInUtf16(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        char32_t ignored = 0;
        const std::size_t length = utf8::SequenceAt(text.substr(at), &ignored);
        if (length == 0) {
            return false;
        }
        at += length;
    }
    return true;
}

}  // namespace

FileEncoding DetectEncoding(std::string_view leadingBytes) {
    if (leadingBytes.starts_with(kUtf8Bom)) {
        return FileEncoding::kUtf8Bom;
    }
    if (leadingBytes.starts_with(kUtf16LeBom)) {
        return FileEncoding::kUtf16Le;
    }
    if (leadingBytes.starts_with(kUtf16BeBom)) {
        return FileEncoding::kUtf16Be;
    }
    return FileEncoding::kBytes;
}

std::optional<std::string> Utf8ToUtf16(std::string_view utf8, bool bigEndian) {
    std::string out;
    out.reserve(utf8.size() * 2);
    for (std::size_t at = 0; at < utf8.size();) {
        char32_t codePoint = 0;
        const std::size_t length =
            utf8::SequenceAt(utf8.substr(at), &codePoint, utf8::Surrogates::kAllowed);
        if (length == 0) {
            return std::nullopt;
        }
        utf8::PutUtf16Units(codePoint, [&](char16_t unit) { AppendUnit(&out, unit, bigEndian); });
        at += length;
    }
    return out;
}

bool Utf16Text::Open(ByteSource& file, std::uint64_t unitsBegin, std::uint64_t unitCount,
                     bool bigEndian, TextEnd end) {
    file_ = &file;
    unitsBegin_ = unitsBegin;
    unitCount_ = unitCount;
    bigEndian_ = bigEndian;
    marks_ = {Mark{}};
    last_ = {};
    // No unit gives more than three bytes (a surrogate pair gives four for two units).
    size_ = 3 * unitCount;
    if (end == TextEnd::kBound) {
        return true;
    }
    Mark at;
    return Decode(&at, UINT64_MAX, 0, nullptr, 0) == 0;
}

char16_t Utf16Text::UnitAt(std::size_t i) const {
    const auto first = static_cast<unsigned char>(units_[2 * i]);
    const auto second = static_cast<unsigned char>(units_[2 * i + 1]);
    return static_cast<char16_t>(bigEndian_ ? (first << 8) | second : (second << 8) | first);
}

Errno Utf16Text::LoadUnits(std::uint64_t first) {
    const auto count =
        static_cast<std::size_t>(std::min<std::uint64_t>(kLoadUnits, unitCount_ - first));
    // Read from a page boundary of the file into a page boundary of memory, where the
    // kernel copies fastest; the units start a little after it.
    const std::uint64_t offset = unitsBegin_ + 2 * first;
    const std::uint64_t readFrom = offset - offset % kPageBytes;
    const auto lead = static_cast<std::size_t>(offset - readFrom);
    storage_.resize(2 * kLoadUnits + 2 * kPageBytes);
    const auto address = reinterpret_cast<std::uintptr_t>(storage_.data());
    char* aligned = storage_.data() + (kPageBytes - address % kPageBytes) % kPageBytes;
    units_ = aligned + lead;
    loadedFirst_ = first;
    loadedCount_ = 0;
    if (!ReadExactly(*file_, readFrom, aligned, lead + 2 * count)) {
        return EIO;
    }
    loadedCount_ = count;
    return 0;
}

Errno Utf16Text::Decode(Mark* at, std::uint64_t stop, std::uint64_t offset, char* data,
                        std::size_t size) {
    // Gives the bytes of the text from position on that fall in [offset, offset + size).
    const auto put = [&](std::uint64_t position, const char* bytes, std::size_t length) {
        const std::uint64_t from = std::max(position, offset);
        const std::uint64_t to = std::min(position + length, offset + size);
        if (data != nullptr && from < to) {
            std::memcpy(data + (from - offset), bytes + (from - position),
                        static_cast<std::size_t>(to - from));
        }
    };
    std::string sequence;
    char narrow[4096];
    while (at->text < stop && at->unit < unitCount_) {
        const std::uint64_t loadedEnd = loadedFirst_ + loadedCount_;
        // A high surrogate last in the loaded units needs the next one loaded with it.
        const bool lastBeforeMore = at->unit + 1 == loadedEnd && loadedEnd < unitCount_;
        if (at->unit < loadedFirst_ || at->unit >= loadedEnd || lastBeforeMore) {
            if (Errno error = LoadUnits(at->unit)) {
                return error;
            }
        }
        const std::size_t end = loadedCount_;
        const bool lastLoaded = loadedFirst_ + end == unitCount_;
        for (std::size_t i = static_cast<std::size_t>(at->unit - loadedFirst_);
             i < end && at->text < stop;) {
            if (at->unit >= marks_.back().unit + kMarkUnits) {
                marks_.push_back(*at);
            }
            // ASCII units before the bytes asked for, or when only counting, are not copied;
            // those within them go straight to data, those across their start through narrow.
            const bool copying = data != nullptr && at->text + (end - i) > offset;
            const bool within = copying && at->text >= offset;
            const std::size_t units = within    ? static_cast<std::size_t>(std::min<std::uint64_t>(
                                                   end - i, offset + size - at->text))
                                      : copying ? std::min<std::size_t>(end - i, sizeof narrow)
                                                : end - i;
            char* const out = within ? data + (at->text - offset) : copying ? narrow : nullptr;
            std::size_t ascii = NarrowAscii(&units_[2 * i], units, bigEndian_, out);
            ascii = static_cast<std::size_t>(std::min<std::uint64_t>(ascii, stop - at->text));
            if (ascii > 0) {
                if (copying && !within) {
                    put(at->text, narrow, ascii);
                }
                at->text += ascii;
                at->unit += ascii;
                i += ascii;
                continue;
            }
            char32_t codePoint = UnitAt(i);
            std::size_t used = 1;
            if (utf8::IsHighSurrogate(codePoint)) {
                if (i + 1 == end && !lastLoaded) {
                    break;  // its partner is loaded with the next units
                }
                if (i + 1 < end && utf8::IsLowSurrogate(UnitAt(i + 1))) {
                    codePoint = utf8::FromSurrogates(codePoint, UnitAt(i + 1));
                    used = 2;
                }
            }
            sequence.clear();
            utf8::Append(sequence, codePoint);
            put(at->text, sequence.data(), sequence.size());
            if (at->text + sequence.size() > stop) {
                return 0;  // a code point across stop: *at stays before it
            }
            at->text += sequence.size();
            at->unit += used;
            i += used;
        }
    }
    if (at->unit == unitCount_) {
        size_ = at->text;
    }
    return 0;
}

Utf16Text::Mark Utf16Text::StartFor(std::uint64_t offset) const {
    auto after =
        std::upper_bound(marks_.begin(), marks_.end(), offset,
                         [](std::uint64_t text, const Mark& mark) { return text < mark.text; });
    const Mark& mark = *std::prev(after);
    return last_.text <= offset && last_.text > mark.text ? last_ : mark;
}

Errno Utf16Text::ReadAt(std::uint64_t offset, char* data, std::size_t size, std::size_t* count) {
    *count = 0;
    if (offset >= size_) {
        return 0;
    }
    size = static_cast<std::size_t>(std::min<std::uint64_t>(size, size_ - offset));
    Mark at = StartFor(offset);
    if (Errno error = Decode(&at, offset + size, offset, data, size)) {
        return error;
    }
    last_ = at;
    // The decoding may have reached the text's end, and with it its size.
    *count =
        static_cast<std::size_t>(std::min<std::uint64_t>(size, size_ - std::min(size_, offset)));
    return 0;
}

std::optional<std::uint64_t> Utf16Text::UnitOf(std::uint64_t offset) {
    Mark at = StartFor(offset);
    if (Decode(&at, offset, 0, nullptr, 0) != 0) {
        return std::nullopt;
    }
    last_ = at;
    return at.unit;
}

bool FileText::Open(ByteSource& file, std::uint64_t size, TextEnd end) {
    char leading[3] = {};
    const std::size_t leadingSize = static_cast<std::size_t>(std::min<std::uint64_t>(3, size));
    if (!ReadExactly(file, 0, leading, leadingSize)) {
        return false;
    }
    encoding_ = DetectEncoding({leading, leadingSize});
    const std::size_t bomSize = BomOf(encoding_).size();
    if (!IsUtf16(encoding_)) {
        text_ = {&file, bomSize, size};
        return true;
    }
    // An odd last byte belongs to no unit: it stays after them, untouched.
    if (!utf16_.Open(file, bomSize, (size - bomSize) / 2, encoding_ == FileEncoding::kUtf16Be,
                     end)) {
        return false;
    }
    text_ = {&utf16_, 0, utf16_.size(), kDefaultWindowBytes, end};
    return true;
}

std::optional<Splice> FileText::ToFileSplice(Splice splice) {
    if (!IsUtf16(encoding_)) {
        return splice;
    }
    const std::size_t bomSize = BomOf(encoding_).size();
    std::optional<std::string> units =
        IsStorableInUtf16(splice.text)
            ? Utf8ToUtf16(splice.text, encoding_ == FileEncoding::kUtf16Be)
            : std::nullopt;
    const std::optional<std::uint64_t> begin = utf16_.UnitOf(splice.begin);
    const std::optional<std::uint64_t> end = utf16_.UnitOf(splice.end);
    if (!units || !begin || !end) {
        return std::nullopt;
    }
    return Splice{static_cast<std::size_t>(bomSize + 2 * *begin),
                  static_cast<std::size_t>(bomSize + 2 * *end), std::move(*units)};
}

bool FileSpliceSink::Take(Splice splice) {
    std::optional<Splice> inFile = file_.ToFileSplice(std::move(splice));
    failed_ = !inFile;
    return inFile && out_.Take(std::move(*inFile));
}

}  // namespace profile_store
