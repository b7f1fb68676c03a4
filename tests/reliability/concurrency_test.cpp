// Many writers at once on one file, in separate processes and in threads of this one,
// each writing keys of its own, while readers read the file over and over: no update is
// lost, and no reader ever sees a torn file (one that does not parse, or in which a key
// it saw before is missing or older).
#include <gtest/gtest.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <marroway/profile_store.h>
#include "child_process.h"
#include "scaled.h"
#include "test_files.h"
#include "write_script.h"

namespace {

constexpr int kProcesses = 8;
constexpr int kThreads = 4;
constexpr int kReaders = 2;
const char kBlockSection[] = "blk";

std::optional<long> ParseNumber(std::string_view text) {
    long number = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return number;
}

// The n of a concurrent writer's "n:n" value, or nullopt when it is not one.
std::optional<long> ParseConcurrentValue(std::string_view value) {
    std::size_t colon = value.find(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    auto first = ParseNumber(value.substr(0, colon));
    auto second = ParseNumber(value.substr(colon + 1));
    return first && first == second ? first : std::nullopt;
}

// One reader's view: the newest value it has seen of every key.
class Reader {
public:
    explicit Reader(std::string path) : path_(std::move(path)) {}

    // Reads the file once; returns what is wrong with it, or an empty text.
    std::string ReadOnce() {
        std::optional<std::string> bytes = test_files::ReadFile(path_);
        if (!bytes) {
            return seen_.empty() ? "" : "the file vanished";
        }
        if (!bytes->empty() && bytes->back() != '\n') {
            return "the file does not end with a line break";
        }
        std::map<std::string, long> now;
        std::string problem = ParseFile(*bytes, &now);
        if (!problem.empty()) {
            return problem;
        }
        for (const auto& [key, value] : seen_) {
            auto found = now.find(key);
            if (found == now.end() || found->second < value) {
                return "key " + key + " went missing or back in time";
            }
        }
        seen_ = std::move(now);
        ++reads_;
        return CheckThroughStore();
    }

    int reads() const { return reads_; }

private:
    // Every line is blank, a section header or a writer's key with its "n:n" value; the block
    // section's two entries always match.
    static std::string ParseFile(std::string_view bytes, std::map<std::string, long>* values) {
        std::string section;
        for (std::size_t begin = 0; begin < bytes.size();) {
            std::size_t end = bytes.find('\n', begin);
            std::string_view line = bytes.substr(begin, end - begin);
            begin = end + 1;
            if (line.empty()) {
                continue;
            }
            if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
                section = line.substr(1, line.size() - 2);
                continue;
            }
            std::size_t equals = line.find('=');
            if (equals == std::string_view::npos) {
                return "a line that is no entry: " + std::string(line);
            }
            std::string key = section + "/" + std::string(line.substr(0, equals));
            std::string_view value = line.substr(equals + 1);
            auto number =
                section == kBlockSection ? ParseNumber(value) : ParseConcurrentValue(value);
            if (!number) {
                return "a torn value: " + std::string(line);
            }
            (*values)[key] = *number;
        }
        auto a = values->find(std::string(kBlockSection) + "/a");
        auto b = values->find(std::string(kBlockSection) + "/b");
        if ((a == values->end()) != (b == values->end()) ||
            (a != values->end() && a->second != b->second)) {
            return "the block section is half written";
        }
        return "";
    }

    // Looks one of the seen keys up through the store, which must find it as new.
    std::string CheckThroughStore() {
        if (seen_.empty()) {
            return "";
        }
        auto it = seen_.begin();
        std::advance(it, reads_ % seen_.size());
        std::size_t slash = it->first.find('/');
        std::string section = it->first.substr(0, slash);
        if (section == kBlockSection) {
            return "";
        }
        char buffer[64];
        profile_store::GetPrivateProfileStringA(section.c_str(),
                                                it->first.substr(slash + 1).c_str(), "missing",
                                                buffer, sizeof buffer, path_.c_str());
        auto number = ParseConcurrentValue(buffer);
        if (!number || *number < it->second) {
            return "the store read " + std::string(buffer) + " for " + it->first;
        }
        return "";
    }

    std::string path_;
    std::map<std::string, long> seen_;
    int reads_ = 0;
};

// The value writer's key j holds after count writes, or nullopt when it was never
// written.
std::optional<std::string> LastValue(int count, int keyIndex) {
    int n =
        count - ((count - keyIndex) % reliability::kKeysPerWriter + reliability::kKeysPerWriter) %
                    reliability::kKeysPerWriter;
    return n >= 1 ? std::optional(reliability::ConcurrentValue(n)) : std::nullopt;
}

// Rewrites the block section count times, in WIN.INI when target is empty.
int WriteBlocks(int count, const std::string& target) {
    int accepted = 0;
    for (int n = 1; n <= count; ++n) {
        std::string block = "a=" + std::to_string(n) + '\0' + "b=" + std::to_string(n) + '\0';
        accepted +=
            (target.empty() ? profile_store::WriteProfileSectionA(kBlockSection, block.c_str())
                            : profile_store::WritePrivateProfileSectionA(
                                  kBlockSection, block.c_str(), target.c_str())) != 0;
    }
    return accepted;
}

// The shared file is a named file in an existing folder, or WIN.INI in a profile
// directory that the first writers race to create.
class ConcurrencyTest : public ::testing::TestWithParam<bool> {};

TEST_P(ConcurrencyTest, WritersLoseNoUpdateAndReadersSeeNoTornFile) {
    const int count = reliability::Scaled(250, 2500);
    const bool winIni = GetParam();
    test_files::ScopedProfileDir profile;
    test_files::TempDir dir;
    const std::string target = winIni ? "" : dir.file("shared.ini");  // as writers name it
    const std::string path = winIni ? profile.winIni() : target;
    const std::filesystem::path folder = winIni ? profile.dir() : dir.path();

    std::vector<std::unique_ptr<test_process::ChildProcess>> processes;
    for (int writer = 0; writer < kProcesses; ++writer) {
        processes.push_back(std::make_unique<test_process::ChildProcess>(std::vector<std::string>{
            WORKER_PATH, "write", target, std::to_string(writer), std::to_string(count)}));
    }
    std::atomic<bool> writing{true};
    std::mutex problemsMutex;
    std::vector<std::string> problems;
    std::vector<Reader> readers(kReaders, Reader(path));
    std::vector<std::thread> readerThreads;
    for (Reader& reader : readers) {
        readerThreads.emplace_back([&] {
            while (writing) {
                std::string problem = reader.ReadOnce();
                if (!problem.empty()) {
                    std::lock_guard<std::mutex> lock(problemsMutex);
                    problems.push_back(problem);
                    return;
                }
            }
        });
    }
    std::atomic<int> accepted{0};
    std::vector<std::thread> writers;
    for (int thread = 0; thread < kThreads; ++thread) {
        writers.emplace_back([&, thread] {
            accepted += reliability::WriteConcurrently(kProcesses + thread, count, target);
        });
    }
    writers.emplace_back([&] { accepted += WriteBlocks(count, target); });
    for (auto& process : processes) {
        process->CloseInput();
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
    for (auto& process : processes) {
        EXPECT_EQ(0, process->Wait()) << "a writer process failed";
    }
    writing = false;
    for (std::thread& reader : readerThreads) {
        reader.join();
    }

    EXPECT_EQ((kThreads + 1) * count, accepted.load());
    EXPECT_EQ(std::vector<std::string>{}, problems);
    int found = 0;
    int expected = 0;
    for (int writer = 0; writer < kProcesses + kThreads; ++writer) {
        for (int key = 0; key < reliability::kKeysPerWriter; ++key) {
            std::optional<std::string> last = LastValue(count, key);
            char buffer[64];
            profile_store::GetPrivateProfileStringA(reliability::ConcurrentSection(writer).c_str(),
                                                    reliability::ConcurrentKey(writer, key).c_str(),
                                                    "missing", buffer, sizeof buffer, path.c_str());
            expected += last.has_value();
            found += last && *last == buffer;
            EXPECT_EQ(last.value_or("missing"), buffer) << reliability::ConcurrentKey(writer, key);
        }
    }
    Reader finalReader(path);
    EXPECT_EQ("", finalReader.ReadOnce());
    EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(folder),
                               std::filesystem::directory_iterator()))
        << "files beside the shared one";
    int reads = 0;
    for (const Reader& reader : readers) {
        reads += reader.reads();
    }
    std::printf(
        "[ writers  ] %s: %d writes by %d processes and %d threads, %d of %d keys "
        "found with their last value, %d whole reads\n",
        winIni ? "WIN.INI" : "named file", (kProcesses + kThreads + 1) * count, kProcesses,
        kThreads + 1, found, expected, reads);
}

INSTANTIATE_TEST_SUITE_P(SharedFile, ConcurrencyTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "WinIniInMissingDirectory"
                                                           : "NamedFile");
                         });

}  // namespace
