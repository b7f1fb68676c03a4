// What an edit read, checked again: the ranges it read must come back byte for byte,
// however the bytes are cut into pieces, and only the file's times may spare the
// reading, where every change would have stamped a later one.
#include "edit_basis.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "test_files.h"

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

std::uint64_t DigestOf(std::string_view bytes) {
    ContentHash hash;
    hash.Update(bytes);
    return hash.Digest();
}

// One pass with one running digest checks both what the edit read (here twice, as a
// lookup and then the write read the front) and every byte after it, which a new version
// was made from: a change anywhere, a file cut short, is seen, also across the pieces
// the file is read in.
TEST(EditBasisTest, OnePassChecksThePrefixesReadAndTheWholeFile) {
    std::string original;
    for (int line = 0; original.size() < 700 * 1024; ++line) {
        original += "k" + std::to_string(line) + "=" + std::to_string(line * 7919) + "\n";
    }
    constexpr std::size_t kRead = 300'000;
    constexpr std::size_t kChunk = 256 * 1024;  // the check's pieces: one read ends there
    EditBasis basis;
    basis.Add(0, std::string_view(original).substr(0, kRead));
    basis.Add(0, std::string_view(original).substr(0, kChunk));
    ASSERT_TRUE(basis.FromStart());
    const std::uint64_t whole = DigestOf(original);
    struct Row {
        const char* name;
        std::size_t changedAt;  // npos: none
        std::size_t size;
        bool holds;
    } rows[] = {
        {"unchanged", std::string::npos, original.size(), true},
        {"changed where the edit read", 100, original.size(), false},
        {"changed at the end of a read", kChunk - 1, original.size(), false},
        {"changed after what the edit read", kRead + 50'000, original.size(), false},
        {"changed in its last byte", original.size() - 1, original.size(), false},
        {"cut short", std::string::npos, original.size() - 10, false},
    };
    test_files::TempDir dir;
    for (const Row& row : rows) {
        std::string now = original.substr(0, row.size);
        if (row.changedAt != std::string::npos) {
            now[row.changedAt] ^= 1;
        }
        test_files::WriteFile(dir.file("f.ini"), now);
        std::unique_ptr<File> file;
        ASSERT_EQ(0, Env::Default().Open(nullptr, dir.file("f.ini"), OpenMode::kRead, &file));
        bool holds = !row.holds;
        EXPECT_EQ(0, HoldsBasisAndDigest(*file, original.size(), basis, whole, &holds));
        EXPECT_EQ(row.holds, holds) << row.name;
    }
    EditBasis inside;
    inside.Add(10, std::string_view(original).substr(10, 20));
    EXPECT_FALSE(inside.FromStart()) << "a range after the start needs a check of its own";
}

}  // namespace
}  // namespace profile_store
