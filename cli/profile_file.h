// The file a command reads or writes: WIN.INI through the store's GetProfile* and
// WriteProfile* functions, or a named file through the Private ones, so that the
// program follows the same file rules as the dialog.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "profile_answers.h"

namespace marroway_ini {

class ProfileFile {
public:
    // No name: WIN.INI. A name without '/' is a file in the profile directory, any other
    // name a path.
    explicit ProfileFile(std::optional<std::string> fileName);

    // The file as the user named it, or "WIN.INI", for messages.
    const std::string& displayName() const { return displayName_; }

    // The store's string read: a value, or with a null key the key names, or with a null
    // section the section names.
    std::uint32_t GetString(const char* section, const char* key, const char* defaultValue,
                            char* buffer, std::uint32_t size) const;
    std::uint32_t GetSection(const char* section, char* buffer, std::uint32_t size) const;
    // The section's key names whole; nullopt for a missing section.
    profile_store::StoreAnswer<std::optional<std::vector<std::string>>> ListKeyNames(
        const char* section) const;

    // The store's writes; false when the write was refused or failed.
    bool WriteString(const char* section, const char* key, const char* value) const;
    bool WriteSection(const char* section, const char* data) const;

private:
    std::optional<std::string> fileName_;
    std::string displayName_;
};

}  // namespace marroway_ini
