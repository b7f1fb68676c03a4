// What the store's calls share, the eight functions and the extensions beside them: the
// names and values a write refuses, the file a file name names, the one way a write
// reaches the file, and the guard that keeps a failure inside a call and records its
// reason where the call returns.
#pragma once

#include <functional>
#include <new>
#include <optional>
#include <string_view>

#include "ini_edit.h"
#include "profile_paths.h"
#include "store_error.h"
#include "store_status.h"

namespace profile_store {

bool HasLineBreak(std::string_view text);

// Why a section name cannot be written, or kNone.
StoreError SectionNameProblem(const char* section);

// Why a key cannot be written, or kNone.
StoreError KeyProblem(std::string_view key);

// The file a Private function's file name names; a null name means WIN.INI, as old
// callers that reach it that way expect.
std::optional<ProfilePath> PathOf(const char* fileName);

// Applies the splices edit makes from the file's text in one atomic update; edit
// returns nullopt to refuse. A file in the profile directory may create that directory.
using Edit = std::function<Splices(const IniText& text)>;
Status UpdateText(const std::optional<ProfilePath>& path, const Edit& edit);

// What a call answers, and the status it ends with.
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

}  // namespace profile_store
