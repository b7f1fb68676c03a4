// Uses the profile store as a program ported from the platform would: it writes with the
// same calls and arguments as there (profile_store.h), and reads through the whole
// answers (profile_answers.h), which come back as standard strings of any size, each
// made in one pass over the file, with the reason a call failed. Writes a value and a
// section into the file named on the command line, reads them back, lists the sections,
// and shows why a write was refused.
// Usage: profile_example FILE
#include <marroway/profile_answers.h>
#include <marroway/profile_store.h>
#include <marroway/store_error.h>

#include <cstdio>
#include <string>

using namespace profile_store;

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    const char* file = argv[1];
    if (!WritePrivateProfileStringA("window", "width", "640", file) ||
        !WritePrivateProfileSectionA("recent", "first=a.txt\0second=b.txt\0", file)) {
        std::fprintf(stderr, "cannot write %s: %s\n", file, DescribeStoreError(LastStoreError()));
        return 1;
    }

    for (const char* key : {"width", "height"}) {
        StoreAnswer<std::optional<std::string>> value = ReadValue("window", key, file);
        std::printf("%s=%s\n", key, value.value ? value.value->c_str() : "none");
    }

    std::printf("[recent]\n");
    for (const ProfileEntry& entry :
         ReadSectionEntries("recent", file).value.value_or(std::vector<ProfileEntry>{})) {
        std::printf("  %s=%s\n", entry.key.c_str(), entry.value.c_str());
    }
    StoreAnswer<std::vector<std::string>> sections = ListSectionNames(file);
    if (!sections.ok()) {
        std::fprintf(stderr, "cannot read %s: %s\n", sections.status.path.c_str(),
                     DescribeStoreError(sections.status.reason));
        return 1;
    }
    std::printf("sections:\n");
    for (const std::string& name : sections.value) {
        std::printf("  %s\n", name.c_str());
    }

    if (StoreStatus refused = WriteValue("window", "bad=key", "1", file); !refused.ok()) {
        std::printf("refused: %s\n", DescribeStoreError(refused.reason));
    }
    return 0;
}
