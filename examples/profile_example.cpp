// Uses the profile store as a program ported from the platform would: the same eight
// calls with the same arguments. Writes a value and a section into the file named on the
// command line, reads them back, lists the sections, and shows why a write was refused.
// Usage: profile_example FILE
#include <marroway/profile_store.h>
#include <marroway/store_error.h>

#include <cstdio>
#include <cstring>

using namespace profile_store;

namespace {

// Prints a list of NUL-terminated texts ended by one more NUL, one per line.
void PrintList(const char* list) {
    for (const char* item = list; *item != '\0'; item += std::strlen(item) + 1) {
        std::printf("  %s\n", item);
    }
}

}  // namespace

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

    char value[64];
    GetPrivateProfileStringA("window", "width", "none", value, sizeof value, file);
    std::printf("width=%s\n", value);
    GetPrivateProfileStringA("window", "height", "none", value, sizeof value, file);
    std::printf("height=%s\n", value);

    char list[256];
    GetPrivateProfileSectionA("recent", list, sizeof list, file);
    std::printf("[recent]\n");
    PrintList(list);
    GetPrivateProfileStringA(nullptr, nullptr, "", list, sizeof list, file);
    std::printf("sections:\n");
    PrintList(list);

    if (!WritePrivateProfileStringA("window", "bad=key", "1", file)) {
        std::printf("refused: %s\n", DescribeStoreError(LastStoreError()));
    }
    return 0;
}
