/*
 * Runs profile updates and reads on real files in temporary directories, then checks the bytes,
 * inode, mode, ACL and directory listing they leave. An update passes an edit callback that is
 * shown the current bytes, their size and whether the file exists, and that answers by handing
 * splices to a sink. The fixture's Update reduces the outcome to success or failure, while tests
 * that need the reason, or an environment of their own, call UpdateFile directly. Two groups of
 * wrappers around the default environment interfere at the moment of locking or renaming, so that
 * races which are rare in practice happen on each run.
 */
#include "file_update.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <marroway/testing/env.h>

#include "applied_splices.h"
#include "file_settings.h"
#include "test_files.h"

namespace profile_store {
namespace {

namespace fs = std::filesystem;
using test_files::ReadFile;
using test_files::ScopedUmask;
using test_files::WriteFile;
using test_store::Give;

using Splices = std::vector<Splice>;

// All the bytes of source, read in small pieces so that the reads' offsets matter.
std::string Contents(ByteSource& source) {
    std::string bytes;
    // With seven bytes a time, a 16-byte text is read at offsets 0, 7 and 14, giving 7, 7 and 2
    // bytes when each read is filled, and a last read at 16 gives 0.
    char piece[7];
    // count starts at 1 only so that the loop is entered; from then on a read of zero bytes is
    // what ends it.
    for (std::size_t count = 1; count != 0;) {
        EXPECT_EQ(source.ReadAt(bytes.size(), piece, sizeof piece, &count), 0);
        bytes.append(piece, count);
    }
    return bytes;
}

// An edit that ignores the current bytes and answers with a fixed change.
EditFunction Answer(std::optional<Splices> change) {
    // The change is captured by copy, because the returned function is called after this parameter
    // is gone. An empty list means success without a change, whereas nullopt makes the update
    // fail.
    return
        [change](ByteSource&, std::uint64_t, bool, SpliceSink& sink) { return Give(change, sink); };
}

// An edit that replaces the whole file by text.
EditFunction ReplaceAllWith(const std::string& text) {
    // The splice takes its end from the size given at the call, so one function fits a file of
    // whatever length. For a missing file the size is 0 and the splice becomes a plain insertion.
    return [text](ByteSource&, std::uint64_t size, bool, SpliceSink& sink) {
        return Give(Splices{{0, size, text}}, sink);
    };
}

// The file's bytes as the store's reader gives them, or nullopt when it fails.
std::optional<std::string> ReadThroughStore(const std::string& path) {
    std::string bytes;
    // Success is judged by answered() and not by the bytes, so an empty file gives an empty string
    // and stays distinct from a failed read.
    bool read = ReadFile(Env::Default(), path, [&](ByteSource& source, std::uint64_t) {
                    bytes = Contents(source);
                    return true;
                }).answered();
    return read ? std::optional<std::string>(bytes) : std::nullopt;
}

struct stat StatOf(const std::string& path) {
    struct stat st {};
    // lstat describes a link itself instead of its target, so a file swapped for a link would show
    // here as another inode and type.
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st;
}

class FileUpdateTest : public ::testing::Test {
protected:
    bool Update(const std::string& path, const EditFunction& edit,
                const UpdateOptions& options = {}) {
        // The reason for a failure is dropped here, which is enough for the tests that only ask
        // whether the update went through.
        return UpdateFile(Env::Default(), path, edit, options).ok();
    }
    std::string File(const std::string& name) const { return dir_.file(name); }
    // The names in the directory, to show that nothing was created or left behind.
    static std::vector<std::string> NamesIn(const fs::path& directory) {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
            names.push_back(entry.path().filename().string());
        }
        // A directory iterator gives names in no particular order, so they are sorted to be
        // comparable with a fixed list. It does not descend, so what lies inside a subdirectory
        // has to be checked separately.
        std::sort(names.begin(), names.end());
        return names;
    }
    std::vector<std::string> Listing() const { return NamesIn(dir_.path()); }

    // GoogleTest builds a new fixture object for each test, so each test starts with a directory
    // of its own.
    test_files::TempDir dir_;
};

TEST_F(FileUpdateTest, AppliesSplicesToTheCurrentBytes) {
    struct Case {
        const char* name;
        std::string original;
        Splices splices;
        std::string expected;
    };
    const std::string text = "[a]\nk=1\n[b]\nk=2\n";
    // Splices are begin, end and replacement, with the end excluded, and their offsets count in
    // the original bytes. In "several", 6 to 7 is the digit of the first k=1 and 12 is the second
    // k, although the deletion at 6 has already shortened the text before it. The last case has a
    // NUL and a byte above 127, to show that contents are handled by length and not as C strings.
    const Case cases[] = {
        {"one in the middle", text, {{6, 7, "42"}}, "[a]\nk=42\n[b]\nk=2\n"},
        {"several", text, {{1, 2, "A"}, {6, 7, ""}, {12, 12, "x"}}, "[A]\nk=\n[b]\nxk=2\n"},
        {"insert at start", text, {{0, 0, "; top\n"}}, "; top\n" + text},
        {"append at end", text, {{text.size(), text.size(), "k2=3\n"}}, text + "k2=3\n"},
        {"whole file", text, {{0, text.size(), "new"}}, "new"},
        {"delete all", text, {{0, text.size(), ""}}, ""},
        {"empty file grows", "", {{0, 0, "[s]\n"}}, "[s]\n"},
        {"bytes kept", std::string("a\0\r\nb\xff", 6), {{5, 6, "c"}}, std::string("a\0\r\nbc", 6)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = File("splice.ini");
        WriteFile(path, c.original);
        std::string seen;
        bool seenExists = false;
        // The edit notes what it was shown, and the checks follow after the update. Since seen and
        // seenExists start out empty and false, an edit that was not called would fail them.
        EditFunction edit = [&](ByteSource& current, std::uint64_t size, bool exists,
                                SpliceSink& sink) {
            seen = Contents(current);
            EXPECT_EQ(size, seen.size());
            seenExists = exists;
            return Give(c.splices, sink);
        };
        ASSERT_TRUE(Update(path, edit));
        EXPECT_EQ(seen, c.original);
        EXPECT_TRUE(seenExists);
        EXPECT_EQ(ReadFile(path), c.expected);
        // A temporary file left beside the result would appear as a second name.
        EXPECT_EQ(Listing(), std::vector<std::string>{"splice.ini"});
    }
}

TEST_F(FileUpdateTest, NoChangeLeavesTheFileAlone) {
    const std::string path = File("same.ini");
    WriteFile(path, "[a]\nk=1\n");
    // An mtime far in the past makes a rewrite visible: only whole seconds are compared, and a
    // rewrite within the second of the file's creation would otherwise go unnoticed.
    const timespec old[2] = {{1000000, 0}, {1000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
    const struct stat before = StatOf(path);

    EXPECT_TRUE(Update(path, Answer(Splices{})));

    const struct stat after = StatOf(path);
    // The inode tells a file left alone from one replaced by an identical copy, which the contents
    // alone cannot do.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(ReadFile(path), "[a]\nk=1\n");
    EXPECT_EQ(Listing(), std::vector<std::string>{"same.ini"});
}

TEST_F(FileUpdateTest, NoChangeToAMissingFileCreatesNothing) {
    EXPECT_TRUE(Update(File("absent.ini"), Answer(Splices{})));
    EXPECT_TRUE(Listing().empty());
}

TEST_F(FileUpdateTest, RefusedOrMalformedChangeLeavesTheFileAsItWas) {
    struct Case {
        const char* name;
        std::optional<Splices> change;
    };
    // The file has 8 bytes, so an end of 99 lies outside it, and 0 to 4 and 3 to 5 share byte 3.
    // In the overlapping and out-of-order cases the first splice is valid by itself, so the file
    // must stay untouched even when the fault shows only at the second.
    const Case cases[] = {
        {"refused", std::nullopt},
        {"past the end", Splices{{2, 99, "x"}}},
        {"overlapping", Splices{{0, 4, "x"}, {3, 5, "y"}}},
        {"out of order", Splices{{5, 6, "x"}, {0, 1, "y"}}},
        {"end before begin", Splices{{4, 2, "x"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = File("keep.ini");
        WriteFile(path, "[a]\nk=1\n");
        const ino_t inode = StatOf(path).st_ino;

        EXPECT_FALSE(Update(path, Answer(c.change)));

        EXPECT_EQ(ReadFile(path), "[a]\nk=1\n");
        EXPECT_EQ(StatOf(path).st_ino, inode);
        EXPECT_EQ(Listing(), std::vector<std::string>{"keep.ini"});
    }
}

TEST_F(FileUpdateTest, MissingFileIsCreatedWithTheUmaskApplied) {
    // The expected mode is 0666 without the mask's bits: 022 gives 0644, 027 gives 0640 and 077
    // gives 0600.
    for (mode_t mask : {022, 027, 077}) {
        SCOPED_TRACE(mask);
        ScopedUmask scoped(mask);
        // The mask goes into the name in decimal, 022 as new-18.ini, so each round finds its file
        // missing.
        const std::string path = File("new-" + std::to_string(mask) + ".ini");
        // Starts as true, the opposite of what is expected, so that the later check also proves
        // the edit was called.
        bool seenExists = true;
        EditFunction edit = [&](ByteSource& current, std::uint64_t size, bool exists,
                                SpliceSink& sink) {
            seenExists = exists;
            EXPECT_EQ(size, 0u);
            EXPECT_TRUE(Contents(current).empty());
            return Give(Splices{{0, 0, "[new]\n"}}, sink);
        };
        ASSERT_TRUE(Update(path, edit));
        EXPECT_FALSE(seenExists);
        EXPECT_EQ(ReadFile(path), "[new]\n");
        EXPECT_EQ(StatOf(path).st_mode & 07777, 0666u & ~mask);
    }
}

// In a folder with a default ACL a new file gets what open(2) with 0666 gives there, as
// `touch` does: the ACL, not the umask, decides the group class and the others.
TEST_F(FileUpdateTest, NewFileInAFolderWithADefaultAclGetsWhatOpenGives) {
    const char* const acls[] = {"u::rwx,g::r-x,o::---", "u::rw,g::rw,o::r,u:nobody:rw,m::rw",
                                "u::rwx,g::rwx,o::rwx,g:nogroup:r,m::r"};
    for (const char* acl : acls) {
        SCOPED_TRACE(acl);
        test_files::TempDir dir;
        const std::string command =
            "setfacl -d -m " + std::string(acl) + " " + dir.path().string() + " 2>/dev/null";
        if (std::system(command.c_str()) != 0) {
            GTEST_SKIP() << "setfacl (package acl) is needed, on a file system with ACLs";
        }
        // Without a default ACL this umask would leave a new file at 0600. The kernel ignores the
        // umask where a default ACL exists, so a writer that applied it by itself would differ
        // from the plain open below.
        ScopedUmask scoped(077);
        const std::string touched = dir.file("touched.ini");
        // The reference file: created by a bare open with 0666 in the same folder and under the
        // same umask, it shows what the kernel grants.
        close(open(touched.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
        const std::string written = dir.file("written.ini");
        ASSERT_TRUE(Update(written, ReplaceAllWith("[s]\n")));
        EXPECT_EQ(StatOf(touched).st_mode & 07777, StatOf(written).st_mode & 07777);
        char touchedAcl[256] = {};
        char writtenAcl[256] = {};
        const ssize_t touchedSize =
            getxattr(touched.c_str(), "system.posix_acl_access", touchedAcl, sizeof touchedAcl);
        const ssize_t writtenSize =
            getxattr(written.c_str(), "system.posix_acl_access", writtenAcl, sizeof writtenAcl);
        // The mode shows only the mask in place of the group's own rights, so the stored ACLs are
        // compared byte for byte too. A result of -1, as for a file without this attribute, counts
        // as empty, and two files without one are equal.
        EXPECT_EQ(std::string(touchedAcl, std::max<ssize_t>(touchedSize, 0)),
                  std::string(writtenAcl, std::max<ssize_t>(writtenSize, 0)));
    }
}

TEST_F(FileUpdateTest, ExistingFileKeepsItsPermissions) {
    // This umask would strip the group's and others' bits from a newly created replacement,
    // turning 0640 into 0600, so the old mode survives only if it is set on purpose.
    ScopedUmask scoped(077);
    for (mode_t mode : {0640, 0604, 0666}) {
        SCOPED_TRACE(mode);
        const std::string path = File("kept.ini");
        WriteFile(path, "old");
        // chmod is not subject to the umask, so the file starts with exactly the mode under test.
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
        ASSERT_TRUE(Update(path, ReplaceAllWith("new")));
        EXPECT_EQ(StatOf(path).st_mode & 07777, mode);
    }
}

TEST_F(FileUpdateTest, ReadOnlyFileIsRefused) {
    // Permission bits do not stop root from writing, so the refusal cannot be observed as root.
    if (geteuid() == 0) {
        GTEST_SKIP() << "root may write any file";
    }
    const std::string path = File("read-only.ini");
    WriteFile(path, "[a]\nk=1\n");
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    const ino_t inode = StatOf(path).st_ino;

    // Renaming a new file over this one needs write permission on the directory only, so the
    // kernel would allow it. The refusal must come from looking at the file's own permission.
    EXPECT_FALSE(Update(path, ReplaceAllWith("new")));

    EXPECT_EQ(ReadFile(path), "[a]\nk=1\n");
    EXPECT_EQ(StatOf(path).st_ino, inode);
    EXPECT_EQ(Listing(), std::vector<std::string>{"read-only.ini"});
}

TEST_F(FileUpdateTest, WritesThroughSymbolicLinksAndKeepsThem) {
    struct Case {
        const char* name;
        std::string link;
        std::string target;  // as stored in the link
    };
    fs::create_directories(dir_.path() / "sub");
    // A relative target counts from the directory that holds the link: ../real.ini in sub/ is the
    // real.ini beside sub, and the chain passes through that link as well. Repeated slashes mean
    // the same as one, so the long target still names real.ini while exceeding 300 characters.
    const Case cases[] = {
        {"absolute", "abs-link.ini", File("real.ini")},
        {"relative", "rel-link.ini", "real.ini"},
        {"relative to the link's directory", "sub/up-link.ini", "../real.ini"},
        {"chain", "chain.ini", "sub/up-link.ini"},
        {"target longer than a first guess", "long-link.ini",
         std::string(300, '/') + File("real.ini")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(File("real.ini"), "old");
        fs::create_symlink(c.target, File(c.link));

        // The text carries the link's name, so a result left over from an earlier case cannot pass
        // for this one.
        ASSERT_TRUE(Update(File(c.link), ReplaceAllWith("new via " + c.link)));

        EXPECT_EQ(ReadFile(File("real.ini")), "new via " + c.link);
        EXPECT_TRUE(fs::is_symlink(File(c.link)));
        // The stored target must be unchanged, so a link recreated with a resolved path would fail
        // here.
        EXPECT_EQ(fs::read_symlink(File(c.link)).string(), c.target);
    }
}

TEST_F(FileUpdateTest, DanglingLinkCreatesItsTarget) {
    fs::create_symlink("target.ini", File("link.ini"));
    ASSERT_TRUE(Update(File("link.ini"), ReplaceAllWith("[s]\n")));
    EXPECT_TRUE(fs::is_symlink(File("link.ini")));
    EXPECT_EQ(ReadFile(File("target.ini")), "[s]\n");
}

TEST_F(FileUpdateTest, PathsThatCannotBeWrittenFailAndCreateNothing) {
    fs::create_directory(dir_.path() / "folder");
    WriteFile(File("plain.ini"), "x");
    fs::create_symlink("loop-b.ini", File("loop-a.ini"));
    fs::create_symlink("loop-a.ini", File("loop-b.ini"));
    fs::create_symlink("self.ini", File("self.ini"));
    // Taken after the setup, so that the comparison in the loop covers only what the updates
    // themselves add or remove.
    const std::vector<std::string> before = Listing();
    // These are a directory with and without a trailing slash, a path below a missing directory,
    // one below a plain file, links that lead back to themselves, a missing name with a trailing
    // slash, and the empty path.
    const std::string cases[] = {
        File("folder"),     File("folder/"),  File("missing/sub/x.ini"), File("plain.ini/x.ini"),
        File("loop-a.ini"), File("self.ini"), File("absent.ini/"),       "",
    };
    for (const std::string& path : cases) {
        SCOPED_TRACE(path);
        bool called = false;
        EditFunction edit = [&](ByteSource&, std::uint64_t, bool, SpliceSink& sink) {
            called = true;
            return Give(Splices{{0, 0, "x"}}, sink);
        };
        EXPECT_FALSE(Update(path, edit));
        // Such a path must be turned down before the edit is asked for its change.
        EXPECT_FALSE(called);
        EXPECT_EQ(Listing(), before);
        // The listing compared above does not look into subdirectories, so a file left inside
        // folder is looked for here.
        EXPECT_TRUE(fs::is_empty(dir_.path() / "folder"));
    }
}

TEST_F(FileUpdateTest, FollowsFortyLinksButNotMore) {
    WriteFile(File("end.ini"), "old");
    std::string previous = "end.ini";
    // hop1 points to end.ini and each later one to the hop before it, so opening hopN passes
    // through N links. hop40 needs exactly 40, the number Linux itself follows in one path lookup,
    // and hop41 is one too many.
    for (int i = 1; i <= 41; ++i) {
        std::string name = "hop" + std::to_string(i);
        fs::create_symlink(previous, File(name));
        previous = name;
    }
    EXPECT_TRUE(Update(File("hop40"), ReplaceAllWith("new")));
    EXPECT_EQ(ReadFile(File("end.ini")), "new");
    EXPECT_FALSE(Update(File("hop41"), ReplaceAllWith("newer")));
    EXPECT_EQ(ReadFile(File("end.ini")), "new");
}

TEST_F(FileUpdateTest, DevicesAndPipesAreNotReplaced) {
    const std::string fifo = File("pipe.ini");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A blocking open of a pipe waits for its other end, and nobody opens that here, so the test
    // also needs the update to return.
    EXPECT_FALSE(Update(fifo, ReplaceAllWith("x")));
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(Listing(), std::vector<std::string>{"pipe.ini"});
}

// A killed writer's temporary file goes with the next write of the same file, found by
// its exact name, never by listing the folder when the file exists; every other name
// stays: another file's temporary files (a.ini.bak's), the caller's own notes that only
// look alike, another user's file, a link.
TEST_F(FileUpdateTest, OnlyThisFilesLeftoversAreRemoved) {
    struct Case {
        const char* name;
        bool exists;
        std::string leftover;  // of a killed writer of a.ini
    };
    const Case cases[] = {
        {"existing file, fixed name", true, ".a.ini.marroway-tmp"},
        {"new file, random name", false, ".a.ini.0123456789abcdef.marroway-tmp"},
    };
    // These differ from a removable name in one respect each: they belong to a.ini.bak, have a
    // word where the random part would be, use upper-case digits, or have 15 digits instead of 16.
    const std::vector<std::string> others = {
        ".a.ini.bak.0123456789abcdef.marroway-tmp",  // a.ini.bak's
        ".a.ini.bak.marroway-tmp",
        ".a.ini.notes.marroway-tmp",             // the caller's own, alike only
        ".a.ini.0123456789ABCDEF.marroway-tmp",  // not the random pattern
        ".a.ini.0123456789abcde.marroway-tmp",
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_files::TempDir dir;
        const std::string path = dir.file("a.ini");
        if (c.exists) {
            WriteFile(path, "old");
        }
        WriteFile(dir.file(c.leftover), "half written by a killed writer");
        for (const std::string& other : others) {
            WriteFile(dir.file(other), "keep");
        }
        // This name has the full pattern of 16 lower-case hex digits, so only its owner keeps it
        // from being removed.
        const std::string foreign = dir.file(".a.ini.fedcba9876543210.marroway-tmp");
        WriteFile(foreign, "another user's");
        // Giving a file to another user needs privilege on Linux, so this assertion requires the
        // test to run with it.
        ASSERT_EQ(0, chown(foreign.c_str(), 65534, 65534));

        ASSERT_TRUE(Update(path, ReplaceAllWith("new")));

        EXPECT_EQ(ReadFile(path), "new");
        // The leftover is absent from the expected names, which are sorted in the same way as
        // NamesIn sorts its result.
        std::vector<std::string> expected = others;
        expected.push_back(".a.ini.fedcba9876543210.marroway-tmp");
        expected.push_back("a.ini");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(NamesIn(dir.path()), expected);
    }
}

// Names up to the folder's limit are written, with a temporary name that fits beside
// them whatever their length.
TEST_F(FileUpdateTest, LongestNamesAreWritten) {
    // Going by the leftover names above, a fixed temporary name is 14 characters longer than the
    // file's and a random one 31 longer. With a limit of 255, a name of 224 just fits the random
    // form (255), 240 fits only the fixed form (254), and 255 fits neither.
    for (std::size_t length : {200u, 224u, 240u, 255u}) {
        SCOPED_TRACE(length);
        const std::string path = File(std::string(length, 'n'));
        WriteFile(path, "old");
        EXPECT_TRUE(Update(path, ReplaceAllWith("new")));
        EXPECT_EQ(ReadFile(path), "new");
        // Removing the file lets the same name go through the creation of a missing file as well
        // as the replacement of an existing one.
        fs::remove(path);
        EXPECT_TRUE(Update(path, ReplaceAllWith("created")));
        EXPECT_EQ(ReadFile(path), "created");
        EXPECT_EQ(Listing(), std::vector<std::string>{std::string(length, 'n')});
        fs::remove(path);
    }
}

TEST_F(FileUpdateTest, ProfileDirectoryIsCreatedOnlyWhenAFileIsWrittenThere) {
    struct Case {
        const char* name;
        std::string fileName;
        std::optional<Splices> change;
        bool result;
        bool created;
    };
    const Splices write = {{0, 0, "[s]\n"}};
    // Result and created are separate because an update without a change succeeds and still must
    // not leave a directory. The last two cases lie on either side of a 255-byte limit for names:
    // with 256 the write fails, and the directory must not remain either.
    const Case cases[] = {
        {"write", "win.ini", write, true, true},
        {"nothing to write", "win.ini", Splices{}, true, false},
        {"refused", "win.ini", std::nullopt, false, false},
        {"longest name a folder holds", std::string(255, 'n'), write, true, true},
        {"name too long for a folder", std::string(256, 'n'), write, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_files::ScopedProfileDir profile;
        // The profile directory has to be missing at the start, or its existence afterwards would
        // say nothing about the update.
        ASSERT_FALSE(fs::exists(profile.dir()));

        EXPECT_EQ(
            Update(profile.file(c.fileName), Answer(c.change), {.missingDirectoryMode = 0700}),
            c.result);

        EXPECT_EQ(fs::exists(profile.dir()), c.created);
        if (c.created) {
            EXPECT_EQ(StatOf(profile.dir().string()).st_mode & 07777, 0700u);
            EXPECT_EQ(ReadFile(profile.file(c.fileName)), "[s]\n");
        }
    }
}

TEST_F(FileUpdateTest, MissingDirectoriesAreCreatedOnlyWhenAsked) {
    const std::string deep = File("deep/er/config/win.ini");
    EXPECT_FALSE(Update(deep, ReplaceAllWith("x")));
    EXPECT_TRUE(Listing().empty());

    ASSERT_TRUE(Update(deep, ReplaceAllWith("x"), {.missingDirectoryMode = 0700}));
    EXPECT_EQ(ReadFile(deep), "x");
    // The directory that holds the file must have exactly the requested mode. For the outermost
    // one only the owner's bits are checked, which leaves its other bits open.
    EXPECT_EQ(StatOf(File("deep/er/config")).st_mode & 07777, 0700u);
    EXPECT_EQ(StatOf(File("deep")).st_mode & 0700, 0700u);
}

TEST_F(FileUpdateTest, MissingDirectoryWithAFileInTheWayFails) {
    // The plain file stands first where the file's own directory should be, then one level higher.
    for (const char* blocker : {"config/marroway", "config"}) {
        SCOPED_TRACE(blocker);
        test_files::TempDir root;
        WriteFile(root.file(blocker), "not a directory");

        EXPECT_FALSE(Update(root.file("config/marroway/win.ini"), ReplaceAllWith("x"),
                            {.missingDirectoryMode = 0700}));
        EXPECT_EQ(ReadFile(root.file(blocker)), "not a directory");
    }
}

TEST_F(FileUpdateTest, ConcurrentIncrementsAreNotLost) {
    constexpr int kThreads = 8;
    // A read and a write that depend on each other: if two writers started from the same number,
    // one increment would vanish and the final count would be too low. Replacing 0 to size also
    // covers growth, as from 9 to 10, and a missing file counts as 0.
    EditFunction increment = [](ByteSource& source, std::uint64_t size, bool, SpliceSink& sink) {
        std::string current = Contents(source);
        int value = current.empty() ? 0 : std::stoi(current);
        return Give(Splices{{0, size, std::to_string(value + 1)}}, sink);
    };
    struct Case {
        fs::path directory;
        int increments;  // per thread
    };
    // In the missing profile directory the first writers also race to create it; a few
    // rounds are enough for that.
    test_files::ScopedProfileDir profile;
    const Case cases[] = {{dir_.path(), 200}, {profile.dir(), 25}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.directory);
        const std::string path = (c.directory / "counter").string();
        std::vector<std::thread> threads;
        // Each thread appends only to its own inner vector and the outer one keeps its size, so no
        // mutex is needed.
        std::vector<std::vector<std::string>> failures(kThreads);  // each thread's reasons
        for (int t = 0; t < kThreads; ++t) {
            // t is copied because the loop goes on changing it; the rest is captured by reference,
            // which holds because the threads are joined before those variables end.
            threads.emplace_back([&, t] {
                for (int i = 0; i < c.increments; ++i) {
                    const Status status =
                        UpdateFile(Env::Default(), path, increment, {.missingDirectoryMode = 0700});
                    if (!status.ok()) {
                        failures[t].emplace_back(DescribeStoreError(status.reason()));
                    }
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        // Every writer keeps to the file's lock, so none may fail, whatever the load.
        EXPECT_EQ(failures, decltype(failures)(kThreads));
        // Eight threads give 1600 in the first directory and 200 in the second.
        EXPECT_EQ(ReadFile(path), std::to_string(kThreads * c.increments));
        EXPECT_EQ(NamesIn(c.directory), std::vector<std::string>{"counter"});
    }
}

// An environment in which, each time the store locks the file, another program has just
// replaced it: one that ignores the lock, or one that holds it meanwhile and lets go a
// moment into the wait, as a writer that keeps to it does.
class ReplacedAtEachLock : public EnvWrapper {
public:
    ReplacedAtEachLock(std::string path, bool holdsTheLock)
        : EnvWrapper(Env::Default()), path_(std::move(path)), holdsTheLock_(holdsTheLock) {}

    Errno Open(File* dir, const std::string& name, OpenMode mode,
               std::unique_ptr<File>* file) override {
        const Errno error = target().Open(dir, name, mode, file);
        // Only files opened for reading and writing are wrapped; other modes pass through
        // untouched. The wrapper takes over the opened file and keeps a reference to this
        // environment, which must therefore outlive it.
        if (error == 0 && mode == OpenMode::kReadWrite) {
            *file = std::make_unique<Replaced>(std::move(*file), *this);
        }
        return error;
    }
    std::string lastVersion() const { return "version " + std::to_string(replaced_); }

private:
    class Replaced : public FileWrapper {
    public:
        Replaced(std::unique_ptr<File> file, ReplacedAtEachLock& env)
            : FileWrapper(std::move(file)), env_(env) {}
        Errno Lock(std::uint32_t waitMs) override {
            if (env_.holdsTheLock_) {
                // A wait of 0 is a mere attempt, and it fails as it would against a held lock.
                // Nothing is replaced then, since the other program has not let go yet.
                if (waitMs == 0) {
                    return EWOULDBLOCK;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            // The replacement comes before the real lock is taken, so the lock is granted on a
            // file that the path no longer names.
            env_.Replace();
            return target().Lock(waitMs);
        }

    private:
        ReplacedAtEachLock& env_;
    };

    void Replace() {
        ++replaced_;
        WriteFile(path_ + ".new", lastVersion());
        // Writing beside the file and renaming over it gives the path a new inode, where writing
        // in place would have kept the file that the store has open.
        fs::rename(path_ + ".new", path_);
    }

    std::string path_;
    bool holdsTheLock_;
    int replaced_ = 0;
};

// A write that keeps losing its file to another program ends, with the true reason, and
// changes nothing: it kept changing, or, when the other held the lock each time, the
// write waited for the lock as long as one lock wait allows, over all its attempts.
TEST_F(FileUpdateTest, EndlessReplacementsEndTheWriteWithTheirReason) {
    // The lock wait is a setting shared beyond this test, so it is saved here and put back at the
    // end. The checks in between are EXPECTs, which do not return early and so cannot skip the
    // restoring.
    const std::uint32_t savedWait = LockWaitMs();
    // A wait in the holding case sleeps at least 1 ms, so 50 ms are used up after about 50 lost
    // rounds at most and the test stays short.
    SetLockWaitMs(50);
    struct Case {
        const char* name;
        bool holdsTheLock;
        StoreError reason;
    };
    const Case cases[] = {
        {"ignoring the lock", false, StoreError::kChangedWhileRead},
        {"holding the lock", true, StoreError::kLockTimeout},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = File(std::string("replaced ") + c.name);
        WriteFile(path, "first");
        ReplacedAtEachLock env(path, c.holdsTheLock);

        // The reasons are compared by their descriptions, so a mismatch prints readable text.
        EXPECT_STREQ(DescribeStoreError(UpdateFile(env, path, ReplaceAllWith("mine")).reason()),
                     DescribeStoreError(c.reason));
        // The other program's latest version must still be there, which shows that "mine" did not
        // overwrite it.
        EXPECT_EQ(ReadFile(path), env.lastVersion());
    }
    SetLockWaitMs(savedWait);
}

// A create that found no file cleans up leftovers, and the temporary file of a writer
// that has closed it and not yet renamed it is unlocked, so it may go: for a new file and
// for one made after the create looked alike. The write then starts over.
TEST_F(FileUpdateTest, TemporaryFileTakenForALeftoverBeforeItsRenameStartsOver) {
    class CleanedUpBeforeFirstRename : public EnvWrapper {
    public:
        CleanedUpBeforeFirstRename() : EnvWrapper(Env::Default()) {}
        // The type needs its namespace here because the fixture's method File hides it. The first
        // call removes the source, so the rename it forwards finds nothing to move; later calls
        // pass through and let a second attempt succeed.
        Errno Rename(profile_store::File& dir, const std::string& from, const std::string& to,
                     bool replace) override {
            if (!cleanedUp_) {
                cleanedUp_ = true;
                EXPECT_EQ(target().Remove(dir, from), 0);
            }
            return target().Rename(dir, from, to, replace);
        }

    private:
        bool cleanedUp_ = false;
    };
    // The string is both the old content and the end of the name: "" leaves counter missing, while
    // "0" creates counter0 beforehand.
    for (const char* before : {"", "0"}) {
        SCOPED_TRACE(*before == '\0' ? "new file" : "existing file");
        const std::string path = File(std::string("counter") + before);
        if (*before != '\0') {
            WriteFile(path, before);
        }
        CleanedUpBeforeFirstRename env;

        EXPECT_TRUE(UpdateFile(env, path, ReplaceAllWith("1")).ok());
        EXPECT_EQ(ReadFile(path), "1");
    }
    EXPECT_EQ(NamesIn(dir_.path()), (std::vector<std::string>{"counter", "counter0"}));
}

TEST_F(FileUpdateTest, ReadFileGivesTheBytesOrFails) {
    // The sizes cover an empty file, a few bytes, both sides of 64 KiB, and several megabytes with
    // an odd remainder.
    for (std::size_t size : {0, 7, 64 * 1024 - 1, 64 * 1024, 3 * 1024 * 1024 + 7}) {
        SCOPED_TRACE(size);
        std::string expected(size, '\0');
        for (std::size_t i = 0; i < size; ++i) {
            // The pattern repeats only after 251 bytes: it starts 0, 31, 62, and index 9 gives 279
            // % 251 = 28. As 251 is prime and does not divide 64 KiB, a block read from an offset
            // wrong by that much would not match.
            expected[i] = static_cast<char>(i * 31 % 251);
        }
        const std::string path = File("file-" + std::to_string(size));
        WriteFile(path, expected);
        // Comparing inside EXPECT_TRUE keeps a failure from printing megabytes of content.
        EXPECT_TRUE(ReadThroughStore(path) == expected);
    }

    fs::create_directory(dir_.path() / "folder");
    ASSERT_EQ(mkfifo(File("pipe").c_str(), 0600), 0);
    // The pipe has no writer and /dev/zero has no end, so they have to be refused for what they
    // are; an attempt to read them through would not finish.
    for (const std::string& path : {File("missing.ini"), File("folder"), File("pipe"),
                                    std::string("/dev/zero"), File("folder/")}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(ReadThroughStore(path), std::nullopt);
    }
}

// Kernel files state a size that is not theirs: /proc gives 0 for a file with content,
// /sys gives a page for a few bytes. They stand for a file that grows or shrinks while
// it is read.
TEST_F(FileUpdateTest, ReadFileReadsToTheEndWhateverTheStatedSize) {
    for (const char* path : {"/proc/version", "/sys/devices/system/cpu/online"}) {
        SCOPED_TRACE(path);
        // The test's own reader supplies the expected bytes, independently of the store's.
        const std::optional<std::string> expected = test_files::ReadFile(path);
        // An empty file would prove nothing, since a stated size of 0 would then be right.
        if (!expected || expected->empty()) {
            continue;  // not offered by this kernel
        }
        EXPECT_EQ(ReadThroughStore(path), *expected);
    }
}

}  // namespace
}  // namespace profile_store
