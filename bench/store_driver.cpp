// The store, called as the module calls it: one profile function for each operation.
#include <cstring>
#include <vector>

#include "driver_main.h"
#include "profile_store.h"

namespace {

constexpr const char* kMissing = "NotFound";

bool GetValue(const char* file, const char* section, const char* key, std::string* value) {
    char buffer[4096];
    profile_store::GetPrivateProfileStringA(section, key, kMissing, buffer, sizeof buffer, file);
    if (std::strcmp(buffer, kMissing) == 0) {
        return false;
    }
    *value = buffer;
    return true;
}

// Grows the buffer until the block fits: a cut block is reported as size - 2.
bool ListSection(const char* file, const char* section, std::vector<std::string>* entries) {
    std::vector<char> buffer(64 * 1024);
    std::uint32_t length = 0;
    while (true) {
        const auto size = static_cast<std::uint32_t>(buffer.size());
        length = profile_store::GetPrivateProfileSectionA(section, buffer.data(), size, file);
        if (length < size - 2) {
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    for (std::size_t at = 0; at < length; at += std::strlen(buffer.data() + at) + 1) {
        entries->emplace_back(buffer.data() + at);
    }
    return length > 0;
}

bool SetValue(const char* file, const char* section, const char* key, const char* value) {
    return profile_store::WritePrivateProfileStringA(section, key, value, file) != 0;
}

}  // namespace

int main(int argc, char** argv) {
    return bench_driver::RunDriver(argc, argv, {GetValue, ListSection, SetValue});
}
