// How the calls that answer with their reason as a value (profile_answers.h and the
// extensions of profile_values.h) turn a step's Status into the StoreStatus their
// callers see, and keep a failure thrown inside from escaping.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include <marroway/profile_answers.h>
#include "profile_paths.h"
#include "store_status.h"

namespace profile_store {

// The status a caller sees: the reason, with the place it concerns, the file unless the
// step named another.
inline StoreStatus Public(const Status& status, const std::optional<ProfilePath>& path) {
    if (status.ok()) {
        return {};
    }
    std::string place = status.path();
    if (place.empty() && path) {
        place = path->path;
    }
    return {status.reason(), std::move(place)};
}

// Runs a write on the file fileName names; a failure thrown inside (out of memory among
// others) is a failed write.
template <typename Write>
StoreStatus Written(const char* fileName, const Write& write) {
    std::optional<ProfilePath> path;
    try {
        path = PathOfFileName(fileName);
        return Public(write(path), path);
    } catch (...) {
        return Public(ReasonOfCaughtException(), path);
    }
}

}  // namespace profile_store
