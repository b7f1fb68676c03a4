#include "profile_store.h"

#include <cstring>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "file_encoding.h"
#include "file_update.h"
#include "ini_edit.h"
#include "ini_scan.h"
#include "profile_paths.h"
#include "result_buffer.h"
#include "store_error.h"
#include "store_status.h"

namespace profile_store {
namespace {

// The profile directory is private to its user.
constexpr std::uint32_t kProfileDirectoryMode = 0700;

bool HasLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

// A key must read back as the key of its own line: a line starting with '[' would read
// as a section header, one starting with ';' as a comment.
bool IsStorableKey(std::string_view key) {
    std::string_view trimmed = TrimBlanks(key);
    return !trimmed.starts_with('[') && !trimmed.starts_with(';');
}

// The entries of a section data block that a section write stores: those with '='.
// Fails when an entry cannot be stored. A null block has no entries.
Status StoredEntries(const char* data, std::vector<std::string_view>* entries) {
    for (const char* entry = data; entry != nullptr && *entry != '\0';) {
        std::string_view text(entry);
        entry += text.size() + 1;
        std::size_t equals = text.find('=');
        if (HasLineBreak(text)) {
            return StoreError::kLineBreak;
        }
        if (equals != std::string_view::npos && !IsStorableKey(text.substr(0, equals))) {
            return StoreError::kKeyLooksLikeHeader;
        }
        if (equals != std::string_view::npos) {
            entries->push_back(text);
        }
    }
    return {};
}

using Answer = std::function<std::optional<std::uint32_t>(const IniText& text)>;

// Answers a read into buffer from the file's text; a missing or unreadable file, or no
// path, answers as an empty text does. answer returns nullopt when the text could
// not be read. When the file changed while it was read the answer is made again from a
// fresh read; whatever an earlier try wrote into the buffer is cleared first. Returns
// why the file could not be read (a missing file reads as an empty one, and succeeds);
// *result is the answer either way.
Status AnswerFromFile(const std::optional<ProfilePath>& path, char* buffer, std::uint32_t size,
                      const Answer& answer, std::uint32_t* result) {
    bool bufferUsed = false;
    const auto clearEarlierTry = [&] {
        if (bufferUsed && size > 0) {
            std::memset(buffer, 0, size);
        }
        bufferUsed = true;
    };
    const auto answerFromFile = [&](ByteSource& bytes, std::uint64_t length) {
        clearEarlierTry();
        FileText file;
        std::optional<std::uint32_t> answered;
        if (file.Open(bytes, length)) {
            answered = answer(file.text());
        }
        *result = answered.value_or(0);
        return answered.has_value();
    };
    Status read =
        path ? ReadFile(CurrentEnv(), path->path, answerFromFile) : Status(StoreError::kNoFileName);
    if (read.ok()) {
        return read;
    }
    if (bufferUsed) {
        clearEarlierTry();
    }
    StringSource empty("");
    *result = answer(IniText{&empty, 0, 0}).value_or(0);
    // A missing file reads as an empty one.
    return read.reason() == StoreError::kNotFound ? Status() : read;
}

// Strips one matching pair of outer double or single quotes.
std::string_view WithoutQuotes(std::string_view text) {
    bool quoted = text.size() >= 2 && text.front() == text.back() &&
                  (text.front() == '"' || text.front() == '\'');
    return quoted ? text.substr(1, text.size() - 2) : text;
}

std::string_view DefaultText(const char* defaultValue) {
    std::string_view text = defaultValue == nullptr ? "" : defaultValue;
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return WithoutQuotes(text);
}

// Lists every header in file order, repeated and case-variant names too, as the
// platform lists them.
std::optional<std::uint32_t> ListSectionNames(const IniText& text, char* buffer,
                                              std::uint32_t size) {
    IniScanner scanner(text);
    BlockWriter names(buffer, size);
    for (std::optional<SectionHeader> header = scanner.NextSection(); header;
         header = scanner.NextSection()) {
        if (!names.Append(header->name) || !names.EndEntry()) {
            break;
        }
    }
    return scanner.failed() ? std::nullopt : std::optional(names.Finish());
}

// Lists the key of every entry of the section (a line with '=') in file order, repeated
// and empty keys too; a missing section answers with the default, as a lookup that
// misses does.
std::optional<std::uint32_t> ListKeyNames(const IniText& text, std::string_view section,
                                          const char* defaultValue, char* buffer,
                                          std::uint32_t size) {
    IniScanner scanner(text);
    const bool found = FindSection(scanner, section).has_value();
    BlockWriter names(buffer, found ? size : 0);
    Entry entry;
    while (found && scanner.NextEntry(&entry, EntryParts::kKeyOnly)) {
        if (entry.hasEquals && (!names.Append(entry.key) || !names.EndEntry())) {
            break;
        }
    }
    if (scanner.failed()) {
        return std::nullopt;
    }
    return found ? names.Finish() : CopyString(DefaultText(defaultValue), buffer, size);
}

std::optional<std::uint32_t> LookUpValue(const IniText& text, std::string_view section,
                                         std::string_view key, const char* defaultValue,
                                         char* buffer, std::uint32_t size) {
    IniScanner scanner(text);
    const std::optional<Entry> entry = FindKey(scanner, section, key);
    if (scanner.failed()) {
        return std::nullopt;
    }
    return CopyString(entry ? WithoutQuotes(entry->value) : DefaultText(defaultValue), buffer,
                      size);
}

std::optional<std::uint32_t> CopySection(const IniText& text, std::string_view section,
                                         char* buffer, std::uint32_t size) {
    IniScanner scanner(text);
    BlockWriter block(buffer, size);
    if (FindSection(scanner, section)) {
        Entry entry;
        while (scanner.NextEntry(&entry)) {
            bool fits = block.Append(entry.key) &&
                        (!entry.hasEquals || (block.Append("=") && block.Append(entry.value))) &&
                        block.EndEntry();
            if (!fits) {
                break;
            }
        }
    }
    return scanner.failed() ? std::nullopt : std::optional(block.Finish());
}

using Edit = std::function<Splices(const IniText& text)>;

Status UpdateText(const std::optional<ProfilePath>& path, const Edit& edit) {
    if (!path) {
        return StoreError::kNoFileName;
    }
    UpdateOptions options;
    if (path->inProfileDirectory) {
        options.missingDirectoryMode = kProfileDirectoryMode;
    }
    const auto editFile = [&edit](ByteSource& current, std::uint64_t size, bool) -> Splices {
        FileText file;
        if (!file.Open(current, size)) {
            return std::nullopt;
        }
        Splices splices = edit(file.text());
        return splices ? file.ToFileSplices(std::move(*splices)) : std::nullopt;
    };
    return UpdateFile(CurrentEnv(), path->path, editFile, options);
}

// What one of the eight calls answers, and the status it ends with.
template <typename Result>
struct Answered {
    Result result;
    Status status;
};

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
    } catch (const std::bad_alloc&) {
        reason = StoreError::kOutOfMemory;
    } catch (...) {
        reason = StoreError::kInputOutput;
    }
    SetLastStoreError(reason);
    return failed();
}

// Why a section name cannot be written, or kNone.
StoreError SectionNameProblem(const char* section) {
    if (section == nullptr) {
        return StoreError::kNoSection;
    }
    if (HasLineBreak(section)) {
        return StoreError::kLineBreak;
    }
    return std::string_view(section).find(']') == std::string_view::npos
               ? StoreError::kNone
               : StoreError::kBracketInSection;
}

// Why a key cannot be written, or kNone.
StoreError KeyProblem(std::string_view key) {
    if (HasLineBreak(key)) {
        return StoreError::kLineBreak;
    }
    if (key.find('=') != std::string_view::npos) {
        return StoreError::kEqualsInKey;
    }
    return IsStorableKey(key) ? StoreError::kNone : StoreError::kKeyLooksLikeHeader;
}

// The file a Private function's file name names; a null name means WIN.INI, as old
// callers that reach it that way expect.
std::optional<ProfilePath> PathOf(const char* fileName) {
    return fileName == nullptr ? WinIniPath() : ResolveFileName(fileName);
}

using ReadAnswer = Answered<std::uint32_t>;
using WriteAnswer = Answered<std::int32_t>;

WriteAnswer Written(const Status& status) {
    return {status.ok() ? 1 : 0, status};
}

ReadAnswer Read(const std::optional<ProfilePath>& path, char* buffer, std::uint32_t size,
                const Answer& answer) {
    ReadAnswer read{0, {}};
    read.status = AnswerFromFile(path, buffer, size, answer, &read.result);
    return read;
}

ReadAnswer ReadString(const char* section, const char* key, const char* defaultValue, char* buffer,
                      std::uint32_t size, const std::optional<ProfilePath>& path) {
    if (buffer == nullptr) {
        size = 0;
    }
    return Read(path, buffer, size, [=](const IniText& text) {
        if (section == nullptr) {
            return ListSectionNames(text, buffer, size);
        }
        if (key == nullptr) {
            return ListKeyNames(text, section, defaultValue, buffer, size);
        }
        return LookUpValue(text, section, key, defaultValue, buffer, size);
    });
}

// A failed string read answers as if the file were empty: the default, or no names.
std::uint32_t FailedStringRead(const char* section, const char* defaultValue, char* buffer,
                               std::uint32_t size) {
    size = buffer == nullptr ? 0 : size;
    return section == nullptr ? BlockWriter(buffer, size).Finish()
                              : CopyString(DefaultText(defaultValue), buffer, size);
}

// A failed section read answers as a missing section does: an empty block.
std::uint32_t FailedSectionRead(char* buffer, std::uint32_t size) {
    return BlockWriter(buffer, buffer == nullptr ? 0 : size).Finish();
}

ReadAnswer ReadSection(const char* section, char* buffer, std::uint32_t size,
                       const std::optional<ProfilePath>& path) {
    if (section == nullptr) {
        return {0, {}};  // nothing to read, and the buffer stays as the caller left it
    }
    if (buffer == nullptr) {
        size = 0;
    }
    return Read(path, buffer, size,
                [=](const IniText& text) { return CopySection(text, section, buffer, size); });
}

WriteAnswer WriteString(const char* section, const char* key, const char* value,
                        const std::optional<ProfilePath>& path) {
    if (section == nullptr && key == nullptr && value == nullptr) {
        return {1, {}};  // the platform's call to flush its cache: there is none, so it is done
    }
    if (StoreError problem = SectionNameProblem(section); problem != StoreError::kNone) {
        return Written(problem);
    }
    if (StoreError problem = key == nullptr ? StoreError::kNone : KeyProblem(key);
        problem != StoreError::kNone) {
        return Written(problem);
    }
    if (value != nullptr && HasLineBreak(value)) {
        return Written(StoreError::kLineBreak);
    }
    return Written(UpdateText(path, [section, key, value](const IniText& text) {
        if (key == nullptr) {
            return DeleteSectionSplices(text, section);
        }
        if (value == nullptr) {
            return DeleteKeySplices(text, section, key);
        }
        return SetValueSplices(text, section, key, value);
    }));
}

WriteAnswer WriteSection(const char* section, const char* data,
                         const std::optional<ProfilePath>& path) {
    if (StoreError problem = SectionNameProblem(section); problem != StoreError::kNone) {
        return Written(problem);
    }
    std::vector<std::string_view> entries;
    if (Status stored = StoredEntries(data, &entries); !stored.ok()) {
        return Written(stored);
    }
    return Written(UpdateText(path, [section, data, &entries](const IniText& text) {
        if (data == nullptr) {
            return DeleteSectionSplices(text, section);
        }
        return ReplaceSectionSplices(text, section, entries);
    }));
}

}  // namespace

std::uint32_t GetPrivateProfileStringA(const char* section, const char* key,
                                       const char* defaultValue, char* buffer, std::uint32_t size,
                                       const char* fileName) {
    return Guarded(
        [&] { return ReadString(section, key, defaultValue, buffer, size, PathOf(fileName)); },
        [&] { return FailedStringRead(section, defaultValue, buffer, size); });
}

std::uint32_t GetProfileStringA(const char* section, const char* key, const char* defaultValue,
                                char* buffer, std::uint32_t size) {
    return Guarded(
        [&] { return ReadString(section, key, defaultValue, buffer, size, WinIniPath()); },
        [&] { return FailedStringRead(section, defaultValue, buffer, size); });
}

std::uint32_t GetPrivateProfileSectionA(const char* section, char* buffer, std::uint32_t size,
                                        const char* fileName) {
    return Guarded([&] { return ReadSection(section, buffer, size, PathOf(fileName)); },
                   [&] { return FailedSectionRead(buffer, size); });
}

std::uint32_t GetProfileSectionA(const char* section, char* buffer, std::uint32_t size) {
    return Guarded([&] { return ReadSection(section, buffer, size, WinIniPath()); },
                   [&] { return FailedSectionRead(buffer, size); });
}

std::int32_t WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                        const char* fileName) {
    return Guarded([&] { return WriteString(section, key, value, PathOf(fileName)); },
                   [] { return 0; });
}

std::int32_t WriteProfileStringA(const char* section, const char* key, const char* value) {
    return Guarded([&] { return WriteString(section, key, value, WinIniPath()); },
                   [] { return 0; });
}

std::int32_t WritePrivateProfileSectionA(const char* section, const char* data,
                                         const char* fileName) {
    return Guarded([&] { return WriteSection(section, data, PathOf(fileName)); }, [] { return 0; });
}

std::int32_t WriteProfileSectionA(const char* section, const char* data) {
    return Guarded([&] { return WriteSection(section, data, WinIniPath()); }, [] { return 0; });
}

}  // namespace profile_store
