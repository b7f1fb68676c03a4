#include "profile_writes.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "file_encoding.h"
#include "file_settings.h"
#include "file_update.h"
#include "ini_edit.h"
#include "ini_scan.h"
#include "text_chars.h"

namespace profile_store {
namespace {

// The profile directory is private to its user.
constexpr std::uint32_t kProfileDirectoryMode = 0700;

bool HasLineBreak(std::string_view text) {
    return std::any_of(text.begin(), text.end(), IsLineBreak);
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

// Why a section name cannot be written, if it cannot.
Status SectionNameProblem(const char* section) {
    if (section == nullptr) {
        return StoreError::kNoSection;
    }
    if (HasLineBreak(section)) {
        return StoreError::kLineBreak;
    }
    return std::string_view(section).find(']') == std::string_view::npos
               ? Status()
               : Status(StoreError::kBracketInSection);
}

// Why a key cannot be written, if it cannot.
Status KeyProblem(std::string_view key) {
    if (HasLineBreak(key)) {
        return StoreError::kLineBreak;
    }
    if (key.find('=') != std::string_view::npos) {
        return StoreError::kEqualsInKey;
    }
    return IsStorableKey(key) ? Status() : Status(StoreError::kKeyLooksLikeHeader);
}

// Why a section name and a key that may be null (the whole section) cannot be written,
// if they cannot.
Status SectionAndKeyProblem(const char* section, const char* key) {
    if (Status problem = SectionNameProblem(section); !problem.ok()) {
        return problem;
    }
    return key == nullptr ? Status() : KeyProblem(key);
}

// Why values cannot be written, if they cannot.
Status ValuesProblem(std::span<const KeyValue> values) {
    for (const KeyValue& each : values) {
        if (each.key == nullptr || each.value == nullptr) {
            return StoreError::kNullKeyOrValue;
        }
        if (Status problem = KeyProblem(each.key); !problem.ok()) {
            return problem;
        }
        if (HasLineBreak(each.value)) {
            return StoreError::kLineBreak;
        }
    }
    return {};
}

// Gives the splices of a change of text to sink; false when text cannot be read, or the
// change cannot be stored.
using Edit = std::function<bool(const IniText& text, SpliceSink& sink)>;

// Passes splices on and notes whether there were any.
class NotingSink : public SpliceSink {
public:
    explicit NotingSink(SpliceSink& out) : out_(out) {}
    bool Take(Splice splice) override {
        any_ = true;
        return out_.Take(std::move(splice));
    }
    bool any() const { return any_; }

private:
    SpliceSink& out_;
    bool any_ = false;
};

// The splices of an edit that returns them, given to sink.
bool GiveSplices(Splices splices, SpliceSink& sink) {
    if (splices) {
        GiveAll(std::move(*splices), sink);
    }
    return splices.has_value();
}

Status UpdateText(const std::optional<ProfilePath>& path, const Edit& edit) {
    if (!path) {
        return StoreError::kNoFileName;
    }
    UpdateOptions options;
    if (path->inProfileDirectory) {
        options.missingDirectoryMode = kProfileDirectoryMode;
    }
    const auto editFile = [&edit](ByteSource& current, std::uint64_t size, bool, SpliceSink& sink) {
        FileText file;
        if (!file.Open(current, size, TextEnd::kBound)) {
            return false;
        }
        FileSpliceSink fileSplices(file, sink);
        return edit(file.text(), fileSplices) && !fileSplices.failed();
    };
    return UpdateFile(CurrentEnv(), path->path, editFile, options);
}

}  // namespace

Status UpdateValue(const char* section, const char* key, const char* value,
                   const std::optional<ProfilePath>& path) {
    if (section == nullptr && key == nullptr && value == nullptr) {
        return {};  // the platform's call to flush its cache: there is none, so it is done
    }
    if (Status problem = SectionAndKeyProblem(section, key); !problem.ok()) {
        return problem;
    }
    if (value != nullptr && HasLineBreak(value)) {
        return StoreError::kLineBreak;
    }
    return UpdateText(path, [section, key, value](const IniText& text, SpliceSink& sink) {
        if (key == nullptr) {
            return DeleteSectionSplices(text, section, sink);
        }
        if (value == nullptr) {
            return DeleteKeySplices(text, section, key, sink);
        }
        return GiveSplices(SetValueSplices(text, section, key, value), sink);
    });
}

Status UpdateSection(const char* section, const char* data,
                     const std::optional<ProfilePath>& path) {
    if (Status problem = SectionNameProblem(section); !problem.ok()) {
        return problem;
    }
    std::vector<std::string_view> entries;
    if (Status stored = StoredEntries(data, &entries); !stored.ok()) {
        return stored;
    }
    return UpdateText(path, [section, data, &entries](const IniText& text, SpliceSink& sink) {
        if (data == nullptr) {
            return DeleteSectionSplices(text, section, sink);
        }
        return ReplaceSectionSplices(text, section, entries, sink);
    });
}

Status UpdateValues(const char* section, std::span<const KeyValue> values, Presence presence,
                    const std::optional<ProfilePath>& path, bool* allThere) {
    if (Status problem = SectionNameProblem(section); !problem.ok()) {
        return problem;
    }
    if (Status problem = ValuesProblem(values); !problem.ok()) {
        return problem;
    }
    std::vector<KeyValueText> texts;
    texts.reserve(values.size());
    for (const KeyValue& each : values) {
        texts.push_back({each.key, each.value});
    }
    return UpdateText(path, [&](const IniText& text, SpliceSink& sink) {
        std::size_t linesAdded = 0;
        Splices splices = SetValuesSplices(text, section, texts, &linesAdded);
        *allThere = linesAdded == 0;
        if (splices && presence == Presence::kRequired && !*allThere) {
            return true;  // nothing is written
        }
        return GiveSplices(std::move(splices), sink);
    });
}

Status RemoveEntry(const char* section, const char* key, const std::optional<ProfilePath>& path,
                   bool* wasThere) {
    if (Status problem = SectionAndKeyProblem(section, key); !problem.ok()) {
        return problem;
    }
    return UpdateText(path, [&](const IniText& text, SpliceSink& sink) {
        NotingSink noted(sink);
        const bool made = key == nullptr ? DeleteSectionSplices(text, section, noted)
                                         : DeleteKeySplices(text, section, key, noted);
        // Deleting what is there always removes a line.
        *wasThere = made && noted.any();
        return made;
    });
}

}  // namespace profile_store
