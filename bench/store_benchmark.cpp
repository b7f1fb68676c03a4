// Times the store on generated files against two floors measured in the same run, then
// prints the ratios. For each size: reading a key near the end of the file, reading a
// whole 1,000-entry section, and writing one key in the middle; the floors are reading
// the file's bytes once, one memmem pass over them for the key's text, and for writes an
// atomic replace (a copy flushed to the disk, renamed over the file, the directory
// flushed).
//
// Usage: store_benchmark [--sizes=1,10,100] [Google Benchmark flags]
// Sizes are in MiB; the files are generated in a temporary directory removed at exit.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <marroway/profile_store.h>
#include "ini_generator.h"
#include "test_files.h"
#include "time_keeping_reporter.h"

namespace {

struct BenchFile {
    int megabytes = 0;
    std::string path;       // read by the read benchmarks, never changed
    std::string writePath;  // a copy that the write benchmark changes
    std::string contents;   // the file's bytes, for the memmem floor
};

std::string SizeName(int megabytes) {
    return std::to_string(megabytes) + "MB";
}

// Reads the whole file into buffer, which must be large enough. Returns the bytes read.
std::size_t ReadInto(const std::string& path, std::vector<char>* buffer) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::size_t total = 0;
    ssize_t got = 0;
    while (fd >= 0 && (got = read(fd, buffer->data() + total, buffer->size() - total)) > 0) {
        total += static_cast<std::size_t>(got);
    }
    if (fd >= 0) {
        close(fd);
    }
    return total;
}

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0) {
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

void FloorReadOnce(benchmark::State& state, const BenchFile& file) {
    std::vector<char> buffer(file.contents.size() + 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(ReadInto(file.path, &buffer));
    }
}

void FloorMemmem(benchmark::State& state, const BenchFile& file) {
    const std::string needle = std::string("\n") + bench_ini::kEndKey + "=";
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            memmem(file.contents.data(), file.contents.size(), needle.data(), needle.size()));
    }
}

// Flushes the directory that holds path, so that a rename in it is durable.
bool SyncDirectoryOf(const std::string& path) {
    const std::string directory = std::filesystem::path(path).parent_path().string();
    const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool synced = fd >= 0 && fsync(fd) == 0;
    if (fd >= 0) {
        close(fd);
    }
    return synced;
}

// Reads the file, writes it to a new file, flushes that, renames it over the last copy
// and flushes the directory: what any sound atomic replacement costs at least.
void FloorAtomicReplace(benchmark::State& state, const BenchFile& file) {
    std::vector<char> buffer(file.contents.size() + 1);
    const std::string temporary = file.writePath + ".floor-tmp";
    const std::string target = file.writePath + ".floor";
    for (auto _ : state) {
        const std::size_t size = ReadInto(file.path, &buffer);
        const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        const bool written = fd >= 0 && WriteAll(fd, buffer.data(), size) && fsync(fd) == 0;
        if (fd >= 0) {
            close(fd);
        }
        if (!written || rename(temporary.c_str(), target.c_str()) != 0 ||
            !SyncDirectoryOf(target)) {
            state.SkipWithError("copy failed");
            break;
        }
    }
    std::filesystem::remove(target);
}

void ReadKeyNearEnd(benchmark::State& state, const BenchFile& file) {
    char buffer[256] = {};
    for (auto _ : state) {
        profile_store::GetPrivateProfileStringA(bench_ini::kEndSection, bench_ini::kEndKey, "",
                                                buffer, sizeof buffer, file.path.c_str());
    }
    if (std::strcmp(buffer, bench_ini::kEndValue) != 0) {
        state.SkipWithError("the key read back a wrong value");
    }
}

int CountEntries(const char* block, std::uint32_t length) {
    int entries = 0;
    for (std::uint32_t at = 0; at < length; at += std::strlen(block + at) + 1) {
        ++entries;
    }
    return entries;
}

void ReadSection(benchmark::State& state, const BenchFile& file) {
    std::vector<char> buffer(1 << 20);
    const auto size = static_cast<std::uint32_t>(buffer.size());
    std::uint32_t length = 0;
    for (auto _ : state) {
        length = profile_store::GetPrivateProfileSectionA(bench_ini::kBigSection, buffer.data(),
                                                          size, file.path.c_str());
    }
    if (CountEntries(buffer.data(), length) != bench_ini::kBigSectionEntries) {
        state.SkipWithError("the section read back a wrong number of entries");
    }
}

// Every write stores a value never stored before, also across repetitions: writing the
// value a key already has leaves the file untouched and would time no write at all.
void WriteKeyMiddle(benchmark::State& state, const BenchFile& file) {
    static std::size_t writes = 0;
    for (auto _ : state) {
        const std::string value = "written value " + std::to_string(++writes);
        if (profile_store::WritePrivateProfileStringA(bench_ini::kMiddleSection,
                                                      bench_ini::kMiddleKey, value.c_str(),
                                                      file.writePath.c_str()) != 1) {
            state.SkipWithError("the write failed");
            break;
        }
    }
}

using BenchFunction = void (*)(benchmark::State&, const BenchFile&);

struct Measured {
    const char* name;
    BenchFunction function;
};

constexpr Measured kMeasured[] = {
    {"Floor/ReadOnce", FloorReadOnce},           {"Floor/Memmem", FloorMemmem},
    {"Floor/AtomicReplace", FloorAtomicReplace}, {"Store/ReadKeyNearEnd", ReadKeyNearEnd},
    {"Store/ReadSection", ReadSection},          {"Store/WriteKeyMiddle", WriteKeyMiddle},
};

// A store time divided by a floor time, and the largest ratio the goal allows.
struct Ratio {
    const char* label;
    const char* store;
    const char* floor;
    double goal;
};

constexpr Ratio kRatios[] = {
    {"read key / read once", "Store/ReadKeyNearEnd", "Floor/ReadOnce", 2.0},
    {"read key / memmem", "Store/ReadKeyNearEnd", "Floor/Memmem", 0.0},
    {"read section / read once", "Store/ReadSection", "Floor/ReadOnce", 0.0},
    {"write key / atomic replace", "Store/WriteKeyMiddle", "Floor/AtomicReplace", 1.3},
};

void PrintRatioRow(const bench_ini::TimeKeepingReporter& times, const Ratio& ratio,
                   const std::vector<int>& sizes) {
    std::printf("%-28s", ratio.label);
    for (int megabytes : sizes) {
        const std::string size = "/" + SizeName(megabytes);
        const double store = times.Seconds(ratio.store + size);
        const double floor = times.Seconds(ratio.floor + size);
        if (store > 0 && floor > 0) {
            std::printf("%11.2fx", store / floor);
        } else {
            std::printf("%12s", "-");
        }
    }
    if (ratio.goal > 0) {
        std::printf("   [<= %.1fx]\n", ratio.goal);
    } else {
        std::printf("   [no goal]\n");
    }
}

void PrintRatios(const bench_ini::TimeKeepingReporter& times, const std::vector<int>& sizes) {
    std::printf("\nStore time / floor time (lower is better; the goal in brackets)\n");
    std::printf("%-28s", "");
    for (int megabytes : sizes) {
        std::printf("%12s", SizeName(megabytes).c_str());
    }
    std::printf("\n");
    for (const Ratio& ratio : kRatios) {
        PrintRatioRow(times, ratio, sizes);
    }
}

// Takes --sizes=LIST out of argv, leaving the rest for Google Benchmark. A size that is
// not a positive number comes back as 0.
std::vector<int> TakeSizes(int* argc, char** argv) {
    std::vector<int> sizes = {1, 10, 100};
    const std::string_view flag = "--sizes=";
    int kept = 1;
    for (int i = 1; i < *argc; ++i) {
        const std::string_view argument = argv[i];
        if (!argument.starts_with(flag)) {
            argv[kept++] = argv[i];
            continue;
        }
        sizes.clear();
        std::istringstream list(std::string(argument.substr(flag.size())));
        for (std::string size; std::getline(list, size, ',');) {
            sizes.push_back(std::max(0, std::atoi(size.c_str())));
        }
    }
    *argc = kept;
    return sizes;
}

bool PrepareFile(const std::string& directory, int megabytes, BenchFile* file) {
    file->megabytes = megabytes;
    file->path = directory + "/read-" + SizeName(megabytes) + ".ini";
    file->writePath = directory + "/write-" + SizeName(megabytes) + ".ini";
    file->contents = bench_ini::GenerateIni(static_cast<std::size_t>(megabytes) << 20);
    for (const std::string& path : {file->path, file->writePath}) {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const bool written = fd >= 0 && WriteAll(fd, file->contents.data(), file->contents.size());
        if (fd < 0 || close(fd) != 0 || !written) {
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<int> sizes = TakeSizes(&argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 2;
    }
    const test_files::TempDir benchDir("marroway-bench");
    const std::string directory = benchDir.path().string();
    std::vector<BenchFile> files(sizes.size());
    bool prepared = true;
    for (std::size_t i = 0; i < sizes.size() && prepared; ++i) {
        prepared = sizes[i] > 0 && PrepareFile(directory, sizes[i], &files[i]);
    }
    if (prepared) {
        for (const BenchFile& file : files) {
            for (const Measured& measured : kMeasured) {
                const std::string name =
                    std::string(measured.name) + "/" + SizeName(file.megabytes);
                const BenchFunction function = measured.function;
                benchmark::RegisterBenchmark(
                    name.c_str(),
                    [&file, function](benchmark::State& state) { function(state, file); })
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
            }
        }
        bench_ini::TimeKeepingReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        PrintRatios(reporter, sizes);
    } else {
        std::fprintf(stderr, "cannot write the benchmark files in %s\n", directory.c_str());
    }
    benchmark::Shutdown();
    return prepared ? 0 : 1;
}
