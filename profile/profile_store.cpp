#include "profile_store.h"

#include <functional>
#include <memory>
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

namespace profile_store {
namespace {

bool HasLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

bool IsValidSectionName(const char* section) {
    return section != nullptr && !HasLineBreak(section) &&
           std::string_view(section).find(']') == std::string_view::npos;
}

// A key must read back as the key of its own line: a line starting with '[' would read
// as a section header, one starting with ';' as a comment.
bool IsStorableKey(std::string_view key) {
    std::string_view trimmed = TrimBlanks(key);
    return !trimmed.starts_with('[') && !trimmed.starts_with(';');
}

bool IsValidKey(std::string_view key) {
    return !HasLineBreak(key) && key.find('=') == std::string_view::npos && IsStorableKey(key);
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

// A file cut short by another program while a read used its bytes is read again this
// many times in all; one that keeps being cut then reads as missing.
constexpr int kReadAttempts = 3;

// Answers a read from the file's bytes: answer is given them, or no bytes for a missing
// or unreadable file or a null name. The bytes stay valid during the call; an answer
// made from torn bytes is made again from a fresh read.
std::uint32_t AnswerFromFile(const char* fileName,
                             const std::function<std::uint32_t(std::string_view bytes)>& answer) {
    const std::optional<std::string> path = ResolveFileName(fileName);
    for (int attempt = 0; path && attempt < kReadAttempts; ++attempt) {
        const std::unique_ptr<FileBytes> bytes = ReadWholeFile(CurrentEnv(), *path);
        if (!bytes) {
            break;
        }
        const std::uint32_t result = answer(bytes->view());
        if (bytes->Intact()) {
            return result;
        }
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

bool UpdateText(const char* fileName,
                const std::function<std::vector<Splice>(std::string_view text)>& edit) {
    std::optional<std::string> path = ResolveFileName(fileName);
    if (!path) {
        return false;
    }
    return UpdateFile(CurrentEnv(), *path, [&edit](std::string_view current, bool) {
        FileText file(current);
        return file.ToFileSplices(edit(file.text()));
    });
}

}  // namespace

std::uint32_t GetPrivateProfileStringA(const char* section, const char* key,
                                       const char* defaultValue, char* buffer, std::uint32_t size,
                                       const char* fileName) {
    if (buffer == nullptr) {
        size = 0;
    }
    return AnswerFromFile(fileName, [=](std::string_view bytes) {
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

std::uint32_t GetProfileStringA(const char* section, const char* key, const char* defaultValue,
                                char* buffer, std::uint32_t size) {
    return GetPrivateProfileStringA(section, key, defaultValue, buffer, size, WinIniPath().c_str());
}

std::uint32_t GetPrivateProfileSectionA(const char* section, char* buffer, std::uint32_t size,
                                        const char* fileName) {
    if (buffer == nullptr) {
        size = 0;
    }
    return AnswerFromFile(fileName, [=](std::string_view bytes) {
        return CopySection(FileText(bytes).text(), section, buffer, size);
    });
}

std::uint32_t GetProfileSectionA(const char* section, char* buffer, std::uint32_t size) {
    return GetPrivateProfileSectionA(section, buffer, size, WinIniPath().c_str());
}

std::int32_t WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                        const char* fileName) {
    if (!IsValidSectionName(section) || (key != nullptr && !IsValidKey(key)) ||
        (value != nullptr && HasLineBreak(value))) {
        return 0;
    }
    return UpdateText(fileName, [section, key, value](std::string_view text) {
        if (key == nullptr) {
            return DeleteSectionSplices(text, section);
        }
        if (value == nullptr) {
            return DeleteKeySplices(text, section, key);
        }
        return SetValueSplices(text, section, key, value);
    });
}

std::int32_t WriteProfileStringA(const char* section, const char* key, const char* value) {
    return WritePrivateProfileStringA(section, key, value, WinIniPath().c_str());
}

std::int32_t WritePrivateProfileSectionA(const char* section, const char* data,
                                         const char* fileName) {
    std::optional<std::vector<std::string_view>> entries = StoredEntries(data);
    if (!IsValidSectionName(section) || !entries) {
        return 0;
    }
    return UpdateText(fileName, [section, &entries](std::string_view text) {
        return ReplaceSectionSplices(text, section, *entries);
    });
}

std::int32_t WriteProfileSectionA(const char* section, const char* data) {
    return WritePrivateProfileSectionA(section, data, WinIniPath().c_str());
}

}  // namespace profile_store
