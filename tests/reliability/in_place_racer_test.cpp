// Another program rewrites the file in place without a lock (an fopen "w" and a loop of
// writes, as many programs save their settings), or by sed -i in a loop, while the store
// writes one key again and again. Every version of the file the racer comes upon must
// be whole: one of the racer's versions (or as far as one of its rewrites had got), with
// or without one of the store's values in it; never a mix of two. Against sed -i, which renames a
// whole file over the name, every store write must get through (start over, not give up). On ramfs
// and tmpfs, whose file times are too coarse to show a rewrite.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <marroway/profile_store.h>
#include <marroway/store_error.h>
#include "mounted_folder.h"
#include "mounts.h"

namespace {

constexpr int kStoreWrites = 60;

// The racer's versions: every filler line ends in the same letter, so that a file mixed
// of two shows both.
std::string Version(char letter) {
    std::string text = "[s]\n";
    for (int i = 0; i < 20000; ++i) {
        text += "f" + std::to_string(i) + "=" + letter + "\n";
    }
    return text;
}

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Whether text is one of the racer's versions, or what one of its rewrites had written
// so far (the store cannot tell that from a version), with at most the store's key
// added; never a mix of two.
bool IsWhole(std::string text) {
    if (const std::size_t key = text.find("w="); key != std::string::npos) {
        const std::size_t end = text.find('\n', key);
        text.erase(key, end == std::string::npos ? std::string::npos : end - key + 1);
    }
    static const std::string a = Version('a');
    static const std::string b = Version('b');
    const auto prefixOf = [&](const std::string& version) {
        return version.starts_with(text) ||
               (text.ends_with('\n') && version.starts_with(text.substr(0, text.size() - 1)));
    };
    return prefixOf(a) || prefixOf(b);
}

// Rewrites the file in place: truncated, then written 4 KiB at a time.
void RewriteInPlace(const std::string& path, const std::string& text) {
    const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t wrote =
            write(fd, text.data() + done, std::min<std::size_t>(4096, text.size() - done));
        if (wrote <= 0) {
            break;
        }
        done += static_cast<std::size_t>(wrote);
    }
    close(fd);
}

void SedInPlace(const std::string& path, char from, char to) {
    const std::string script = std::string("s/=") + from + "$/=" + to + "/";
    mounts::Run({"sed", "-i", script, path});
}

enum class Racer { kRewriteInPlace, kSedInPlace };

class InPlaceRacerTest : public ::testing::TestWithParam<std::tuple<const char*, Racer>> {};

TEST_P(InPlaceRacerTest, EveryVersionIsWhole) {
    const auto [kind, racerKind] = GetParam();
    reliability::MountedFolder folder(kind);
    if (!folder.mounted()) {
        GTEST_SKIP() << folder.skipReason();
    }
    if (racerKind == Racer::kSedInPlace && mounts::FindProgram("sed").empty()) {
        GTEST_SKIP() << "sed is not installed";
    }
    const std::string path = folder.path("app.ini");
    close(open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    RewriteInPlace(path, Version('a'));

    std::atomic<bool> stop{false};
    std::vector<std::string> torn;
    int rounds = 0;
    std::thread racer([&] {
        for (char next = 'b'; !stop; next = next == 'a' ? 'b' : 'a', ++rounds) {
            // The racer is the only one to write in place, so what it comes upon here is
            // its own last whole version or one the store put in.
            if (std::string seen = Slurp(path); !IsWhole(seen)) {
                torn.push_back(std::to_string(seen.size()) + " bytes, " +
                               (seen.find("=a\n") != std::string::npos ? "a" : "") +
                               (seen.find("=b\n") != std::string::npos ? "b" : "") +
                               (seen.find("\nw=") != std::string::npos ? " w" : ""));
            }
            if (racerKind == Racer::kRewriteInPlace) {
                RewriteInPlace(path, Version(next));
            } else {
                SedInPlace(path, next == 'a' ? 'b' : 'a', next);
            }
        }
    });
    int refused = 0;
    std::map<std::string, int> reasons;  // of the refusals
    for (int i = 0; i < kStoreWrites; ++i) {
        const std::string value = std::to_string(i);
        if (profile_store::WritePrivateProfileStringA("s", "w", value.c_str(), path.c_str()) == 0) {
            ++refused;
            ++reasons[profile_store::DescribeStoreError(profile_store::LastStoreError())];
        }
    }
    stop = true;
    racer.join();
    std::printf("[ racer    ] %d rewrites, %d of %d store writes refused\n", rounds, refused,
                kStoreWrites);
    for (const auto& [reason, count] : reasons) {
        std::printf("[ racer    ] %d refused: %s\n", count, reason.c_str());
    }
    EXPECT_TRUE(torn.empty()) << torn.size() << " torn versions, the first starting "
                              << (torn.empty() ? "" : torn.front());
    EXPECT_TRUE(IsWhole(Slurp(path)));
    if (racerKind == Racer::kSedInPlace) {
        EXPECT_EQ(0, refused) << "a rename over the file is a start-over";
    }
}

INSTANTIATE_TEST_SUITE_P(FileSystems, InPlaceRacerTest,
                         ::testing::Combine(::testing::Values("ramfs", "tmpfs"),
                                            ::testing::Values(Racer::kRewriteInPlace,
                                                              Racer::kSedInPlace)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) == Racer::kRewriteInPlace
                                         ? "_RewriteInPlace"
                                         : "_SedInPlace");
                         });

}  // namespace
