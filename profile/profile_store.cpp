#include "profile_store.h"

#include <cstring>
#include <functional>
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

namespace profile_store {
namespace {

// The profile directory is private to its user.
constexpr std::uint32_t kProfileDirectoryMode = 0700;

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

// The path a file name of the Private functions names; a null name means WIN.INI, as
// old callers that reach it that way expect.
std::optional<std::string> PathOf(const char* fileName) {
    return fileName == nullptr ? std::optional(WinIniPath()) : ResolveFileName(fileName);
}

using Answer = std::function<std::optional<std::uint32_t>(const IniText& text)>;

// Answers a read into buffer from the file's text; a missing or unreadable file, or a
// null name, answers as an empty text does. answer returns nullopt when the text could
// not be read. When the file changed while it was read the answer is made again from a
// fresh read; whatever an earlier try wrote into the buffer is cleared first.
std::uint32_t AnswerFromFile(const char* fileName, char* buffer, std::uint32_t size,
                             const Answer& answer) {
    bool bufferUsed = false;
    const auto clearEarlierTry = [&] {
        if (bufferUsed && size > 0) {
            std::memset(buffer, 0, size);
        }
        bufferUsed = true;
    };
    std::uint32_t result = 0;
    const auto answerFromFile = [&](ByteSource& bytes, std::uint64_t length) {
        clearEarlierTry();
        FileText file;
        std::optional<std::uint32_t> answered;
        if (file.Open(bytes, length)) {
            answered = answer(file.text());
        }
        result = answered.value_or(0);
        return answered.has_value();
    };
    const std::optional<std::string> path = PathOf(fileName);
    if (path && ReadFile(CurrentEnv(), *path, answerFromFile)) {
        return result;
    }
    if (bufferUsed) {
        clearEarlierTry();
    }
    StringSource empty("");
    return answer(IniText{&empty, 0, 0}).value_or(0);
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
    while (found && scanner.NextEntry(&entry)) {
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

bool UpdateText(const char* fileName, const Edit& edit) {
    const std::optional<std::string> path = PathOf(fileName);
    if (!path) {
        return false;
    }
    UpdateOptions options;
    if (DirectoryOf(*path) == ProfileDirectory()) {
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
    return UpdateFile(CurrentEnv(), *path, editFile, options);
}

}  // namespace

std::uint32_t GetPrivateProfileStringA(const char* section, const char* key,
                                       const char* defaultValue, char* buffer, std::uint32_t size,
                                       const char* fileName) {
    if (buffer == nullptr) {
        size = 0;
    }
    return AnswerFromFile(fileName, buffer, size, [=](const IniText& text) {
        if (section == nullptr) {
            return ListSectionNames(text, buffer, size);
        }
        if (key == nullptr) {
            return ListKeyNames(text, section, defaultValue, buffer, size);
        }
        return LookUpValue(text, section, key, defaultValue, buffer, size);
    });
}

std::uint32_t GetProfileStringA(const char* section, const char* key, const char* defaultValue,
                                char* buffer, std::uint32_t size) {
    return GetPrivateProfileStringA(section, key, defaultValue, buffer, size, WinIniPath().c_str());
}

std::uint32_t GetPrivateProfileSectionA(const char* section, char* buffer, std::uint32_t size,
                                        const char* fileName) {
    if (section == nullptr) {
        return 0;  // nothing to read, and the buffer stays as the caller left it
    }
    if (buffer == nullptr) {
        size = 0;
    }
    return AnswerFromFile(fileName, buffer, size, [=](const IniText& text) {
        return CopySection(text, section, buffer, size);
    });
}

std::uint32_t GetProfileSectionA(const char* section, char* buffer, std::uint32_t size) {
    return GetPrivateProfileSectionA(section, buffer, size, WinIniPath().c_str());
}

std::int32_t WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                        const char* fileName) {
    if (section == nullptr && key == nullptr && value == nullptr) {
        return 1;  // the platform's call to flush its cache: there is none, so it is done
    }
    if (!IsValidSectionName(section) || (key != nullptr && !IsValidKey(key)) ||
        (value != nullptr && HasLineBreak(value))) {
        return 0;
    }
    return UpdateText(fileName, [section, key, value](const IniText& text) {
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
    return UpdateText(fileName, [section, data, &entries](const IniText& text) {
        if (data == nullptr) {
            return DeleteSectionSplices(text, section);
        }
        return ReplaceSectionSplices(text, section, *entries);
    });
}

std::int32_t WriteProfileSectionA(const char* section, const char* data) {
    return WritePrivateProfileSectionA(section, data, WinIniPath().c_str());
}

}  // namespace profile_store
