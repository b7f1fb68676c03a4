// The writes that the eight functions (profile_store.h) and the whole answers
// (profile_answers.h) share: what text is refused, and how the file is changed.
#pragma once

#include <optional>
#include <span>

#include <marroway/profile_values.h>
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

// Sets every key of values to its value in section in one update of the file, refusing
// what UpdateValue refuses (a null key or value as a line break). *allThere tells
// whether the section and every key were there; with kRequired, when they were not,
// nothing is written and the update succeeds.
Status UpdateValues(const char* section, std::span<const KeyValue> values, Presence presence,
                    const std::optional<ProfilePath>& path, bool* allThere);

// Deletes key in section, or with a null key the section, as UpdateValue does; *wasThere
// tells whether there was anything to delete.
Status RemoveEntry(const char* section, const char* key, const std::optional<ProfilePath>& path,
                   bool* wasThere);

}  // namespace profile_store
