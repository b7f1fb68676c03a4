/* The same program in C, on the shared library: writes a value and a section into the
 * file named on the command line, reads them back, lists the sections, and shows why a
 * write was refused.
 * Usage: profile_example_c FILE */
#include <marroway/profile.h>

#include <stdio.h>
#include <string.h>

/* Prints a list of NUL-terminated texts ended by one more NUL, one per line. */
static void PrintList(const char* list) {
    const char* item;
    for (item = list; *item != '\0'; item += strlen(item) + 1) {
        printf("  %s\n", item);
    }
}

int main(int argc, char* argv[]) {
    const char* file;
    char value[64];
    char list[256];

    if (argc != 2) {
        fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    file = argv[1];
    if (!WritePrivateProfileStringA("window", "width", "640", file) ||
        !WritePrivateProfileSectionA("recent", "first=a.txt\0second=b.txt\0", file)) {
        fprintf(stderr, "cannot write %s: %s\n", file,
                MarrowayProfileDescribeReason(MarrowayProfileLastReason()));
        return 1;
    }

    GetPrivateProfileStringA("window", "width", "none", value, sizeof value, file);
    printf("width=%s\n", value);
    GetPrivateProfileStringA("window", "height", "none", value, sizeof value, file);
    printf("height=%s\n", value);

    GetPrivateProfileSectionA("recent", list, sizeof list, file);
    printf("[recent]\n");
    PrintList(list);
    GetPrivateProfileStringA(NULL, NULL, "", list, sizeof list, file);
    printf("sections:\n");
    PrintList(list);

    if (!WritePrivateProfileStringA("window", "bad=key", "1", file)) {
        printf("refused: %s\n", MarrowayProfileDescribeReason(MarrowayProfileLastReason()));
    }
    return 0;
}
