// What the store's write calls share, the eight functions and the extensions beside them:
// the names and values they refuse, the file a file name names, the one way a write
// reaches the file, and the guard that keeps a failure inside a call.
#pragma once

#include <functional>
#include <new>
#include <optional>
#include <string_view>

#include "ini_edit.h"
#include "profile_paths.h"
#include "store_error.h"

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
bool UpdateText(const std::optional<ProfilePath>& path, const Edit& edit);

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

}  // namespace profile_store
