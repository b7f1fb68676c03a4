// Reads of mapped files that another program cuts short while their bytes are in use.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>

#include "env.h"
#include "fault_resuming_test.h"
#include "test_files.h"

namespace profile_store {
namespace {

const std::size_t kPage = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
// Large enough to be mapped, and not ending on a page boundary.
const std::size_t kFileSize = 100 * kPage + 123;

// Bytes without a zero, so that zeros show where a read went past a cut.
std::string NonzeroBytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>(1 + i % 255);
    }
    return bytes;
}

using PosixEnvTest = FaultResumingTest;
using PosixEnvDeathTest = FaultResumingTest;

std::unique_ptr<FileBytes> Read(const std::string& path) {
    std::unique_ptr<FileBytes> bytes;
    EXPECT_EQ(Env::Default().ReadFile(path, &bytes), 0);
    return bytes;
}

TEST_F(PosixEnvTest, FileCutShortWhileMappedReadsZerosPastTheCut) {
    struct Case {
        const char* name;
        std::size_t cut;  // the file's length after the cut
    };
    const Case cases[] = {
        {"to nothing", 0},
        {"inside a page", 10 * kPage + 100},
        {"at a page boundary", 10 * kPage},
        {"within the last page, which faults nowhere", kFileSize - 50},
    };
    test_files::TempDir dir;
    const std::string original = NonzeroBytes(kFileSize);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("cut.ini");
        test_files::WriteFile(path, original);
        const std::unique_ptr<FileBytes> bytes = Read(path);
        ASSERT_NE(bytes, nullptr);
        ASSERT_TRUE(bytes->view() == original);
        ASSERT_TRUE(bytes->Intact());

        ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(c.cut)), 0);
        const std::string seen(bytes->view());

        ASSERT_EQ(seen.size(), kFileSize);
        EXPECT_TRUE(seen.compare(0, c.cut, original, 0, c.cut) == 0);
        EXPECT_EQ(std::count(seen.begin() + static_cast<std::ptrdiff_t>(c.cut), seen.end(), '\0'),
                  static_cast<std::ptrdiff_t>(kFileSize - c.cut));
        EXPECT_FALSE(bytes->Intact());
    }
}

TEST(PosixEnvGrowthTest, FileThatGrowsWhileMappedKeepsItsBytesAndStaysIntact) {
    test_files::TempDir dir;
    const std::string path = dir.file("grows.ini");
    const std::string original = NonzeroBytes(kFileSize);
    test_files::WriteFile(path, original);
    const std::unique_ptr<FileBytes> bytes = Read(path);
    ASSERT_NE(bytes, nullptr);

    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(2 * kFileSize)), 0);

    EXPECT_TRUE(bytes->view() == original);
    EXPECT_TRUE(bytes->Intact());
}

// A mapping of the program's own, not one the environment made.
void ReadPastTheCutOfAForeignMapping(const std::string& path) {
    test_files::WriteFile(path, NonzeroBytes(kFileSize));
    const int fd = open(path.c_str(), O_RDONLY);
    void* mapped = mmap(nullptr, kFileSize, PROT_READ, MAP_PRIVATE, fd, 0);
    if (fd < 0 || mapped == MAP_FAILED || truncate(path.c_str(), 0) != 0) {
        return;
    }
    static_cast<void>(static_cast<const volatile char*>(mapped)[kFileSize - 1]);
}

// The handler that catches faults in the environment's mappings must leave every other
// SIGBUS alone: such a program still ends, as it would without the store.
TEST_F(PosixEnvDeathTest, OtherBusErrorsStillEndTheProgram) {
    test_files::TempDir dir;
    const std::string ours = dir.file("ours.ini");
    test_files::WriteFile(ours, NonzeroBytes(kFileSize));
    const std::unique_ptr<FileBytes> held = Read(ours);
    ASSERT_NE(held, nullptr);

    EXPECT_DEATH(ReadPastTheCutOfAForeignMapping(dir.file("foreign.ini")), "");
    EXPECT_DEATH(raise(SIGBUS), "");
}

}  // namespace
}  // namespace profile_store
