#include "commands.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string_view>

#include "ini_scan.h"

namespace marroway_ini {
namespace {

using profile_store::StoreError;

constexpr std::uint32_t kFirstBufferSize = 4096;
constexpr std::uint32_t kLargestBufferSize = 1u << 31;

// A count of size - margin says the store filled the buffer and may have cut the text:
// a value leaves room for its NUL, a list also for the NUL that ends it.
constexpr std::uint32_t kValueFilledMargin = 1;
constexpr std::uint32_t kListFilledMargin = 2;

// No stored value holds a line break (lines end at one, and writes refuse them), so this
// default comes back only when the key is missing. One read tells a missing key from an
// empty value, with no moment between two reads for another program to change the file.
constexpr char kMissingValue[] = "\n";

using StoreRead = std::function<std::uint32_t(char* buffer, std::uint32_t size)>;

// Throws when the last store call on this thread failed: a failed read answers as if
// the file were empty, which must not pass for a missing key.
void ThrowIfStoreFailed() {
    if (StoreError reason = profile_store::LastStoreError(); reason != StoreError::kNone) {
        throw StoreFailure{reason};
    }
}

// The store's answer, read into a buffer that doubles until the answer fits.
std::string ReadWhole(std::uint32_t filledMargin, const StoreRead& read) {
    for (std::uint32_t size = kFirstBufferSize;; size *= 2) {
        std::string buffer(size, '\0');
        const std::uint32_t count = read(buffer.data(), size);
        ThrowIfStoreFailed();
        if (count < size - filledMargin) {
            buffer.resize(count);
            return buffer;
        }
        if (size == kLargestBufferSize) {
            throw StoreFailure{StoreError::kOutOfMemory};
        }
    }
}

// The NUL-terminated texts of a block whose last NUL is already cut off.
std::vector<std::string> SplitBlock(std::string_view block) {
    std::vector<std::string> items;
    while (!block.empty()) {
        const std::size_t end = std::min(block.find('\0'), block.size());
        items.emplace_back(block.substr(0, end));
        block.remove_prefix(std::min(end + 1, block.size()));
    }
    return items;
}

// The key names of section, or with a null section the section names.
std::vector<std::string> ReadNames(const ProfileFile& file, const char* section) {
    return SplitBlock(ReadWhole(kListFilledMargin, [&](char* buffer, std::uint32_t size) {
        return file.GetString(section, nullptr, "", buffer, size);
    }));
}

// Whether the file has the section, named as the store compares names. Asked only when
// a listing came back empty, which a missing section and an empty one both give.
bool HasSection(const ProfileFile& file, std::string_view section) {
    const std::vector<std::string> names = ReadNames(file, nullptr);
    return std::any_of(names.begin(), names.end(), [section](const std::string& name) {
        return profile_store::SameName(name, section);
    });
}

void Print(const std::vector<std::string>& items) {
    for (const std::string& item : items) {
        std::fwrite(item.data(), 1, item.size(), stdout);
        std::fputc('\n', stdout);
    }
}

int PrintListing(const ProfileFile& file, const std::string& section,
                 const std::vector<std::string>& items) {
    if (items.empty() && !HasSection(file, section)) {
        return kNotFound;
    }
    Print(items);
    return kSuccess;
}

std::string ReadStandardInput() {
    std::string text;
    char chunk[65536];
    for (std::size_t count; (count = std::fread(chunk, 1, sizeof chunk, stdin)) > 0;) {
        text.append(chunk, count);
    }
    if (std::ferror(stdin)) {
        throw StoreFailure{StoreError::kInputOutput};
    }
    return text;
}

// A section data block from key=value lines: each line an entry, then one more NUL.
// Empty lines are left out, since an empty entry would end the block early.
std::string BlockFromLines(std::string_view lines) {
    if (lines.find('\0') != std::string_view::npos) {
        throw StoreFailure{StoreError::kNulInText};
    }
    std::string block;
    while (!lines.empty()) {
        const std::size_t end = std::min(lines.find('\n'), lines.size());
        if (end > 0) {
            block.append(lines.substr(0, end)).push_back('\0');
        }
        lines.remove_prefix(std::min(end + 1, lines.size()));
    }
    block.push_back('\0');
    return block;
}

void ThrowUnlessWritten(bool written) {
    if (!written) {
        throw StoreFailure{profile_store::LastStoreError()};
    }
}

}  // namespace

int Get(const ProfileFile& file, const Operands& operands) {
    const std::string value = ReadWhole(kValueFilledMargin, [&](char* buffer, std::uint32_t size) {
        return file.GetString(operands[0].c_str(), operands[1].c_str(), kMissingValue, buffer,
                              size);
    });
    if (value == kMissingValue) {
        return kNotFound;
    }
    Print({value});
    return kSuccess;
}

// Entries without '=' hold no key; they are left out, as the dialog's listing does.
int Section(const ProfileFile& file, const Operands& operands) {
    const std::string& section = operands[0];
    std::vector<std::string> entries =
        SplitBlock(ReadWhole(kListFilledMargin, [&](char* buffer, std::uint32_t size) {
            return file.GetSection(section.c_str(), buffer, size);
        }));
    std::erase_if(entries,
                  [](const std::string& entry) { return entry.find('=') == std::string::npos; });
    return PrintListing(file, section, entries);
}

int Keys(const ProfileFile& file, const Operands& operands) {
    return PrintListing(file, operands[0], ReadNames(file, operands[0].c_str()));
}

// A missing file has no sections, as an empty one: nothing printed, and success.
int Sections(const ProfileFile& file, const Operands&) {
    Print(ReadNames(file, nullptr));
    return kSuccess;
}

int Set(const ProfileFile& file, const Operands& operands) {
    ThrowUnlessWritten(
        file.WriteString(operands[0].c_str(), operands[1].c_str(), operands[2].c_str()));
    return kSuccess;
}

int SetSection(const ProfileFile& file, const Operands& operands) {
    const std::string block = BlockFromLines(ReadStandardInput());
    ThrowUnlessWritten(file.WriteSection(operands[0].c_str(), block.data()));
    return kSuccess;
}

int Delete(const ProfileFile& file, const Operands& operands) {
    const char* key = operands.size() > 1 ? operands[1].c_str() : nullptr;
    ThrowUnlessWritten(file.WriteString(operands[0].c_str(), key, nullptr));
    return kSuccess;
}

}  // namespace marroway_ini
