// Every write operation, on every kind of file, with each call of the file-system seam
// (the environment's and every open file's) failing in turn, with an error or a thrown
// exception: the write reports failure, the file is exactly as it was (or, when only the
// directory flush after the rename failed, exactly the new version), no temporary file
// is left, and the next write succeeds. A file with a second hard link is changed in
// place under a journal: there a failure past the journal's flush leaves it for the next
// call to finish, so the file must be the old or the new version once a call has settled
// it. A failed step the store can do without (listing, checking or removing a killed
// writer's leftover) may instead lead to a whole, successful write that leaves the
// leftover alone. Short and interrupted writes and copies are retried.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <marroway/profile_store.h>
#include "fault_env.h"
#include "ini_module.h"
#include "recording_host.h"
#include "scene.h"
#include "scoped_env.h"
#include "test_files.h"
#include "tree_snapshot.h"

namespace {

using test_env::Fault;
using test_env::FaultEnv;
using test_env::Step;
using test_files::Tree;

enum class Target { kWinIni, kNamedFile };

struct WriteOperation {
    const char* name;
    Target target;
    // The message the module shows when a failure is raised inside it; null for the
    // store's own functions, which answer every failure, a thrown one too, with 0.
    const char16_t* moduleMessage;
    std::function<bool(const std::string& path)> run;
};

const WriteOperation kOperations[] = {
    {"WriteProfileStringA", Target::kWinIni, nullptr,
     [](const std::string&) {
         return profile_store::WriteProfileStringA("Alpha", "key", "new value") != 0;
     }},
    {"WritePrivateProfileStringA", Target::kNamedFile, nullptr,
     [](const std::string& path) {
         return profile_store::WritePrivateProfileStringA("alpha", "KEY", "new value",
                                                          path.c_str()) != 0;
     }},
    {"WriteProfileSectionA", Target::kWinIni, nullptr,
     [](const std::string&) {
         return profile_store::WriteProfileSectionA("Beta", "x=9\0z=3\0") != 0;
     }},
    {"WritePrivateProfileSectionA", Target::kNamedFile, nullptr,
     [](const std::string& path) {
         return profile_store::WritePrivateProfileSectionA("Gamma", "new=1\0=\0", path.c_str()) !=
                0;
     }},
    {"DeleteKey", Target::kNamedFile, nullptr,
     [](const std::string& path) {
         return profile_store::WritePrivateProfileStringA("Alpha", "other", nullptr,
                                                          path.c_str()) != 0;
     }},
    {"DeleteSection", Target::kWinIni, nullptr,
     [](const std::string&) {
         return profile_store::WriteProfileStringA("Alpha", nullptr, nullptr) != 0;
     }},
    {"ModuleWriteIniFileValue", Target::kNamedFile, u"Error Writing Key",
     [](const std::string& path) {
         return IniModule::IsTrue(
             IniModule::WriteIniFileValue(u"Beta", u"y", u"module", test_module::Utf16(path)));
     }},
    {"ModuleWriteWinIniSection", Target::kWinIni, u"Error Writing Keys",
     [](const std::string&) {
         return IniModule::WriteWinIniSection(u"Alpha", std::u16string(u"a=1\0b=2\0\0", 9));
     }},
};

const char kLfFile[] = "; settings\n[Alpha]\nkey=old value\nother = 2\n\n[Beta]\nx=1\ny=2\n";
const char kStaleBytes[] = "[Alpha]\nkey=half writ";

struct FileStyle {
    const char* name;
    std::optional<std::string> bytes;  // nullopt: the file is missing
    bool throughSymlink = false;       // the path is a link to the real file elsewhere
    bool staleTemporary = false;       // a killed writer left its temporary file behind
    bool hardLinked = false;           // a second name links the file: it is changed in place
};

std::string WithCrLf(std::string text) {
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2)) {
        text.insert(at, 1, '\r');
    }
    return text;
}

const FileStyle kStyles[] = {
    {"LF", kLfFile},
    {"CRLF", WithCrLf(kLfFile)},
    {"BOM", std::string("\xEF\xBB\xBF") + kLfFile},
    {"Utf16", test_files::Utf16File(WithCrLf(kLfFile))},
    {"NoFinalBreak", std::string(kLfFile, sizeof kLfFile - 2)},
    {"Missing", std::nullopt},
    {"Symlink", kLfFile, true},
    {"StaleTemporary", kLfFile, false, true},
    {"HardLinked", kLfFile, false, false, true},
};

// The files of one run, laid out as the style says in a scene of their own: WIN.INI in
// the profile directory, or a named file in "files/".
class StyledScene {
public:
    StyledScene(const WriteOperation& operation, const FileStyle& style)
        : style_(style), scene_(test_scene::Scene::Kind::kProfile) {
        path_ = operation.target == Target::kWinIni ? (scene_.profileDir() / "win.ini").string()
                                                    : scene_.path("files/test.ini");
        realPath_ = style.throughSymlink ? scene_.path("files/real/target.ini") : path_;
        if (operation.target == Target::kWinIni && style.bytes) {
            std::filesystem::create_directory(scene_.profileDir());
            chmod(scene_.profileDir().c_str(), 0700);
        }
        if (style.bytes) {
            test_files::WriteFile(realPath_, *style.bytes);
            chmod(realPath_.c_str(), 0640);
        }
        if (style.throughSymlink) {
            // Relative, so that every scene holds the same link.
            std::filesystem::create_symlink(
                std::filesystem::relative(realPath_, std::filesystem::path(path_).parent_path()),
                path_);
        }
        if (style.hardLinked) {
            std::filesystem::create_hard_link(realPath_, realPath_ + ".second");
        }
        if (style.staleTemporary) {
            test_files::WriteFile(test_files::StaleTemporaryFor(realPath_).string(), kStaleBytes);
        }
    }

    const std::string& path() const { return path_; }
    const std::string& realPath() const { return realPath_; }
    const std::filesystem::path& root() const { return scene_.root(); }

    enum Leftovers { kNoLeftovers, kAllowLeftovers };

    // The tree on disk. With kAllowLeftovers, it leaves out what a failed write may leave
    // aside: the stale temporary file as it was. An empty profile directory made on the
    // way is always left out.
    Tree Snapshot(Leftovers leftovers = kNoLeftovers) const {
        Tree tree = test_files::SnapshotTree(root());
        std::string stale = test_files::StaleTemporaryFor(realPath_).lexically_relative(root());
        if (leftovers == kAllowLeftovers && style_.staleTemporary && tree.count(stale) != 0 &&
            tree[stale].data == kStaleBytes) {
            tree.erase(stale);
        }
        std::string profileDir = scene_.profileDir().lexically_relative(root());
        if (tree.count(profileDir) != 0 && std::filesystem::is_empty(scene_.profileDir())) {
            tree.erase(profileDir);
        }
        return tree;
    }

private:
    const FileStyle& style_;
    test_scene::Scene scene_;
    std::string path_;
    std::string realPath_;
};

struct CleanRun {
    std::vector<int> calls;  // per step
    Tree after;
};

using FaultCase = std::tuple<int, int>;  // operation index, style index

class FaultInjectionTest : public ::testing::TestWithParam<FaultCase> {
protected:
    const WriteOperation& operation() const { return kOperations[std::get<0>(GetParam())]; }
    const FileStyle& style() const { return kStyles[std::get<1>(GetParam())]; }

    // The write once without faults: how often it calls each step, and what it leaves.
    CleanRun RunClean() {
        StyledScene box(operation(), style());
        FaultEnv env(profile_store::Env::Default());
        bool result;
        {
            test_env::ScopedEnv use(env);
            result = operation().run(box.path());
        }
        EXPECT_TRUE(result) << "the write fails even without a fault";
        CleanRun clean;
        for (std::size_t step = 0; step < test_env::kStepCount; ++step) {
            clean.calls.push_back(env.Calls(static_cast<Step>(step)));
        }
        clean.after = box.Snapshot();
        for (const auto& [path, entry] : clean.after) {
            EXPECT_EQ(std::string::npos, path.find(".marroway-tmp")) << path << " left behind";
        }
        struct stat written;
        if (style().bytes && stat(box.realPath().c_str(), &written) == 0) {
            EXPECT_EQ(0640u, written.st_mode & 07777) << "the file's permissions were not kept";
        }
        return clean;
    }

    // Fails call n of step with fault and checks what the write left. A write survives
    // when it fails with the file as it was (or as new, past the rename) and no
    // temporary file, or when it recovers from the fault and leaves exactly what a
    // write without faults leaves. Returns whether it survived.
    bool InjectAndCheck(const CleanRun& clean, Step step, int n, Fault fault, int* recovered) {
        SCOPED_TRACE(std::string("fault at ") + test_env::StepName(step) + " call " +
                     std::to_string(n) + (fault == Fault::kThrow ? " (thrown)" : " (EIO)"));
        StyledScene box(operation(), style());
        Tree before = box.Snapshot(StyledScene::kAllowLeftovers);
        test_module::RecordingHost host;
        FaultEnv env(profile_store::Env::Default());
        env.FailNth(step, n, fault);
        bool result;
        {
            test_env::ScopedEnv use(env);
            result = operation().run(box.path());
        }
        EXPECT_TRUE(env.Fired());
        // Only clearing a killed writer's leftover may be done without, and then the
        // leftover stays as it was; a failed write, flush or rename ignored would be a
        // lost guarantee even when the bytes look right.
        if (result && MayDoWithout(step)) {
            ++*recovered;
            std::string differences = test_files::TreeDifferences(
                clean.after, box.Snapshot(StyledScene::kAllowLeftovers));
            EXPECT_EQ("", differences) << "a write that went on without clearing leftovers";
            return env.Fired() && differences.empty();
        }
        EXPECT_FALSE(result);
        std::string damage =
            style().hardLinked
                ? SettledInPlace(box, before, clean.after)
                : test_files::TreeDifferences(env.RenamedBeforeFault() ? clean.after : before,
                                              box.Snapshot(StyledScene::kAllowLeftovers));
        bool messagesRight = MessagesRight(host, fault);
        bool nextWrites = operation().run(box.path());
        std::string afterNext = test_files::TreeDifferences(clean.after, box.Snapshot());

        EXPECT_EQ("", damage);
        EXPECT_TRUE(messagesRight) << "messages shown: " << host.messages.size();
        EXPECT_TRUE(nextWrites) << "the next write without a fault fails";
        EXPECT_EQ("", afterNext) << "after the next write";
        return env.Fired() && !result && damage.empty() && messagesRight && nextWrites &&
               afterNext.empty();
    }

    // A write in place that failed may have got past its journal's flush, after which the
    // next call finishes it: once a call that changes nothing has run, the tree must be
    // the old one or the new one, both names still one file. What is wrong, or "".
    static std::string SettledInPlace(const StyledScene& box, const Tree& before,
                                      const Tree& after) {
        profile_store::WritePrivateProfileStringA("never", "there", nullptr,
                                                  box.realPath().c_str());
        const Tree settled = box.Snapshot();
        const std::string fromOld = test_files::TreeDifferences(before, settled);
        return fromOld.empty() || test_files::TreeDifferences(after, settled).empty()
                   ? ""
                   : "neither the old nor the new version once settled: " + fromOld;
    }

    // Listing the directory for leftovers, and checking (whether it is a leftover, and
    // whether a writer still holds it) and removing one found there.
    bool MayDoWithout(Step step) const {
        return step == Step::kListNames ||
               (style().staleTemporary && (step == Step::kStatAt || step == Step::kRemove ||
                                           step == Step::kOpen || step == Step::kLock));
    }

    // A thrown failure shows the module's message once, unless the store turned it into
    // a plain 0; a returned error is a plain 0 and shows nothing.
    bool MessagesRight(const test_module::RecordingHost& host, Fault fault) const {
        if (fault == Fault::kThrow && !host.messages.empty()) {
            return host.messages == std::vector<std::u16string>{operation().moduleMessage};
        }
        return host.messages.empty();
    }
};

TEST_P(FaultInjectionTest, EveryStepFailsCleanly) {
    CleanRun clean = RunClean();
    ASSERT_FALSE(HasFailure());
    int injected = 0;
    int survived = 0;
    int recovered = 0;
    for (std::size_t index = 0; index < test_env::kStepCount; ++index) {
        Step step = static_cast<Step>(index);
        for (int n = 1; n <= clean.calls[index]; ++n) {
            for (Fault fault : {Fault::kError, Fault::kThrow}) {
                ++injected;
                survived += InjectAndCheck(clean, step, n, fault, &recovered) ? 1 : 0;
            }
        }
    }
    EXPECT_GT(injected, 0);
    std::printf("[ faults   ] %s on %s: %d injected, %d survived (%d by recovering)\n",
                operation().name, style().name, injected, survived, recovered);
}

TEST_P(FaultInjectionTest, ShortAndInterruptedWritesAreRetried) {
    CleanRun clean = RunClean();
    ASSERT_FALSE(HasFailure());
    const std::function<void(FaultEnv&)> modes[] = {
        [](FaultEnv& env) { env.MakeWritesShort(); },
        [](FaultEnv& env) { env.InterruptWrites(); },
        [](FaultEnv& env) {
            env.MakeWritesShort();
            env.InterruptWrites();
        },
    };
    for (const auto& mode : modes) {
        StyledScene box(operation(), style());
        FaultEnv env(profile_store::Env::Default());
        mode(env);
        bool result;
        {
            test_env::ScopedEnv use(env);
            result = operation().run(box.path());
        }
        EXPECT_TRUE(result);
        EXPECT_EQ("", test_files::TreeDifferences(clean.after, box.Snapshot()));
    }
}

std::string CaseName(const ::testing::TestParamInfo<FaultCase>& info) {
    return std::string(kOperations[std::get<0>(info.param)].name) + "_" +
           kStyles[std::get<1>(info.param)].name;
}

INSTANTIATE_TEST_SUITE_P(AllWrites, FaultInjectionTest,
                         ::testing::Combine(::testing::Range(0, int(std::size(kOperations))),
                                            ::testing::Range(0, int(std::size(kStyles)))),
                         CaseName);

}  // namespace
