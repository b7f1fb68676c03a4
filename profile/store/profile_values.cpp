/*
 * Answers batch writes, deletions, value parsing and path lookup with returned values: both writes
 * run inside Written, which resolves the path and turns a thrown failure into a status, while the
 * bool is filled through a pointer into the answer.
 */
#include <marroway/profile_values.h>

#include <span>

#include "profile_paths.h"
#include "profile_writes.h"
#include "public_status.h"
#include "value_text.h"

namespace profile_store {

StoreAnswer<bool> WriteValues(const char* section, const KeyValue* values, std::size_t count,
                              const char* fileName, Presence presence) {
    StoreAnswer<bool> answer;
    answer.status = Written(fileName, [&](const std::optional<ProfilePath>& path) {
        // The span takes count as given, so values must hold at least that many elements.
        return UpdateValues(section, std::span<const KeyValue>(values, count), presence, path,
                            &answer.value);
    });
    return answer;
}

StoreAnswer<bool> DeleteEntry(const char* section, const char* key, const char* fileName) {
    StoreAnswer<bool> answer;
    answer.status = Written(fileName, [&](const std::optional<ProfilePath>& path) {
        // Filled only once the edit runs; a refused name leaves it untouched.
        return RemoveEntry(section, key, path, &answer.value);
    });
    return answer;
}

std::string ValueOfEntryText(std::string_view text) {
    return std::string(ValueReadFrom(text));
}

std::optional<std::string> ProfileFilePath(const char* fileName) {
    std::optional<ProfilePath> path = PathOfFileName(fileName);
    return path ? std::optional(path->path) : std::nullopt;
}

}  // namespace profile_store
