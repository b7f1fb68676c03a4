#include "profile_file.h"

#include <utility>

#include "profile_store.h"

namespace marroway_ini {

ProfileFile::ProfileFile(std::optional<std::string> fileName)
    : fileName_(std::move(fileName)), displayName_(fileName_.value_or("WIN.INI")) {}

std::uint32_t ProfileFile::GetString(const char* section, const char* key, const char* defaultValue,
                                     char* buffer, std::uint32_t size) const {
    if (fileName_) {
        return profile_store::GetPrivateProfileStringA(section, key, defaultValue, buffer, size,
                                                       fileName_->c_str());
    }
    return profile_store::GetProfileStringA(section, key, defaultValue, buffer, size);
}

std::uint32_t ProfileFile::GetSection(const char* section, char* buffer, std::uint32_t size) const {
    if (fileName_) {
        return profile_store::GetPrivateProfileSectionA(section, buffer, size, fileName_->c_str());
    }
    return profile_store::GetProfileSectionA(section, buffer, size);
}

profile_store::StoreAnswer<std::optional<std::vector<std::string>>> ProfileFile::ListKeyNames(
    const char* section) const {
    return profile_store::ListKeyNames(section, fileName_ ? fileName_->c_str() : nullptr);
}

bool ProfileFile::WriteString(const char* section, const char* key, const char* value) const {
    if (fileName_) {
        return profile_store::WritePrivateProfileStringA(section, key, value, fileName_->c_str()) !=
               0;
    }
    return profile_store::WriteProfileStringA(section, key, value) != 0;
}

bool ProfileFile::WriteSection(const char* section, const char* data) const {
    if (fileName_) {
        return profile_store::WritePrivateProfileSectionA(section, data, fileName_->c_str()) != 0;
    }
    return profile_store::WriteProfileSectionA(section, data) != 0;
}

}  // namespace marroway_ini
