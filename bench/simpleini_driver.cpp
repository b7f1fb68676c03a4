// SimpleIni: loads the whole file into its tree; a write sets the value and saves the
// whole tree back to the file. Text is taken as bytes, with no conversion, as the store
// takes it; the templates are compiled here from the header.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include "SimpleIni.h"
#include "driver_main.h"

namespace {

bool Load(const char* file, CSimpleIniA* ini) {
    return ini->LoadFile(file) >= 0;
}

bool GetValue(const char* file, const char* section, const char* key, std::string* value) {
    CSimpleIniA ini;
    const char* found = Load(file, &ini) ? ini.GetValue(section, key, nullptr) : nullptr;
    if (found == nullptr) {
        return false;
    }
    *value = found;
    return true;
}

bool ListSection(const char* file, const char* section, std::vector<std::string>* entries) {
    CSimpleIniA ini;
    const CSimpleIniA::TKeyVal* keys = Load(file, &ini) ? ini.GetSection(section) : nullptr;
    if (keys == nullptr) {
        return false;
    }
    for (const auto& [key, value] : *keys) {
        entries->push_back(std::string(key.pItem) + "=" + value);
    }
    return !entries->empty();
}

bool SetValue(const char* file, const char* section, const char* key, const char* value) {
    CSimpleIniA ini;
    return Load(file, &ini) && ini.SetValue(section, key, value) >= 0 && ini.SaveFile(file) >= 0;
}

}  // namespace

int main(int argc, char** argv) {
    return bench_driver::RunDriver(argc, argv, {GetValue, ListSection, SetValue});
}
