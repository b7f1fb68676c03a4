// The helper process of the crash and concurrency tests.
//
//   reliability_worker crash <file> <seed> <length> <start>
//       makes the scripted writes start..length-1 to file, writing each finished index
//       to standard output as 4 raw bytes, so the test knows how far it got when it
//       kills the process. The store's results are the test's to check, by replaying.
//   reliability_worker write <file> <writer> <count>
//       waits for standard input to close (the common start signal), then makes the
//       writer's count concurrent writes (to WIN.INI when file is ""). Exits 0 when
//       the store accepted them all.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "write_script.h"

namespace {

int RunCrashLoop(const std::string& path, std::uint32_t seed, int length, int start) {
    std::vector<reliability::ScriptedWrite> script = reliability::CrashScript(seed, length);
    for (std::int32_t index = start; index < length; ++index) {
        reliability::Apply(script[index], path);
        if (write(STDOUT_FILENO, &index, sizeof index) != sizeof index) {
            return 1;
        }
    }
    return 0;
}

int RunWriter(const std::string& path, int writer, int count) {
    char ignored;
    while (read(STDIN_FILENO, &ignored, 1) > 0) {
    }
    int accepted = reliability::WriteConcurrently(writer, count, path);
    if (accepted != count) {
        std::fprintf(stderr, "writer %d: %d of %d writes refused\n", writer, count - accepted,
                     count);
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "crash" && argc == 6) {
        return RunCrashLoop(argv[2], static_cast<std::uint32_t>(std::stoul(argv[3])),
                            std::stoi(argv[4]), std::stoi(argv[5]));
    }
    if (mode == "write" && argc == 5) {
        return RunWriter(argv[2], std::stoi(argv[3]), std::stoi(argv[4]));
    }
    std::fprintf(stderr,
                 "usage: %s crash <file> <seed> <length> <start>\n"
                 "       %s write <file> <writer> <count>\n",
                 argv[0], argv[0]);
    return 2;
}
