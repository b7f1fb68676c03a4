// What an edit read, checked again: the ranges it read must come back byte for byte,
// however the bytes are cut into pieces, and only the file's times may spare the
// reading, where every change would have stamped a later one.
#include "edit_basis.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace profile_store {
namespace {

const std::string kFile = "[a]\nx=1\n\n[s]\nk=old\nz=2\n";

// An edit that read [0, 8) and [13, 23) of kFile (to its end), the second in two pieces.
EditBasis TwoRanges() {
    EditBasis basis;
    const std::string_view file(kFile);
    basis.Add(0, file.substr(0, 8));
    basis.Add(13, file.substr(13, 5));
    basis.Add(18, file.substr(18, 5));
    return basis;
}

bool CheckedInPieces(const EditBasis& basis, const std::string& file, std::size_t piece) {
    BasisCheck check(basis);
    for (std::size_t at = 0; at < file.size(); at += piece) {
        check.Pass(at, std::string_view(file).substr(at, piece));
    }
    return check.Same(file.size());
}

TEST(BasisCheckTest, TheRangesReadMustComeBackWhole) {
    const EditBasis basis = TwoRanges();
    ASSERT_EQ(2u, basis.ranges().size()) << "a read that goes on extends its range";
    for (std::size_t piece : {1u, 3u, 8u, 100u}) {
        EXPECT_TRUE(CheckedInPieces(basis, kFile, piece)) << piece;
    }
    std::string outside = kFile;
    outside[10] = '#';  // between the ranges: never read, so free to differ
    EXPECT_TRUE(CheckedInPieces(basis, outside, 4));
    for (std::size_t at : {0u, 7u, 13u, 22u}) {
        std::string changed = kFile;
        changed[at] ^= 1;
        EXPECT_FALSE(CheckedInPieces(basis, changed, 4)) << at;
    }
    EXPECT_FALSE(CheckedInPieces(basis, kFile.substr(0, 20), 4)) << "cut short";
}

std::int64_t NowNs() {
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

TEST(EditBasisTest, OnlyTimesThatShowEveryChangeRuleOneOut) {
    constexpr std::int64_t kSecond = 1'000'000'000;
    const std::int64_t before = NowNs();
    const EditBasis basis;
    struct Row {
        const char* name;
        bool localFileSystem;
        std::int64_t changedNs;
        bool ruledOut;
    } rows[] = {
        {"changed long before, on a local file system", true, before - 60 * kSecond, true},
        {"changed long before, times from elsewhere", false, before - 60 * kSecond, false},
        {"changed within the coarsest stamp", true, before - kSecond, false},
        {"changed just now", true, before, false},
        {"stamped later than the basis", true, before + 60 * kSecond, false},
    };
    for (const Row& row : rows) {
        FileInfo now;
        now.localFileSystem = row.localFileSystem;
        now.changedNs = row.changedNs;
        EXPECT_EQ(row.ruledOut, basis.NoChangeSince(now)) << row.name;
    }
}

}  // namespace
}  // namespace profile_store
