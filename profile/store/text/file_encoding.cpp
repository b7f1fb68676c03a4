#include "file_encoding.h"

#include <algorithm>

#include "byte_window.h"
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
    return {};
}

unsigned char ByteAt(std::string_view text, std::size_t i) {
    return static_cast<unsigned char>(text[i]);
}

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

std::string Utf16ToUtf8(std::string_view units, bool bigEndian) {
    std::string out;
    out.reserve(units.size());
    const std::size_t count = units.size() / 2;
    for (std::size_t i = 0; i < count; ++i) {
        char32_t unit = UnitAt(units, 2 * i, bigEndian);
        if (utf8::IsHighSurrogate(unit) && i + 1 < count) {
            char32_t next = UnitAt(units, 2 * (i + 1), bigEndian);
            if (utf8::IsLowSurrogate(next)) {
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

bool FileText::Open(ByteSource& file, std::uint64_t size) {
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
    std::string units(static_cast<std::size_t>(size - bomSize), '\0');
    if (!ReadExactly(file, bomSize, units.data(), units.size())) {
        return false;
    }
    decoded_ = Utf16ToUtf8(units, encoding_ == FileEncoding::kUtf16Be);
    oddTail_ = units.substr(units.size() - units.size() % 2);
    fileSize_ = size;
    decodedSource_ = StringSource(decoded_);
    text_ = {&decodedSource_, 0, decoded_.size()};
    return true;
}

std::optional<std::vector<Splice>> FileText::ToFileSplices(std::vector<Splice> splices) const {
    if (splices.empty() || !IsUtf16(encoding_)) {
        return splices;
    }
    std::string edited;
    std::size_t position = 0;
    for (const Splice& splice : splices) {
        if (!IsStorableInUtf16(splice.text)) {
            return std::nullopt;
        }
        edited.append(decoded_, position, splice.begin - position);
        edited += splice.text;
        position = splice.end;
    }
    edited.append(decoded_, position);
    std::optional<std::string> units = Utf8ToUtf16(edited, encoding_ == FileEncoding::kUtf16Be);
    if (!units) {
        return std::nullopt;
    }
    std::string whole = std::string(BomOf(encoding_)) + *units + oddTail_;
    return std::vector<Splice>{{0, static_cast<std::size_t>(fileSize_), std::move(whole)}};
}

}  // namespace profile_store
