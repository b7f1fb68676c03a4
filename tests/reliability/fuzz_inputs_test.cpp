// Replays the fuzzer's seed corpus and every input it ever broke an invariant with,
// in the ordinary builds (and so under ASan and UBSan too): a fixed fault stays fixed
// without a clang build.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "test_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

// The files of folder under the fuzz directory; none when it does not exist.
std::vector<std::filesystem::path> InputsIn(const std::string& folder) {
    std::vector<std::filesystem::path> inputs;
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(FUZZ_INPUTS_DIR) + "/" + folder, error)) {
        if (entry.is_regular_file()) {
            inputs.push_back(entry.path());
        }
    }
    return inputs;
}

// An input that breaks an invariant aborts with the invariant's name, after the line
// that names the input.
TEST(FuzzInputsTest, EveryKeptInputHoldsTheInvariants) {
    std::vector<std::filesystem::path> inputs = InputsIn("corpus");
    ASSERT_FALSE(inputs.empty()) << "no seed corpus in " << FUZZ_INPUTS_DIR;
    for (const std::filesystem::path& regression : InputsIn("regressions")) {
        inputs.push_back(regression);
    }
    for (const std::filesystem::path& input : inputs) {
        std::fprintf(stderr, "input %s\n", input.c_str());
        std::string bytes = test_files::ReadFile(input.string()).value_or("");
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
}

}  // namespace
