// UTF-8 encoding and decoding of one code point and UTF-16 surrogate pairs, shared by
// the text conversions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace utf8 {

// Appends the UTF-8 bytes of codePoint (at most U+10FFFF) to bytes. Surrogate code
// points are encoded like any other, as three bytes.
inline void Append(std::string& bytes, char32_t codePoint) {
    const auto put = [&bytes](unsigned value) { bytes.push_back(static_cast<char>(value)); };
    if (codePoint < 0x80) {
        put(codePoint);
    } else if (codePoint < 0x800) {
        put(0xC0 | (codePoint >> 6));
        put(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        put(0xE0 | (codePoint >> 12));
        put(0x80 | ((codePoint >> 6) & 0x3F));
        put(0x80 | (codePoint & 0x3F));
    } else {
        put(0xF0 | (codePoint >> 18));
        put(0x80 | ((codePoint >> 12) & 0x3F));
        put(0x80 | ((codePoint >> 6) & 0x3F));
        put(0x80 | (codePoint & 0x3F));
    }
}

// Whether a decoded sequence may be an encoded surrogate (U+D800 to U+DFFF, the
// three bytes ED A0..BF xx): never in well-formed UTF-8, but the way an unpaired
// surrogate of a UTF-16 file is held.
enum class Surrogates { kRefused, kAllowed };

// The length of the UTF-8 sequence at the start of bytes, its code point in *codePoint;
// 0 when no valid sequence starts there. Shortest forms only, up to U+10FFFF.
inline std::size_t SequenceAt(std::string_view bytes, char32_t* codePoint,
                              Surrogates surrogates = Surrogates::kRefused) {
    if (bytes.empty()) {
        return 0;
    }
    const auto byteAt = [bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned lead = byteAt(0);
    // The length a lead byte announces, and the range of the second byte that rules out
    // overlong forms, code points past U+10FFFF and (when refused) surrogates.
    std::size_t length = 0;
    unsigned secondLow = 0x80;
    unsigned secondHigh = 0xBF;
    if (lead < 0x80) {
        *codePoint = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        secondLow = lead == 0xE0 ? 0xA0 : 0x80;
        secondHigh = lead == 0xED && surrogates == Surrogates::kRefused ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        secondLow = lead == 0xF0 ? 0x90 : 0x80;
        secondHigh = lead == 0xF4 ? 0x8F : 0xBF;
    }
    if (length == 0 || bytes.size() < length) {
        return 0;
    }
    char32_t value = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned next = byteAt(i);
        const bool inRange =
            i == 1 ? next >= secondLow && next <= secondHigh : (next & 0xC0) == 0x80;
        if (!inRange) {
            return 0;
        }
        value = (value << 6) | (next & 0x3F);
    }
    *codePoint = value;
    return length;
}

inline bool IsHighSurrogate(char32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

inline bool IsLowSurrogate(char32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Passes the UTF-16 code units of codePoint to put: one unit, or a surrogate pair.
template <typename Put>
void PutUtf16Units(char32_t codePoint, Put put) {
    if (codePoint < 0x10000) {
        put(static_cast<char16_t>(codePoint));
        return;
    }
    codePoint -= 0x10000;
    put(static_cast<char16_t>(0xD800 + (codePoint >> 10)));
    put(static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF)));
}

// The code point a UTF-16 surrogate pair stands for.
inline char32_t FromSurrogates(char32_t high, char32_t low) {
    return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

}  // namespace utf8
