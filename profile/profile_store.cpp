#include "profile_store.h"

#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "file_encoding.h"
#include "file_update.h"
#include "ini_edit.h"
#include "ini_scan.h"
#include "profile_paths.h"
#include "result_buffer.h"
#include "store_error.h"

namespace profile_store {
namespace {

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
// nullopt when an entry cannot be stored. A null block has no entries.
std::optional<std::vector<std::string_view>> StoredEntries(const char* data) {
    std::vector<std::string_view> entries;
    for (const char* entry = data; entry != nullptr && *entry != '\0';) {
        std::string_view text(entry);
        entry += text.size() + 1;
        std::size_t equals = text.find('=');
        if (HasLineBreak(text) ||
            (equals != std::string_view::npos && !IsStorableKey(text.substr(0, equals)))) {
            return std::nullopt;
        }
        if (equals != std::string_view::npos) {
            entries.push_back(text);
        }
    }
    return entries;
}

// Reads all of source into *bytes.
bool ReadAll(ByteSource& source, std::uint64_t size, std::string* bytes) {
    bytes->clear();
    bytes->reserve(static_cast<std::size_t>(size));
    char chunk[64 * 1024];
    for (std::size_t count = 1; count != 0;) {
        if (source.ReadAt(bytes->size(), chunk, sizeof chunk, &count) != 0) {
            return false;
        }
        bytes->append(chunk, count);
    }
    return true;
}

// Answers a read from the file's bytes: answer is given them, or no bytes for a missing
// or unreadable file or a null name.
std::uint32_t AnswerFromFile(const std::optional<ProfilePath>& path,
                             const std::function<std::uint32_t(std::string_view bytes)>& answer) {
    if (!path) {
        SetLastStoreError(StoreError::kNoFileName);
        return answer({});
    }
    std::uint32_t result = 0;
    bool answered = ReadFile(CurrentEnv(), path->path, [&](ByteSource& source, std::uint64_t size) {
        std::string bytes;
        if (!ReadAll(source, size, &bytes)) {
            return false;
        }
        result = answer(bytes);
        return true;
    });
    if (answered) {
        return result;
    }
    if (LastStoreError() == StoreError::kNotFound) {
        SetLastStoreError(StoreError::kNone);  // a missing file reads as an empty one
    }
    return answer({});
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

std::string LowerAscii(std::string_view name) {
    std::string lower(name);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

// Lists names once each, as reads see them: the first of equal names stands for all.
// An empty name is left out, since it would end the list.
class NameList {
public:
    NameList(char* buffer, std::uint32_t size) : block_(buffer, size) {}

    // False once the buffer is full.
    bool Add(std::string_view name) {
        if (name.empty() || !seen_.insert(LowerAscii(name)).second) {
            return true;
        }
        return block_.Append(name) && block_.EndEntry();
    }
    std::uint32_t Finish() { return block_.Finish(); }

private:
    BlockWriter block_;
    std::unordered_set<std::string> seen_;
};

std::uint32_t ListSectionNames(std::string_view text, char* buffer, std::uint32_t size) {
    NameList names(buffer, size);
    for (std::optional<SectionSpan> section = NextSection(text); section;
         section = NextSection(text, section->end)) {
        if (!names.Add(section->name)) {
            break;
        }
    }
    return names.Finish();
}

std::uint32_t ListKeyNames(std::string_view text, std::string_view section, char* buffer,
                           std::uint32_t size) {
    NameList names(buffer, size);
    if (std::optional<SectionSpan> span = FindSection(text, section)) {
        EntryReader entries(text, *span);
        Entry entry;
        while (entries.Next(&entry)) {
            if (entry.hasEquals && !names.Add(entry.key)) {
                break;
            }
        }
    }
    return names.Finish();
}

std::uint32_t CopySection(std::string_view text, const char* section, char* buffer,
                          std::uint32_t size) {
    BlockWriter block(buffer, size);
    std::optional<SectionSpan> span;
    if (section != nullptr) {
        span = FindSection(text, section);
    }
    if (span) {
        EntryReader entries(text, *span);
        Entry entry;
        while (entries.Next(&entry)) {
            bool fits = block.Append(entry.key) &&
                        (!entry.hasEquals || (block.Append("=") && block.Append(entry.value))) &&
                        block.EndEntry();
            if (!fits) {
                break;
            }
        }
    }
    return block.Finish();
}

bool UpdateText(const std::optional<ProfilePath>& path,
                const std::function<std::vector<Splice>(std::string_view text)>& edit) {
    if (!path) {
        SetLastStoreError(StoreError::kNoFileName);
        return false;
    }
    UpdateOptions options;
    if (path->inProfileDirectory) {
        options.missingDirectoryMode = 0700;
    }
    return UpdateFile(
        CurrentEnv(), path->path,
        [&edit](ByteSource& source, std::uint64_t size,
                bool) -> std::optional<std::vector<Splice>> {
            std::string bytes;
            if (!ReadAll(source, size, &bytes)) {
                return std::nullopt;
            }
            FileText file(bytes);
            return file.ToFileSplices(edit(file.text()));
        },
        options);
}

// Runs a call so that nothing escapes it: the reason is cleared first, and a failure
// thrown inside (out of memory among others) answers as failed() does.
template <typename Call, typename Failed>
auto Guarded(Call call, Failed failed) -> decltype(call()) {
    SetLastStoreError(StoreError::kNone);
    try {
        return call();
    } catch (const std::bad_alloc&) {
        SetLastStoreError(StoreError::kOutOfMemory);
    } catch (...) {
        SetLastStoreError(StoreError::kInputOutput);
    }
    return failed();
}

// Why a section name cannot be written, or kNone.
StoreError SectionNameProblem(const char* section) {
    if (section == nullptr || HasLineBreak(section)) {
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

std::int32_t Refuse(StoreError reason) {
    SetLastStoreError(reason);
    return 0;
}

std::uint32_t ReadString(const char* section, const char* key, const char* defaultValue,
                         char* buffer, std::uint32_t size, const std::optional<ProfilePath>& path) {
    if (buffer == nullptr) {
        size = 0;
    }
    return AnswerFromFile(path, [=](std::string_view bytes) {
        const FileText file(bytes);
        if (section == nullptr) {
            return ListSectionNames(file.text(), buffer, size);
        }
        if (key == nullptr) {
            return ListKeyNames(file.text(), section, buffer, size);
        }
        std::optional<Entry> entry = FindKey(file.text(), section, key);
        return CopyString(entry ? WithoutQuotes(entry->value) : DefaultText(defaultValue), buffer,
                          size);
    });
}

// A failed string read answers as if the file were empty: the default, or no names.
std::uint32_t FailedStringRead(const char* section, const char* defaultValue, char* buffer,
                               std::uint32_t size) {
    size = buffer == nullptr ? 0 : size;
    return section == nullptr ? BlockWriter(buffer, size).Finish()
                              : CopyString(DefaultText(defaultValue), buffer, size);
}

std::uint32_t ReadSection(const char* section, char* buffer, std::uint32_t size,
                          const std::optional<ProfilePath>& path) {
    if (buffer == nullptr) {
        size = 0;
    }
    return AnswerFromFile(path, [=](std::string_view bytes) {
        return CopySection(FileText(bytes).text(), section, buffer, size);
    });
}

std::int32_t WriteString(const char* section, const char* key, const char* value,
                         const std::optional<ProfilePath>& path) {
    if (StoreError problem = SectionNameProblem(section); problem != StoreError::kNone) {
        return Refuse(problem);
    }
    if (StoreError problem = key == nullptr ? StoreError::kNone : KeyProblem(key);
        problem != StoreError::kNone) {
        return Refuse(problem);
    }
    if (value != nullptr && HasLineBreak(value)) {
        return Refuse(StoreError::kLineBreak);
    }
    return UpdateText(path, [section, key, value](std::string_view text) {
        if (key == nullptr) {
            return DeleteSectionSplices(text, section);
        }
        if (value == nullptr) {
            return DeleteKeySplices(text, section, key);
        }
        return SetValueSplices(text, section, key, value);
    });
}

std::int32_t WriteSection(const char* section, const char* data,
                          const std::optional<ProfilePath>& path) {
    if (StoreError problem = SectionNameProblem(section); problem != StoreError::kNone) {
        return Refuse(problem);
    }
    std::optional<std::vector<std::string_view>> entries = StoredEntries(data);
    if (!entries) {
        return Refuse(StoreError::kKeyLooksLikeHeader);
    }
    return UpdateText(path, [section, &entries](std::string_view text) {
        return ReplaceSectionSplices(text, section, *entries);
    });
}

}  // namespace

std::uint32_t GetPrivateProfileStringA(const char* section, const char* key,
                                       const char* defaultValue, char* buffer, std::uint32_t size,
                                       const char* fileName) {
    return Guarded(
        [&] {
            return ReadString(section, key, defaultValue, buffer, size, ResolveFileName(fileName));
        },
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
    return Guarded([&] { return ReadSection(section, buffer, size, ResolveFileName(fileName)); },
                   [&] { return BlockWriter(buffer, buffer == nullptr ? 0 : size).Finish(); });
}

std::uint32_t GetProfileSectionA(const char* section, char* buffer, std::uint32_t size) {
    return Guarded([&] { return ReadSection(section, buffer, size, WinIniPath()); },
                   [&] { return BlockWriter(buffer, buffer == nullptr ? 0 : size).Finish(); });
}

std::int32_t WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                        const char* fileName) {
    return Guarded([&] { return WriteString(section, key, value, ResolveFileName(fileName)); },
                   [] { return 0; });
}

std::int32_t WriteProfileStringA(const char* section, const char* key, const char* value) {
    return Guarded([&] { return WriteString(section, key, value, WinIniPath()); },
                   [] { return 0; });
}

std::int32_t WritePrivateProfileSectionA(const char* section, const char* data,
                                         const char* fileName) {
    return Guarded([&] { return WriteSection(section, data, ResolveFileName(fileName)); },
                   [] { return 0; });
}

std::int32_t WriteProfileSectionA(const char* section, const char* data) {
    return Guarded([&] { return WriteSection(section, data, WinIniPath()); }, [] { return 0; });
}

}  // namespace profile_store
