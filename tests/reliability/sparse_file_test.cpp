// A sparse file stays sparse: a large file that is mostly a hole, with a small INI text
// at its start, keeps its hole through a write, where the file system reports holes.
// Where it reports none (NTFS through FUSE), the hole is written out as zeros: on a
// volume too small for them the write is refused as a full disk, the file as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include <marroway/profile_store.h>
#include <marroway/store_error.h>
#include "mounted_folder.h"

namespace {

constexpr std::uint64_t kFileBytes = 5ULL << 30;
constexpr std::int64_t kMostBlockBytes = 1 << 20;

struct SparseCase {
    const char* kind;
    bool holesReported;
};

class SparseFileTest : public ::testing::TestWithParam<SparseCase> {};

TEST_P(SparseFileTest, HoleStaysAHoleOrTheWriteIsRefused) {
    reliability::MountedFolder folder(GetParam().kind);
    if (!folder.mounted()) {
        GTEST_SKIP() << folder.skipReason();
    }
    const std::string path = folder.path("sparse.ini");
    const std::string header = "[s]\nk=old\n";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(static_cast<ssize_t>(header.size()), write(fd, header.data(), header.size()));
    ASSERT_EQ(0, ftruncate(fd, static_cast<off_t>(kFileBytes)));
    close(fd);
    const bool written = GetParam().holesReported;

    EXPECT_EQ(written ? 1 : 0,
              profile_store::WritePrivateProfileStringA("s", "k", "new", path.c_str()));
    EXPECT_EQ(written ? profile_store::StoreError::kNone : profile_store::StoreError::kDiskFull,
              profile_store::LastStoreError());

    struct stat after {};
    ASSERT_EQ(0, stat(path.c_str(), &after));
    EXPECT_EQ(kFileBytes, static_cast<std::uint64_t>(after.st_size));
    EXPECT_LT(static_cast<std::int64_t>(after.st_blocks) * 512, kMostBlockBytes)
        << "the hole was filled";
    char value[16] = {};
    profile_store::GetPrivateProfileStringA("s", "k", "", value, sizeof value, path.c_str());
    EXPECT_STREQ(written ? "new" : "old", value);
    EXPECT_EQ(std::vector<std::string>{"sparse.ini"}, folder.names())
        << "a file was left beside it";
}

INSTANTIATE_TEST_SUITE_P(FileSystems, SparseFileTest,
                         ::testing::Values(SparseCase{"tmpfs", true}, SparseCase{"ext4", true},
                                           SparseCase{"overlay", true}, SparseCase{"ntfs", false}),
                         [](const auto& info) { return std::string(info.param.kind); });

}  // namespace
