// Fuzz target: arbitrary file bytes and one operation through the store (or the module),
// checking the store's promises on every input:
//   - no crash, no sanitizer report; reads stay inside their buffers and end in a NUL;
//   - a refused write leaves the file byte for byte as it was, and no write leaves a
//     temporary file behind;
//   - after a successful string write, a read returns exactly the written value, at
//     most one line of the old file changed, and writing it again changes nothing;
//   - a string write or a key delete keeps the section's other entries, and no write
//     changes another section (compared where the file holds no NUL, which would end a
//     section's block early);
//   - a deleted key or section no longer reads; a section write leaves the section
//     holding exactly the block's entries;
//   - a value the module reads and written back reads the same, and leaves the file
//     unchanged.
//
// Input: a header, the byte 0x1D, then the file's bytes. Without 0x1D the whole input is
// the file and the operation reads key "k" of section "s". The header's fields are
// separated by 0x1F: operation letter, section, key, value, buffer size (decimal). A
// missing field is a null argument. In a section write's value, 0x1E stands for NUL.
//   S string write   K key delete    D section delete   B section write
//   R string read    P section read  U module round trip
// A null key on R lists key names, a null section lists section names.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <marroway/profile_store.h>
#include "case_fold.h"
#include "host.h"
#include "ini_module.h"
#include "recording_host.h"
#include "surrogate_escape.h"
#include "test_files.h"

namespace {

struct Operation {
    char kind = 'R';
    std::optional<std::string> section;
    std::optional<std::string> key;
    std::optional<std::string> value;
    std::uint32_t size = 255;
    std::string file;
};

std::vector<std::string_view> SplitFields(std::string_view header) {
    std::vector<std::string_view> fields;
    for (std::size_t begin = 0;;) {
        std::size_t end = header.find('\x1F', begin);
        fields.push_back(header.substr(begin, end - begin));
        if (end == std::string_view::npos) {
            return fields;
        }
        begin = end + 1;
    }
}

// Names and values are C strings to the store: a NUL in the header ends them.
std::optional<std::string> CText(const std::vector<std::string_view>& fields, std::size_t index) {
    if (index >= fields.size()) {
        return std::nullopt;
    }
    std::string_view field = fields[index];
    return std::string(field.substr(0, field.find('\0')));
}

Operation ParseInput(std::string_view input) {
    Operation operation;
    std::size_t headerEnd = input.find('\x1D');
    if (headerEnd == std::string_view::npos) {
        operation.section = "s";
        operation.key = "k";
        operation.file = input;
        return operation;
    }
    operation.file = input.substr(headerEnd + 1);
    std::vector<std::string_view> fields = SplitFields(input.substr(0, headerEnd));
    operation.kind = fields[0].empty() ? 'R' : fields[0][0];
    operation.section = CText(fields, 1);
    operation.key = CText(fields, 2);
    if (operation.kind == 'B' && fields.size() > 3) {
        std::string block(fields[3]);
        std::replace(block.begin(), block.end(), '\x1E', '\0');
        operation.value = block + '\0';  // with the c_str's NUL, the block's closing pair
    } else {
        operation.value = CText(fields, 3);
    }
    if (fields.size() > 4) {
        operation.size = static_cast<std::uint32_t>(
            std::strtoul(std::string(fields[4]).c_str(), nullptr, 10) % (1 << 16));
    }
    return operation;
}

// Fails loudly, so that the fuzzer keeps the input that got here.
void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

const char* Pointer(const std::optional<std::string>& text) {
    return text ? text->c_str() : nullptr;
}

// The fuzzed file's directory, of this process's own, on tmpfs when there is one, removed
// at exit.
const test_files::TempDir& WorkDirectory() {
    static const test_files::TempDir directory("marroway-fuzz", test_files::TempDir::Base::kMemory);
    return directory;
}

const std::string& FilePath() {
    static const std::string path = WorkDirectory().file("fuzz.ini");
    return path;
}

std::string TemporaryPath() {
    return WorkDirectory().file(".fuzz.ini.marroway-tmp");
}

std::optional<std::string> ReadBytes() {
    std::ifstream in(FilePath(), std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& bytes) {
    std::ofstream out(FilePath(), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The read rules for names and values, written here again on purpose: the checks compare
// the store against this small model of its text rules, so a fault in the store's own
// helpers cannot hide in both. Only the case folding is shared.
bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool SameName(std::string_view a, std::string_view b) {
    return utf8::SameFolded(Trim(a), Trim(b));
}

// The text a write stores for value, as a section read shows it: the value itself, or in
// double quotes when a read would otherwise take blanks or quotes off its ends.
std::string StoredText(std::string_view value) {
    std::string_view read = Trim(value);
    if (read.size() >= 2 && read.front() == read.back() &&
        (read.front() == '"' || read.front() == '\'')) {
        read = read.substr(1, read.size() - 2);
    }
    return read == value ? std::string(value) : "\"" + std::string(value) + "\"";
}

// A buffer large enough for anything the file can give.
std::uint32_t RoomyBufferSize() {
    return static_cast<std::uint32_t>(ReadBytes().value_or("").size() + 1024);
}

// The default of the checks' reads, a text that ordinary values do not read as.
const char kMissing[] = "\x01missing";

std::string ReadValue(const std::string& section, const std::string& key) {
    std::string buffer(RoomyBufferSize(), '\0');
    std::uint32_t count = profile_store::GetPrivateProfileStringA(
        section.c_str(), key.c_str(), kMissing, buffer.data(),
        static_cast<std::uint32_t>(buffer.size()), FilePath().c_str());
    return buffer.substr(0, count);
}

std::vector<std::string> SplitBlock(std::string_view block) {
    std::vector<std::string> entries;
    for (std::size_t begin = 0; begin < block.size();) {
        std::size_t end = block.find('\0', begin);
        if (end == begin || end == std::string_view::npos) {
            break;
        }
        entries.emplace_back(block.substr(begin, end - begin));
        begin = end + 1;
    }
    return entries;
}

std::vector<std::string> ReadSection(const std::string& section) {
    std::string buffer(RoomyBufferSize(), '\0');
    std::uint32_t count = profile_store::GetPrivateProfileSectionA(
        section.c_str(), buffer.data(), static_cast<std::uint32_t>(buffer.size()),
        FilePath().c_str());
    return SplitBlock(std::string_view(buffer).substr(0, count + 1));
}

std::vector<std::string> SectionNames() {
    std::string buffer(RoomyBufferSize(), '\0');
    std::uint32_t count = profile_store::GetPrivateProfileStringA(
        nullptr, nullptr, "", buffer.data(), static_cast<std::uint32_t>(buffer.size()),
        FilePath().c_str());
    return SplitBlock(std::string_view(buffer).substr(0, count + 1));
}

// Every section other than the one written, as a read sees it.
std::vector<std::vector<std::string>> OtherSections(const std::vector<std::string>& names,
                                                    const std::string& written) {
    std::vector<std::vector<std::string>> sections;
    for (const std::string& name : names) {
        if (!SameName(name, written)) {
            sections.push_back(ReadSection(name));
        }
    }
    return sections;
}

// The entries of a section other than those of key.
std::vector<std::string> WithoutKey(std::vector<std::string> entries, const std::string& key) {
    std::erase_if(entries, [&](const std::string& entry) {
        return SameName(std::string_view(entry).substr(0, entry.find('=')), key);
    });
    return entries;
}

template <typename Text>
bool IsLineBreak(const Text& text, std::size_t at) {
    return text[at] == '\n' ||
           (text[at] == '\r' && (at + 1 == text.size() || text[at + 1] != '\n'));
}

// How many lines of old the change to now touched: the lines that overlap the units
// between the common prefix and the common suffix (an insertion at a line start
// touches none).
template <typename Text>
std::size_t TouchedLines(const Text& old, const Text& now) {
    std::size_t prefix = 0;
    while (prefix < old.size() && prefix < now.size() && old[prefix] == now[prefix]) {
        ++prefix;
    }
    std::size_t suffix = 0;
    while (suffix < old.size() - prefix && suffix < now.size() - prefix &&
           old[old.size() - 1 - suffix] == now[now.size() - 1 - suffix]) {
        ++suffix;
    }
    std::size_t end = old.size() - suffix;
    bool atLineStart = prefix == 0 || prefix == old.size() || IsLineBreak(old, prefix - 1);
    if (prefix == end) {
        return atLineStart ? 0 : 1;
    }
    std::size_t lines = 1;
    for (std::size_t at = prefix; at + 1 < end; ++at) {
        lines += IsLineBreak(old, at);
    }
    return lines;
}

// The code units of a UTF-16 file (an odd last byte as a unit of its own), whose lines
// end in units, not bytes.
std::u16string Utf16Units(std::string_view bytes, bool bigEndian) {
    std::u16string units;
    for (std::size_t at = 0; at + 1 < bytes.size(); at += 2) {
        auto first = static_cast<unsigned char>(bytes[at]);
        auto second = static_cast<unsigned char>(bytes[at + 1]);
        units.push_back(
            static_cast<char16_t>(bigEndian ? first << 8 | second : second << 8 | first));
    }
    if (bytes.size() % 2 != 0) {
        units.push_back(static_cast<char16_t>(0xFF00 | static_cast<unsigned char>(bytes.back())));
    }
    return units;
}

std::size_t TouchedFileLines(std::string_view old, std::string_view now) {
    for (bool bigEndian : {false, true}) {
        std::string_view bom = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        if (old.starts_with(bom)) {
            return TouchedLines(Utf16Units(old, bigEndian), Utf16Units(now, bigEndian));
        }
    }
    return TouchedLines(old, now);
}

// A missing key or value of a string write is empty text here: the null arguments of
// writes (which delete) are the K and D operations.
std::int32_t Write(const Operation& operation) {
    const char* file = FilePath().c_str();
    const char* section = Pointer(operation.section);
    const char* key = operation.key ? operation.key->c_str() : "";
    switch (operation.kind) {
        case 'S':
            return profile_store::WritePrivateProfileStringA(
                section, key, operation.value ? operation.value->c_str() : "", file);
        case 'K':
            return profile_store::WritePrivateProfileStringA(section, key, nullptr, file);
        case 'D':
            return profile_store::WritePrivateProfileStringA(section, nullptr, nullptr, file);
        default:
            return profile_store::WritePrivateProfileSectionA(section, Pointer(operation.value),
                                                              file);
    }
}

void CheckWrite(const Operation& operation) {
    const std::string old = operation.file;
    if (!operation.section) {
        std::int32_t result = Write(operation);
        Check(access(TemporaryPath().c_str(), F_OK) != 0, "a temporary file was left behind");
        Check(result == 0 ? ReadBytes() == old : ReadBytes().has_value(),
              "a write without a section changed the file wrongly");
        return;
    }
    const std::string section = *operation.section;
    const std::string key = operation.key.value_or("");
    std::vector<std::string> names = SectionNames();
    std::vector<std::vector<std::string>> others = OtherSections(names, section);
    std::vector<std::string> target = ReadSection(section);

    std::int32_t result = Write(operation);
    std::optional<std::string> now = ReadBytes();
    Check(access(TemporaryPath().c_str(), F_OK) != 0, "a temporary file was left behind");
    if (result == 0) {
        Check(now == old, "a refused write changed the file");
        return;
    }
    Check(now.has_value(), "a successful write removed the file");
    // A NUL inside the file ends a section's block early, so blocks compare only
    // without one.
    const bool blocksWhole = old.find('\0') == std::string::npos;
    Check(!blocksWhole || OtherSections(names, section) == others,
          "a write changed another section");
    if (operation.kind == 'S' || operation.kind == 'K') {
        Check(!blocksWhole || WithoutKey(ReadSection(section), key) == WithoutKey(target, key),
              "a string write changed other entries of its section");
    }
    if (operation.kind == 'K') {
        Check(ReadValue(section, key) == kMissing, "a deleted key still reads");
    }
    if (operation.kind == 'D') {
        Check(ReadSection(section).empty(), "a deleted section still reads");
    }
    if (operation.kind == 'S') {
        Check(TouchedFileLines(old, *now) <= 1, "a string write changed more than one line");
        const std::string value = operation.value.value_or("");
        Check(ReadValue(section, key) == value, "a written value reads back wrong");
        Check(Write(operation) != 0 && ReadBytes() == now,
              "writing the same value again changed the file");
    }
    if (operation.kind == 'B' && operation.value && blocksWhole) {
        std::vector<std::string> expected;
        for (const std::string& entry : SplitBlock(*operation.value)) {
            std::size_t equals = entry.find('=');
            if (equals != std::string::npos) {
                expected.push_back(std::string(Trim(entry.substr(0, equals))) + "=" +
                                   StoredText(entry.substr(equals + 1)));
            }
        }
        Check(ReadSection(section) == expected, "a section write reads back wrong");
    }
}

// Reads into a buffer of exactly the asked size, so that the sanitizer sees any byte
// written past it, and checks the count against the buffer.
void CheckRead(const Operation& operation) {
    std::unique_ptr<char[]> buffer(new char[std::max<std::uint32_t>(operation.size, 1)]);
    std::memset(buffer.get(), '\xAA', std::max<std::uint32_t>(operation.size, 1));
    std::uint32_t count =
        operation.kind == 'P'
            ? profile_store::GetPrivateProfileSectionA(Pointer(operation.section), buffer.get(),
                                                       operation.size, FilePath().c_str())
            : profile_store::GetPrivateProfileStringA(
                  Pointer(operation.section), Pointer(operation.key), Pointer(operation.value),
                  buffer.get(), operation.size, FilePath().c_str());
    // No buffer, or a section read with no section name: nothing is written at all.
    if (operation.size == 0 || (operation.kind == 'P' && !operation.section)) {
        Check(count == 0 && buffer[0] == '\xAA', "a read that answers nothing wrote to it");
        return;
    }
    Check(count < operation.size, "a read counted more than its buffer holds");
    Check(buffer[count] == '\0', "a read did not end its text with a NUL");
    // A whole block's count includes its last entry's NUL; a cut one (size - 2) stops
    // before the two NULs that close the buffer.
    bool cut = operation.size >= 2 && count == operation.size - 2 && buffer[count + 1] == '\0';
    Check(operation.kind != 'P' || count == 0 || cut || buffer[count - 1] == '\0',
          "a section read did not end its block with two NULs");
    Check(ReadBytes() == operation.file, "a read changed the file");
}

// A value the module reads, written back as it came, leaves the file as it was.
void CheckModuleRoundTrip(const Operation& operation) {
    const test_module::RecordingHost host;
    const std::u16string file = surrogate_escape::ToUtf16(FilePath());
    const std::u16string section = surrogate_escape::ToUtf16(operation.section.value_or(""));
    const std::u16string key = surrogate_escape::ToUtf16(operation.key.value_or(""));
    // A NUL inside a value ends what the module can read of it.
    bool whole = operation.file.find('\0') == std::string::npos;
    if (IniModule::GetIniFileValue(section, key, file) && whole) {
        const std::u16string value = IniModule::IniResult;
        Check(IniModule::IsTrue(IniModule::WriteIniFileValue(section, key, value, file)),
              "the module could not write back a value it read");
        Check(IniModule::GetIniFileValue(section, key, file) && IniModule::IniResult == value,
              "a value written back reads differently");
        Check(ReadBytes() == operation.file, "writing back a read value changed the file");
    }
    Check(host.messages.empty(), "the module showed an error for ordinary data");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Operation operation = ParseInput(std::string_view(reinterpret_cast<const char*>(data), size));
    WriteBytes(operation.file);
    switch (operation.kind) {
        case 'S':
        case 'K':
        case 'D':
        case 'B':
            CheckWrite(operation);
            break;
        case 'U':
            CheckModuleRoundTrip(operation);
            break;
        default:
            CheckRead(operation);
            break;
    }
    return 0;
}
