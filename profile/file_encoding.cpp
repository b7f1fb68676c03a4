/*
 * Lets a file be edited as UTF-8 whatever its byte order mark says, then turns the edits back into
 * edits of the file's own bytes. A FileText detects the encoding once, from the mark alone, and
 * decodes UTF-16 into decoded_; other files are viewed in place past their mark. Offsets given to
 * ToFileSplices therefore count from the start of text(), not of the file. Unpaired UTF-16
 * surrogates pass through as three-byte sequences, so they survive the round trip.
 */
#include "file_encoding.h"

#include "utf8.h"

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
    // Empty for kBytes, so callers can skip the mark by its size without testing for one.
    return {};
}

unsigned char ByteAt(std::string_view text, std::size_t i) {
    return static_cast<unsigned char>(text[i]);
}

// Here i is a byte offset, and i + 1 must be in range too. Bytes 3D D8 read little-endian give
// 0xD83D.
char16_t UnitAt(std::string_view units, std::size_t i, bool bigEndian) {
    unsigned first = ByteAt(units, i);
    unsigned second = ByteAt(units, i + 1);
    return static_cast<char16_t>(bigEndian ? (first << 8) | second : (second << 8) | first);
}

void AppendUnit(std::string* out, char16_t unit, bool bigEndian) {
    char high = static_cast<char>(unit >> 8);
    char low = static_cast<char>(unit & 0xFF);
    out->push_back(bigEndian ? high : low);
    out->push_back(bigEndian ? low : high);
}

using utf8::IsHighSurrogate;
using utf8::IsLowSurrogate;

// The code point of the UTF-8 sequence at utf8[at], its length in *length; 0 length when
// no sequence starts there. Shortest forms only, up to U+10FFFF; encoded surrogates are
// accepted, since that is how an unpaired one read from a UTF-16 file is held.
char32_t SequenceAt(std::string_view utf8, std::size_t at, std::size_t* length) {
    unsigned lead = ByteAt(utf8, at);
    // Leads 0x80 to 0xBF are continuation bytes, 0xC0 and 0xC1 could only start overlong forms,
    // and 0xF5 upwards would pass U+10FFFF.
    std::size_t size = lead < 0x80   ? 1
                       : lead < 0xC2 ? 0
                       : lead < 0xE0 ? 2
                       : lead < 0xF0 ? 3
                       : lead < 0xF5 ? 4
                                     : 0;
    *length = 0;
    if (size == 0 || at + size > utf8.size()) {
        return 0;
    }
    // The shift leaves the lead's payload bits: size 3 gives the mask 0x0F. Size 1 is apart
    // because 0x7F >> 1 would drop bit 6 of an ASCII byte.
    char32_t value = size == 1 ? lead : lead & (0x7F >> size);
    for (std::size_t i = 1; i < size; ++i) {
        unsigned next = ByteAt(utf8, at + i);
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        value = (value << 6) | (next & 0x3F);
    }
    // Indexed by length. E0 80 80 has a valid shape but decodes to 0, below 0x800, so it is
    // refused as overlong.
    constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < kSmallest[size] || value > 0x10FFFF) {
        return 0;
    }
    *length = size;
    return value;
}

}  // namespace

FileEncoding DetectEncoding(std::string_view bytes) {
    if (bytes.starts_with(kUtf8Bom)) {
        return FileEncoding::kUtf8Bom;
    }
    if (bytes.starts_with(kUtf16LeBom)) {
        return FileEncoding::kUtf16Le;
    }
    if (bytes.starts_with(kUtf16BeBom)) {
        return FileEncoding::kUtf16Be;
    }
    return FileEncoding::kBytes;
}

// An odd last byte is dropped by the division here; ToFileSplices puts it back from bytes_.
std::string Utf16ToUtf8(std::string_view units, bool bigEndian) {
    std::string out;
    out.reserve(units.size());
    const std::size_t count = units.size() / 2;
    for (std::size_t i = 0; i < count; ++i) {
        char32_t unit = UnitAt(units, 2 * i, bigEndian);
        if (IsHighSurrogate(unit) && i + 1 < count) {
            char32_t next = UnitAt(units, 2 * (i + 1), bigEndian);
            if (IsLowSurrogate(next)) {
                utf8::Append(out, utf8::FromSurrogates(unit, next));
                ++i;
                continue;
            }
        }
        utf8::Append(out, unit);
    }
    return out;
}

std::optional<std::string> Utf8ToUtf16(std::string_view utf8, bool bigEndian) {
    std::string out;
    // Two bytes out per byte in is the most needed, reached by ASCII.
    out.reserve(utf8.size() * 2);
    for (std::size_t at = 0; at < utf8.size();) {
        std::size_t length = 0;
        char32_t codePoint = SequenceAt(utf8, at, &length);
        if (length == 0) {
            return std::nullopt;
        }
        if (codePoint >= 0x10000) {
            // U+1F600 leaves 0xF600: the top ten bits, 0x3D, give 0xD83D and the low ten, 0x200,
            // give 0xDE00.
            codePoint -= 0x10000;
            AppendUnit(&out, static_cast<char16_t>(0xD800 + (codePoint >> 10)), bigEndian);
            AppendUnit(&out, static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF)), bigEndian);
        } else {
            AppendUnit(&out, static_cast<char16_t>(codePoint), bigEndian);
        }
        at += length;
    }
    return out;
}

FileText::FileText(std::string_view bytes) : bytes_(bytes), encoding_(DetectEncoding(bytes)) {
    if (IsUtf16(encoding_)) {
        decoded_ =
            Utf16ToUtf8(bytes.substr(BomOf(encoding_).size()), encoding_ == FileEncoding::kUtf16Be);
    }
}

std::string_view FileText::text() const {
    if (IsUtf16(encoding_)) {
        return decoded_;
    }
    return bytes_.substr(BomOf(encoding_).size());
}

std::optional<std::vector<Splice>> FileText::ToFileSplices(std::vector<Splice> splices) const {
    if (splices.empty()) {
        // Without this, a UTF-16 file with no edits would still be rewritten whole.
        return splices;
    }
    const std::size_t bomSize = BomOf(encoding_).size();
    if (!IsUtf16(encoding_)) {
        for (Splice& splice : splices) {
            splice.begin += bomSize;
            splice.end += bomSize;
        }
        return splices;
    }
    // Offsets into decoded_ don't map directly to UTF-16 bytes, so the edited text is rebuilt and
    // encoded again. Splices must be in ascending order without overlap, or splice.begin -
    // position wraps around.
    std::string edited;
    std::size_t position = 0;
    for (const Splice& splice : splices) {
        edited.append(decoded_, position, splice.begin - position);
        edited += splice.text;
        position = splice.end;
    }
    edited.append(decoded_, position);
    std::optional<std::string> units = Utf8ToUtf16(edited, encoding_ == FileEncoding::kUtf16Be);
    // Happens when the edited text is not valid UTF-8, for example after a splice that inserts a
    // stray 0x80.
    if (!units) {
        return std::nullopt;
    }
    // An odd last byte belongs to no code unit; it stays where it was, at the end.
    std::size_t oddTail = (bytes_.size() - bomSize) % 2;
    std::string whole = std::string(BomOf(encoding_)) + *units;
    whole.append(bytes_.substr(bytes_.size() - oddTail));
    return std::vector<Splice>{{0, bytes_.size(), std::move(whole)}};
}

// The first line break decides: "a\r\nb\n" gives "\r\n", and text with no break gives "\n".
// Searching only before the first line feed keeps a later carriage return from counting.
std::string_view LineBreakOf(std::string_view text) {
    std::size_t lineFeed = text.find('\n');
    std::size_t carriageReturn = text.substr(0, lineFeed).find('\r');
    if (carriageReturn == std::string_view::npos) {
        return "\n";
    }
    return carriageReturn + 1 == lineFeed ? "\r\n" : "\r";
}

}  // namespace profile_store
