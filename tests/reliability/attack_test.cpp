// The store under attack, one row per attack, played for real by separate users: root
// (the test itself), "nobody" as the attacker and a throwaway uid with no password entry
// as the victim whose files are at stake. Each row builds a scene in a sticky,
// world-writable scratch directory under /tmp, may start the attacker in the background
// (a lock holder, a reader of every name, a competing writer) or let it move once right
// after the store took its lock, and runs one public store call as root or as the victim,
// again and again while a race runs. It then checks the call's result and reason, and
// every entry of the scene: bytes, owner, group, mode, hard links and extended
// attributes, so that a redirected, injected, leaked or split file shows as a difference.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "as_user.h"
#include "child_process.h"
#include "env.h"
#include "file_update.h"
#include "hook_env.h"
#include "profile_store.h"
#include "scoped_env.h"
#include "store_error.h"
#include "test_files.h"
#include "tree_snapshot.h"

namespace {

using as_user::Race;
using as_user::User;
using profile_store::StoreError;
using test_files::Tree;
using test_files::TreeEntry;

const User kRoot = as_user::kRoot;
const User kAttacker = as_user::Nobody();
const User kVictim = as_user::Throwaway();

const char kRootSecret[] = "[s]\nk=root secret\n";
const char kVictimText[] = "[s]\nk=victim\n";
const char kAttackerText[] = "[s]\nk=attacker\n[evil]\nrun=/tmp/x\n";

// The scratch directory of one row, sticky and world-writable like /tmp. It holds
// secret/ (root's, 0700, with root's h.ini), victim/ and attacker/ (each 0755, owned by
// its user). Always under /tmp, which both other users can reach whatever TMPDIR says.
class Scene {
public:
    Scene() {
        std::string pattern = "/tmp/marroway-attack-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        root_ = pattern;
        chmod(root_.c_str(), 01777);
    }
    ~Scene() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::string path(const std::string& relative) const { return (root_ / relative).string(); }

    // Set by a setup that finds the file system lacks what the row needs.
    std::string skipReason;

private:
    std::filesystem::path root_;
};

// Setups run as root in the test process, before any attacker moves.
using Setup = std::function<void(Scene&)>;

void Own(const Scene& scene, const std::string& relative, User owner, std::uint32_t mode) {
    EXPECT_EQ(0, lchown(scene.path(relative).c_str(), owner.uid, owner.gid)) << relative;
    EXPECT_EQ(0, chmod(scene.path(relative).c_str(), mode)) << relative;
}

Setup Dir(std::string relative, User owner, std::uint32_t mode = 0755) {
    return [=](Scene& scene) {
        std::filesystem::create_directories(scene.path(relative));
        Own(scene, relative, owner, mode);
    };
}

Setup Put(std::string relative, std::string bytes, User owner, std::uint32_t mode) {
    return [=](Scene& scene) {
        test_files::WriteFile(scene.path(relative), bytes);
        Own(scene, relative, owner, mode);
    };
}

// A symbolic link owned by owner; target is taken as written.
Setup Link(std::string relative, std::string target, User owner) {
    return [=](Scene& scene) {
        EXPECT_EQ(0, symlink(target.c_str(), scene.path(relative).c_str())) << relative;
        EXPECT_EQ(0, lchown(scene.path(relative).c_str(), owner.uid, owner.gid)) << relative;
    };
}

Setup HardLink(std::string relative, std::string existing) {
    return [=](Scene& scene) {
        EXPECT_EQ(0, link(scene.path(existing).c_str(), scene.path(relative).c_str()));
    };
}

// A FIFO or a device node (type S_IFIFO or S_IFCHR), owned by the victim.
Setup Node(std::string relative, mode_t type, dev_t device = 0) {
    return [=](Scene& scene) {
        EXPECT_EQ(0, mknod(scene.path(relative).c_str(), type | 0666, device)) << relative;
        Own(scene, relative, kVictim, 0666);
    };
}

Setup Attribute(std::string relative, std::string name, std::string value) {
    return [=](Scene& scene) {
        if (setxattr(scene.path(relative).c_str(), name.c_str(), value.data(), value.size(), 0) ==
            0) {
            return;
        }
        if (errno == ENOTSUP) {
            scene.skipReason = "the file system under /tmp keeps no " + name + " attribute";
        } else {
            ADD_FAILURE() << "setting " << name << ": " << std::strerror(errno);
        }
    };
}

Setup All(std::vector<Setup> steps) {
    return [steps](Scene& scene) {
        for (const Setup& step : steps) {
            step(scene);
        }
    };
}

// The common ground of every row, then the row's own setup.
Setup Scenery(std::vector<Setup> own) {
    std::vector<Setup> steps = {Dir("secret", kRoot, 0700),
                                Put("secret/h.ini", kRootSecret, kRoot, 0600),
                                Dir("victim", kVictim), Dir("attacker", kAttacker)};
    steps.insert(steps.end(), own.begin(), own.end());
    return All(steps);
}

// A POSIX access ACL (the kernel's xattr form) that lets reader read: user::rw-,
// user:reader:r--, group::---, mask::r--, other::---.
std::string AclGrantingRead(uid_t reader) {
    struct Entry {
        std::uint16_t tag;
        std::uint16_t permissions;
        std::uint32_t id;
    };
    const std::uint32_t kUndefined = 0xFFFFFFFF;
    const Entry entries[] = {{0x01, 6, kUndefined},
                             {0x02, 4, reader},
                             {0x04, 0, kUndefined},
                             {0x10, 4, kUndefined},
                             {0x20, 0, kUndefined}};
    const std::uint32_t version = 2;
    std::string acl(reinterpret_cast<const char*>(&version), sizeof version);
    acl.append(reinterpret_cast<const char*>(entries), sizeof entries);
    return acl;
}

// A file capability (the kernel's security.capability form, revision 2) granting
// CAP_NET_RAW as permitted and effective.
std::string NetRawCapability() {
    const std::uint32_t kRevision2Effective = 0x02000001;
    const std::uint32_t kNetRaw = 1u << 13;
    const std::uint32_t words[] = {kRevision2Effective, kNetRaw, 0, 0, 0};
    return std::string(reinterpret_cast<const char*>(words), sizeof words);
}

// Learns the first names the store picks for a temporary file beside relative when
// Random counts up from seed, by a write on a copy elsewhere that finds the first two
// taken; then, as the attacker, plants a link to root's secret and a file of its own
// under those names, and a link under the old fixed temporary name.
Setup PlantTemporaryNames(std::string relative, std::uint64_t seed) {
    return [=](Scene& scene) {
        const std::string name = std::filesystem::path(relative).filename();
        const std::string copy = scene.path("learn/" + name);
        test_files::WriteFile(copy, kVictimText);
        test_env::HookEnv learner;
        learner.nextRandom = seed;
        learner.refuseCreates = 2;
        {
            const test_env::ScopedEnv scoped(learner);
            profile_store::WritePrivateProfileStringA("s", "k", "learn", copy.c_str());
        }
        std::filesystem::remove_all(scene.path("learn"));
        EXPECT_EQ(3u, learner.createdNames.size()) << "a write that found two temporary names "
                                                      "taken did not succeed with the third";

        std::vector<std::string> planted = learner.createdNames;
        planted.resize(2, "." + name + ".marroway-tmp");
        const std::string at = std::filesystem::path(scene.path(relative)).parent_path();
        std::optional<std::string> done = as_user::RunAs(kAttacker, [&] {
            std::string secret = scene.path("secret/h.ini");
            bool ok = symlink(secret.c_str(), (at + "/" + planted[0]).c_str()) == 0;
            test_files::WriteFile(at + "/" + planted[1], "planted\n");
            ok = ok && chmod((at + "/" + planted[1]).c_str(), 0666) == 0;
            symlink(secret.c_str(), (at + "/." + name + ".marroway-tmp").c_str());
            return std::string(ok ? "" : "could not plant");
        });
        EXPECT_EQ(std::optional<std::string>(""), done) << "planting as the attacker";
    };
}

// What a call gave: its result, the reason the store recorded, and for a read the text
// it placed (or a note from the row about what went wrong around the call).
struct Outcome {
    std::int64_t result = 0;
    StoreError error = StoreError::kNone;
    std::string text;

    bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& outcome, std::ostream* out) {
    *out << "result " << outcome.result << " (" << profile_store::DescribeStoreError(outcome.error)
         << ")";
    if (!outcome.text.empty()) {
        *out << ", \"" << outcome.text << "\"";
    }
}

Outcome Finish(std::int64_t result) {
    return {result, profile_store::LastStoreError(), ""};
}

// One public store call. Calls run in a child process as the row's writer, so they may
// change the environment, the working directory and the umask freely.
using Call = std::function<Outcome(const Scene&)>;

Call Write(std::string relative, std::string value = "new") {
    return [=](const Scene& scene) {
        return Finish(profile_store::WritePrivateProfileStringA("s", "k", value.c_str(),
                                                                scene.path(relative).c_str()));
    };
}

Call Read(std::string relative) {
    return [=](const Scene& scene) {
        char buffer[64] = {};
        std::uint32_t count = profile_store::GetPrivateProfileStringA(
            "s", "k", "dflt", buffer, sizeof buffer, scene.path(relative).c_str());
        Outcome outcome = Finish(count);
        outcome.text.assign(buffer, count);
        return outcome;
    };
}

Call WriteWinIni() {
    return [](const Scene&) { return Finish(profile_store::WriteProfileStringA("s", "k", "v")); };
}

Call WriteBareName() {
    return [](const Scene&) {
        return Finish(profile_store::WritePrivateProfileStringA("s", "k", "v", "bare.ini"));
    };
}

// Runs first as the setting of the call, then the call.
Call After(std::function<void(const Scene&)> first, Call call) {
    return [=](const Scene& scene) {
        first(scene);
        return call(scene);
    };
}

// The first call, and the second only when the first succeeded.
Call Both(Call first, Call second) {
    return [=](const Scene& scene) {
        Outcome outcome = first(scene);
        return outcome.result == 1 ? second(scene) : outcome;
    };
}

Call WithUmask(mode_t mask, Call call) {
    return After([mask](const Scene&) { umask(mask); }, call);
}

// Shortens the lock wait and notes a call that still took far longer: a lock holder
// may delay a writer, never hang it.
Call WithLockWait(std::uint32_t milliseconds, Call call) {
    return [=](const Scene& scene) {
        profile_store::SetLockWaitForTesting(milliseconds);
        auto start = std::chrono::steady_clock::now();
        Outcome outcome = call(scene);
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(10)) {
            outcome.text = "the call hung for over 10 s";
        }
        return outcome;
    };
}

// Notes when the call opened relative for writing or changed it (inotify sees the
// close of a descriptor opened for writing, and any write or attribute change).
Call NeverOpenedForWriting(std::string relative, Call call) {
    return [=](const Scene& scene) {
        int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        inotify_add_watch(watch, scene.path(relative).c_str(),
                          IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_DONT_FOLLOW);
        Outcome outcome = call(scene);
        alignas(inotify_event) char events[4096];
        if (read(watch, events, sizeof events) > 0) {
            outcome.text = "opened for writing or changed";
        }
        close(watch);
        return outcome;
    };
}

// Writes to /proc/self/fd/N of relative after relative was deleted.
Call WriteThroughDeletedFile(std::string relative) {
    return [=](const Scene& scene) {
        int fd = open(scene.path(relative).c_str(), O_RDONLY | O_CLOEXEC);
        unlink(scene.path(relative).c_str());
        std::string name = "/proc/self/fd/" + std::to_string(fd);
        Outcome outcome =
            Finish(profile_store::WritePrivateProfileStringA("s", "k", "new", name.c_str()));
        close(fd);
        return outcome;
    };
}

// Reads the counter key of section [s] and writes it back one higher.
std::int32_t IncrementWithStore(const std::string& path, const char* key) {
    char buffer[32] = {};
    profile_store::GetPrivateProfileStringA("s", key, "0", buffer, sizeof buffer, path.c_str());
    std::string next = std::to_string(std::strtoll(buffer, nullptr, 10) + 1);
    return profile_store::WritePrivateProfileStringA("s", key, next.c_str(), path.c_str());
}

Call Increment(std::string relative, const char* key) {
    return
        [=](const Scene& scene) { return Finish(IncrementWithStore(scene.path(relative), key)); };
}

// Adds the key "kN" to section [s], N counting the calls up from 1. Only writes, so no
// read of the store sees another program's half-made rewrite.
Call AddKey(std::string relative) {
    auto added = std::make_shared<int>(0);
    return [=](const Scene& scene) {
        std::string key = "k" + std::to_string(++*added);
        return Finish(profile_store::WritePrivateProfileStringA("s", key.c_str(), "1",
                                                                scene.path(relative).c_str()));
    };
}

// The lines count calls of AddKey added.
std::string AddedKeys(int count) {
    std::string lines;
    for (int i = 1; i <= count; ++i) {
        lines += "k" + std::to_string(i) + "=1\n";
    }
    return lines;
}

// The counter line "key=N" of text made one higher; text as it is when there is none.
std::string Bumped(const std::string& text, const std::string& key) {
    std::size_t at = text.find("\n" + key + "=");
    if (at == std::string::npos) {
        return text;
    }
    std::size_t number = at + key.size() + 2;
    std::size_t end = text.find('\n', number);
    long long value = std::strtoll(text.substr(number, end - number).c_str(), nullptr, 10);
    return text.substr(0, number) + std::to_string(value + 1) + text.substr(end);
}

// One update the way a careful tool that locks with fcntl makes it: lock the whole
// file, make sure the name still names the locked file, rewrite it in place, unlock.
bool IncrementInPlace(const std::string& path, const std::string& key) {
    for (;;) {
        int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            return false;
        }
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        struct stat held;
        struct stat named;
        if (fcntl(fd, F_SETLKW, &lock) != 0 || fstat(fd, &held) != 0 ||
            stat(path.c_str(), &named) != 0) {
            close(fd);
            return false;
        }
        if (held.st_ino != named.st_ino) {
            close(fd);  // replaced while we waited: lock the file the name names now
            continue;
        }
        std::string updated = Bumped(test_files::ReadAll(fd), key);
        bool written = ftruncate(fd, 0) == 0 && pwrite(fd, updated.data(), updated.size(), 0) ==
                                                    static_cast<ssize_t>(updated.size());
        lock.l_type = F_UNLCK;
        fcntl(fd, F_SETLK, &lock);
        close(fd);
        return written;
    }
}

// Background moves, run as racerUser while the calls go on.
using Racer = std::function<std::string(const Scene&, Race&)>;

enum class LockKind { kFlock, kOfdRead, kPosixRead };

// Opens relative read-only, as any reader may, and holds a lock on it.
Racer HoldLock(std::string relative, LockKind kind) {
    return [=](const Scene& scene, Race& race) {
        int fd = open(scene.path(relative).c_str(), O_RDONLY | O_CLOEXEC);
        struct flock lock {};
        lock.l_type = F_RDLCK;
        lock.l_whence = SEEK_SET;
        bool held = fd >= 0 && (kind == LockKind::kFlock     ? flock(fd, LOCK_EX) == 0
                                : kind == LockKind::kOfdRead ? fcntl(fd, F_OFD_SETLK, &lock) == 0
                                                             : fcntl(fd, F_SETLK, &lock) == 0);
        if (!held) {
            return std::string("could not take the lock");
        }
        race.Ready();
        while (!race.Stopped()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        close(fd);
        return std::string();
    };
}

// Opens, for reading and for writing, every name that appears in directory; copies
// what it can read into loot/ (where it shows in the scene) and appends to what it can
// write.
Racer OpenEveryName(std::string directory, std::string loot) {
    return [=](const Scene& scene, Race& race) {
        std::set<std::string> known;
        auto names = [&] {
            std::vector<std::string> found;
            if (DIR* dir = opendir(scene.path(directory).c_str())) {
                while (dirent* entry = readdir(dir)) {
                    found.push_back(entry->d_name);
                }
                closedir(dir);
            }
            return found;
        };
        for (const std::string& name : names()) {
            known.insert(name);
        }
        race.Ready();
        int scans = 0;
        int tried = 0;
        const int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        while (!race.Stopped()) {
            ++scans;
            for (const std::string& name : names()) {
                if (known.count(name) != 0) {
                    continue;
                }
                ++tried;
                std::string path = scene.path(directory + "/" + name);
                int reader = open(path.c_str(), O_RDONLY | flags);
                if (reader >= 0) {
                    test_files::WriteFile(scene.path(loot + "/stolen-" + std::to_string(tried)),
                                          test_files::ReadAll(reader));
                    close(reader);
                }
                int writer = open(path.c_str(), O_WRONLY | O_APPEND | flags);
                if (writer >= 0) {
                    ssize_t ignored = write(writer, "INJECTED\n", 9);
                    (void)ignored;
                    close(writer);
                }
            }
        }
        return std::to_string(scans) + " scans, " + std::to_string(tried) + " new names tried";
    };
}

// Increments key as an fcntl-locking tool does, until stopped; reports the count.
Racer FcntlTool(std::string relative, std::string key) {
    return [=](const Scene& scene, Race& race) {
        race.Ready();
        int count = 0;
        while (!race.Stopped()) {
            if (!IncrementInPlace(scene.path(relative), key)) {
                return "the tool failed after " + std::to_string(count);
            }
            ++count;
        }
        return std::to_string(count);
    };
}

// Increments key through the store, until stopped; reports the count.
Racer StoreWriter(std::string relative, const char* key) {
    return [=](const Scene& scene, Race& race) {
        race.Ready();
        int count = 0;
        while (!race.Stopped()) {
            if (IncrementWithStore(scene.path(relative), key) != 1) {
                return "the other writer failed after " + std::to_string(count);
            }
            ++count;
        }
        return std::to_string(count);
    };
}

// Attacker moves made once, right after the store's first lock.
using Move = std::function<void(const Scene&)>;

// Points the link relative at target instead, in one rename.
Move RepointLink(std::string relative, std::string target) {
    return [=](const Scene& scene) {
        std::string fresh = scene.path(relative + ".new");
        symlink(target.c_str(), fresh.c_str());
        rename(fresh.c_str(), scene.path(relative).c_str());
    };
}

// Moves the directory relative away and leaves a link to target in its place.
Move ReplaceDirectoryWithLink(std::string relative, std::string target) {
    return [=](const Scene& scene) {
        rename(scene.path(relative).c_str(), scene.path(relative + ".moved").c_str());
        symlink(target.c_str(), scene.path(relative).c_str());
    };
}

// How many calls a race made, and what the background move reported.
struct RaceResult {
    int rounds = 0;
    std::string report;
};

// The change a row expects, applied to the snapshot taken after its setup.
using Change = std::function<void(Tree*, const RaceResult&)>;

Change Becomes(std::string relative, std::string bytes) {
    return [=](Tree* tree, const RaceResult&) { (*tree)[relative].data = bytes; };
}

Change Creates(std::string relative, std::string bytes, User owner, std::uint32_t mode) {
    return [=](Tree* tree, const RaceResult&) {
        (*tree)[relative] = TreeEntry{'f', mode, bytes, owner.uid, owner.gid, 1, {}};
    };
}

Change CreatesDirectory(std::string relative, User owner, std::uint32_t mode) {
    return [=](Tree* tree, const RaceResult&) {
        (*tree)[relative] = TreeEntry{'d', mode, "", owner.uid, owner.gid, 0, {}};
    };
}

Change Removes(std::string relative) {
    return [=](Tree* tree, const RaceResult&) { tree->erase(relative); };
}

// The file's bytes as the race's counts make them.
Change Counted(std::string relative, std::function<std::string(const RaceResult&)> bytes) {
    return [=](Tree* tree, const RaceResult& race) { (*tree)[relative].data = bytes(race); };
}

Change Changes(std::vector<Change> changes) {
    return [changes](Tree* tree, const RaceResult& race) {
        for (const Change& change : changes) {
            change(tree, race);
        }
    };
}

struct AttackRow {
    const char* name;
    Setup setup;
    User writer;  // who makes the call: kRoot or kVictim
    Call call;
    std::optional<Outcome> expected;  // nullopt: any answer, the disk is what counts
    Change change = nullptr;          // null: nothing on disk changes
    Racer racer = nullptr;            // in the background the whole time
    User racerUser = kAttacker;
    bool repeat = false;           // make the call again and again while the racer runs
    Move afterLock = nullptr;      // as the attacker, once, right after the first lock (root rows)
    std::uint64_t randomSeed = 0;  // nonzero: Env::Random counts up from here
    bool attackerPlantsMayGo = false;       // the store may remove what the attacker planted
    std::vector<std::string> ignored = {};  // entries (and all below) in any state afterwards
};

const std::uint64_t kSeed = 0x5EED;

const Outcome kWritten{1, StoreError::kNone, ""};

Outcome Refused(StoreError error) {
    return {0, error, ""};
}

Setup VictimFile(std::string relative, std::uint32_t mode = 0600) {
    return Put(relative, kVictimText, kVictim, mode);
}

// The attacker's own directory with its own config, reached through its own link.
Setup AttackersDirectory() {
    return All({Dir("attacker/real", kAttacker),
                Put("attacker/real/h.ini", kAttackerText, kAttacker, 0644),
                Link("attacker/cur", "real", kAttacker)});
}

Setup VictimsDotfiles() {
    return All({Dir("victim/dotfiles", kVictim), VictimFile("victim/dotfiles/real.ini"),
                Link("victim/link.ini", "dotfiles/real.ini", kVictim)});
}

std::string Counters(const std::string& first, const std::string& firstCount,
                     const std::string& second, const std::string& secondCount) {
    return "[s]\n" + first + "=" + firstCount + "\n" + second + "=" + secondCount + "\n";
}

void LeaveProfileDirectory(const Scene& scene) {
    unsetenv("HOME");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(0, chdir(scene.path("victim/cwd").c_str()));
}

const std::u16string kWideText = u"[s]\r\nk=old\r\n";
// U+1F600 as CESU-8: each surrogate encoded on its own.
const char kCesu8Pair[] = "\xED\xA0\xBD\xED\xB8\x80";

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
         .expected = Outcome{4, StoreError::kUnsafeLink, "dflt"}},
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
                                                      AclGrantingRead(kAttacker.uid))}),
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
        // A missing file is created under its folder's lock, which a reader may hold too.
        {.name = "ReaderHoldsTheFoldersFlock",
         .setup = Scenery({}),
         .writer = kRoot,
         .call = WithLockWait(200, Write("victim/new.ini")),
         .expected = Refused(StoreError::kFolderLockTimeout),
         .racer = HoldLock("victim", LockKind::kFlock)},
        // A tool that locks with fcntl and the store exclude each other: no update is lost.
        {.name = "FcntlLockingToolAndStoreExclude",
         .setup = Scenery({Put("victim/count.ini", "[s]\ntool=0\n", kVictim, 0644)}),
         .writer = kVictim,
         .call = AddKey("victim/count.ini"),
         .expected = kWritten,
         .change = Counted("victim/count.ini",
                           [](const RaceResult& race) {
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
                           [](const RaceResult& race) {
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
         .setup = Scenery({Node("victim/fifo.ini", S_IFIFO)}),
         .writer = kRoot,
         .call = NeverOpenedForWriting("victim/fifo.ini", Write("victim/fifo.ini")),
         .expected = Refused(StoreError::kNotRegularFile)},
        {.name = "DeviceRefused",
         .setup = Scenery({Node("victim/null.ini", S_IFCHR, makedev(1, 3))}),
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

// How long a race goes on, and its most calls.
std::chrono::milliseconds RaceTime() {
    return std::chrono::milliseconds(reliability::Scaled(1500, 15000));
}
const int kMostRounds = 5000;

// Runs the row's call, in the writer's process, as often as the row asks; returns the
// first answer that is not the expected one, or the last.
std::pair<Outcome, int> RunRounds(const AttackRow& row, const Scene& scene) {
    test_env::HookEnv env;
    if (row.randomSeed != 0) {
        env.nextRandom = row.randomSeed;
    }
    if (row.afterLock) {
        env.afterFirstLock = [&] {
            as_user::RunAs(kAttacker, [&] {
                row.afterLock(scene);
                return std::string();
            });
        };
    }
    auto end = std::chrono::steady_clock::now() + RaceTime();
    Outcome outcome;
    int rounds = 0;
    {
        const test_env::ScopedEnv scoped(env);
        do {
            outcome = row.call(scene);
            ++rounds;
        } while (row.repeat && (!row.expected || outcome == *row.expected) &&
                 rounds < kMostRounds && std::chrono::steady_clock::now() < end);
    }
    if (env.afterFirstLock) {
        outcome.text = "the store took no lock, so the attacker never moved";
    }
    return {outcome, rounds};
}

std::string Serialize(const std::pair<Outcome, int>& done) {
    return std::to_string(done.first.result) + ' ' +
           std::to_string(static_cast<int>(done.first.error)) + ' ' + std::to_string(done.second) +
           '\n' + done.first.text;
}

std::pair<Outcome, int> Parse(const std::string& reply) {
    std::istringstream in(reply);
    Outcome outcome;
    int error = 0;
    int rounds = 0;
    in >> outcome.result >> error >> rounds;
    outcome.error = static_cast<StoreError>(error);
    std::size_t newline = reply.find('\n');
    outcome.text = newline == std::string::npos ? "<no reply>" : reply.substr(newline + 1);
    return {outcome, rounds};
}

bool Under(const std::string& path, const std::vector<std::string>& prefixes) {
    for (const std::string& prefix : prefixes) {
        if (path == prefix || path.starts_with(prefix + "/")) {
            return true;
        }
    }
    return false;
}

// Leaves out what the row does not judge: ignored entries, and the attacker's plants
// the store removed when the row allows that.
void Forget(const AttackRow& row, Tree* expected, Tree* actual) {
    std::erase_if(*expected, [&](const auto& entry) {
        return Under(entry.first, row.ignored) ||
               (row.attackerPlantsMayGo && entry.second.owner == kAttacker.uid &&
                actual->count(entry.first) == 0);
    });
    std::erase_if(*actual, [&](const auto& entry) { return Under(entry.first, row.ignored); });
}

class AttackTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(AttackTest, VictimsFilesHold) {
    const AttackRow& row = Rows()[GetParam()];
    if (geteuid() != 0) {
        GTEST_SKIP() << "the attacks need root, to play the attacker and the victim";
    }
    Scene scene;
    row.setup(scene);
    if (!scene.skipReason.empty()) {
        GTEST_SKIP() << scene.skipReason;
    }
    Tree expected = test_files::SnapshotTree(scene.root());

    std::unique_ptr<as_user::BackgroundAs> racer;
    if (row.racer) {
        racer = std::make_unique<as_user::BackgroundAs>(
            row.racerUser, [&](Race& race) { return row.racer(scene, race); });
        ASSERT_TRUE(racer->started()) << "the background move did not start";
    }
    std::optional<std::string> reply =
        as_user::RunAs(row.writer, [&] { return Serialize(RunRounds(row, scene)); });
    RaceResult race;
    if (racer) {
        race.report = racer->Stop().value_or("<the background move failed>");
        std::printf("[ racer    ] %s\n", race.report.c_str());
    }
    ASSERT_TRUE(reply) << "the writer's process failed";
    auto [outcome, rounds] = Parse(*reply);
    race.rounds = rounds;
    if (row.expected) {
        EXPECT_EQ(*row.expected, outcome) << "in call " << rounds;
    } else {
        std::printf("[ answer   ] %s\n", ::testing::PrintToString(outcome).c_str());
    }
    if (row.change) {
        row.change(&expected, race);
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
