// The words of the attack table, on top of the scenes every table test shares: the
// three users (root, the test itself; "nobody" as the attacker; a throwaway uid with no
// password entry as the victim whose files are at stake), the common ground of a row's
// scene, the calls a writer makes, the attacker's moves in the background or right
// after the store's first lock, and how a row is played.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <marroway/store_error.h>
#include "child_process.h"
#include "scene.h"
#include "test_files.h"
#include "tree_snapshot.h"

namespace attack {

using profile_store::StoreError;
using test_files::Tree;
using test_process::Race;
using test_process::User;
using test_scene::All;
using test_scene::Attribute;
using test_scene::Becomes;
using test_scene::Call;
using test_scene::Change;
using test_scene::Changes;
using test_scene::Counted;
using test_scene::Creates;
using test_scene::CreatesDirectory;
using test_scene::Dir;
using test_scene::HardLink;
using test_scene::Link;
using test_scene::Node;
using test_scene::Outcome;
using test_scene::Played;
using test_scene::Put;
using test_scene::Removes;
using test_scene::Scene;
using test_scene::Setup;

inline const User kRoot = test_process::kRoot;
inline const User kAttacker = test_process::Nobody();
inline const User kVictim = test_process::Throwaway();

inline constexpr char kRootSecret[] = "[s]\nk=root secret\n";
inline constexpr char kVictimText[] = "[s]\nk=victim\n";
inline constexpr char kAttackerText[] = "[s]\nk=attacker\n[evil]\nrun=/tmp/x\n";

// Setups run as root in the test process, before any attacker moves.

// The common ground of every row, then the row's own setup: secret/ (root's, 0700, with
// root's h.ini), victim/ and attacker/ (each 0755, owned by its user), in a shared scene.
Setup Scenery(std::vector<Setup> own);
Setup VictimFile(std::string relative, std::uint32_t mode = 0600);
// The attacker's own directory with its own config, reached through its own link.
Setup AttackersDirectory();
// The victim's real.ini in its dotfiles/, reached through its own link.ini.
Setup VictimsDotfiles();
// Learns the first names the store picks for a temporary file beside relative when
// Random counts up from seed, by a write on a copy elsewhere that finds the first two
// taken; then, as the attacker, plants a link to root's secret and a file of its own
// under those names, and a link under the old fixed temporary name.
Setup PlantTemporaryNames(std::string relative, std::uint64_t seed);

// A POSIX access ACL (the kernel's xattr form) that gives user permissions (4 read, 6
// read and write): user::rw-, user:USER:PERMISSIONS, group::---, mask::PERMISSIONS,
// other::---.
std::string AclGranting(uid_t user, std::uint16_t permissions);
// Under the journal name of a write in place of relative, a file the attacker left
// (in a folder it may write), which no writer takes for a journal.
Setup AttackerTakesJournalName(std::string relative);
// A file capability (the kernel's security.capability form, revision 2) granting
// CAP_NET_RAW as permitted and effective.
std::string NetRawCapability();

// One public store call. Calls run in a child process as the row's writer, so they may
// change the environment, the working directory and the umask freely.

// Key k of section [s] in relative.
Call Write(std::string relative, std::string value = "new");
Call Read(std::string relative);
Call WriteWinIni();
Call WriteBareName();
// Runs first as the setting of the call, then the call.
Call After(std::function<void(const Scene&)> first, Call call);
// The first call, and the second only when the first succeeded.
Call Both(Call first, Call second);
Call WithUmask(mode_t mask, Call call);
// Shortens the lock wait and notes a call that still took far longer: a lock holder
// may delay a writer, never hang it.
Call WithLockWait(std::uint32_t milliseconds, Call call);
// Notes when the call opened relative for writing or changed it (inotify sees the
// close of a descriptor opened for writing, and any write or attribute change).
Call NeverOpenedForWriting(std::string relative, Call call);
// Writes to /proc/self/fd/N of relative after relative was deleted.
Call WriteThroughDeletedFile(std::string relative);
// Reads the counter key of section [s] and writes it back one higher.
Call Increment(std::string relative, const char* key);
// Adds the key "kN" to section [s], N counting the calls up from 1. Only writes, so no
// read of the store sees another program's half-made rewrite.
Call AddKey(std::string relative);
// For a call made with no profile directory: no HOME, no XDG_CONFIG_HOME, and
// victim/cwd as the working directory.
void LeaveProfileDirectory(const Scene& scene);

inline const Outcome kWritten{.result = 1, .reason = StoreError::kNone};
Outcome Refused(StoreError error);

// The lines count calls of AddKey added.
std::string AddedKeys(int count);
// Section [s] with two counters.
std::string Counters(const std::string& first, const std::string& firstCount,
                     const std::string& second, const std::string& secondCount);

inline const std::u16string kWideText = u"[s]\r\nk=old\r\n";
// U+1F600 as CESU-8: each surrogate encoded on its own.
inline constexpr char kCesu8Pair[] = "\xED\xA0\xBD\xED\xB8\x80";

// Background moves, run as racerUser while the calls go on.
using Racer = std::function<std::string(const Scene&, Race&)>;

enum class LockKind { kFlock, kOfdRead, kPosixRead };

// Opens relative read-only, as any reader may, and holds a lock on it.
Racer HoldLock(std::string relative, LockKind kind);
// Opens, for reading and for writing, every name that appears in directory; copies
// what it can read into loot/ (where it shows in the scene) and appends to what it can
// write.
Racer OpenEveryName(std::string directory, std::string loot);
// Increments key as an fcntl-locking tool does, until stopped; reports the count.
Racer FcntlTool(std::string relative, std::string key);
// Increments key through the store, until stopped; reports the count.
Racer StoreWriter(std::string relative, const char* key);

// Attacker moves made once, right after the store's first lock.
using Move = std::function<void(const Scene&)>;

// Points the link relative at target instead, in one rename.
Move RepointLink(std::string relative, std::string target);
// Moves the directory relative away and leaves a link to target in its place.
Move ReplaceDirectoryWithLink(std::string relative, std::string target);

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

inline constexpr std::uint64_t kSeed = 0x5EED;

// Makes the row's call in a process of the row's writer, as often as the row asks;
// returns the first answer that is not the expected one, or the last, with the number
// of calls made; nullopt when the writer's process failed.
std::optional<std::pair<Outcome, int>> CallAsWriter(const AttackRow& row, const Scene& scene);

// Leaves out what the row does not judge: ignored entries, and the attacker's plants
// the store removed when the row allows that.
void Forget(const AttackRow& row, Tree* expected, Tree* actual);

}  // namespace attack
