// The file as a store reader answers from it: every section's name and entries, in
// order. For telling a reader's answer during a write in place from the file's bytes
// once the write is settled.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <marroway/profile_store.h>

namespace reliability {

inline std::string StoreView(const std::string& path) {
    std::vector<char> names(65536);
    std::uint32_t size = profile_store::GetPrivateProfileStringA(
        nullptr, nullptr, "", names.data(), static_cast<std::uint32_t>(names.size()), path.c_str());
    std::string view;
    for (const char* name = names.data(); name < names.data() + size && *name != '\0';
         name += std::strlen(name) + 1) {
        std::vector<char> entries(65536);
        std::uint32_t count = profile_store::GetPrivateProfileSectionA(
            name, entries.data(), static_cast<std::uint32_t>(entries.size()), path.c_str());
        view += "[" + std::string(name) + "]" + std::string(entries.data(), count) + "\n";
    }
    return view;
}

}  // namespace reliability
