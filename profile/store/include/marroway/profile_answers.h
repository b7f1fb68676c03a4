// Whole answers: the store's reads as standard strings, whatever their size, each made
// in one pass over the file (the eight functions answer into a caller's buffer, so a
// caller that must have the whole answer asks again with a larger one, and the file is
// read again). The files, the path rules and the read rules are those of the eight
// functions (profile_store.h): a null fileName means WIN.INI, a name without '/' a file
// in the profile directory; names compare as they do there, and the first section of a
// name and the first entry of a key count.
//
// Every call returns why it failed as a value (it does not touch LastStoreError). A read
// of a missing file succeeds and finds nothing; a read that fails answers as an empty
// file does. Safe to call from several threads.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "profile_export.h"
#include "store_error.h"

namespace profile_store {

// How a call ended: kNone, or the reason it failed and the path that reason concerns:
// the folder for kFolderNotWritable, else the file's path (empty when the file name
// names no file).
struct StoreStatus {
    StoreError reason = StoreError::kNone;
    std::string path;

    bool ok() const { return reason == StoreError::kNone; }
};

template <typename T>
struct StoreAnswer {
    T value{};
    StoreStatus status;

    bool ok() const { return status.ok(); }
};

// One entry line of a section: "key=value" as a section read gives it (key and value
// trimmed, quotes kept), or a line without '=', which is all key.
struct ProfileEntry {
    std::string key;
    std::string value;
    bool hasEquals = true;
};

inline bool operator==(const ProfileEntry& a, const ProfileEntry& b) {
    return a.key == b.key && a.value == b.value && a.hasEquals == b.hasEquals;
}

// The value of key in section, one pair of outer quotes removed; nullopt when the file,
// the section or the key is missing. On failure nullopt too, with the reason in status:
// ok() tells a missing key from a file that could not be read.
MARROWAY_PROFILE_API StoreAnswer<std::optional<std::string>> ReadValue(
    std::string_view section, std::string_view key, const char* fileName = nullptr);

// Every entry line of section, in file order; nullopt when the file or the section is
// missing, or on failure (the reason in status). A section without entries gives an
// empty list, not nullopt.
MARROWAY_PROFILE_API StoreAnswer<std::optional<std::vector<ProfileEntry>>> ReadSectionEntries(
    std::string_view section, const char* fileName = nullptr);

// The keys of the section's entries that have '=', in file order with repeats and empty
// keys; nullopt when the file or the section is missing, or on failure (the reason in
// status). A section without entries gives an empty list.
MARROWAY_PROFILE_API StoreAnswer<std::optional<std::vector<std::string>>> ListKeyNames(
    std::string_view section, const char* fileName = nullptr);

// The names of the sections in file order, repeats and other spellings too, those with
// an empty name left out; none for a missing file, and none on failure (the reason in
// status), so only ok() tells an unreadable file from an empty one.
MARROWAY_PROFILE_API StoreAnswer<std::vector<std::string>> ListSectionNames(
    const char* fileName = nullptr);

// The same reads as a walk: the visitor sees each name or entry as the one pass over the
// file finds it, valid during its call, and returns false to stop there (the call still
// succeeds). Nothing is kept, so memory does not grow with the answer. Since what the
// visitor saw cannot be taken back, a file that another program changed while it was
// read, after something was seen, is not read again: the call fails with
// kChangedWhileRead. A failure can come after some names were seen.

// An entry line as ProfileEntry holds it, its texts seen in place.
struct ProfileEntryView {
    std::string_view key;
    std::string_view value;
    bool hasEquals = true;
};

using ProfileNameVisitor = std::function<bool(std::string_view name)>;
using ProfileEntryVisitor = std::function<bool(const ProfileEntryView& entry)>;

// The names ListSectionNames gives.
MARROWAY_PROFILE_API StoreStatus ForEachSectionName(const ProfileNameVisitor& visit,
                                                    const char* fileName = nullptr);

// The keys ListKeyNames gives; the value says whether the section is there (false, with
// nothing seen, for a missing file or a failure).
MARROWAY_PROFILE_API StoreAnswer<bool> ForEachKeyName(std::string_view section,
                                                      const ProfileNameVisitor& visit,
                                                      const char* fileName = nullptr);

// The entries ReadSectionEntries gives; the value as for ForEachKeyName.
MARROWAY_PROFILE_API StoreAnswer<bool> ForEachSectionEntry(std::string_view section,
                                                           const ProfileEntryVisitor& visit,
                                                           const char* fileName = nullptr);

// The two writes, as WritePrivateProfileStringA and WritePrivateProfileSectionA make
// them (null arguments mean what they mean there), with their reason as a value: kNone
// on success, also when the file already held what was asked and was left untouched;
// otherwise why it failed. A refused write changes nothing.
MARROWAY_PROFILE_API StoreStatus WriteValue(const char* section, const char* key, const char* value,
                                            const char* fileName = nullptr);
MARROWAY_PROFILE_API StoreStatus WriteSection(const char* section, const char* data,
                                              const char* fileName = nullptr);

}  // namespace profile_store
