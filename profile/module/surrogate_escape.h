// Conversion between the program's UTF-16 text and the store's 8-bit text, lossless for
// every byte string ("surrogate escape"). The 8-bit side is UTF-8; a byte that is not
// part of a valid UTF-8 sequence (from a Latin-1 file, say) becomes the lone surrogate
// U+DC80..U+DCFF that holds it, and goes back to the same byte. So bytes read from a
// file and written back unchanged stay byte for byte what they were. NULs pass through
// both ways.
#pragma once

#include <string>
#include <string_view>

namespace surrogate_escape {

// Decodes bytes: each valid UTF-8 sequence (shortest form, no surrogates, at most
// U+10FFFF) becomes the character it encodes, every other byte b becomes U+DC00 + b.
// Never fails.
std::u16string ToUtf16(std::string_view bytes);

// Encodes text as UTF-8, each U+DC80..U+DCFF as the byte it holds. Text that could not
// come back the same from ToUtf16 is refused with std::range_error rather than changed:
// any other lone surrogate, and held bytes that together spell a valid UTF-8 character.
// ToUtf16 never produces such text, so whatever was read can always be written back.
std::string ToBytes(std::u16string_view text);

}  // namespace surrogate_escape
