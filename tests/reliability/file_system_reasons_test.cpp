// Writes that the file system itself stands in the way of, played on real file systems:
// a name near the longest a folder holds, a bind-mounted file that no rename
// can replace, a FAT file system under FUSE that has no modes to set, an exFAT one that
// refuses the rename which would not replace a file. A call the store cannot make must
// fail with the reason that names the obstacle and leave every file as it was; one it
// finds another way for (in place, without a mode, by claiming the name) must leave the
// file written and nothing else changed.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <marroway/profile_store.h>
#include <marroway/store_error.h>
#include "child_process.h"
#include "mounts.h"
#include "test_files.h"
#include "tree_snapshot.h"

namespace {

using profile_store::StoreError;

const char kText[] = "[s]\nk=old\n";

// One row's file systems: the files the call may not change lie under files/, images
// and the bind mount's source beside it.
struct Scene {
    mounts::ScratchDir scratch{"marroway-fs-reasons"};
    std::unique_ptr<mounts::Image> image;
    std::vector<mounts::Mount> mounted;
    std::string skipReason;

    std::string files() const { return scratch.file("files"); }
};

// Builds the row's scene and returns the path the call works on; sets skipReason when
// this machine cannot give the row its file system.
using Setup = std::function<std::string(Scene&)>;

Setup ExistingFile(std::string name) {
    return [=](Scene& scene) {
        test_files::WriteFile(scene.files() + "/" + name, kText);
        return scene.files() + "/" + name;
    };
}

// A file with another file bound over it, as a container runtime binds a single file.
Setup BindMountedFile() {
    return [](Scene& scene) {
        const std::string target = ExistingFile("bound.ini")(scene);
        if (scene.skipReason = mounts::MountsUnavailable(); !scene.skipReason.empty()) {
            return target;
        }
        const std::string source = scene.scratch.file("source.ini");
        test_files::WriteFile(source, "[s]\nk=from the bind mount\n");
        scene.mounted.push_back(mounts::Mount::Bind(source, target));
        EXPECT_TRUE(scene.mounted.back().mounted()) << "mount --bind " << source << " " << target;
        return target;
    };
}

// The row's file, and beside it a file of nobody's under the name its journal takes,
// so that a write in place of it is refused.
Setup JournalNameTaken(Setup setup) {
    return [=](Scene& scene) {
        const std::string path = setup(scene);
        if (scene.skipReason.empty()) {
            const test_process::User nobody = test_process::Nobody();
            EXPECT_NE("", test_files::TakeJournalName(path, nobody.uid, nobody.gid)) << path;
        }
        return path;
    };
}

// files/ shown through bindfs with option (a way of handling modes) over source/, with
// the row's text in name, mode 0640.
Setup OnBindfs(std::string option, std::string name) {
    return [=](Scene& scene) {
        const std::string path = scene.files() + "/" + name;
        if (scene.skipReason = mounts::FuseUnavailable("bindfs"); !scene.skipReason.empty()) {
            return path;
        }
        const std::string source = scene.scratch.file("source");
        test_files::WriteFile(source + "/" + name, kText);
        chmod((source + "/" + name).c_str(), 0640);
        std::filesystem::create_directories(scene.files());
        scene.mounted.push_back(mounts::Mount::Fuse({"bindfs", option, source, scene.files()}));
        EXPECT_TRUE(scene.mounted.back().mounted()) << "bindfs " << option;
        return path;
    };
}

// files/ as the root of a FUSE file system on a fresh image; file, if not empty, made
// in it with the row's text.
Setup OnFuse(std::vector<std::string> mkfs, std::string driver, bool blockDevice,
             std::string file) {
    return [=](Scene& scene) {
        const std::string path = scene.files() + "/" + file;
        if (scene.skipReason = mounts::FuseUnavailable(driver); !scene.skipReason.empty()) {
            return path;
        }
        if (mounts::FindProgram(mkfs[0]).empty()) {
            scene.skipReason = mkfs[0] + " is not installed";
            return path;
        }
        std::filesystem::create_directories(scene.files());
        scene.image = std::make_unique<mounts::Image>(scene.scratch.file("fs.img"), 64, mkfs);
        EXPECT_TRUE(scene.image->formatted()) << mkfs[0];
        const std::string source = blockDevice ? scene.image->LoopDevice() : scene.image->path();
        EXPECT_FALSE(source.empty()) << "no loop device for the image";
        std::vector<std::string> command = {driver};
        if (driver == "fusefat") {
            command.push_back("-o");
            command.push_back("rw+");
        }
        command.push_back(source);
        command.push_back(scene.files());
        scene.mounted.push_back(mounts::Mount::Fuse(command));
        EXPECT_TRUE(scene.mounted.back().mounted()) << driver << " " << source;
        if (!file.empty()) {
            test_files::WriteFile(path, kText);
        }
        return path;
    };
}

Setup OnFusefat(std::string file) {
    return OnFuse({"mkfs.fat"}, "fusefat", false, file);
}

Setup OnExfatFuse(std::string file) {
    return OnFuse({"mkfs.exfat"}, "mount.exfat-fuse", true, file);
}

using Call = std::function<void(const std::string& path)>;

const char kWritten[] = "[s]\nk=new\n";

void Write(const std::string& path) {
    profile_store::WritePrivateProfileStringA("s", "k", "new", path.c_str());
}

void Read(const std::string& path) {
    char value[16];
    profile_store::GetPrivateProfileStringA("s", "k", "dflt", value, sizeof value, path.c_str());
    EXPECT_STREQ("dflt", value);
}

struct Row {
    const char* name;
    Setup setup;
    Call call;
    StoreError expected;  // kNone: written
    std::string written;  // then the file under files/ that holds kWritten
};

const std::vector<Row>& Rows() {
    static const std::vector<Row> rows = {
        // 240 bytes: a file name may have 255, and the temporary name beside it is bounded.
        {"LongNameWritten", ExistingFile(std::string(236, 'n') + ".ini"), Write, StoreError::kNone,
         std::string(236, 'n') + ".ini"},
        {"NameTooLongForTheFileSystem", ExistingFile("short.ini"),
         [](const std::string& path) {
             Read(std::filesystem::path(path).replace_filename(std::string(300, 'n')));
         },
         StoreError::kNameTooLong, ""},
        // No rename can replace a mount point: it is written in place, and where that is
        // refused too, the mount point is why the write fails.
        {"BindMountedFile", BindMountedFile(), Write, StoreError::kNone, "bound.ini"},
        {"BindMountedFileWithItsJournalNameTaken", JournalNameTaken(BindMountedFile()), Write,
         StoreError::kMountPoint, ""},
        // A mode the file system refuses to set, or sets and does not keep, is kept by a
        // write in place; refused that too, the write fails for the mode.
        {"ModeChangeDenied", OnBindfs("--chmod-deny", "m.ini"), Write, StoreError::kNone, "m.ini"},
        {"ModeChangeDeniedWithTheJournalNameTaken",
         JournalNameTaken(OnBindfs("--chmod-deny", "m.ini")), Write,
         StoreError::kModeChangeUnsupported, ""},
        {"ModeChangeIgnored", OnBindfs("--chmod-ignore", "m.ini"), Write, StoreError::kNone,
         "m.ini"},
        {"ModeChangeIgnoredWithTheJournalNameTaken",
         JournalNameTaken(OnBindfs("--chmod-ignore", "m.ini")), Write, StoreError::kModeNotKept,
         ""},
        // FAT keeps no modes, and fusefat says so when asked to set one: the new version
        // already has what every file there has.
        {"FatHasNoModeForAnExistingFile", OnFusefat("old.ini"), Write, StoreError::kNone,
         "old.ini"},
        {"FatHasNoModeForANewFile", OnFusefat(""),
         [](const std::string& dir) { Write(dir + "new.ini"); }, StoreError::kNone, "new.ini"},
        // A new file is renamed into place only if nothing took its name meanwhile, a
        // rename flag exFAT under FUSE does not know: the name is claimed instead.
        {"ExfatRefusesTheNoReplaceRename", OnExfatFuse(""),
         [](const std::string& dir) { Write(dir + "new.ini"); }, StoreError::kNone, "new.ini"},
    };
    return rows;
}

class FileSystemReasonTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(FileSystemReasonTest, RefusedWithItsReasonOrWritten) {
    const Row& row = Rows()[GetParam()];
    Scene scene;
    const std::string path = row.setup(scene);
    if (!scene.skipReason.empty()) {
        GTEST_SKIP() << scene.skipReason;
    }
    test_files::Tree expected = test_files::SnapshotTree(scene.files());
    row.call(path);
    EXPECT_EQ(profile_store::DescribeStoreError(row.expected),
              std::string(profile_store::DescribeStoreError(profile_store::LastStoreError())));
    test_files::Tree after = test_files::SnapshotTree(scene.files());
    if (!row.written.empty()) {
        EXPECT_EQ(1u, after.count(row.written)) << row.written << " is missing";
        if (expected.count(row.written) == 0) {
            expected[row.written] = after[row.written];  // a new file, as the system made it
        }
        expected[row.written].data = kWritten;
    }
    EXPECT_EQ("", test_files::TreeDifferences(expected, after));
}

INSTANTIATE_TEST_SUITE_P(Table, FileSystemReasonTest,
                         ::testing::Range<std::size_t>(0, Rows().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             return std::string(Rows()[info.param].name);
                         });

}  // namespace
