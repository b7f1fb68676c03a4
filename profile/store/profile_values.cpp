#include "profile_values.h"

#include <span>
#include <string_view>
#include <vector>

#include "ini_edit.h"
#include "store_error.h"
#include "store_status.h"
#include "write_call.h"

namespace profile_store {
namespace {

using WriteAnswer = Answered<WriteOutcome>;

// Why values cannot be written, or kNone.
StoreError ValuesProblem(std::span<const KeyValue> values) {
    for (const KeyValue& each : values) {
        if (each.key == nullptr || each.value == nullptr) {
            return StoreError::kLineBreak;
        }
        if (StoreError problem = KeyProblem(each.key); problem != StoreError::kNone) {
            return problem;
        }
        if (HasLineBreak(each.value)) {
            return StoreError::kLineBreak;
        }
    }
    return StoreError::kNone;
}

WriteAnswer Refused(StoreError reason) {
    return {WriteOutcome::kFailed, reason};
}

// Runs a write whose edit sets *missing when it finds what it needs absent (and then
// refuses, so that nothing is written).
WriteAnswer Update(const char* fileName, const bool& missing, const Edit& edit) {
    Status status = UpdateText(PathOf(fileName), edit);
    if (status.ok()) {
        return {WriteOutcome::kWritten, {}};
    }
    return missing ? WriteAnswer{WriteOutcome::kMissing, {}}
                   : WriteAnswer{WriteOutcome::kFailed, status};
}

WriteAnswer WriteValues(const char* section, std::span<const KeyValue> values, const char* fileName,
                        Presence presence) {
    if (StoreError problem = SectionNameProblem(section); problem != StoreError::kNone) {
        return Refused(problem);
    }
    if (StoreError problem = ValuesProblem(values); problem != StoreError::kNone) {
        return Refused(problem);
    }
    std::vector<KeyValueText> texts;
    texts.reserve(values.size());
    for (const KeyValue& each : values) {
        texts.push_back({each.key, each.value});
    }
    bool missing = false;
    return Update(fileName, missing, [&](const IniText& text) -> Splices {
        std::size_t keysAdded = 0;
        Splices splices = SetValuesSplices(text, section, texts, &keysAdded);
        missing = presence == Presence::kRequired && keysAdded > 0;
        return missing ? std::nullopt : splices;
    });
}

WriteAnswer DeleteEntry(const char* section, const char* key, const char* fileName,
                        Presence presence) {
    if (StoreError problem = SectionNameProblem(section); problem != StoreError::kNone) {
        return Refused(problem);
    }
    if (StoreError problem = key == nullptr ? StoreError::kNone : KeyProblem(key);
        problem != StoreError::kNone) {
        return Refused(problem);
    }
    bool missing = false;
    return Update(fileName, missing, [&](const IniText& text) -> Splices {
        Splices splices = key == nullptr ? DeleteSectionSplices(text, section)
                                         : DeleteKeySplices(text, section, key);
        // Deleting what is there always removes a line.
        missing = presence == Presence::kRequired && splices && splices->empty();
        return missing ? std::nullopt : splices;
    });
}

}  // namespace

WriteOutcome WritePrivateProfileValuesA(const char* section, const KeyValue* values,
                                        std::size_t count, const char* fileName,
                                        Presence presence) {
    return Guarded(
        [&] {
            return WriteValues(section, std::span<const KeyValue>(values, count), fileName,
                               presence);
        },
        [] { return WriteOutcome::kFailed; });
}

WriteOutcome DeletePrivateProfileEntryA(const char* section, const char* key, const char* fileName,
                                        Presence presence) {
    return Guarded([&] { return DeleteEntry(section, key, fileName, presence); },
                   [] { return WriteOutcome::kFailed; });
}

std::optional<std::string> ProfileFilePath(const char* fileName) {
    std::optional<ProfilePath> path = PathOf(fileName);
    return path ? std::optional(path->path) : std::nullopt;
}

}  // namespace profile_store
