// Measures the dialog's section listing (IniModule::GetIniFileSection) on one file, for
// bench/whole_answers.py:
//   module_section_reads FILE SECTION RUNS
// Prints "LISTING_SECONDS BYTES_READ ONE_READ_SECONDS ENTRIES": the median time of RUNS
// listings, the bytes one listing read (rchar of /proc/self/io, which counts every
// read() whatever the page cache holds), the median time of RUNS plain reads of the
// whole file through a 1 MiB buffer, and the entries the listing found.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "ini_module.h"

namespace {

double Now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The bytes this process has read so far, through any file.
long long BytesReadSoFar() {
    std::ifstream io("/proc/self/io");
    std::string field;
    long long value = 0;
    while (io >> field >> value) {
        if (field == "rchar:") {
            return value;
        }
    }
    return -1;
}

bool ReadWholeFile(const char* path) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    std::vector<char> buffer(1 << 20);
    ssize_t got = 0;
    while ((got = read(fd, buffer.data(), buffer.size())) > 0) {
    }
    close(fd);
    return got == 0;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::u16string Widened(const char* text) {
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc == 4 ? std::atoi(argv[3]) : 0;
    if (runs <= 0) {
        std::fprintf(stderr, "usage: %s FILE SECTION RUNS\n", argv[0]);
        return 2;
    }
    const std::u16string file = Widened(argv[1]);
    const std::u16string section = Widened(argv[2]);

    std::vector<double> listings;
    long long bytesRead = 0;
    for (int run = 0; run <= runs; ++run) {  // run 0 warms the page cache
        const long long before = BytesReadSoFar();
        const double start = Now();
        if (!IniModule::GetIniFileSection(section, file)) {
            std::fprintf(stderr, "the listing of %s failed\n", argv[2]);
            return 1;
        }
        const double seconds = Now() - start;
        bytesRead = BytesReadSoFar() - before;
        if (run > 0) {
            listings.push_back(seconds);
        }
    }

    std::vector<double> reads;
    for (int run = 0; run < runs; ++run) {
        const double start = Now();
        if (!ReadWholeFile(argv[1])) {
            std::perror(argv[1]);
            return 1;
        }
        reads.push_back(Now() - start);
    }
    std::printf("%.9f %lld %.9f %d\n", Median(listings), bytesRead, Median(reads),
                IniModule::KeyCount);
    return 0;
}
