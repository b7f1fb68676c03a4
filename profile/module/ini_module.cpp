#include "ini_module.h"

#include <algorithm>
#include <functional>
#include <new>
#include <stdexcept>
#include <string_view>

#include <marroway/profile_store.h>
#include <marroway/store_error.h>
#include "host.h"
#include "surrogate_escape.h"

namespace IniModule {

std::u16string IniResult;
std::int32_t KeyCount = 0;
std::vector<std::u16string> KeyNames, KeyValues;

namespace {

constexpr std::uint32_t kValueBufferSize = 255;
constexpr std::uint32_t kSectionBufferSize = 16200;
constexpr std::uint32_t kMaxBufferSize = 64u << 20;

// A value buffer holds the value and a NUL; a section buffer also the block's last NUL.
constexpr std::uint32_t kValueFilledMargin = 1;
constexpr std::uint32_t kSectionFilledMargin = 2;

constexpr char kNotFound[] = "NotFound";

constexpr char16_t kErrorRetrievingKey[] = u"Error Retrieving Key";
constexpr char16_t kErrorRetrievingKeys[] = u"Error Retrieving Keys";
constexpr char16_t kErrorWritingKey[] = u"Error Writing Key";
constexpr char16_t kErrorWritingKeys[] = u"Error Writing Keys";

// One call of a store read into buffer, which holds size characters; returns the
// store's count.
using StoreRead = std::function<std::uint32_t(char* buffer, std::uint32_t size)>;

// Reads into buffer until the answer fits. A count of size - filledMargin says the store
// filled the buffer and may have cut the text, so the buffer is made afresh, NUL-filled
// and twice as large (up to kMaxBufferSize), and read again. Returns the last count;
// throws std::length_error when even the largest buffer comes back filled.
std::uint32_t ReadUntilWhole(std::string& buffer, std::uint32_t filledMargin,
                             const StoreRead& read) {
    for (;;) {
        const auto size = static_cast<std::uint32_t>(buffer.size());
        const std::uint32_t count = read(buffer.data(), size);
        if (count < size - filledMargin) {
            return count;
        }
        if (size >= kMaxBufferSize) {
            throw std::length_error("profile text larger than the largest buffer");
        }
        buffer.assign(std::min(2 * size, kMaxBufferSize), '\0');
    }
}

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

void ShowMessage(const char16_t* message) {
    try {
        CurrentHost().ShowMessage(message);
    } catch (...) {
        // A message box that fails has nothing left to report to; the caller still
        // gets its false.
    }
}

// Runs operation; any failure raised inside it shows message once and gives onFailure.
// The store throws nothing: memory that ran out inside it comes back as the call's
// reason, and counts as a failure raised here, as it would have in the module itself.
template <typename Result, typename Operation>
Result CatchingAll(const char16_t* message, Result onFailure, const Operation& operation) {
    try {
        Result result = operation();
        if (profile_store::LastStoreError() == profile_store::StoreError::kOutOfMemory) {
            throw std::bad_alloc();
        }
        return result;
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

// Empties the module state once an operation's arguments are converted, or when
// converting them fails, as a failed store call would have left it. Converting comes
// first because an argument may be IniResult itself.
class EmptiedAfterConverting {
public:
    explicit EmptiedAfterConverting(void (*emptyState)()) : emptyState_(emptyState) {}
    ~EmptiedAfterConverting() {
        if (!converted_) {
            emptyState_();
        }
    }
    EmptiedAfterConverting(const EmptiedAfterConverting&) = delete;
    EmptiedAfterConverting& operator=(const EmptiedAfterConverting&) = delete;

    void Converted() {
        converted_ = true;
        emptyState_();
    }

private:
    void (*emptyState_)();
    bool converted_ = false;
};

// Where an operation works: WIN.INI, or the file of this name.
struct Target {
    const std::u16string* fileName = nullptr;
};

constexpr Target kWinIni{};

// The target's file name as the store takes it; unused for WIN.INI.
std::string StoreFileName(Target target) {
    return target.fileName == nullptr ? std::string() : StoreText(*target.fileName);
}

bool LookUpValue(std::string& buffer, const StoreRead& read) {
    ReadUntilWhole(buffer, kValueFilledMargin, read);
    const std::string_view value(buffer.c_str());
    if (value == kNotFound) {
        return false;
    }
    IniResult = surrogate_escape::ToUtf16(value);
    return true;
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

// Walks the block entry by entry, each ending at its NUL; an entry without "=" holds no
// key and is skipped.
void TakeEntries(std::u16string_view rest) {
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find(u'\0'), rest.size());
        const std::u16string_view entry = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        const std::size_t equals = entry.find(u'=');
        if (equals != std::u16string_view::npos) {
            TakeEntry(entry.substr(0, equals), entry.substr(equals + 1));
        }
    }
}

bool ListSection(std::string& buffer, const StoreRead& read) {
    if (ReadUntilWhole(buffer, kSectionFilledMargin, read) == 0) {
        return false;
    }
    // The NUL filling after the last entry holds no entry, so it is not converted.
    const std::size_t dataEnd = buffer.find_last_not_of('\0') + 1;
    TakeEntries(surrogate_escape::ToUtf16(std::string_view(buffer).substr(0, dataEnd)));
    return KeyCount != 0;
}

bool ReadValue(Target target, const std::u16string& section, const std::u16string& key) {
    return CatchingAll(kErrorRetrievingKey, false, [&] {
        std::string buffer(kValueBufferSize, '\0');
        EmptiedAfterConverting state(EmptyResult);
        const std::string storeSection = StoreText(section);
        const std::string storeKey = StoreText(key);
        const std::string storeFile = StoreFileName(target);
        state.Converted();
        return LookUpValue(buffer, [&](char* data, std::uint32_t size) {
            return target.fileName == nullptr
                       ? profile_store::GetProfileStringA(storeSection.c_str(), storeKey.c_str(),
                                                          kNotFound, data, size)
                       : profile_store::GetPrivateProfileStringA(storeSection.c_str(),
                                                                 storeKey.c_str(), kNotFound, data,
                                                                 size, storeFile.c_str());
        });
    });
}

bool ReadSection(Target target, const std::u16string& section) {
    return CatchingAll(kErrorRetrievingKeys, false, [&] {
        std::string buffer(kSectionBufferSize, '\0');
        EmptiedAfterConverting state(EmptyListing);
        const std::string storeSection = StoreText(section);
        const std::string storeFile = StoreFileName(target);
        state.Converted();
        return ListSection(buffer, [&](char* data, std::uint32_t size) {
            return target.fileName == nullptr
                       ? profile_store::GetProfileSectionA(storeSection.c_str(), data, size)
                       : profile_store::GetPrivateProfileSectionA(storeSection.c_str(), data, size,
                                                                  storeFile.c_str());
        });
    });
}

WriteResult WriteValue(Target target, const std::u16string& section, const std::u16string& key,
                       const std::u16string& value) {
    return CatchingAll(kErrorWritingKey, WriteResult(false), [&] {
        EmptiedAfterConverting state(EmptyResult);
        const std::string storeSection = StoreText(section);
        const std::string storeKey = StoreText(key);
        const std::string storeValue = StoreText(value);
        const std::string storeFile = StoreFileName(target);
        state.Converted();
        return WriteResult(
            target.fileName == nullptr
                ? profile_store::WriteProfileStringA(storeSection.c_str(), storeKey.c_str(),
                                                     storeValue.c_str())
                : profile_store::WritePrivateProfileStringA(storeSection.c_str(), storeKey.c_str(),
                                                            storeValue.c_str(), storeFile.c_str()));
    });
}

bool WriteSection(Target target, const std::u16string& section, const std::u16string& block) {
    return CatchingAll(kErrorWritingKeys, false, [&] {
        EmptiedAfterConverting state(EmptyResult);
        const std::string storeSection = StoreText(section);
        const std::string storeBlock = StoreBlock(block);
        const std::string storeFile = StoreFileName(target);
        state.Converted();
        return (target.fileName == nullptr
                    ? profile_store::WriteProfileSectionA(storeSection.c_str(), storeBlock.data())
                    : profile_store::WritePrivateProfileSectionA(
                          storeSection.c_str(), storeBlock.data(), storeFile.c_str())) != 0;
    });
}

}  // namespace

bool IsTrue(const WriteResult& result) {
    return std::visit([](auto value) { return value != 0; }, result);
}

bool GetWinIniValue(const std::u16string& section, const std::u16string& key) {
    return ReadValue(kWinIni, section, key);
}

bool GetIniFileValue(const std::u16string& section, const std::u16string& key,
                     const std::u16string& fileName) {
    return ReadValue({&fileName}, section, key);
}

bool GetWinIniSection(const std::u16string& section) {
    return ReadSection(kWinIni, section);
}

bool GetIniFileSection(const std::u16string& section, const std::u16string& fileName) {
    return ReadSection({&fileName}, section);
}

WriteResult WriteWinIniValue(const std::u16string& section, const std::u16string& key,
                             const std::u16string& value) {
    return WriteValue(kWinIni, section, key, value);
}

WriteResult WriteIniFileValue(const std::u16string& section, const std::u16string& key,
                              const std::u16string& value, const std::u16string& fileName) {
    return WriteValue({&fileName}, section, key, value);
}

bool WriteWinIniSection(const std::u16string& section, const std::u16string& block) {
    return WriteSection(kWinIni, section, block);
}

bool WriteIniFileSection(const std::u16string& section, const std::u16string& block,
                         const std::u16string& fileName) {
    return WriteSection({&fileName}, section, block);
}

}  // namespace IniModule
