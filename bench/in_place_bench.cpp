// What a write in place costs against the atomic-replace floor, and what a crowded
// folder costs a write. Prints the median of 5 runs of each and the ratios the goals
// are stated in:
//   - a write in place (the file has a second hard link) at most 2x the floor, for a key
//     in the middle of the file and for the first line (all of it rewritten);
//   - a replace (the usual write) at most 1.3x the floor;
//   - 10 writes in a folder of 300,000 names within 1.2x of 10 in an empty folder.
// The floor is a copy of the file flushed to the disk, renamed over it, the folder
// flushed. Usage: in_place_bench [FOLDER [MIB]] (default: a fresh folder under /tmp, 100).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <marroway/profile_store.h>
#include "ini_generator.h"

namespace {

using Clock = std::chrono::steady_clock;

double MedianMs(const std::function<void()>& prepare, const std::function<void()>& run) {
    std::vector<double> times;
    for (int i = 0; i < 5; ++i) {
        prepare();
        const auto start = Clock::now();
        run();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[2];
}

void AtomicReplaceFloor(const std::string& path) {
    const std::string copy = path + ".copy";
    const int from = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const int to = open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::vector<char> buffer(1 << 20);
    for (ssize_t got; (got = read(from, buffer.data(), buffer.size())) > 0;) {
        if (write(to, buffer.data(), static_cast<std::size_t>(got)) != got) {
            std::abort();
        }
    }
    const std::string folder = std::filesystem::path(path).parent_path();
    const int directory = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fsync(to) != 0 || rename(copy.c_str(), path.c_str()) != 0 || fsync(directory) != 0) {
        std::abort();
    }
    close(from);
    close(to);
    close(directory);
}

void Write(const std::string& path, const char* section, const char* key, int round) {
    const std::string value = "value " + std::to_string(round);
    if (profile_store::WritePrivateProfileStringA(section, key, value.c_str(), path.c_str()) != 1) {
        std::fprintf(stderr, "the write of %s failed\n", path.c_str());
        std::exit(1);
    }
}

void Report(const char* what, double ms, double floorMs, double goal) {
    const double ratio = ms / floorMs;
    std::printf("%-44s %9.1f ms  %5.2fx  (%s, goal <= %.1fx)\n", what, ms, ratio,
                ratio <= goal ? "met" : "NOT met", goal);
}

// 10 small writes in folder, which holds extra names besides the file.
double TenWrites(const std::string& folder) {
    const std::string path = folder + "/small.ini";
    int round = 0;
    return MedianMs([&] { bench_ini::WriteIniFile(path, 4096); },
                    [&] {
                        for (int i = 0; i < 10; ++i) {
                            Write(path, bench_ini::kMiddleSection, bench_ini::kMiddleKey, ++round);
                        }
                    });
}

}  // namespace

int main(int argc, char** argv) {
    std::string folder = argc > 1 ? argv[1] : "";
    const std::size_t mib = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 100;
    if (folder.empty()) {
        char pattern[] = "/tmp/inplace-bench-XXXXXX";
        folder = mkdtemp(pattern);
    }
    const std::string path = folder + "/big.ini";
    const std::string link = folder + "/big-link.ini";
    std::printf("%zu MiB file in %s\n", mib, folder.c_str());
    const auto fresh = [&] {
        std::filesystem::remove(link);
        bench_ini::WriteIniFile(path, mib << 20);
    };
    const auto linked = [&] {
        fresh();
        std::filesystem::create_hard_link(path, link);
    };
    int round = 0;
    const double floorMs = MedianMs(fresh, [&] { AtomicReplaceFloor(path); });
    const double replaceMs = MedianMs(
        fresh, [&] { Write(path, bench_ini::kMiddleSection, bench_ini::kMiddleKey, ++round); });
    const double middleMs = MedianMs(
        linked, [&] { Write(path, bench_ini::kMiddleSection, bench_ini::kMiddleKey, ++round); });
    std::string firstSection = bench_ini::GenerateIni(1024);
    firstSection = firstSection.substr(firstSection.find('[') + 1);
    firstSection = firstSection.substr(0, firstSection.find(']'));
    const double firstMs =
        MedianMs(linked, [&] { Write(path, firstSection.c_str(), "AddedFirst", ++round); });
    std::printf("%-44s %9.1f ms\n", "atomic replace floor", floorMs);
    Report("replace, key in the middle", replaceMs, floorMs, 1.3);
    Report("in place, key in the middle", middleMs, floorMs, 2.0);
    Report("in place, into the first section", firstMs, floorMs, 2.0);
    std::filesystem::remove(link);
    std::filesystem::remove(path);

    const std::string empty = folder + "/empty";
    const std::string crowded = folder + "/crowded";
    std::filesystem::create_directory(empty);
    std::filesystem::create_directory(crowded);
    for (int i = 0; i < 300000; ++i) {
        const std::string name = crowded + "/n" + std::to_string(i);
        close(open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    }
    const double emptyMs = TenWrites(empty);
    const double crowdedMs = TenWrites(crowded);
    std::printf("%-44s %9.1f ms\n", "10 writes, empty folder", emptyMs);
    Report("10 writes, folder of 300,000 names", crowdedMs, emptyMs, 1.2);
    if (argc <= 1) {
        std::filesystem::remove_all(folder);
    }
    return 0;
}
