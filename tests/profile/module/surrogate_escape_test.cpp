/*
 * Checks that ToUtf16 and ToBytes undo each other exactly: bytes that are not valid UTF-8 travel
 * through UTF-16 as lone low surrogates and come back as the same bytes. Fixed tables pin the
 * mapping in both directions and the texts that ToBytes must refuse. Exhaustive short strings and
 * random longer ones then start from bytes, while random texts start from UTF-16, so the round
 * trip is tested from both ends.
 */
#include "surrogate_escape.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>

namespace {

using surrogate_escape::ToBytes;
using surrogate_escape::ToUtf16;

// The loop variable is unsigned char so that a high byte shifts down to an index of 8 to 15; a
// signed value could index before the digits.
std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char byte : bytes) {
        out += digits[byte >> 4];
        out += digits[byte & 0xF];
        out += ' ';
    }
    return out;
}

// Decimal values let a lone surrogate, which has no valid UTF-8 form, show in a failure message:
// 0xDC80 prints as 56448.
std::string Units(const std::u16string& text) {
    std::string out;
    for (char16_t unit : text) {
        out += std::to_string(static_cast<unsigned>(unit)) + ' ';
    }
    return out;
}

struct Pair {
    const char* name;
    std::string bytes;
    std::u16string text;
};

// Each row holds both directions: the bytes decode to the text, the text encodes to the
// bytes.
TEST(SurrogateEscape, DecodesAndEncodesExactly) {
    using namespace std::string_literals;
    // An undecodable byte becomes 0xDC00 plus its value, so 0xE9 gives 0xDCE9. An invalid sequence
    // is held byte by byte, and decoding picks up again at the next valid character: E9 C3 A9
    // gives 0xDCE9 and then U+00E9.
    const Pair pairs[] = {
        {"empty", "", u""},
        {"ascii with NULs inside", "a\0b=c\0\0"s, u"a\0b=c\0\0"s},
        {"two-byte character", "caf\xC3\xA9", u"caf\u00E9"},
        {"three-byte character", "\xE2\x82\xAC", u"\u20AC"},
        {"four-byte character", "\xF0\x9F\x98\x80", u"\U0001F600"},
        {"highest code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        {"latin-1 bytes", "caf\xE9 na\xEFve", u"caf\xDCE9 na\xDCEFve"},
        {"lone continuation", "\x80", u"\xDC80"},
        {"lead at end", "a\xC3", u"a\xDCC3"},
        {"lead before ascii", "\xC3=", u"\xDCC3="},
        {"lead before NUL", "\xE2\x82\0"s, u"\xDCE2\xDC82\0"s},
        {"overlong two-byte NUL", "\xC0\x80", u"\xDCC0\xDC80"},
        {"overlong three-byte", "\xE0\x80\xAF", u"\xDCE0\xDC80\xDCAF"},
        {"overlong four-byte", "\xF0\x8F\xBF\xBF", u"\xDCF0\xDC8F\xDCBF\xDCBF"},
        {"encoded surrogate", "\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},
        {"bytes that never start a sequence", "\xF5\xFF\xFE", u"\xDCF5\xDCFF\xDCFE"},
        {"valid after invalid", "\xE9\xC3\xA9", u"\xDCE9\u00E9"},
        {"held byte after a surrogate pair", "\xF0\x9F\x98\x80\x80", u"\U0001F600\xDC80"},
    };
    for (const Pair& pair : pairs) {
        SCOPED_TRACE(pair.name);
        EXPECT_EQ(Units(ToUtf16(pair.bytes)), Units(pair.text));
        EXPECT_EQ(Hex(ToBytes(pair.text)), Hex(pair.bytes));
    }
}

TEST(SurrogateEscape, RefusesTextThatWouldNotComeBack) {
    // Held bytes use 0xDC80 to 0xDCFF, so other lone surrogates have no byte to stand for. Held
    // units that together spell valid UTF-8 must be refused too: 0xDCC3 0xDCA9 would encode to C3
    // A9, which decodes to U+00E9 instead.
    const std::pair<const char*, std::u16string> refused[] = {
        {"lone high surrogate", u"a\xD800z"},
        {"high surrogate at end", u"a\xDBFF"},
        {"low surrogate below the held range", u"\xDC00"},
        {"last unit below the held range", u"\xDC7F"},
        {"low surrogate above the held range", u"\xDD00"},
        {"held bytes spelling a two-byte character", u"\xDCC3\xDCA9"},
        {"held bytes spelling a four-byte character", u"x\xDCF0\xDC9F\xDC98\xDC80y"},
        {"spelled character late in a run", u"\xDCFF\xDCE2\xDC82\xDCAC"},
    };
    for (const auto& [name, text] : refused) {
        SCOPED_TRACE(name);
        EXPECT_THROW(ToBytes(text), std::range_error);
    }
}

// Every byte string of length 1 and 2, then random longer ones rich in high bytes,
// survive the trip through UTF-16 unchanged.
TEST(SurrogateEscape, EveryByteStringComesBackUnchanged) {
    for (int first = 0; first < 256; ++first) {
        const std::string one(1, static_cast<char>(first));
        ASSERT_EQ(ToBytes(ToUtf16(one)), one) << Hex(one);
        for (int second = 0; second < 256; ++second) {
            const std::string two = one + static_cast<char>(second);
            ASSERT_EQ(ToBytes(ToUtf16(two)), two) << Hex(two);
        }
    }
    std::mt19937 random(20240601);
    std::uniform_int_distribution<int> length(3, 12);
    // 128 of these 144 values are 0x80 or above; the 16 ASCII ones break sequences off early.
    std::uniform_int_distribution<int> byte(0x70, 0xFF);
    for (int round = 0; round < 200000; ++round) {
        std::string bytes(static_cast<std::size_t>(length(random)), '\0');
        for (char& c : bytes) {
            c = static_cast<char>(byte(random));
        }
        ASSERT_EQ(ToBytes(ToUtf16(bytes)), bytes) << Hex(bytes);
    }
}

// Text from the dialog side is either refused or comes back exactly: no two texts
// encode to the same bytes.
TEST(SurrogateEscape, AcceptedTextComesBackUnchanged) {
    // Random neighbours can form a real pair (0xD83D 0xDE00) or spell a character in held bytes
    // (0xDCC3 0xDCA9), and 0xDC7F and 0xDC80 sit on either side of the held range's lower edge.
    const char16_t pool[] = {u'a',   u'=',   0x00E9, 0x20AC, 0xD83D, 0xDE00, 0xD800,
                             0xDBFF, 0xDC00, 0xDC7F, 0xDC80, 0xDC9F, 0xDCA9, 0xDCBF,
                             0xDCC3, 0xDCE2, 0xDCED, 0xDCF0, 0xDCF4, 0xDCFF, 0xFFFD};
    std::mt19937 random(7);
    // Both bounds are inclusive, hence the minus one.
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pool) - 1);
    std::uniform_int_distribution<int> length(1, 6);
    for (int round = 0; round < 200000; ++round) {
        std::u16string text;
        for (int i = length(random); i > 0; --i) {
            text.push_back(pool[pick(random)]);
        }
        std::string bytes;
        try {
            bytes = ToBytes(text);
        } catch (const std::range_error&) {
            // A refusal is a valid outcome here; an exception of another type still fails the
            // test.
            continue;
        }
        ASSERT_EQ(Units(ToUtf16(bytes)), Units(text));
    }
}

}  // namespace
