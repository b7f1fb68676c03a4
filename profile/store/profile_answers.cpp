#include <marroway/profile_answers.h>

#include <functional>
#include <utility>

#include "ini_scan.h"
#include "profile_paths.h"
#include "profile_reads.h"
#include "profile_writes.h"
#include "public_status.h"
#include "store_status.h"

namespace profile_store {
namespace {

// Makes an answer from the file's text with make, which fills the value from a text
// and returns false when the text could not be read; each try starts from an empty
// value. A failure thrown inside (out of memory among others) is a failed answer.
template <typename T, typename Make>
StoreAnswer<T> Answer(const char* fileName, const Make& make) {
    StoreAnswer<T> answer;
    std::optional<ProfilePath> path;
    try {
        path = PathOfFileName(fileName);
        const Status read = ReadText(path, [&](const IniText& text) {
            answer.value = T{};
            return make(text, &answer.value);
        });
        answer.status = Public(read, path);
    } catch (...) {
        answer.value = T{};
        answer.status = Public(ReasonOfCaughtException(), path);
    }
    return answer;
}

// Walks the file's text with walk(text, &seen), which returns false when the text could
// not be read and sets seen once it handed something to its caller. What was seen stands
// only for the read that is answered: forget, when given, drops it, before a read made
// again because the file changed meanwhile and when the call ends without a text.
// Without forget, such a read is refused and the call fails with kChangedWhileRead. The
// value says whether a text of the file was answered (not for a missing file).
template <typename Walk>
StoreAnswer<bool> WalkFile(const char* fileName, const Walk& walk,
                           const std::function<void()>& forget = {}) {
    std::optional<ProfilePath> path;
    bool seen = false;
    try {
        path = PathOfFileName(fileName);
        bool refused = false;
        const ReadOutcome read = ReadFileText(path, [&](const IniText& text) {
            if (seen && !forget) {
                refused = true;
                return false;
            }
            if (seen) {
                forget();
                seen = false;
            }
            return walk(text, &seen);
        });
        if (seen && !read.answered() && forget) {
            forget();
        }
        // A missing file reads as an empty one, unless a text of it was handed on before.
        const bool changed = refused || (seen && !forget && read.absent());
        return {read.answered(),
                Public(changed ? Status(StoreError::kChangedWhileRead) : read.status(), path)};
    } catch (...) {
        if (seen && forget) {
            forget();
        }
        return {false, Public(ReasonOfCaughtException(), path)};
    }
}

StoreStatus SectionNames(const ProfileNameVisitor& visit, const char* fileName,
                         const std::function<void()>& forget = {}) {
    return WalkFile(
               fileName,
               [&visit](const IniText& text, bool* seen) {
                   return VisitSectionNames(text, [&](std::string_view name) {
                       *seen = true;
                       return visit(name);
                   });
               },
               forget)
        .status;
}

// A walk of one section with visitSection(text, &seen), which returns what the text's
// walk does: whether the section is there, or nullopt when the text could not be read.
template <typename VisitSection>
StoreAnswer<bool> InSection(const char* fileName, const std::function<void()>& forget,
                            const VisitSection& visitSection) {
    StoreAnswer<bool> found;
    const StoreAnswer<bool> walked = WalkFile(
        fileName,
        [&](const IniText& text, bool* seen) {
            const std::optional<bool> there = visitSection(text, seen);
            found.value = there.value_or(false);
            return there.has_value();
        },
        forget);
    found.value = found.value && walked.value;
    found.status = walked.status;
    return found;
}

StoreAnswer<bool> SectionEntries(std::string_view section, const ProfileEntryVisitor& visit,
                                 const char* fileName, const std::function<void()>& forget = {}) {
    return InSection(fileName, forget, [&](const IniText& text, bool* seen) {
        return VisitSection(text, section, [&](const Entry& entry) {
            *seen = true;
            return visit({entry.key, entry.value, entry.hasEquals});
        });
    });
}

StoreAnswer<bool> KeyNames(std::string_view section, const ProfileNameVisitor& visit,
                           const char* fileName, const std::function<void()>& forget = {}) {
    return InSection(fileName, forget, [&](const IniText& text, bool* seen) {
        return VisitKeyNames(text, section, [&](std::string_view key) {
            *seen = true;
            return visit(key);
        });
    });
}

// A listing of a section found as the optional answer of the collecting reads.
template <typename T>
StoreAnswer<std::optional<T>> Listed(const StoreAnswer<bool>& found, T&& items) {
    StoreAnswer<std::optional<T>> answer;
    answer.status = found.status;
    if (found.value) {
        answer.value = std::move(items);
    }
    return answer;
}

}  // namespace

StoreAnswer<std::optional<std::string>> ReadValue(std::string_view section, std::string_view key,
                                                  const char* fileName) {
    using Value = std::optional<std::string>;
    return Answer<Value>(fileName, [&](const IniText& text, Value* value) {
        std::string read;
        const std::optional<bool> found = ReadValueText(text, section, key, &read);
        if (found.value_or(false)) {
            value->emplace(std::move(read));
        }
        return found.has_value();
    });
}

StoreStatus ForEachSectionName(const ProfileNameVisitor& visit, const char* fileName) {
    return SectionNames(visit, fileName);
}

StoreAnswer<bool> ForEachKeyName(std::string_view section, const ProfileNameVisitor& visit,
                                 const char* fileName) {
    return KeyNames(section, visit, fileName);
}

StoreAnswer<bool> ForEachSectionEntry(std::string_view section, const ProfileEntryVisitor& visit,
                                      const char* fileName) {
    return SectionEntries(section, visit, fileName);
}

StoreAnswer<std::optional<std::vector<ProfileEntry>>> ReadSectionEntries(std::string_view section,
                                                                         const char* fileName) {
    std::vector<ProfileEntry> entries;
    const StoreAnswer<bool> found = SectionEntries(
        section,
        [&entries](const ProfileEntryView& entry) {
            entries.push_back({std::string(entry.key), std::string(entry.value), entry.hasEquals});
            return true;
        },
        fileName, [&entries] { entries.clear(); });
    return Listed(found, std::move(entries));
}

StoreAnswer<std::optional<std::vector<std::string>>> ListKeyNames(std::string_view section,
                                                                  const char* fileName) {
    std::vector<std::string> keys;
    const StoreAnswer<bool> found = KeyNames(
        section,
        [&keys](std::string_view key) {
            keys.emplace_back(key);
            return true;
        },
        fileName, [&keys] { keys.clear(); });
    return Listed(found, std::move(keys));
}

StoreAnswer<std::vector<std::string>> ListSectionNames(const char* fileName) {
    StoreAnswer<std::vector<std::string>> answer;
    answer.status = SectionNames(
        [&answer](std::string_view name) {
            answer.value.emplace_back(name);
            return true;
        },
        fileName, [&answer] { answer.value.clear(); });
    return answer;
}

StoreStatus WriteValue(const char* section, const char* key, const char* value,
                       const char* fileName) {
    return Written(fileName, [&](const std::optional<ProfilePath>& path) {
        return UpdateValue(section, key, value, path);
    });
}

StoreStatus WriteSection(const char* section, const char* data, const char* fileName) {
    return Written(fileName, [&](const std::optional<ProfilePath>& path) {
        return UpdateSection(section, data, path);
    });
}

}  // namespace profile_store
