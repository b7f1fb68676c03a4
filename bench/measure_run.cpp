// Runs a command and reports its wall time and peak memory, for bench/compare.py:
//   measure_run REPORT_FILE COMMAND [ARGUMENT...]
// Writes "SECONDS PEAK_KIB EXIT_STATUS" to REPORT_FILE, and exits 0 when it could.
// The command inherits the standard streams and the environment. Timing from here
// rather than from the script leaves the script's own start-up cost out, and the peak
// counts this small program's pages instead of the script's (the kernel keeps the
// larger of the peaks before and after the exec).
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <cstdio>

extern char** environ;

namespace {

double Now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s REPORT_FILE COMMAND [ARGUMENT...]\n", argv[0]);
        return 2;
    }
    const double start = Now();
    pid_t child = 0;
    int status = 0;
    rusage usage{};
    const bool ran = posix_spawnp(&child, argv[2], nullptr, nullptr, argv + 2, environ) == 0 &&
                     wait4(child, &status, 0, &usage) == child;
    const double seconds = Now() - start;
    const int exitStatus = !ran ? 127 : WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    std::FILE* report = std::fopen(argv[1], "w");
    if (report == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    std::fprintf(report, "%.9f %ld %d\n", seconds, usage.ru_maxrss, exitStatus);
    return std::fclose(report) == 0 ? 0 : 1;
}
