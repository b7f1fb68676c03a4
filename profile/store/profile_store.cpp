#include <marroway/profile_store.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string_view>

#include <marroway/store_error.h>
#include "profile_reads.h"
#include "profile_writes.h"
#include "result_buffer.h"
#include "store_status.h"
#include "text_chars.h"
#include "value_text.h"

namespace profile_store {
namespace {

// A caller's buffer: a null one holds nothing, whatever size says.
struct CallerBuffer {
    CallerBuffer(char* buffer, std::uint32_t size)
        : data(buffer), size(buffer == nullptr ? 0 : size) {}

    char* data;
    std::uint32_t size;
};

// What one of the eight calls answers, and the status it ends with.
template <typename Result>
struct Answered {
    Result result;
    Status status;
};

using ReadAnswer = Answered<std::uint32_t>;
using WriteAnswer = Answered<std::int32_t>;

// Runs a call so that nothing escapes it, and records its reason, the one place the
// thread's reason is set: a failure thrown inside (out of memory among others) answers
// as failed() does.
template <typename Call, typename Failed>
auto Guarded(Call call, Failed failed) -> decltype(call().result) {
    StoreError reason = StoreError::kNone;
    try {
        auto answered = call();
        SetLastStoreError(answered.status.reason());
        return answered.result;
    } catch (...) {
        reason = ReasonOfCaughtException();
    }
    SetLastStoreError(reason);
    return failed();
}

WriteAnswer Written(const Status& status) {
    return {status.ok() ? 1 : 0, status};
}

std::string_view DefaultText(const char* defaultValue) {
    std::string_view text = defaultValue == nullptr ? "" : defaultValue;
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return WithoutOuterQuotes(text);
}

std::uint32_t CopyDefault(const char* defaultValue, CallerBuffer buffer) {
    return CopyString(DefaultText(defaultValue), buffer.data, buffer.size);
}

// An answer into the buffer from a text; nullopt when the text could not be read.
using BufferAnswer = std::function<std::optional<std::uint32_t>(const IniText& text)>;

// Answers a read into buffer from the file's text (ReadText). When the answer is made
// again, whatever an earlier try wrote into the buffer is cleared first.
ReadAnswer AnswerFromFile(const char* fileName, CallerBuffer buffer, const BufferAnswer& answer) {
    bool bufferUsed = false;
    ReadAnswer read{0, {}};
    read.status = ReadText(PathOfFileName(fileName), [&](const IniText& text) {
        if (bufferUsed && buffer.size > 0) {
            std::memset(buffer.data, 0, buffer.size);
        }
        bufferUsed = true;
        const std::optional<std::uint32_t> answered = answer(text);
        read.result = answered.value_or(0);
        return answered.has_value();
    });
    return read;
}

std::optional<std::uint32_t> SectionNamesInto(const IniText& text, CallerBuffer buffer) {
    BlockWriter names(buffer.data, buffer.size);
    const bool read = VisitSectionNames(
        text, [&names](std::string_view name) { return names.Append(name) && names.EndEntry(); });
    return read ? std::optional(names.Finish()) : std::nullopt;
}

// A section that is missing or has no entries answers with the default, as a lookup
// that misses does.
std::optional<std::uint32_t> KeyNamesInto(const IniText& text, std::string_view section,
                                          const char* defaultValue, CallerBuffer buffer) {
    BlockWriter names(buffer.data, buffer.size);
    bool listed = false;
    const std::optional<bool> found = VisitKeyNames(text, section, [&](std::string_view key) {
        listed = true;
        return names.Append(key) && names.EndEntry();
    });
    if (!found) {
        return std::nullopt;
    }
    return listed ? names.Finish() : CopyDefault(defaultValue, buffer);
}

std::optional<std::uint32_t> ValueInto(const IniText& text, std::string_view section,
                                       std::string_view key, const char* defaultValue,
                                       CallerBuffer buffer) {
    std::uint32_t count = 0;
    const std::optional<bool> found = VisitValue(text, section, key, [&](std::string_view value) {
        count = CopyString(value, buffer.data, buffer.size);
    });
    if (!found) {
        return std::nullopt;
    }
    return *found ? count : CopyDefault(defaultValue, buffer);
}

std::optional<std::uint32_t> SectionInto(const IniText& text, std::string_view section,
                                         CallerBuffer buffer) {
    BlockWriter block(buffer.data, buffer.size);
    const std::optional<bool> found = VisitSection(text, section, [&block](const Entry& entry) {
        return block.Append(entry.key) &&
               (!entry.hasEquals || (block.Append("=") && block.Append(entry.value))) &&
               block.EndEntry();
    });
    return found ? std::optional(block.Finish()) : std::nullopt;
}

ReadAnswer ReadString(const char* section, const char* key, const char* defaultValue,
                      CallerBuffer buffer, const char* fileName) {
    return AnswerFromFile(fileName, buffer, [=](const IniText& text) {
        if (section == nullptr) {
            return SectionNamesInto(text, buffer);
        }
        if (key == nullptr) {
            return KeyNamesInto(text, section, defaultValue, buffer);
        }
        return ValueInto(text, section, key, defaultValue, buffer);
    });
}

// A failed string read answers as if the file were empty: the default, or no names.
std::uint32_t FailedStringRead(const char* section, const char* defaultValue, CallerBuffer buffer) {
    return section == nullptr ? BlockWriter(buffer.data, buffer.size).Finish()
                              : CopyDefault(defaultValue, buffer);
}

ReadAnswer ReadSection(const char* section, CallerBuffer buffer, const char* fileName) {
    if (section == nullptr) {
        return {0, {}};  // nothing to read, and the buffer stays as the caller left it
    }
    return AnswerFromFile(fileName, buffer,
                          [=](const IniText& text) { return SectionInto(text, section, buffer); });
}

// A failed section read answers as a missing section does: an empty block.
std::uint32_t FailedSectionRead(CallerBuffer buffer) {
    return BlockWriter(buffer.data, buffer.size).Finish();
}

}  // namespace

std::uint32_t GetPrivateProfileStringA(const char* section, const char* key,
                                       const char* defaultValue, char* buffer, std::uint32_t size,
                                       const char* fileName) {
    const CallerBuffer out(buffer, size);
    return Guarded([&] { return ReadString(section, key, defaultValue, out, fileName); },
                   [&] { return FailedStringRead(section, defaultValue, out); });
}

std::uint32_t GetProfileStringA(const char* section, const char* key, const char* defaultValue,
                                char* buffer, std::uint32_t size) {
    return GetPrivateProfileStringA(section, key, defaultValue, buffer, size, nullptr);
}

std::uint32_t GetPrivateProfileSectionA(const char* section, char* buffer, std::uint32_t size,
                                        const char* fileName) {
    const CallerBuffer out(buffer, size);
    return Guarded([&] { return ReadSection(section, out, fileName); },
                   [&] { return FailedSectionRead(out); });
}

std::uint32_t GetProfileSectionA(const char* section, char* buffer, std::uint32_t size) {
    return GetPrivateProfileSectionA(section, buffer, size, nullptr);
}

std::int32_t WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                        const char* fileName) {
    return Guarded(
        [&] { return Written(UpdateValue(section, key, value, PathOfFileName(fileName))); },
        [] { return 0; });
}

std::int32_t WriteProfileStringA(const char* section, const char* key, const char* value) {
    return WritePrivateProfileStringA(section, key, value, nullptr);
}

std::int32_t WritePrivateProfileSectionA(const char* section, const char* data,
                                         const char* fileName) {
    return Guarded([&] { return Written(UpdateSection(section, data, PathOfFileName(fileName))); },
                   [] { return 0; });
}

std::int32_t WriteProfileSectionA(const char* section, const char* data) {
    return WritePrivateProfileSectionA(section, data, nullptr);
}

}  // namespace profile_store
