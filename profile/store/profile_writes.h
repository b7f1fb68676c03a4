// The writes that the eight functions (profile_store.h) and the whole answers
// (profile_answers.h) share: what text is refused, and how the file is changed.
#pragma once

#include <optional>

#include "profile_paths.h"
#include "store_status.h"

namespace profile_store {

// Stores value as key's value in section; a null value deletes the key, a null key the
// section; all three null changes nothing and succeeds. Refuses what cannot be stored
// (a missing section name, a line break anywhere, '=' in the key or a key starting with
// '[' or ';', ']' in the section name) before the file is touched.
Status UpdateValue(const char* section, const char* key, const char* value,
                   const std::optional<ProfilePath>& path);

// Replaces the entries of section with those of the data block (NUL-terminated entries
// ended by one more NUL; those without '=' are dropped); a null block deletes the
// section. Refuses what cannot be stored, as UpdateValue does.
Status UpdateSection(const char* section, const char* data, const std::optional<ProfilePath>& path);

}  // namespace profile_store
