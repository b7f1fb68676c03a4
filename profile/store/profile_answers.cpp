#include <marroway/profile_answers.h>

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

}  // namespace

StoreAnswer<std::optional<std::string>> ReadValue(std::string_view section, std::string_view key,
                                                  const char* fileName) {
    using Value = std::optional<std::string>;
    return Answer<Value>(fileName, [&](const IniText& text, Value* value) {
        return VisitValue(text, section, key,
                          [value](std::string_view found) { value->emplace(found); })
            .has_value();
    });
}

StoreAnswer<std::optional<std::vector<ProfileEntry>>> ReadSectionEntries(std::string_view section,
                                                                         const char* fileName) {
    using Entries = std::optional<std::vector<ProfileEntry>>;
    return Answer<Entries>(fileName, [&](const IniText& text, Entries* entries) {
        std::vector<ProfileEntry> read;
        const std::optional<bool> found = VisitSection(text, section, [&read](const Entry& entry) {
            read.push_back({std::string(entry.key), std::string(entry.value), entry.hasEquals});
            return true;
        });
        if (found.value_or(false)) {
            *entries = std::move(read);
        }
        return found.has_value();
    });
}

StoreAnswer<std::optional<std::vector<std::string>>> ListKeyNames(std::string_view section,
                                                                  const char* fileName) {
    using Names = std::optional<std::vector<std::string>>;
    return Answer<Names>(fileName, [&](const IniText& text, Names* names) {
        std::vector<std::string> keys;
        const std::optional<bool> found =
            VisitKeyNames(text, section, [&keys](std::string_view key) {
                keys.emplace_back(key);
                return true;
            });
        if (found.value_or(false)) {
            *names = std::move(keys);
        }
        return found.has_value();
    });
}

StoreAnswer<std::vector<std::string>> ListSectionNames(const char* fileName) {
    using Names = std::vector<std::string>;
    return Answer<Names>(fileName, [](const IniText& text, Names* names) {
        return VisitSectionNames(text, [names](std::string_view name) {
            names->emplace_back(name);
            return true;
        });
    });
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
