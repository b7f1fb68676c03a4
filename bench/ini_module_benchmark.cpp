// Times IniModule's section listing and value lookup as the data grow, each against a
// floor measured in the same run: the same store calls the module must make (a buffer
// of the first size, doubled until the answer fits) without the module's own work. At
// the end it prints module time / floor time per size. The module's work (conversion,
// the entry-by-entry split, the lists and the listing) is linear when the ratio stays
// level as the size grows by 256 times.
//
// Usage: ini_module_benchmark [Google Benchmark flags]
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <marroway/profile_store.h>
#include "ini_module.h"
#include "test_files.h"
#include "time_keeping_reporter.h"

namespace {

// The path of a file holding section "s" with body, in the benchmark's directory,
// written on first use.
std::string File(const std::string& name, const std::string& body) {
    static const test_files::TempDir dir("ini-module-bench");
    const std::string path = dir.file(name);
    if (!std::filesystem::exists(path)) {
        std::ofstream(path, std::ios::binary) << "[s]\n" << body;
    }
    return path;
}

std::string SectionFile(std::int64_t entries) {
    std::string body;
    for (std::int64_t i = 0; i < entries; ++i) {
        body += "key" + std::to_string(i) + "=value " + std::to_string(i) + "\n";
    }
    return File("section-" + std::to_string(entries) + ".ini", body);
}

std::string ValueFile(std::int64_t length) {
    return File("value-" + std::to_string(length) + ".ini",
                "k=" + std::string(static_cast<std::size_t>(length), 'v') + "\n");
}

std::u16string ModuleText(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

// The store calls alone: NUL-filled buffers from firstSize, doubled while the count
// says the buffer was filled.
template <typename Read>
void ReadDoubling(std::uint32_t firstSize, std::uint32_t filledMargin, const Read& read) {
    for (std::uint32_t size = firstSize;; size *= 2) {
        std::string buffer(size, '\0');
        if (read(buffer.data(), size) < size - filledMargin) {
            benchmark::DoNotOptimize(buffer.data());
            return;
        }
    }
}

void ModuleListsSection(benchmark::State& state) {
    const std::u16string file = ModuleText(SectionFile(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(IniModule::GetIniFileSection(u"s", file));
    }
    if (IniModule::KeyCount != state.range(0)) {
        state.SkipWithError("the listing missed entries");
    }
}

void FloorSection(benchmark::State& state) {
    const std::string file = SectionFile(state.range(0));
    for (auto _ : state) {
        ReadDoubling(16200, 2, [&](char* buffer, std::uint32_t size) {
            return profile_store::GetPrivateProfileSectionA("s", buffer, size, file.c_str());
        });
    }
}

void ModuleLooksUpValue(benchmark::State& state) {
    const std::u16string file = ModuleText(ValueFile(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(IniModule::GetIniFileValue(u"s", u"k", file));
    }
    if (static_cast<std::int64_t>(IniModule::IniResult.size()) != state.range(0)) {
        state.SkipWithError("the value came back cut");
    }
}

void FloorValue(benchmark::State& state) {
    const std::string file = ValueFile(state.range(0));
    for (auto _ : state) {
        ReadDoubling(255, 1, [&](char* buffer, std::uint32_t size) {
            return profile_store::GetPrivateProfileStringA("s", "k", "NotFound", buffer, size,
                                                           file.c_str());
        });
    }
}

BENCHMARK(ModuleListsSection)->RangeMultiplier(4)->Range(1 << 10, 1 << 18);
BENCHMARK(FloorSection)->RangeMultiplier(4)->Range(1 << 10, 1 << 18);
BENCHMARK(ModuleLooksUpValue)->RangeMultiplier(4)->Range(1 << 12, 1 << 20);
BENCHMARK(FloorValue)->RangeMultiplier(4)->Range(1 << 12, 1 << 20);

// Prints module time / floor time for each size the module's benchmark ran at.
void PrintRatios(const bench_ini::TimeKeepingReporter& times, const std::string& module,
                 const std::string& floor) {
    for (const std::string& name : times.names()) {
        if (name.rfind(module + "/", 0) != 0) {
            continue;
        }
        const std::string size = name.substr(module.size());
        const double floorTime = times.Seconds(floor + size);
        if (floorTime > 0) {
            std::printf("%s%s: module / floor = %.2f\n", module.c_str(), size.c_str(),
                        times.Seconds(name) / floorTime);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench_ini::TimeKeepingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatios(reporter, "ModuleListsSection", "FloorSection");
    PrintRatios(reporter, "ModuleLooksUpValue", "FloorValue");
    benchmark::Shutdown();
    return 0;
}
