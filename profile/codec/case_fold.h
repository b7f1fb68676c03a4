// Case-insensitive comparison of UTF-8 texts by Unicode simple case folding (one code
// point to one code point, CaseFolding.txt statuses C and S): 'A' and 'a', 'Ä' and 'ä',
// 'Σ', 'σ' and 'ς', 'ẞ' and 'ß' compare equal; 'İ' folds to nothing else and "ß" is not
// "ss". Bytes that are not valid UTF-8 (encoded surrogates among them) compare exactly,
// byte for byte, and never equal a code point.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string_view>

#include "case_folding_table.h"
#include "utf8.h"

namespace utf8 {

// The simple case folding of codePoint: itself when it has none.
inline char32_t SimpleFold(char32_t codePoint) {
    const auto after = std::upper_bound(
        std::begin(kCaseFoldingRuns), std::end(kCaseFoldingRuns), codePoint,
        [](char32_t value, const CaseFoldingRun& run) { return value < run.first; });
    if (after == std::begin(kCaseFoldingRuns)) {
        return codePoint;
    }
    const CaseFoldingRun& run = *std::prev(after);
    if (codePoint > run.last || (codePoint - run.first) % run.stride != 0) {
        return codePoint;
    }
    return static_cast<char32_t>(static_cast<std::int32_t>(codePoint) + run.delta);
}

// How two texts compare, folded, from their starts: they differ somewhere, or one of
// them (or both) ends with all before it the same.
enum class FoldedPrefix { kDiffer, kFirstEnds, kSecondEnds, kBothEnd };

// Whether an invalid sequence at the start of the last bytes of a text may be a valid
// one that the text's end cut off.
enum class CutSequence { kInvalid, kEnd };

namespace case_fold_detail {

// A value above every code point for a byte that starts no valid sequence.
constexpr char32_t kLoneByte = 0x110000;

inline char32_t LowerAscii(char32_t c) {
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

// The folded unit at the start of text (not empty) and its length in bytes: a code
// point, or a lone byte (0 when cut is kEnd and the bytes may be a cut-off sequence).
// Against an ASCII unit, a code point that cannot fold into ASCII is left unfolded: it
// differs from that unit either way.
inline char32_t FoldedUnitAt(std::string_view text, CutSequence cut, bool againstAscii,
                             std::size_t* length) {
    char32_t codePoint = 0;
    *length = SequenceAt(text, &codePoint);
    if (*length > 0) {
        if (codePoint < 0x80) {
            return LowerAscii(codePoint);
        }
        const bool intoAscii = std::find(std::begin(kFoldingIntoAscii), std::end(kFoldingIntoAscii),
                                         codePoint) != std::end(kFoldingIntoAscii);
        return againstAscii && !intoAscii ? codePoint : SimpleFold(codePoint);
    }
    *length = cut == CutSequence::kEnd && text.size() < 4 ? 0 : 1;
    return kLoneByte + static_cast<unsigned char>(text.front());
}

}  // namespace case_fold_detail

// Compares first and second folded, unit by unit, until they differ or one ends. With
// CutSequence::kEnd an invalid sequence in a text's last three bytes counts as its end.
inline FoldedPrefix CompareFoldedPrefix(std::string_view first, std::string_view second,
                                        CutSequence cut = CutSequence::kInvalid) {
    using case_fold_detail::FoldedUnitAt;
    using case_fold_detail::LowerAscii;
    while (!first.empty() && !second.empty()) {
        const auto a = static_cast<unsigned char>(first.front());
        const auto b = static_cast<unsigned char>(second.front());
        if (a < 0x80 && b < 0x80) {  // most names are ASCII: no decoding then
            if (LowerAscii(a) != LowerAscii(b)) {
                return FoldedPrefix::kDiffer;
            }
            first.remove_prefix(1);
            second.remove_prefix(1);
            continue;
        }
        std::size_t firstLength = 0;
        std::size_t secondLength = 0;
        const char32_t firstUnit = FoldedUnitAt(first, cut, b < 0x80, &firstLength);
        const char32_t secondUnit = FoldedUnitAt(second, cut, a < 0x80, &secondLength);
        if (firstLength == 0 || secondLength == 0) {
            first.remove_prefix(firstLength == 0 ? first.size() : 0);
            second.remove_prefix(secondLength == 0 ? second.size() : 0);
            break;
        }
        if (firstUnit != secondUnit) {
            return FoldedPrefix::kDiffer;
        }
        first.remove_prefix(firstLength);
        second.remove_prefix(secondLength);
    }
    if (first.empty()) {
        return second.empty() ? FoldedPrefix::kBothEnd : FoldedPrefix::kFirstEnds;
    }
    return FoldedPrefix::kSecondEnds;
}

// Whether first and second are the same text, case folded.
inline bool SameFolded(std::string_view first, std::string_view second) {
    return CompareFoldedPrefix(first, second) == FoldedPrefix::kBothEnd;
}

}  // namespace utf8
