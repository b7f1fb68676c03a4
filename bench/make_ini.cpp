// Writes a generated benchmark file: make_ini PATH MEGABYTES
#include <cstdio>
#include <cstdlib>

#include "ini_generator.h"

int main(int argc, char** argv) {
    if (argc != 3 || std::atoi(argv[2]) <= 0) {
        std::fprintf(stderr, "usage: %s PATH MEGABYTES\n", argv[0]);
        return 2;
    }
    // The cast comes before the multiplication so that it is done in size_t: 2048 megabytes is
    // 2^31 bytes, too many for a 32-bit int.
    const std::size_t bytes = static_cast<std::size_t>(std::atoi(argv[2])) * 1024 * 1024;
    if (!bench_ini::WriteIniFile(argv[1], bytes)) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
