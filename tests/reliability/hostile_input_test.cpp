// Hostile and unusual input, one row each: names and values the file cannot hold, odd
// and huge files, and paths that are no ordinary file. Every row gives a clear result
// (0, the default, or the module's false with its message), and afterwards the disk
// holds exactly what it held before, except for the one change the call asked for.
// Rows about permissions run in a child process that has dropped root for "nobody".
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <marroway/profile_store.h>
#include "child_process.h"
#include "ini_module.h"
#include "recording_host.h"
#include "scene.h"
#include "test_files.h"
#include "tree_snapshot.h"

namespace {

using test_files::Tree;
using test_module::Utf16;

using test_scene::Becomes;
using test_scene::Call;
using test_scene::Change;
using test_scene::kFile;
using test_scene::Outcome;
using test_scene::Put;
using test_scene::ReadString;
using test_scene::Scene;
using test_scene::Setup;
using test_scene::WriteSection;
using test_scene::WriteString;

// One row of the table. The test runs setup, takes a snapshot of the tree, runs act, then compares
// the outcome with expected and the disk with the snapshot as edited by change. Rows are filled by
// position, so a row that sets asNobody must first pass {} for change.
struct HostileCase {
    const char* name;
    Setup setup;
    Call act;
    Outcome expected;
    Change change = nullptr;  // null: nothing on disk changes
    // Set where the outcome depends on file modes, which root would bypass.
    bool asNobody = false;
};

// The rows with BaseFile() that expect 0 must leave these bytes as they are. A permitted read of k
// gives {3, "old"}.
const char kBase[] = "[s]\nk=old\n";

Setup BaseFile() {
    return Put(kFile, kBase);
}

// A module operation with its result as 0 or 1, IniResult as UTF-8-free text (the
// rows keep to ASCII there) and the messages it showed.
Call Module(std::function<bool(const std::u16string& file)> operation, std::string file = kFile) {
    // The captures are copies because the returned Call runs long after Module's parameters are
    // gone.
    return [=](const Scene& scene) {
        // The host is local to the call, so its messages are read before it goes out of scope and
        // do not carry over to another row.
        test_module::RecordingHost host;
        bool result = operation(Utf16(scene.path(file)));
        // Each UTF-16 unit is narrowed to one char with no conversion, so a result outside ASCII
        // would not compare correctly here.
        std::string text(IniModule::IniResult.begin(), IniModule::IniResult.end());
        return Outcome{result ? 1 : 0, text, host.messages};
    };
}

// Gives 4096 bytes that are the same on every call. BinaryGarbageWrite depends on that: it calls
// this once for the file and again for the expected content.
std::string Garbage() {
    // The seed is fixed, and the standard fixes the sequence of mt19937, so a failing row can be
    // repeated.
    std::mt19937 random(7);
    std::string bytes(4096, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(random() & 0xFF);
    }
    return bytes;
}

// Gives each section its own number as the value, so a read from the wrong section shows. For
// count 2 the text is "[s0]\nk=0\n[s1]\nk=1\n". MillionSectionsRead asks for "S999999" and "K",
// which also needs names to match whatever their case, and expects the six characters "999999".
std::string ManySections(int count) {
    std::string bytes;
    for (int i = 0; i < count; ++i) {
        bytes += "[s" + std::to_string(i) + "]\nk=" + std::to_string(i) + "\n";
    }
    return bytes;
}

// Replaces the first match and leaves later ones. The text must contain from: otherwise find
// returns npos and replace throws std::out_of_range.
std::string ReplaceOnce(std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
}

// 1 << 20 is 1048576 characters, the same count MegabyteValueReadsWhole expects as its result.
const std::string kMegabyte(1 << 20, 'm');
// The same user owns the files of the permission rows and runs their calls, so the owner bits of
// the modes are the ones that apply.
const test_process::User kNobody = test_process::Nobody();

// Lets "nobody" into the scene and gives it "files/".
void ShareWithNobody(const Scene& scene) {
    // Others need the execute bit on the root folder to reach anything below it; without it a
    // permission row would fail for the wrong reason.
    chmod(scene.root().c_str(), 0755);
    // Without root this chown fails and the folder stays with the current user. That still fits,
    // because the test then runs the row as that user.
    chown(scene.path("files").c_str(), kNobody.uid, kNobody.gid);
}

// Builds a file whose owner is held back by the given modes: 0200 can be written but not read,
// 0444 read but not written. A directoryMode of 0555 leaves the file writable, but nothing can be
// created or renamed beside it.
Setup NobodysFile(std::uint32_t fileMode, std::uint32_t directoryMode = 0755,
                  std::string directory = "files") {
    return [=](const Scene& scene) {
        ShareWithNobody(scene);
        // Does nothing for the default "files" when that folder is already there; "files/ro" is
        // created here.
        std::filesystem::create_directories(scene.path(directory));
        std::string file = scene.path(directory + "/h.ini");
        // The content goes in before the mode is narrowed, since a user other than root could not
        // open a 0444 file for writing afterwards.
        test_files::WriteFile(file, kBase);
        chown(file.c_str(), kNobody.uid, kNobody.gid);
        chmod(file.c_str(), fileMode);
        chown(scene.path(directory).c_str(), kNobody.uid, kNobody.gid);
        // The folder's mode comes last: under 0555 a user other than root could no longer create
        // the file in it.
        chmod(scene.path(directory).c_str(), directoryMode);
    };
}

// 4000 characters without a slash make one path component, far over the 255 bytes that common
// Linux file systems allow for a name.
std::string LongName() {
    return std::string(4000, 'n');
}

// The table is built on the first call and kept, so the test, the range and the name generator
// share the same rows and indexes. An expected outcome lists result, text and messages; {4,
// "dflt"} means the read fell back to its default of four characters. Text with a NUL inside is
// given with its length, as in std::string("x=1\0\0y=2\0", 9), because a plain literal would end
// at the first NUL. The largest files are given as functions rather than as finished strings.
const std::vector<HostileCase>& Cases() {
    static const std::vector<HostileCase> cases = {
        // Names and values that cannot be stored faithfully are refused.
        {"CrInSection", BaseFile(), WriteString("a\rb", "k", "v"), {0}},
        {"LfInSection", BaseFile(), WriteString("a\nb", "k", "v"), {0}},
        {"CrLfInKey", BaseFile(), WriteString("s", "a\r\nb", "v"), {0}},
        {"LfInValue", BaseFile(), WriteString("s", "k", "a\nb"), {0}},
        {"CrInValue", BaseFile(), WriteString("s", "k", "a\rb"), {0}},
        {"LfInBlockEntry", BaseFile(), WriteSection("s", std::string("x=a\nb\0", 6)), {0}},
        {"EqualsInKey", BaseFile(), WriteString("s", "a=b", "v"), {0}},
        {"BracketInSection", BaseFile(), WriteString("a]b", "k", "v"), {0}},
        // A key line that would read back as a section header or a comment.
        {"KeyOpensASection", BaseFile(), WriteString("s", " [x", "v"), {0}},
        {"KeyOpensAComment", BaseFile(), WriteString("s", ";x", "v"), {0}},
        {"BlockEntryOpensASection", BaseFile(), WriteSection("s", std::string("[x]=1\0", 6)), {0}},
        {"ModuleNulInValue",
         BaseFile(),
         Module([](auto& file) {
             // The length 3 keeps the NUL and the b; without it the value would be a plain "a",
             // which can be stored.
             return IniModule::IsTrue(
                 IniModule::WriteIniFileValue(u"s", u"k", std::u16string(u"a\0b", 3), file));
         }),
         {0, "", {u"Error Writing Key"}}},
        {"ModuleNulInSectionOfRead",
         BaseFile(),
         Module([](auto& file) {
             // Cut at the NUL, this name would be "s", which exists and holds k. The expected
             // failure shows that the name is not silently shortened.
             return IniModule::GetIniFileValue(std::u16string(u"s\0x", 3), u"k", file);
         }),
         {0, "", {u"Error Retrieving Key"}}},
        {"ModuleLoneSurrogate",
         BaseFile(),
         Module([](auto& file) {
             // A high surrogate with no low one after it has no valid UTF-8 form.
             return IniModule::IsTrue(IniModule::WriteIniFileValue(u"s", u"k", u"\xD800", file));
         }),
         {0, "", {u"Error Writing Key"}}},
        {"ModuleLoneSurrogateInBlock",
         BaseFile(),
         Module([](auto& file) {
             // The four units are a, =, an unpaired low surrogate and the NUL that ends the entry,
             // so the block is well formed apart from that one unit.
             return IniModule::WriteIniFileSection(u"s", std::u16string(u"a=\xDFFF\0", 4), file);
         }),
         {0, "", {u"Error Writing Keys"}}},

        // Unusual but storable text.
        {"NulEndsTheBlock",
         BaseFile(),
         WriteSection("s", std::string("x=1\0\0y=2\0", 9)),
         {1},
         Becomes(kFile, "[s]\nx=1\n")},
        {"BlanksAroundNames",
         BaseFile(),
         WriteString(" \ts ", "  k\t", "new"),
         {1},
         Becomes(kFile, "[s]\nk=new\n")},
        {"BlanksAroundValue",
         BaseFile(),
         WriteString("s", "k", "  padded\t"),
         {1},
         Becomes(kFile, "[s]\nk=\"  padded\t\"\n")},
        {"QuotedValue",
         BaseFile(),
         WriteString("s", "k", "\"quoted\""),
         {1},
         Becomes(kFile, "[s]\nk=\"\"quoted\"\"\n")},
        {"QuotedValueReadsUnquoted",
         Put(kFile, "[s]\nk=\"quoted\"\n"),
         ReadString("s", "k"),
         {6, "quoted"}},
        {"MegabyteValue",
         BaseFile(),
         WriteString("s", "k", kMegabyte),
         {1},
         Becomes(kFile, "[s]\nk=" + kMegabyte + "\n")},
        {"MegabyteValueReadsWhole",
         Put(kFile, "[s]\nk=" + kMegabyte + "\n"),
         ReadString("s", "k"),
         {1 << 20, kMegabyte}},
        {"MegabyteNames",
         BaseFile(),
         WriteString(kMegabyte, kMegabyte + "k", "v"),
         {1},
         Becomes(kFile, std::string(kBase) + "[" + kMegabyte + "]\n" + kMegabyte + "k=v\n")},
        {"InvalidUtf8Value",
         BaseFile(),
         WriteString("s", "k", "\xFF\xC3(\x80"),
         {1},
         Becomes(kFile, "[s]\nk=\xFF\xC3(\x80\n")},
        {"ModuleLatin1RoundTrip",
         Put(kFile, "[s]\nk=caf\xE9 cr\xE8me\n"),
         Module([](auto& file) {
             // The && fixes the order: the read must fill IniResult before the write passes it
             // back. The bytes E9 and E8 are not valid UTF-8 here, and as the row names no change,
             // the file must come back byte for byte the same.
             return IniModule::GetIniFileValue(u"s", u"k", file) &&
                    IniModule::IsTrue(
                        IniModule::WriteIniFileValue(u"s", u"k", IniModule::IniResult, file));
         }),
         {1}},
        {"ModuleValueOverTheBound",
         Put(kFile, [] { return "[s]\nk=" + std::string(64 << 20, 'v') + "\n"; }),
         Module([](auto& file) { return IniModule::GetIniFileValue(u"s", u"k", file); }),
         {0, "", {u"Error Retrieving Key"}}},

        // Odd files.
        {"BinaryGarbageRead", Put(kFile, Garbage()), ReadString("no such", "k"), {4, "dflt"}},
        {"BinaryGarbageWrite",
         Put(kFile, Garbage()),
         WriteString("no such", "k", "v"),
         {1},
         Becomes(kFile, Garbage() + "\n[no such]\nk=v")},  // its last line had no break
        {"NulBytesInFileRead",
         Put(kFile, std::string("[s]\nk=a\0b\nz=1\n", 14)),
         ReadString("s", "z"),
         {1, "1"}},
        {"NulBytesInFileWrite",
         Put(kFile, std::string("[s]\nk=a\0b\nz=1\n", 14)),
         WriteString("s", "z", "2"),
         {1},
         Becomes(kFile, std::string("[s]\nk=a\0b\nz=2\n", 14))},
        {"EmptyFile",
         Put(kFile, ""),
         WriteString("s", "k", "v"),
         {1},
         Becomes(kFile, "[s]\nk=v\n")},
        {"OnlyBom",
         Put(kFile, "\xEF\xBB\xBF"),
         WriteString("s", "k", "v"),
         {1},
         Becomes(kFile, "\xEF\xBB\xBF[s]\nk=v\n")},
        {"CrOnlyLineEnds",
         Put(kFile, "[s]\rk=old\rj=1\r"),
         WriteString("s", "n", "2"),
         {1},
         Becomes(kFile, "[s]\rk=old\rj=1\rn=2\r")},
        {"MillionSectionsRead",
         Put(kFile, [] { return ManySections(1000000); }),
         ReadString("S999999", "K"),
         {6, "999999"}},
        {"MillionSectionsWrite",
         Put(kFile, [] { return ManySections(1000000); }),
         WriteString("s500000", "k", "new"),
         {1},
         Becomes(kFile,
                 [] {
                     // The header is part of the searched text, so the match is the one section
                     // meant. The other 999999 sections must stay as they were.
                     return ReplaceOnce(ManySections(1000000), "[s500000]\nk=500000\n",
                                        "[s500000]\nk=new\n");
                 })},

        // Paths that are no ordinary file.
        {"DirectoryAsFileWrite",
         Put("files/dir/inside.ini", kBase),
         WriteString("s", "k", "v", "files/dir"),
         {0}},
        {"DirectoryAsFileRead",
         Put("files/dir/inside.ini", kBase),
         ReadString("s", "k", "files/dir"),
         {4, "dflt"}},
        {"Fifo",
         [](const Scene& scene) { mkfifo(scene.path("files/fifo").c_str(), 0644); },
         WriteString("s", "k", "v", "files/fifo"),
         {0}},
        {"FifoRead",
         [](const Scene& scene) { mkfifo(scene.path("files/fifo").c_str(), 0644); },
         ReadString("s", "k", "files/fifo"),
         {4, "dflt"}},
        {"LinkLoop",
         [](const Scene& scene) {
             // A relative target is resolved from the link's own folder, so this link leads to
             // itself and never reaches a file.
             std::filesystem::create_symlink("loop.ini", scene.path("files/loop.ini"));
         },
         WriteString("s", "k", "v", "files/loop.ini"),
         {0}},
        {"MissingDirectory",
         [](const Scene&) {},
         WriteString("s", "k", "v", "files/no/h.ini"),
         {0}},
        {"SymbolicLink",
         [](const Scene& scene) {
             test_files::WriteFile(scene.path("files/real/target.ini"), kBase);
             // The expected change names the target, so the write must go through the link and not
             // put a file in its place.
             std::filesystem::create_symlink("real/target.ini", scene.path("files/link.ini"));
         },
         WriteString("s", "k", "new", "files/link.ini"),
         {1},
         Becomes("files/real/target.ini", "[s]\nk=new\n")},
        {"DanglingLink",
         [](const Scene& scene) {
             // The folder must exist, so that the file alone is missing. With the folder missing
             // too, this would resemble MissingDirectory, which expects 0 instead of a new file.
             std::filesystem::create_directory(scene.path("files/real"));
             std::filesystem::create_symlink("real/absent.ini", scene.path("files/link.ini"));
         },
         WriteString("s", "k", "v", "files/link.ini"),
         {1},
         Becomes("files/real/absent.ini", "[s]\nk=v\n")},
        {"LongBareNameWrite",
         [](const Scene&) {},
         [](const Scene&) {
             // Calls the store directly, so that the name arrives bare, with no scene folder in
             // front of it.
             return Outcome{
                 profile_store::WritePrivateProfileStringA("s", "k", "v", LongName().c_str())};
         },
         {0}},
        {"LongBareNameRead",
         [](const Scene&) {},
         [](const Scene&) {
             // Sixteen bytes hold "dflt" and its NUL with room to spare, so the expected count of
             // 4 is not the result of a cut.
             char buffer[16];
             std::uint32_t count = profile_store::GetPrivateProfileStringA(
                 "s", "k", "dflt", buffer, sizeof buffer, LongName().c_str());
             return Outcome{count, buffer};
         },
         {4, "dflt"}},

        // Permissions, as a user that they bind.
        {"NoReadPermissionRead", NobodysFile(0200), ReadString("s", "k"), {4, "dflt"}, {}, true},
        {"NoReadPermissionWrite", NobodysFile(0200), WriteString("s", "k", "v"), {0}, {}, true},
        {"NoWritePermission", NobodysFile(0444), WriteString("s", "k", "v"), {0}, {}, true},
        {"ReadOnlyDirectory",
         NobodysFile(0644, 0555, "files/ro"),
         WriteString("s", "k", "v", "files/ro/h.ini"),
         {0},
         {},
         true},
        {"ReadOnlyDirectoryRead",
         NobodysFile(0644, 0555, "files/ro"),
         ReadString("s", "k", "files/ro/h.ini"),
         {3, "old"},
         {},
         true},
    };
    return cases;
}

// Stands for a child process that gave no outcome. Its result of -1 appears in no row, so the test
// can tell it from a real answer.
const Outcome kCannotDropRoot{-1, "cannot become nobody"};

// Runs act as "nobody" in a child process and brings the outcome back.
Outcome RunAsNobody(const Call& act, const Scene& scene) {
    // Capturing by reference is enough, as the outcome is already back when this returns. An empty
    // optional becomes kCannotDropRoot.
    return test_scene::OutcomeAs(kNobody, [&] { return act(scene); }).value_or(kCannotDropRoot);
}

// The parameter is an index into Cases(), not the row itself.
class HostileInputTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(HostileInputTest, ClearResultAndOnlyTheAskedForChange) {
    const HostileCase& row = Cases()[GetParam()];
    Scene scene(Scene::Kind::kProfile);
    row.setup(scene);
    // Taken after setup and before the call, so the row's own files count as already there and
    // what the call adds, removes or alters shows as a difference.
    Tree expected = test_files::SnapshotTree(scene.root());
    if (row.change) {
        // Edits the expected tree, not the disk. Rows without a change keep the snapshot as it is,
        // and so demand an untouched disk.
        row.change(&expected, {});
    }
    // As root the permissions would not bind, so the row drops to nobody; another user
    // runs it as itself.
    const bool dropRoot = row.asNobody && geteuid() == 0;
    Outcome outcome = dropRoot ? RunAsNobody(row.act, scene) : row.act(scene);
    // The table judges results, texts and messages; the reasons are the attack table's
    // and the store's own tests'.
    outcome.reason = std::nullopt;
    // Checked before the expectations, so that a machine where the switch of user fails reports a
    // skip and not a wrong result.
    if (dropRoot && outcome == kCannotDropRoot) {
        GTEST_SKIP() << "this permission row needs a user other than root, and this "
                        "process could not become nobody";
    }
    EXPECT_EQ(row.expected, outcome);
    // Comparing with an empty string makes a failure print the differences themselves. A file left
    // beside the target fails the row even when the result is right.
    EXPECT_EQ("", test_files::TreeDifferences(expected, test_files::SnapshotTree(scene.root())));
}

// The range leaves out its end, so the indexes run from 0 to size() - 1 and a new row is picked up
// without a change here.
INSTANTIATE_TEST_SUITE_P(Table, HostileInputTest, ::testing::Range<std::size_t>(0, Cases().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             // GoogleTest needs these names to be unique and made of letters,
                             // digits and underscores, which therefore binds the name of every new
                             // row.
                             return std::string(Cases()[info.param].name);
                         });

}  // namespace
