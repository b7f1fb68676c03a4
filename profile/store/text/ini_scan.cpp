#include "ini_scan.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "case_fold.h"
#include "text_chars.h"
#include "vector_paths.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace profile_store {
namespace {

bool IsNotAscii(char c) {
    return static_cast<unsigned char>(c) >= 0x80;
}

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether text, the bytes loaded where a name would start, cannot be name followed (after
// blanks) by close, as SameName compares: they differ, or go on past it to something else.
// Undecided (false) when the bytes run out first, or when letters past ASCII may stand for
// letters of name. Most names and the text around them are ASCII, told byte by byte.
bool CannotBeNameBefore(std::string_view text, std::string_view name, char close) {
    std::size_t i = 0;
    for (; i < name.size() && i < text.size(); ++i) {
        if (IsNotAscii(static_cast<char>(text[i] | name[i]))) {
            return utf8::CompareFoldedPrefix(text, name, utf8::CutSequence::kEnd) ==
                   utf8::FoldedPrefix::kDiffer;
        }
        if (LowerAscii(text[i]) != LowerAscii(name[i])) {
            return true;
        }
    }
    if (i < name.size()) {
        return false;  // the text ran out first
    }
    while (i < text.size() && IsBlank(text[i])) {
        ++i;
    }
    return i < text.size() && text[i] != close;
}

// The section name a line's trimmed content gives, or nullopt when the line is no header.
std::optional<std::string_view> HeaderName(std::string_view content) {
    if (!content.starts_with('[')) {
        return std::nullopt;
    }
    const std::size_t close = content.find_last_of(']');
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    return TrimBlanks(content.substr(1, close - 1));
}

// What the lines that may hold a key, or a header, start with: their first byte after a
// line break or a blank. A line of the key starts with its first letter in either case,
// followed, keyLength bytes on, by '=' or a blank (when the key is ASCII, so that the
// letters of a line that matches are as long); or with the first byte of another letter
// that folds to that one.
struct LineStarts {
    char asciiFirst[2] = {};
    std::size_t keyLength = 0;  // 0: what follows is not looked at
    char otherFirst = '\0';
    bool hasOther = false;
};

bool FollowsKey(char c) {
    return c == '=' || IsBlank(c);
}

// The lines of key cannot be told by their first byte when it may be a header's or a
// comment's, or when letters past ASCII may fold to it.
std::optional<LineStarts> LineStartsFor(std::string_view key) {
    if (key.empty() || key.front() == '[' || key.front() == ';' || IsNotAscii(key.front())) {
        return std::nullopt;
    }
    LineStarts starts;
    const char first = LowerAscii(key.front());
    starts.asciiFirst[0] = first;
    starts.asciiFirst[1] =
        first >= 'a' && first <= 'z' ? static_cast<char>(first - 'a' + 'A') : first;
    // A line of the key is as long as the key when no letter past ASCII can stand for one
    // of its letters.
    const auto mayStandFor = [](char c) {
        return IsNotAscii(c) || LowerAscii(c) == 'k' || LowerAscii(c) == 's';
    };
    starts.keyLength = std::none_of(key.begin() + 1, key.end(), mayStandFor) ? key.size() : 0;
    // KELVIN SIGN and LATIN SMALL LETTER LONG S fold to k and s.
    if (first == 'k' || first == 's') {
        starts.otherFirst = first == 'k' ? '\xE2' : '\xC5';
        starts.hasOther = true;
    }
    return starts;
}

bool MayStartLine(const char* bytes, std::size_t size, std::size_t i, const LineStarts& starts) {
    if (i > 0 && !IsBlank(bytes[i - 1]) && !IsLineBreak(bytes[i - 1])) {
        return false;
    }
    const char c = bytes[i];
    if (c == '[' || (starts.hasOther && c == starts.otherFirst)) {
        return true;
    }
    const bool first = c == starts.asciiFirst[0] || c == starts.asciiFirst[1];
    return first && (starts.keyLength == 0 || i + starts.keyLength >= size ||
                     FollowsKey(bytes[i + starts.keyLength]));
}

#if defined(MARROWAY_AVX2_PATHS)
// Which of 32 bytes are among up to four of the bytes 0x00 to 0x7F whose low four bits
// differ: each is looked up by its low four bits in table, which holds the byte wanted
// there (and a byte of other low bits where none is), and compared with what it finds.
MARROWAY_AVX2 __m256i AmongBytes(__m256i bytes, __m256i table) {
    return _mm256_cmpeq_epi8(_mm256_shuffle_epi8(table, bytes), bytes);
}

MARROWAY_AVX2 __m256i TableOf(std::initializer_list<char> wanted) {
    alignas(32) char table[32];
    for (int i = 0; i < 16; ++i) {
        table[i] = table[i + 16] = static_cast<char>((i + 1) & 0x0F);  // matches no byte
    }
    for (char c : wanted) {
        table[c & 0x0F] = table[(c & 0x0F) + 16] = c;
    }
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(table));
}

// NextLineStart from *i on (> 0), thirty-two bytes a step while they and the bytes a key's
// length after them are there: true when found (at *i), else *i is where the steps ended.
MARROWAY_AVX2 bool NextLineStartAvx2(const char* bytes, std::size_t size, std::size_t* at,
                                     const LineStarts& starts) {
    const __m256i afterBlankOrBreak = TableOf({'\n', '\r', ' ', '\t'});
    const __m256i followsKey = TableOf({'=', ' ', '\t'});
    const __m256i bracket = _mm256_set1_epi8('[');
    const __m256i other = _mm256_set1_epi8(starts.hasOther ? starts.otherFirst : '[');
    // A letter in either case is the same letter with bit 0x20 set.
    const bool letter = starts.asciiFirst[0] != starts.asciiFirst[1];
    const __m256i caseBit = _mm256_set1_epi8(letter ? 0x20 : 0);
    const __m256i first = _mm256_set1_epi8(starts.asciiFirst[0]);
    for (std::size_t& i = *at; i + 32 + starts.keyLength <= size; i += 32) {
        const __m256i current = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i));
        const __m256i previous =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i - 1));
        __m256i keyFirst = _mm256_cmpeq_epi8(_mm256_or_si256(current, caseBit), first);
        if (starts.keyLength > 0) {
            const __m256i after =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i + starts.keyLength));
            keyFirst = _mm256_and_si256(keyFirst, AmongBytes(after, followsKey));
        }
        const __m256i candidates =
            _mm256_or_si256(keyFirst, _mm256_or_si256(_mm256_cmpeq_epi8(current, bracket),
                                                      _mm256_cmpeq_epi8(current, other)));
        const auto mask = static_cast<unsigned>(_mm256_movemask_epi8(
            _mm256_and_si256(candidates, AmongBytes(previous, afterBlankOrBreak))));
        if (mask != 0) {
            i += static_cast<std::size_t>(std::countr_zero(mask));
            return true;
        }
    }
    return false;
}
#endif

// The first place in bytes where a line of the key or a header may start (the first
// byte's line start is for the caller to check), or size. Many bytes at a time where the
// processor allows, since a section may have many lines to pass over.
std::size_t NextLineStart(const char* bytes, std::size_t size, const LineStarts& starts) {
    if (size == 0 || MayStartLine(bytes, size, 0, starts)) {
        return 0;
    }
    std::size_t i = 1;
#if defined(MARROWAY_AVX2_PATHS)
    if (HasAvx2() && NextLineStartAvx2(bytes, size, &i, starts)) {
        return i;
    }
#endif
#if defined(__SSE2__)
    const auto splat = [](char c) { return _mm_set1_epi8(c); };
    const auto equal = [](__m128i bytes16, __m128i c) { return _mm_cmpeq_epi8(bytes16, c); };
    const __m128i lf = splat('\n'), cr = splat('\r'), space = splat(' '), tab = splat('\t');
    const __m128i bracket = splat('['), equals = splat('=');
    const __m128i first0 = splat(starts.asciiFirst[0]), first1 = splat(starts.asciiFirst[1]);
    const __m128i other = splat(starts.otherFirst);
    for (; i + 16 + starts.keyLength <= size; i += 16) {
        const auto load = [&](std::size_t at) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
        };
        const __m128i current = load(i);
        const __m128i previous = load(i - 1);
        const __m128i afterBlankOrBreak =
            _mm_or_si128(_mm_or_si128(equal(previous, lf), equal(previous, cr)),
                         _mm_or_si128(equal(previous, space), equal(previous, tab)));
        __m128i keyFirst = _mm_or_si128(equal(current, first0), equal(current, first1));
        if (starts.keyLength > 0) {
            const __m128i after = load(i + starts.keyLength);
            keyFirst = _mm_and_si128(
                keyFirst, _mm_or_si128(equal(after, equals),
                                       _mm_or_si128(equal(after, space), equal(after, tab))));
        }
        __m128i candidates = _mm_or_si128(equal(current, bracket), keyFirst);
        if (starts.hasOther) {
            candidates = _mm_or_si128(candidates, equal(current, other));
        }
        const int mask = _mm_movemask_epi8(_mm_and_si128(candidates, afterBlankOrBreak));
        if (mask != 0) {
            return i + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(mask)));
        }
    }
#endif
    for (; i < size; ++i) {
        if (MayStartLine(bytes, size, i, starts)) {
            return i;
        }
    }
    return size;
}

}  // namespace

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool SameName(std::string_view a, std::string_view b) {
    return utf8::SameFolded(TrimBlanks(a), TrimBlanks(b));
}

IniScanner::IniScanner(const IniText& text)
    : window_(*text.source, text.begin, text.end, text.windowBytes, text.endKind),
      position_(text.begin) {}

// A search for one section meets many other headers; most of them differ from its name
// in their first characters, or go on past it, which the bytes right after the '[' show
// without finding the line's start and end. Undecided (false) when the loaded bytes run
// out first or end inside a character, or when a ']' follows the name (a later ']' may
// still end the header's).
bool IniScanner::CannotBeNamed(std::uint64_t bracket, std::string_view name) const {
    constexpr std::size_t kLookAhead = 64;
    std::string_view after = window_.Loaded(bracket + 1, kLookAhead + name.size());
    while (!after.empty() && IsBlank(after.front())) {
        after.remove_prefix(1);
    }
    return CannotBeNameBefore(after, name, ']');
}

std::optional<SectionHeader> IniScanner::NextSection(std::optional<std::string_view> named) {
    if (named) {
        named = TrimBlanks(*named);
    }
    for (std::uint64_t at = position_;; ++at) {
        at = window_.Find('[', at, window_.end());
        std::uint64_t lineStart = 0;
        if (at >= window_.end()) {
            position_ = window_.end();
            return std::nullopt;
        }
        if ((named && CannotBeNamed(at, *named)) || !window_.OnlyBlanksBefore(at, &lineStart)) {
            continue;
        }
        // Read from the '[' on: the blanks before it, however many, need not be held.
        const Line line = window_.LineAt(at, LineLength::kShort);
        const std::optional<std::string_view> name =
            HeaderName(TrimBlanks(window_.View(at, line.contentEnd)));
        if (name && (!named || SameName(*name, *named))) {
            position_ = line.end;
            return SectionHeader{lineStart, line.end, *name};
        }
    }
}

void IniScanner::ReadEntry(const Line& line, std::uint64_t lineBegin, Entry* entry) const {
    const std::string_view raw = window_.View(line.begin, line.contentEnd);
    const std::string_view content = TrimBlanks(raw);
    const std::size_t equals = content.find('=');
    entry->line = {lineBegin, line.contentEnd, line.end};
    entry->hasEquals = equals != std::string_view::npos;
    entry->key = TrimBlanks(content.substr(0, equals));
    entry->value = entry->hasEquals ? TrimBlanks(content.substr(equals + 1)) : "";
    entry->valueBegin =
        entry->hasEquals && !entry->value.empty()
            ? line.begin + static_cast<std::uint64_t>(entry->value.data() - raw.data())
            : line.contentEnd;
    entry->valueEnd = entry->valueBegin + entry->value.size();
}

bool IniScanner::ReadLongLine(std::uint64_t first, EntryParts parts, ValueCopy* copy,
                              Entry* entry) {
    const std::string_view loaded = window_.Loaded(first, SIZE_MAX);
    const char lead = loaded.empty() ? ';' : loaded.front();  // a read error ends the pass anyway
    if (lead == ';') {
        position_ = window_.PassLine(first).end;
        return false;
    }
    const std::size_t equals = loaded.find('=');
    if (lead == '[' || parts == EntryParts::kKeyAndValue || equals == std::string_view::npos) {
        // Wanted whole: a header's name, a value, or a key that runs past the window.
        const Line line = window_.LineAt(first, LineLength::kAny);
        if (HeaderName(TrimBlanks(window_.View(first, line.contentEnd)))) {
            return false;
        }
        ReadEntry(line, position_, entry);
        position_ = line.end;
        return true;
    }
    const std::string_view key = TrimBlanks(loaded.substr(0, equals));
    const bool copied = copy != nullptr && SameName(key, copy->key);
    PassLongEntry(position_, key, first + equals, copied ? copy->out : nullptr, entry);
    if (copy != nullptr) {
        copy->copied = copied;
    }
    position_ = entry->line.end;
    return true;
}

void IniScanner::PassLongEntry(std::uint64_t lineStart, std::string_view key, std::uint64_t equals,
                               std::string* valueOut, Entry* entry) {
    heldKey_.assign(key);
    *entry = Entry{};
    entry->key = heldKey_;
    entry->hasEquals = true;
    if (valueOut == nullptr) {
        const Line line = window_.PassLine(equals);
        entry->line = {lineStart, line.contentEnd, line.end};
        entry->valueBegin = entry->valueEnd = line.contentEnd;
        return;
    }
    const std::uint64_t valueFirst =
        window_.FindNotBlank(equals + 1, window_.end(), Blanks::kInLine);
    // Room for the rest of the text up to a bound: pages not written to cost nothing, and
    // the value is not copied again as it grows.
    constexpr std::uint64_t kReserveAtMost = std::uint64_t{1} << 30;
    const std::size_t before = valueOut->size();
    valueOut->reserve(before +
                      static_cast<std::size_t>(std::min(
                          kReserveAtMost, window_.end() - std::min(valueFirst, window_.end()))));
    const Line line = window_.PassLine(valueFirst, valueOut);
    valueOut->resize(before + TrimBlanks(std::string_view(*valueOut).substr(before)).size());
    entry->line = {lineStart, line.contentEnd, line.end};
    entry->value = std::string_view(*valueOut).substr(before);
    entry->valueBegin = entry->value.empty() ? line.contentEnd : valueFirst;
    entry->valueEnd = entry->valueBegin + entry->value.size();
}

bool IniScanner::NextEntry(Entry* entry, EntryParts parts) {
    return NextEntryCopying(entry, parts, nullptr);
}

bool IniScanner::NextEntryCopying(Entry* entry, EntryParts parts, ValueCopy* copy) {
    while (position_ < window_.end()) {
        // Blank lines and blanks are passed over a window at a time, to the line of the
        // first byte that is neither; most lines start with neither. The line is read from
        // that byte on, so that the blanks before it need not be held.
        const std::string_view lead = window_.Loaded(position_, 1);
        const bool plainStart = !lead.empty() && !IsBlank(lead[0]) && !IsLineBreak(lead[0]);
        const std::uint64_t first =
            plainStart ? position_
                       : window_.FindNotBlank(position_, window_.end(), Blanks::kAcrossLines);
        if (first == window_.end() ||
            (!plainStart && !window_.OnlyBlanksBefore(first, &position_))) {
            position_ = window_.end();
            return false;
        }
        const std::optional<Line> line = window_.LineWithin(first, LineLength::kAny);
        if (!line) {
            const std::uint64_t lineStart = position_;
            if (ReadLongLine(first, parts, copy, entry)) {
                return true;
            }
            if (position_ == lineStart) {
                return false;  // a header
            }
            continue;
        }
        const std::string_view content = TrimBlanks(window_.View(first, line->contentEnd));
        if (HeaderName(content)) {
            return false;
        }
        const std::uint64_t lineStart = position_;
        position_ = line->end;
        if (!content.empty() && content.front() != ';') {
            ReadEntry(*line, lineStart, entry);
            return true;
        }
    }
    return false;
}

std::optional<Entry> IniScanner::FindEntryLineByLine(std::string_view key, std::string* valueOut) {
    Entry entry;
    ValueCopy copy{key, valueOut};
    while (NextEntryCopying(&entry, EntryParts::kKeyOnly, valueOut != nullptr ? &copy : nullptr)) {
        if (entry.hasEquals && SameName(entry.key, key)) {
            if (!copy.copied) {
                LoadValue(&entry);
                if (valueOut != nullptr) {
                    valueOut->append(entry.value);
                    entry.value = *valueOut;
                }
            }
            return entry;
        }
    }
    return std::nullopt;
}

// Whether the line whose key would start at at cannot have key as its key, told from the
// loaded bytes: they differ, or go on past it to something else than '='. Undecided
// (false) when the loaded bytes run out first, or at letters past ASCII.
bool IniScanner::CannotBeKey(std::uint64_t at, std::string_view key) const {
    constexpr std::size_t kLookAhead = 64;
    return CannotBeNameBefore(window_.Loaded(at, kLookAhead + key.size()), key, '=');
}

std::optional<Entry> IniScanner::FindEntry(std::string_view key, std::string* valueOut) {
    key = TrimBlanks(key);
    const std::optional<LineStarts> starts = LineStartsFor(key);
    if (!starts) {
        return FindEntryLineByLine(key, valueOut);
    }
    for (std::uint64_t at = position_; at < window_.end();) {
        const std::string_view loaded = window_.LoadedFrom(at);
        if (loaded.empty()) {
            break;  // a read error, which failed() tells
        }
        const std::uint64_t hit = at + NextLineStart(loaded.data(), loaded.size(), *starts);
        std::uint64_t lineStart = 0;
        if (hit == at + loaded.size() || !window_.OnlyBlanksBefore(hit, &lineStart)) {
            at = hit == at + loaded.size() ? hit : hit + 1;
            continue;
        }
        if (window_.Loaded(hit, 1) == "[") {
            const Line line = window_.LineAt(hit, LineLength::kShort);
            if (HeaderName(TrimBlanks(window_.View(hit, line.contentEnd)))) {
                position_ = lineStart;
                return std::nullopt;
            }
            at = line.end;
            continue;
        }
        if (CannotBeKey(hit, key)) {
            at = hit + 1;
            continue;
        }
        Entry entry;
        const bool found = EntryOfKey(lineStart, hit, key, valueOut, &entry);
        at = entry.line.end;
        if (found) {
            position_ = at;
            return entry;
        }
    }
    position_ = window_.end();
    return std::nullopt;
}

bool IniScanner::EntryOfKey(std::uint64_t lineStart, std::uint64_t first, std::string_view key,
                            std::string* valueOut, Entry* entry) {
    const auto matches = [&] {
        if (!entry->hasEquals || !SameName(entry->key, key)) {
            return false;
        }
        if (valueOut != nullptr) {
            valueOut->append(entry->value);
            entry->value = *valueOut;
        }
        return true;
    };
    if (const std::optional<Line> line = window_.LineWithin(first, LineLength::kAny)) {
        ReadEntry(*line, lineStart, entry);
        return matches();
    }
    // Longer than the window: its key is told from the bytes loaded, and a value that is
    // wanted is held whole, or copied out as the line is passed.
    const std::string_view loaded = window_.Loaded(first, SIZE_MAX);
    const std::size_t equals = loaded.find('=');
    if (equals == std::string_view::npos) {
        ReadEntry(window_.LineAt(first, LineLength::kAny), lineStart, entry);
        return matches();
    }
    const std::string_view lineKey = TrimBlanks(loaded.substr(0, equals));
    if (!SameName(lineKey, key)) {
        PassLongEntry(lineStart, lineKey, first + equals, nullptr, entry);
        return false;
    }
    if (valueOut == nullptr) {
        ReadEntry(window_.LineAt(first, LineLength::kAny), lineStart, entry);
        return true;
    }
    PassLongEntry(lineStart, lineKey, first + equals, valueOut, entry);
    return true;
}

void IniScanner::LoadValue(Entry* entry) {
    ReadEntry(window_.LineAt(entry->line.begin, LineLength::kAny), entry->line.begin, entry);
}

bool IniScanner::AppendBytes(std::uint64_t from, std::uint64_t to, std::string* out) {
    return window_.AppendBytes(from, to, out);
}

std::optional<SectionHeader> FindSection(IniScanner& scanner, std::string_view name) {
    return scanner.NextSection(name);
}

std::optional<Entry> FindKeyInSection(IniScanner& scanner, std::string_view key,
                                      std::string* valueOut) {
    return scanner.FindEntry(key, valueOut);
}

std::optional<Entry> FindKey(IniScanner& scanner, std::string_view section, std::string_view key,
                             std::string* valueOut) {
    return FindSection(scanner, section) ? FindKeyInSection(scanner, key, valueOut) : std::nullopt;
}

std::optional<std::string_view> LineBreakOf(const IniText& text) {
    ByteWindow window(*text.source, text.begin, text.end, text.windowBytes, text.endKind);
    const std::uint64_t lineFeed = window.Find('\n', text.begin, window.end());
    const std::uint64_t carriageReturn = window.Find('\r', text.begin, lineFeed);
    if (window.failed()) {
        return std::nullopt;
    }
    if (carriageReturn == lineFeed) {
        return "\n";
    }
    const bool crLf = lineFeed < window.end() && carriageReturn + 1 == lineFeed;
    return crLf ? "\r\n" : "\r";
}

}  // namespace profile_store
