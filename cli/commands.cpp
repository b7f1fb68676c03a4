#include "commands.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace marroway_ini {
namespace {

using profile_store::StoreError;

// Each read of the store reads the whole file, so the first buffer is large enough for
// nearly every answer. It is left uninitialised: only the pages the store writes cost.
constexpr std::uint32_t kFirstBufferSize = 1u << 20;
constexpr std::uint32_t kLargestBufferSize = 1u << 31;

// A count of size - margin says the store filled the buffer and may have cut the text:
// a value leaves room for its NUL, a list also for the NUL that ends it.
constexpr std::uint32_t kValueFilledMargin = 1;
constexpr std::uint32_t kListFilledMargin = 2;

// No stored text holds a line break (lines end at one, and writes refuse them), so this
// default comes back only for a missing key or, from a key listing, a missing section.
// One read tells a missing key from an empty value, and a missing section from an empty
// one, with no moment between two reads for another program to change the file.
constexpr char kMissing[] = "\n";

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
        const std::unique_ptr<char[]> buffer(new char[size]);
        const std::uint32_t count = read(buffer.get(), size);
        ThrowIfStoreFailed();
        if (count < size - filledMargin) {
            return std::string(buffer.get(), count);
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

// The store's listing, cut into its names: a section's keys, or with a null section the
// section names. nullopt for the key listing of a missing section.
std::optional<std::vector<std::string>> ReadNames(const ProfileFile& file, const char* section) {
    if (section != nullptr) {
        // The platform's key listing answers the default for an empty section too.
        auto keys = file.ListKeyNames(section);
        if (!keys.ok()) {
            throw StoreFailure{keys.status.reason};
        }
        return keys.value;
    }
    const std::string block = ReadWhole(kListFilledMargin, [&](char* buffer, std::uint32_t size) {
        return file.GetString(section, nullptr, kMissing, buffer, size);
    });
    if (block == kMissing) {
        return std::nullopt;
    }
    return SplitBlock(block);
}

void Print(const std::vector<std::string>& items) {
    for (const std::string& item : items) {
        std::fwrite(item.data(), 1, item.size(), stdout);
        std::fputc('\n', stdout);
    }
}

std::string ReadStandardInput() {
    std::string text;
    char chunk[65536];
    for (std::size_t count; (count = std::fread(chunk, 1, sizeof chunk, stdin)) > 0;) {
        text.append(chunk, count);
    }
    if (std::ferror(stdin)) {
        throw StoreFailure{StoreError::kInputOutput, "standard input"};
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
        return file.GetString(operands[0].c_str(), operands[1].c_str(), kMissing, buffer, size);
    });
    if (value == kMissing) {
        return kNotFound;
    }
    Print({value});
    return kSuccess;
}

// Entries without '=' hold no key; they are left out, as the dialog's listing does. A
// section read gives nothing for a missing section and an empty one alike; the key
// listing tells them apart.
int Section(const ProfileFile& file, const Operands& operands) {
    const char* section = operands[0].c_str();
    std::vector<std::string> entries =
        SplitBlock(ReadWhole(kListFilledMargin, [&](char* buffer, std::uint32_t size) {
            return file.GetSection(section, buffer, size);
        }));
    if (entries.empty() && !ReadNames(file, section)) {
        return kNotFound;
    }
    std::erase_if(entries,
                  [](const std::string& entry) { return entry.find('=') == std::string::npos; });
    Print(entries);
    return kSuccess;
}

int Keys(const ProfileFile& file, const Operands& operands) {
    const std::optional<std::vector<std::string>> names = ReadNames(file, operands[0].c_str());
    if (!names) {
        return kNotFound;
    }
    Print(*names);
    return kSuccess;
}

// A missing file has no sections, as an empty one: nothing printed, and success.
int Sections(const ProfileFile& file, const Operands&) {
    Print(ReadNames(file, nullptr).value_or(std::vector<std::string>{}));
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
