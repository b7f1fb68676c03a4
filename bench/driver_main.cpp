/*
 * Picks a subcommand by its name and exact argument count, calls the library through the
 * Operations table and turns the bool result into an exit status. The Run functions index argv
 * unchecked, relying on the count tests in RunDriver.
 */
#include "driver_main.h"

#include <cstdio>
#include <cstring>

namespace bench_driver {
namespace {

int Usage(const char* program) {
    std::fprintf(stderr,
                 "usage: %s get FILE SECTION KEY | section FILE SECTION | "
                 "set FILE SECTION KEY VALUE\n",
                 program);
    return 2;
}

// Writes by length, so a value with a NUL byte inside comes out whole.
void PrintLine(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
}

int RunGet(char** argv, const Operations& operations) {
    std::string value;
    if (!operations.getValue(argv[2], argv[3], argv[4], &value)) {
        return 1;
    }
    PrintLine(value);
    return 0;
}

int RunSection(char** argv, const Operations& operations) {
    std::vector<std::string> entries;
    // Printing waits until the listing succeeds, so a failure leaves stdout empty; a successful
    // listing without entries prints nothing and still returns 0.
    if (!operations.listSection(argv[2], argv[3], &entries)) {
        return 1;
    }
    for (const std::string& entry : entries) {
        PrintLine(entry);
    }
    return 0;
}

int RunSet(char** argv, const Operations& operations) {
    if (operations.setValue == nullptr) {
        std::fprintf(stderr, "%s: this library cannot write\n", argv[0]);
        return 2;
    }
    return operations.setValue(argv[2], argv[3], argv[4], argv[5]) ? 0 : 1;
}

}  // namespace

int RunDriver(int argc, char** argv, const Operations& operations) {
    // argc counts the program and command names too, so get with its three operands makes 5.
    if (argc == 5 && std::strcmp(argv[1], "get") == 0) {
        return RunGet(argv, operations);
    }
    if (argc == 4 && std::strcmp(argv[1], "section") == 0) {
        return RunSection(argv, operations);
    }
    if (argc == 6 && std::strcmp(argv[1], "set") == 0) {
        return RunSet(argv, operations);
    }
    return Usage(argv[0]);
}

}  // namespace bench_driver
