#include "surrogate_escape.h"

#include <cstddef>
#include <stdexcept>

#include "utf8.h"

namespace surrogate_escape {
namespace {

constexpr char16_t kHeldByteBase = 0xDC00;
constexpr char16_t kFirstHeldByte = 0xDC80;
constexpr char16_t kLastHeldByte = 0xDCFF;

using utf8::IsHighSurrogate;
using utf8::IsLowSurrogate;
bool IsHeldByte(char16_t unit) {
    return unit >= kFirstHeldByte && unit <= kLastHeldByte;
}

// Appends the byte a held-byte surrogate carries. Held bytes must not spell a valid
// sequence, or they would decode as a character instead of the surrogates they came
// from. Such a sequence consists of held bytes only (the bytes of other characters are
// never continuation bytes, nor can a complete sequence take more), so it is caught as
// its last byte arrives.
void AppendHeldByte(std::string& bytes, char16_t unit) {
    bytes.push_back(static_cast<char>(unit - kHeldByteBase));
    for (std::size_t length = 2; length <= 4 && length <= bytes.size(); ++length) {
        char32_t ignored = 0;
        const std::string_view tail = std::string_view(bytes).substr(bytes.size() - length);
        if (utf8::SequenceAt(tail, &ignored) == length) {
            throw std::range_error("held bytes that spell a UTF-8 character");
        }
    }
}

}  // namespace

std::u16string ToUtf16(std::string_view bytes) {
    // Every byte gives at most one unit (a four-byte sequence gives two), so the text
    // is made at full length once and cut to size at the end.
    std::u16string text(bytes.size(), u'\0');
    char16_t* out = text.data();
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[pos]);
        char32_t codePoint = lead;
        const std::size_t length =
            lead < 0x80 ? 1 : utf8::SequenceAt(bytes.substr(pos), &codePoint);
        if (length == 0) {
            *out++ = static_cast<char16_t>(kHeldByteBase + lead);
            ++pos;
        } else {
            utf8::PutUtf16Units(codePoint, [&out](char16_t unit) { *out++ = unit; });
            pos += length;
        }
    }
    text.resize(static_cast<std::size_t>(out - text.data()));
    return text;
}

std::string ToBytes(std::u16string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (IsHeldByte(unit)) {
            AppendHeldByte(bytes, unit);
        } else if (IsHighSurrogate(unit) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            utf8::Append(bytes, utf8::FromSurrogates(unit, text[i + 1]));
            ++i;
        } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
            throw std::range_error("lone surrogate that holds no byte");
        } else {
            utf8::Append(bytes, unit);
        }
    }
    return bytes;
}

}  // namespace surrogate_escape
