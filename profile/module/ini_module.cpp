#include "ini_module.h"

#include <array>
#include <new>
#include <optional>
#include <stdexcept>
#include <string_view>

#include <marroway/profile_answers.h>
#include "host.h"
#include "surrogate_escape.h"

namespace IniModule {

std::u16string IniResult;
std::int32_t KeyCount = 0;
std::vector<std::u16string> KeyNames, KeyValues;

namespace {

// The largest value, or section as the platform's data block holds it, that the module
// takes: as large a buffer as the platform's callers would grow to. Larger ones fail the
// operation.
constexpr std::size_t kLargestAnswer = 64u << 20;
// The buffer would also hold the value's NUL, or the block's two closing NULs.
constexpr std::size_t kValueClosing = 1;
constexpr std::size_t kBlockClosing = 2;

constexpr char kNotFound[] = "NotFound";

constexpr char16_t kErrorRetrievingKey[] = u"Error Retrieving Key";
constexpr char16_t kErrorRetrievingKeys[] = u"Error Retrieving Keys";
constexpr char16_t kErrorWritingKey[] = u"Error Writing Key";
constexpr char16_t kErrorWritingKeys[] = u"Error Writing Keys";

// A name or value as the store takes it. The store reads it up to its first NUL, so
// text with a NUL inside is refused rather than passed on cut short.
std::string StoreText(const std::u16string& text) {
    if (text.find(u'\0') != std::u16string::npos) {
        throw std::invalid_argument("NUL inside a name or value");
    }
    return surrogate_escape::ToBytes(text);
}

// A section data block as the store takes it: whole, NULs included, then two more NULs,
// so that the store finds an end even in a block the caller did not close.
std::string StoreBlock(const std::u16string& block) {
    std::string data = surrogate_escape::ToBytes(block);
    data.append(2, '\0');
    return data;
}

// Memory that ran out inside the store comes back as the call's reason, and counts as a
// failure raised here, as it would have in the module itself. Any other failed call
// answers as the store's own answer does: nothing found, or a write not made.
void ThrowIfOutOfMemory(const profile_store::StoreStatus& status) {
    if (status.reason == profile_store::StoreError::kOutOfMemory) {
        throw std::bad_alloc();
    }
}

void ThrowIfLargerThanABuffer(std::size_t bytes, std::size_t closing) {
    if (bytes + closing >= kLargestAnswer) {
        throw std::length_error("profile text larger than the largest buffer");
    }
}

void ShowMessage(const char16_t* message) {
    try {
        CurrentHost().ShowMessage(message);
    } catch (...) {
        // A message box that fails has nothing left to report to; the caller still
        // gets its false.
    }
}

// Runs operation; any failure raised inside it shows message once and gives onFailure.
template <typename Result, typename Operation>
Result CatchingAll(const char16_t* message, Result onFailure, const Operation& operation) {
    try {
        return operation();
    } catch (...) {
        ShowMessage(message);
        return onFailure;
    }
}

void EmptyResult() {
    IniResult.clear();
}

void EmptyListing() {
    KeyNames.clear();
    KeyValues.clear();
    KeyCount = 0;
    IniResult.clear();
}

// The file an operation works on, as the store takes its name: none for WIN.INI.
class StoreFile {
public:
    explicit StoreFile(const std::u16string* fileName) {
        if (fileName != nullptr) {
            name_ = StoreText(*fileName);
        }
    }
    const char* name() const { return name_ ? name_->c_str() : nullptr; }

private:
    std::optional<std::string> name_;
};

// A text argument of an operation: a name or value, or a section data block.
struct Argument {
    const std::u16string& text;
    bool isBlock = false;
};

template <std::size_t N>
struct StoreArguments {
    StoreFile file;
    std::array<std::string, N> texts;
};

// Converts an operation's file name and texts as the store takes them, then empties the
// module state, as a failed store call would have left it; a conversion that fails
// empties it too. Converting comes first because an argument may be IniResult itself.
template <std::size_t N>
StoreArguments<N> ConvertArguments(void (*emptyState)(), const std::u16string* fileName,
                                   const Argument (&arguments)[N]) {
    try {
        StoreArguments<N> converted{StoreFile(fileName), {}};
        for (std::size_t i = 0; i < N; ++i) {
            const Argument& argument = arguments[i];
            converted.texts[i] =
                argument.isBlock ? StoreBlock(argument.text) : StoreText(argument.text);
        }
        emptyState();
        return converted;
    } catch (...) {
        emptyState();
        throw;
    }
}

// Adds one entry to the lists. The index is taken from KeyCount afresh for each entry,
// since a call made during a yield may have replaced the lists.
void StoreEntry(std::u16string_view key, std::u16string_view value) {
    const std::size_t slots = static_cast<std::size_t>(KeyCount) + 2;
    KeyNames.resize(slots);
    KeyValues.resize(slots);
    ++KeyCount;
    KeyNames[KeyCount] = key;
    KeyValues[KeyCount] = value;
}

void TakeEntry(std::u16string_view key, std::u16string_view value) {
    StoreEntry(key, value);
    CurrentHost().Yield();
    IniResult.append(key).append(u" = ").append(value).append(u"\r\n");
}

// The size of the entries as the platform's section data block: "key=value" or a line
// without '=', each with its NUL.
std::size_t BlockSize(const std::vector<profile_store::ProfileEntry>& entries) {
    std::size_t bytes = 0;
    for (const profile_store::ProfileEntry& entry : entries) {
        bytes += entry.key.size() + (entry.hasEquals ? 1 + entry.value.size() : 0) + 1;
    }
    return bytes;
}

// Takes the entries with '=' one by one; a line without '=' holds no key.
void TakeEntries(const std::vector<profile_store::ProfileEntry>& entries) {
    for (const profile_store::ProfileEntry& entry : entries) {
        if (entry.hasEquals) {
            TakeEntry(surrogate_escape::ToUtf16(entry.key), surrogate_escape::ToUtf16(entry.value));
        }
    }
}

bool ReadValue(const std::u16string* fileName, const std::u16string& section,
               const std::u16string& key) {
    return CatchingAll(kErrorRetrievingKey, false, [&] {
        const auto [file, texts] = ConvertArguments(EmptyResult, fileName, {{section}, {key}});
        const auto& [storeSection, storeKey] = texts;
        const auto read = profile_store::ReadValue(storeSection, storeKey, file.name());
        ThrowIfOutOfMemory(read.status);
        if (!read.value || *read.value == kNotFound) {
            return false;
        }
        ThrowIfLargerThanABuffer(read.value->size(), kValueClosing);
        IniResult = surrogate_escape::ToUtf16(*read.value);
        return true;
    });
}

bool ReadSection(const std::u16string* fileName, const std::u16string& section) {
    return CatchingAll(kErrorRetrievingKeys, false, [&] {
        const auto [file, texts] = ConvertArguments(EmptyListing, fileName, {{section}});
        const auto read = profile_store::ReadSectionEntries(texts[0], file.name());
        ThrowIfOutOfMemory(read.status);
        if (!read.value) {
            return false;
        }
        ThrowIfLargerThanABuffer(BlockSize(*read.value), kBlockClosing);
        TakeEntries(*read.value);
        return KeyCount != 0;
    });
}

WriteResult WriteValue(const std::u16string* fileName, const std::u16string& section,
                       const std::u16string& key, const std::u16string& value) {
    return CatchingAll(kErrorWritingKey, WriteResult(false), [&] {
        const auto [file, texts] =
            ConvertArguments(EmptyResult, fileName, {{section}, {key}, {value}});
        const auto& [storeSection, storeKey, storeValue] = texts;
        const profile_store::StoreStatus written = profile_store::WriteValue(
            storeSection.c_str(), storeKey.c_str(), storeValue.c_str(), file.name());
        ThrowIfOutOfMemory(written);
        return WriteResult(written.ok() ? 1 : 0);
    });
}

bool WriteSection(const std::u16string* fileName, const std::u16string& section,
                  const std::u16string& block) {
    return CatchingAll(kErrorWritingKeys, false, [&] {
        const auto [file, texts] =
            ConvertArguments(EmptyResult, fileName, {{section}, {.text = block, .isBlock = true}});
        const auto& [storeSection, storeBlock] = texts;
        const profile_store::StoreStatus written =
            profile_store::WriteSection(storeSection.c_str(), storeBlock.data(), file.name());
        ThrowIfOutOfMemory(written);
        return written.ok();
    });
}

}  // namespace

bool IsTrue(const WriteResult& result) {
    return std::visit([](auto value) { return value != 0; }, result);
}

bool GetWinIniValue(const std::u16string& section, const std::u16string& key) {
    return ReadValue(nullptr, section, key);
}

bool GetIniFileValue(const std::u16string& section, const std::u16string& key,
                     const std::u16string& fileName) {
    return ReadValue(&fileName, section, key);
}

bool GetWinIniSection(const std::u16string& section) {
    return ReadSection(nullptr, section);
}

bool GetIniFileSection(const std::u16string& section, const std::u16string& fileName) {
    return ReadSection(&fileName, section);
}

WriteResult WriteWinIniValue(const std::u16string& section, const std::u16string& key,
                             const std::u16string& value) {
    return WriteValue(nullptr, section, key, value);
}

WriteResult WriteIniFileValue(const std::u16string& section, const std::u16string& key,
                              const std::u16string& value, const std::u16string& fileName) {
    return WriteValue(&fileName, section, key, value);
}

bool WriteWinIniSection(const std::u16string& section, const std::u16string& block) {
    return WriteSection(nullptr, section, block);
}

bool WriteIniFileSection(const std::u16string& section, const std::u16string& block,
                         const std::u16string& fileName) {
    return WriteSection(&fileName, section, block);
}

}  // namespace IniModule
