// Extensions beside the eight profile functions, for callers that need more than the
// platform offers: several values of a section set in one write, writes that touch
// only what is already there, and the path a file name stands for. They follow the
// file rules of the eight functions (profile_store.h) and refuse the same text for the
// same reasons; like the whole answers (profile_answers.h) they return why they failed
// as a value and leave LastStoreError alone.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "profile_answers.h"
#include "profile_export.h"

namespace profile_store {

// A key and the value to give it.
struct KeyValue {
    const char* key;
    const char* value;
};

// Whether a write may create what it changes.
enum class Presence {
    kAny,       // a missing key, section or file is created
    kRequired,  // when one is missing, nothing is written
};

// Sets each key of values[0 .. count) to its value in section, as one write: one lock
// and one atomic replace, whatever count is. Every other line of the file stays as it
// is; keys there keep their place, the others follow the section's last entry in the
// order given; a key given twice takes its last value. Refused, with nothing written,
// for what WritePrivateProfileStringA refuses, and for a null key or value
// (kNullKeyOrValue).
// The answer's value tells whether the section and every key were there; with
// kRequired, when they were not, nothing is written (and the status is still kNone).
// A null fileName means WIN.INI.
MARROWAY_PROFILE_API StoreAnswer<bool> WriteValues(const char* section, const KeyValue* values,
                                                   std::size_t count,
                                                   const char* fileName = nullptr,
                                                   Presence presence = Presence::kAny);

// Deletes key in section, or with a null key the section, as WritePrivateProfileStringA
// with a null value does; the answer's value tells whether there was one to delete.
// Nothing to delete is a success with the value false; on failure the status holds the
// reason and nothing is deleted.
MARROWAY_PROFILE_API StoreAnswer<bool> DeleteEntry(const char* section, const char* key,
                                                   const char* fileName = nullptr);

// The value a read gives for an entry whose text after '=' is text: without the blanks
// around it, then without one outer pair of matching quotes. For callers that take
// entries as a file would hold them ("key = value" lines) and must store what a read of
// such a line would give. Fails only for memory (std::bad_alloc); an empty or all-blank
// text gives the empty value.
MARROWAY_PROFILE_API std::string ValueOfEntryText(std::string_view text);

// The path of the file that fileName names for the eight functions (null: WIN.INI),
// for telling a user which file a call used; nullopt when it names none (an empty
// name, or no profile directory for a bare name). Throws std::bad_alloc when out of
// memory.
MARROWAY_PROFILE_API std::optional<std::string> ProfileFilePath(const char* fileName);

}  // namespace profile_store
