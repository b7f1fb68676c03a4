// Times IniModule's section listing and value lookup as the data grow, against the store
// call alone on the same file with a buffer large enough from the start. The module
// splits the section entry by entry and retries with doubled buffers, so both stay
// linear: the fitted complexity is reported as O(N), and the module's time per entry
// or per byte stays a fixed multiple of the store's.
//
// Usage: ini_module_benchmark [Google Benchmark flags]
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "ini_module.h"
#include "profile_store.h"

namespace {

// A directory of generated files, removed at exit.
class BenchDir {
public:
    BenchDir() {
        std::string pattern = std::filesystem::temp_directory_path().string() + "/ini-bench-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    ~BenchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    // Writes a file holding section "s" with the given body, once per name.
    std::string File(const std::string& name, const std::string& body) const {
        const std::string path = (path_ / name).string();
        if (!std::filesystem::exists(path)) {
            std::ofstream(path, std::ios::binary) << "[s]\n" << body;
        }
        return path;
    }

private:
    std::filesystem::path path_;
};

BenchDir& Dir() {
    static BenchDir dir;
    return dir;
}

std::string SectionFile(std::int64_t entries) {
    std::string body;
    for (std::int64_t i = 0; i < entries; ++i) {
        body += "key" + std::to_string(i) + "=value " + std::to_string(i) + "\n";
    }
    return Dir().File("section-" + std::to_string(entries) + ".ini", body);
}

std::string ValueFile(std::int64_t length) {
    return Dir().File("value-" + std::to_string(length) + ".ini",
                      "k=" + std::string(static_cast<std::size_t>(length), 'v') + "\n");
}

std::u16string ModuleText(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

void ModuleListsSection(benchmark::State& state) {
    const std::u16string file = ModuleText(SectionFile(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(IniModule::GetIniFileSection(u"s", file));
    }
    if (IniModule::KeyCount != state.range(0)) {
        state.SkipWithError("the listing missed entries");
    }
    state.SetComplexityN(state.range(0));
}

void StoreReadsSection(benchmark::State& state) {
    const std::string file = SectionFile(state.range(0));
    std::string buffer(static_cast<std::size_t>(state.range(0)) * 32 + 64, '\0');
    for (auto _ : state) {
        benchmark::DoNotOptimize(profile_store::GetPrivateProfileSectionA(
            "s", buffer.data(), static_cast<std::uint32_t>(buffer.size()), file.c_str()));
    }
    state.SetComplexityN(state.range(0));
}

void ModuleLooksUpValue(benchmark::State& state) {
    const std::u16string file = ModuleText(ValueFile(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(IniModule::GetIniFileValue(u"s", u"k", file));
    }
    if (static_cast<std::int64_t>(IniModule::IniResult.size()) != state.range(0)) {
        state.SkipWithError("the value came back cut");
    }
    state.SetComplexityN(state.range(0));
}

void StoreReadsValue(benchmark::State& state) {
    const std::string file = ValueFile(state.range(0));
    std::string buffer(static_cast<std::size_t>(state.range(0)) + 2, '\0');
    for (auto _ : state) {
        benchmark::DoNotOptimize(profile_store::GetPrivateProfileStringA(
            "s", "k", "NotFound", buffer.data(), static_cast<std::uint32_t>(buffer.size()),
            file.c_str()));
    }
    state.SetComplexityN(state.range(0));
}

BENCHMARK(ModuleListsSection)->RangeMultiplier(4)->Range(1 << 10, 1 << 18)->Complexity();
BENCHMARK(StoreReadsSection)->RangeMultiplier(4)->Range(1 << 10, 1 << 18)->Complexity();
BENCHMARK(ModuleLooksUpValue)->RangeMultiplier(8)->Range(1 << 8, 1 << 23)->Complexity();
BENCHMARK(StoreReadsValue)->RangeMultiplier(8)->Range(1 << 8, 1 << 23)->Complexity();

}  // namespace

BENCHMARK_MAIN();
