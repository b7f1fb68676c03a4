// Extensions beside the eight profile functions, for callers that need more than the
// platform offers: several values of a section set in one write, writes that touch
// only what is already there, and the path a file name stands for. They follow the
// same file rules, refuse the same text and set the same per-thread reason
// (store_error.h) as the eight functions.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace profile_store {

// A key and the value to give it; neither may be null.
struct KeyValue {
    const char* key;
    const char* value;
};

// Whether a write may create what it changes.
enum class Presence {
    kAny,       // a missing key, section or file is created
    kRequired,  // a missing one makes the call answer kMissing, with nothing written
};

// What a write did. kFailed: the write was refused or failed (LastStoreError() says why),
// and the file is as it was.
enum class WriteOutcome { kWritten, kMissing, kFailed };

// Sets each key of values[0 .. count) to its value in section, as one write: one lock,
// one atomic replace, whatever count is. Every other line of the file stays as it is;
// a key set twice takes its last value. Keys and section are created as
// WritePrivateProfileStringA creates them (unless presence is kRequired: then every
// key must be there), and are refused for the same reasons, before anything is read;
// a null key or value is refused as a line break is. A null fileName means WIN.INI.
WriteOutcome WritePrivateProfileValuesA(const char* section, const KeyValue* values,
                                        std::size_t count, const char* fileName,
                                        Presence presence = Presence::kAny);

// Deletes key in section, or with a null key the section, as WritePrivateProfileStringA
// with a null value does; with kRequired a missing key or section answers kMissing.
WriteOutcome DeletePrivateProfileEntryA(const char* section, const char* key, const char* fileName,
                                        Presence presence);

// The path of the file that fileName names for the eight functions (null: WIN.INI),
// for telling a user which file a call used; nullopt when it names none (an empty
// name, or no profile directory for a bare name). Throws std::bad_alloc when out of memory.
std::optional<std::string> ProfileFilePath(const char* fileName);

}  // namespace profile_store
