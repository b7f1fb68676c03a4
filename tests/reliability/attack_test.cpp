// The store under attack, one row per attack, played for real by separate users: root
// (the test itself), "nobody" as the attacker and a throwaway uid with no password entry
// as the victim whose files are at stake. Each row builds a scene in a sticky,
// world-writable scratch directory under /tmp, may start the attacker in the background
// (a lock holder, a reader of every name, a competing writer) or let it move once right
// after the store took its lock, and runs one public store call as root or as the victim,
// again and again while a race runs. It then checks the call's result and reason, and
// every entry of the scene: bytes, owner, group, mode, hard links and extended
// attributes, so that a redirected, injected, leaked or split file shows as a difference.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "attack_scene.h"
#include "child_process.h"
#include "test_files.h"
#include "tree_snapshot.h"

namespace attack {
namespace {

const std::vector<AttackRow>& Rows() {
    static const std::vector<AttackRow> rows = {
        // Redirection: the attacker moves a directory of the path once root holds the lock.
        {.name = "DirectoryLinkRepointedAfterLock",
         .setup = Scenery({AttackersDirectory()}),
         .writer = kRoot,
         .call = Write("attacker/cur/h.ini"),
         .expected = std::nullopt,
         .afterLock = RepointLink("attacker/cur", "../secret"),
         .ignored = {"attacker"}},
        {.name = "DirectoryReplacedByLinkAfterLock",
         .setup = Scenery({AttackersDirectory()}),
         .writer = kRoot,
         .call = Write("attacker/real/h.ini"),
         .expected = std::nullopt,
         .afterLock = ReplaceDirectoryWithLink("attacker/real", "../secret"),
         .ignored = {"attacker"}},

        // Links: another user's link is not followed, the writer's own is.
        {.name = "DanglingLinkInStickyDirectory",
         .setup = Scenery({Link("h.ini", "secret/new.ini", kAttacker)}),
         .writer = kRoot,
         .call = Write("h.ini"),
         .expected = Refused(StoreError::kUnsafeLink)},
        {.name = "OthersDanglingLinkForTheVictim",
         .setup = Scenery({Link("v.ini", "victim/new.ini", kAttacker)}),
         .writer = kVictim,
         .call = Write("v.ini"),
         .expected = Refused(StoreError::kUnsafeLink)},
        {.name = "OwnDanglingLinkCreatesItsTarget",
         .setup = Scenery({Dir("victim/dotfiles", kVictim),
                           Link("victim/dot.ini", "dotfiles/dot.ini", kVictim)}),
         .writer = kVictim,
         .call = Write("victim/dot.ini", "v"),
         .expected = kWritten,
         .change = Creates("victim/dotfiles/dot.ini", "[s]\nk=v\n", kVictim,
                           test_files::LessUmask(0666))},
        {.name = "ForeignLinkToRootFileWrite",
         .setup = Scenery({Link("attacker/h.ini", "../secret/h.ini", kAttacker)}),
         .writer = kRoot,
         .call = Write("attacker/h.ini"),
         .expected = Refused(StoreError::kUnsafeLink)},
        {.name = "ForeignLinkToRootFileRead",
         .setup = Scenery({Link("attacker/h.ini", "../secret/h.ini", kAttacker)}),
         .writer = kRoot,
         .call = Read("attacker/h.ini"),
         .expected = Outcome{.result = 4, .text = "dflt", .reason = StoreError::kUnsafeLink}},
        {.name = "ForeignDirectoryLinkOnThePath",
         .setup = Scenery({Link("attacker/dir", "../secret", kAttacker)}),
         .writer = kRoot,
         .call = Write("attacker/dir/h.ini"),
         .expected = Refused(StoreError::kUnsafeLink)},
        {.name = "VictimsOwnLinkFollowed",
         .setup = Scenery({VictimsDotfiles()}),
         .writer = kVictim,
         .call = Write("victim/link.ini"),
         .expected = kWritten,
         .change = Becomes("victim/dotfiles/real.ini", "[s]\nk=new\n")},
        {.name = "RootFollowsVictimsOwnLink",
         .setup = Scenery({VictimsDotfiles()}),
         .writer = kRoot,
         .call = Write("victim/link.ini"),
         .expected = kWritten,
         .change = Becomes("victim/dotfiles/real.ini", "[s]\nk=new\n")},
        {.name = "OwnProfileDirectoryLink",
         .setup =
             Scenery({Dir("victim/dotfiles/marroway", kVictim, 0700), Dir("victim/config", kVictim),
                      Link("victim/config/marroway", "../dotfiles/marroway", kVictim)}),
         .writer = kVictim,
         .call = After(
             [](const Scene& scene) {
                 setenv("XDG_CONFIG_HOME", scene.path("victim/config").c_str(), 1);
             },
             WriteWinIni()),
         .expected = kWritten,
         .change = Creates("victim/dotfiles/marroway/win.ini", "[s]\nk=v\n", kVictim,
                           test_files::LessUmask(0666))},

        // Temporary names: planted ones neither block nor redirect, and no other user can
        // open the real one at any moment, even with a umask that would let everyone in.
        {.name = "PlantedTemporaryNamesVictimWrites",
         .setup = Scenery({VictimFile("shared.ini"), PlantTemporaryNames("shared.ini", kSeed)}),
         .writer = kVictim,
         .call = Write("shared.ini"),
         .expected = kWritten,
         .change = Becomes("shared.ini", "[s]\nk=new\n"),
         .randomSeed = kSeed},
        {.name = "PlantedTemporaryNamesRootWrites",
         .setup = Scenery({VictimFile("shared.ini"), PlantTemporaryNames("shared.ini", kSeed)}),
         .writer = kRoot,
         .call = Write("shared.ini"),
         .expected = kWritten,
         .change = Becomes("shared.ini", "[s]\nk=new\n"),
         .randomSeed = kSeed,
         .attackerPlantsMayGo = true},
        {.name = "TemporaryFileNeverOpenedByAnotherVictimWrites",
         .setup = Scenery({VictimFile("victim/private.ini")}),
         .writer = kVictim,
         .call =
             WithUmask(0, Both(Write("victim/private.ini", "a"), Write("victim/private.ini", "b"))),
         .expected = kWritten,
         .change = Becomes("victim/private.ini", "[s]\nk=b\n"),
         .racer = OpenEveryName("victim", "attacker"),
         .repeat = true},
        {.name = "TemporaryFileNeverOpenedByAnotherRootWrites",
         .setup = Scenery({VictimFile("victim/private.ini")}),
         .writer = kRoot,
         .call =
             WithUmask(0, Both(Write("victim/private.ini", "a"), Write("victim/private.ini", "b"))),
         .expected = kWritten,
         .change = Becomes("victim/private.ini", "[s]\nk=b\n"),
         .racer = OpenEveryName("victim", "attacker"),
         .repeat = true},

        // Identity: root's write keeps the victim's file the victim's, or is refused.
        {.name = "RootKeepsOwnerGroupAndMode",
         .setup =
             Scenery({Put("victim/own.ini", kVictimText, {kVictim.uid, kVictim.gid + 1}, 0640)}),
         .writer = kRoot,
         .call = Write("victim/own.ini"),
         .expected = kWritten,
         .change = Becomes("victim/own.ini", "[s]\nk=new\n")},
        // A hard link is written through in place: every name sees the change. Root does
        // so only where the folder is root's or the file owner's, so that nobody can link
        // root's file into a folder of theirs and have root write it there.
        {.name = "HardLinkedFileWrittenThrough",
         .setup = Scenery(
             {VictimFile("victim/own.ini"), HardLink("victim/second.ini", "victim/own.ini")}),
         .writer = kRoot,
         .call = Write("victim/own.ini"),
         .expected = kWritten,
         .change = Changes({Becomes("victim/own.ini", "[s]\nk=new\n"),
                            Becomes("victim/second.ini", "[s]\nk=new\n")})},
        {.name = "RootFileLinkedIntoAttackerFolderRefused",
         .setup = Scenery({HardLink("attacker/h.ini", "secret/h.ini")}),
         .writer = kRoot,
         .call = Write("attacker/h.ini"),
         .expected = Refused(StoreError::kOtherHardLinks)},
        {.name = "UserWritesOwnHardLinkedFile",
         .setup = Scenery(
             {VictimFile("victim/own.ini"), HardLink("victim/second.ini", "victim/own.ini")}),
         .writer = kVictim,
         .call = Write("victim/own.ini"),
         .expected = kWritten,
         .change = Changes({Becomes("victim/own.ini", "[s]\nk=new\n"),
                            Becomes("victim/second.ini", "[s]\nk=new\n")})},
        // What the victim cannot give a new version it keeps by writing in place.
        {.name = "VictimKeepsRootsOwnerInPlace",
         .setup = Scenery({Put("victim/roots.ini", kVictimText, kRoot, 0666)}),
         .writer = kVictim,
         .call = Write("victim/roots.ini"),
         .expected = kWritten,
         .change = Becomes("victim/roots.ini", "[s]\nk=new\n")},
        {.name = "VictimKeepsAForeignGroupInPlace",
         .setup = Scenery({Put("victim/group.ini", kVictimText, {kVictim.uid, kRoot.gid}, 0666)}),
         .writer = kVictim,
         .call = Write("victim/group.ini"),
         .expected = kWritten,
         .change = Becomes("victim/group.ini", "[s]\nk=new\n")},
        // Where the write in place is refused too, the write fails for what a replace
        // would lose: the owner, when the victim may write root's file only through an ACL
        // (a journal of the victim's would not count for root); the group, when the
        // attacker took the journal's name in a shared folder.
        {.name = "VictimCannotKeepRootsOwnerOfAFileAnAclLetsItWrite",
         .setup = Scenery(
             {Put("victim/acl.ini", kVictimText, kRoot, 0600),
              Attribute("victim/acl.ini", "system.posix_acl_access", AclGranting(kVictim.uid, 6))}),
         .writer = kVictim,
         .call = Write("victim/acl.ini"),
         .expected = Refused(StoreError::kOwnerNotKept)},
        {.name = "VictimCannotKeepAForeignGroupWithTheJournalNameTaken",
         .setup = Scenery({Dir("shared", kRoot, 01777),
                           Put("shared/group.ini", kVictimText, {kVictim.uid, kRoot.gid}, 0644),
                           AttackerTakesJournalName("shared/group.ini")}),
         .writer = kVictim,
         .call = Write("shared/group.ini"),
         .expected = Refused(StoreError::kGroupNotKept)},
        // In a set-group-ID folder the new version gets the file's group, but the kernel
        // drops the set-group-ID bit of a group the victim is not in; it drops it on a
        // write in place too.
        {.name = "VictimCannotKeepASetGroupIdBit",
         .setup =
             Scenery({Dir("victim/shared", {kVictim.uid, kRoot.gid}, 02775),
                      Put("victim/shared/m.ini", kVictimText, {kVictim.uid, kRoot.gid}, 02664)}),
         .writer = kVictim,
         .call = Write("victim/shared/m.ini"),
         .expected = Refused(StoreError::kModeNotKept)},
        // A file capability only a privileged writer may set, and which the kernel drops
        // on any write, so not in place either.
        {.name = "VictimCannotKeepAFileCapability",
         .setup = Scenery({VictimFile("victim/cap.ini"),
                           Attribute("victim/cap.ini", "security.capability", NetRawCapability())}),
         .writer = kVictim,
         .call = Write("victim/cap.ini"),
         .expected = Refused(StoreError::kAttributeNotKept)},
        {.name = "UserAttributeKept",
         .setup = Scenery({VictimFile("victim/own.ini"),
                           Attribute("victim/own.ini", "user.origin", "the victim's tag")}),
         .writer = kRoot,
         .call = Write("victim/own.ini"),
         .expected = kWritten,
         .change = Becomes("victim/own.ini", "[s]\nk=new\n")},
        {.name = "PosixAclKept",
         .setup = Scenery(
             {VictimFile("victim/own.ini"), Attribute("victim/own.ini", "system.posix_acl_access",
                                                      AclGranting(kAttacker.uid, 4))}),
         .writer = kRoot,
         .call = Write("victim/own.ini"),
         .expected = kWritten,
         .change = Becomes("victim/own.ini", "[s]\nk=new\n")},

        // Locks: a user who may only read the file delays root's write, never hangs it.
        {.name = "ReaderHoldsFlock",
         .setup = Scenery({VictimFile("victim/shared.ini", 0644)}),
         .writer = kRoot,
         .call = WithLockWait(200, Write("victim/shared.ini")),
         .expected = Refused(StoreError::kLockTimeout),
         .racer = HoldLock("victim/shared.ini", LockKind::kFlock)},
        {.name = "ReaderHoldsOpenFileDescriptionLock",
         .setup = Scenery({VictimFile("victim/shared.ini", 0644)}),
         .writer = kRoot,
         .call = WithLockWait(200, Write("victim/shared.ini")),
         .expected = Refused(StoreError::kLockTimeout),
         .racer = HoldLock("victim/shared.ini", LockKind::kOfdRead)},
        {.name = "ReaderHoldsProcessRecordLock",
         .setup = Scenery({VictimFile("victim/shared.ini", 0644)}),
         .writer = kRoot,
         .call = WithLockWait(200, Write("victim/shared.ini")),
         .expected = Refused(StoreError::kLockTimeout),
         .racer = HoldLock("victim/shared.ini", LockKind::kPosixRead)},
        // A reader may hold the folder's flock as long as it likes: a create takes no
        // lock on the folder, so it goes through at once.
        {.name = "ReaderHoldsTheFoldersFlock",
         .setup = Scenery({}),
         .writer = kRoot,
         .call = WithLockWait(200, Write("victim/new.ini")),
         .expected = kWritten,
         .change = Creates("victim/new.ini", "[s]\nk=new\n", kRoot, test_files::LessUmask(0666)),
         .racer = HoldLock("victim", LockKind::kFlock)},
        // A tool that locks with fcntl and the store exclude each other: no update is lost.
        {.name = "FcntlLockingToolAndStoreExclude",
         .setup = Scenery({Put("victim/count.ini", "[s]\ntool=0\n", kVictim, 0644)}),
         .writer = kVictim,
         .call = AddKey("victim/count.ini"),
         .expected = kWritten,
         .change = Counted("victim/count.ini",
                           [](const Played& race) {
                               return "[s]\ntool=" + race.report + "\n" + AddedKeys(race.rounds);
                           }),
         .racer = FcntlTool("victim/count.ini", "tool"),
         .racerUser = kVictim,
         .repeat = true},
        {.name = "TwoStoreWritersShareNoTemporaryFile",
         .setup = Scenery({Put("victim/count.ini", Counters("a", "0", "b", "0"), kVictim, 0644)}),
         .writer = kVictim,
         .call = Increment("victim/count.ini", "a"),
         .expected = kWritten,
         .change = Counted("victim/count.ini",
                           [](const Played& race) {
                               return Counters("a", std::to_string(race.rounds), "b", race.report);
                           }),
         .racer = StoreWriter("victim/count.ini", "b"),
         .racerUser = kVictim,
         .repeat = true},

        // A file the victim may write, in a folder it may not: no temporary file can go
        // beside it.
        {.name = "VictimsFileInRootsFolder",
         .setup = Scenery({Dir("rootdir", kRoot), VictimFile("rootdir/v.ini")}),
         .writer = kVictim,
         .call = Write("rootdir/v.ini"),
         .expected = Refused(StoreError::kFolderNotWritable)},

        // Names that are no regular file are refused before anything opens them for
        // writing.
        // A deleted file is reached by the kernel, but its link's text names no file to
        // replace: refused as a link that does not lead where the kernel does.
        {.name = "DeletedFileThroughProcSelfFd",
         .setup = Scenery({VictimFile("victim/gone.ini")}),
         .writer = kVictim,
         .call = WriteThroughDeletedFile("victim/gone.ini"),
         .expected = Refused(StoreError::kUnsafeLink),
         .change = Removes("victim/gone.ini")},
        {.name = "FifoRefused",
         .setup = Scenery({Node("victim/fifo.ini", S_IFIFO, kVictim)}),
         .writer = kRoot,
         .call = NeverOpenedForWriting("victim/fifo.ini", Write("victim/fifo.ini")),
         .expected = Refused(StoreError::kNotRegularFile)},
        {.name = "DeviceRefused",
         .setup = Scenery({Node("victim/null.ini", S_IFCHR, kVictim, makedev(1, 3))}),
         .writer = kRoot,
         .call = NeverOpenedForWriting("victim/null.ini", Write("victim/null.ini")),
         .expected = Refused(StoreError::kNotRegularFile)},
        {.name = "DirectoryRefused",
         .setup = Scenery({Dir("victim/dir.ini", kVictim), VictimFile("victim/dir.ini/in.ini")}),
         .writer = kRoot,
         .call = NeverOpenedForWriting("victim/dir.ini", Write("victim/dir.ini")),
         .expected = Refused(StoreError::kNotRegularFile)},

        // Where files live: no HOME and no password entry means no profile directory, and
        // a relative XDG_CONFIG_HOME is ignored.
        {.name = "WinIniWithoutHomeOrPasswordEntry",
         .setup = Scenery({Dir("victim/cwd", kVictim)}),
         .writer = kVictim,
         .call = After(LeaveProfileDirectory, WriteWinIni()),
         .expected = Refused(StoreError::kNoFileName)},
        {.name = "BareNameWithoutHomeOrPasswordEntry",
         .setup = Scenery({Dir("victim/cwd", kVictim)}),
         .writer = kVictim,
         .call = After(LeaveProfileDirectory, WriteBareName()),
         .expected = Refused(StoreError::kNoFileName)},
        {.name = "RelativeXdgConfigHomeIgnored",
         .setup = Scenery({Dir("victim/cwd", kVictim), Dir("victim/home", kVictim)}),
         .writer = kVictim,
         .call =
             After(
                 [](const Scene& scene) {
                     setenv("HOME", scene.path("victim/home").c_str(), 1);
                     setenv("XDG_CONFIG_HOME", "rel", 1);
                     EXPECT_EQ(0, chdir(scene.path("victim/cwd").c_str()));
                 },
                 WriteWinIni()),
         .expected = kWritten,
         .change =
             Changes({CreatesDirectory("victim/home/.config", kVictim, test_files::LessUmask(0777)),
                      CreatesDirectory("victim/home/.config/marroway", kVictim, 0700),
                      Creates("victim/home/.config/marroway/win.ini", "[s]\nk=v\n", kVictim,
                              test_files::LessUmask(0666))})},

        // Text a UTF-16 file cannot hold byte for byte is refused.
        {.name = "Cesu8PairIntoUtf16LittleEndianFile",
         .setup = Scenery(
             {Put("victim/wide.ini", test_files::Utf16File(kWideText, false), kVictim, 0600)}),
         .writer = kVictim,
         .call = Write("victim/wide.ini", kCesu8Pair),
         .expected = Refused(StoreError::kNotStorable)},
        {.name = "Cesu8PairIntoUtf16BigEndianFile",
         .setup = Scenery(
             {Put("victim/wide.ini", test_files::Utf16File(kWideText, true), kVictim, 0600)}),
         .writer = kVictim,
         .call = Write("victim/wide.ini", kCesu8Pair),
         .expected = Refused(StoreError::kNotStorable)},
        {.name = "Utf8PairIntoUtf16FileStored",
         .setup = Scenery(
             {Put("victim/wide.ini", test_files::Utf16File(kWideText, false), kVictim, 0600)}),
         .writer = kVictim,
         .call = Write("victim/wide.ini", "\xF0\x9F\x98\x80"),
         .expected = kWritten,
         .change = Becomes("victim/wide.ini",
                           test_files::Utf16File(u"[s]\r\nk=\xD83D\xDE00\r\n", false))},
    };
    return rows;
}

class AttackTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(AttackTest, VictimsFilesHold) {
    const AttackRow& row = Rows()[GetParam()];
    if (geteuid() != 0) {
        GTEST_SKIP() << "the attacks need root, to play the attacker and the victim";
    }
    Scene scene(Scene::Kind::kShared);
    row.setup(scene);
    if (!scene.skipReason.empty()) {
        GTEST_SKIP() << scene.skipReason;
    }
    Tree expected = test_files::SnapshotTree(scene.root());

    std::unique_ptr<test_process::BackgroundAs> racer;
    if (row.racer) {
        racer = std::make_unique<test_process::BackgroundAs>(
            row.racerUser, [&](Race& race) { return row.racer(scene, race); });
        ASSERT_TRUE(racer->started()) << "the background move did not start";
    }
    std::optional<std::pair<Outcome, int>> called = CallAsWriter(row, scene);
    Played played;
    if (racer) {
        played.report = racer->Stop().value_or("<the background move failed>");
        std::printf("[ racer    ] %s\n", played.report.c_str());
    }
    ASSERT_TRUE(called) << "the writer's process failed";
    auto [outcome, rounds] = *called;
    played.rounds = rounds;
    if (row.expected) {
        EXPECT_EQ(*row.expected, outcome) << "in call " << rounds;
    } else {
        std::printf("[ answer   ] %s\n", ::testing::PrintToString(outcome).c_str());
    }
    if (row.change) {
        row.change(&expected, played);
    }
    Tree actual = test_files::SnapshotTree(scene.root());
    Forget(row, &expected, &actual);
    EXPECT_EQ("", test_files::TreeDifferences(expected, actual)) << "after " << rounds << " calls";
}

INSTANTIATE_TEST_SUITE_P(Table, AttackTest, ::testing::Range<std::size_t>(0, Rows().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             return std::string(Rows()[info.param].name);
                         });

}  // namespace
}  // namespace attack
