// The value a string read of the store answers for a key, or "<missing>" when there is
// none: the default it is given.
#pragma once

#include <cstdint>
#include <string>

#include <marroway/profile_store.h>

namespace profile_store {

inline std::string ReadValue(const std::string& section, const std::string& key,
                             const std::string& path) {
    std::string buffer(256, '\0');
    const std::uint32_t count =
        GetPrivateProfileStringA(section.c_str(), key.c_str(), "<missing>", buffer.data(),
                                 static_cast<std::uint32_t>(buffer.size()), path.c_str());
    return buffer.substr(0, count);
}

}  // namespace profile_store
