/*
 * Builds the pieces of tests in which one user calls the store while another user's files, moves
 * and locks get in its way. Most functions return closures over paths relative to a Scene, so a
 * table row can be put together before its directory tree exists. CallAsWriter switches to the
 * row's user and lets RunRounds make the row's call under a HookEnv, then carries the outcome and
 * the number of rounds back as text. Racers work alongside the call: they report Ready once set up
 * and go on until the race is stopped. Forget then drops from the expected and actual trees what
 * the row does not compare.
 */
#include "attack_scene.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <thread>
#include <utility>

#include <marroway/profile_store.h>
#include <marroway/testing/store_testing.h>
#include "hook_env.h"
#include "scaled.h"
#include "scoped_env.h"

namespace attack {

using test_scene::Deserialize;
using test_scene::Finish;
using test_scene::ReadString;
using test_scene::Serialize;
using test_scene::WriteString;

namespace {

// Reads the counter key of section [s] and writes it back one higher.
std::int32_t IncrementWithStore(const std::string& path, const char* key) {
    char buffer[32] = {};
    // A missing key reads as "0", so the first increment writes 1. The read and the write are
    // separate calls, so two processes raising the same key can lose a step; counts add up only
    // when each has a key of its own.
    profile_store::GetPrivateProfileStringA("s", key, "0", buffer, sizeof buffer, path.c_str());
    std::string next = std::to_string(std::strtoll(buffer, nullptr, 10) + 1);
    return profile_store::WritePrivateProfileStringA("s", key, next.c_str(), path.c_str());
}

// The counter line "key=N" of text made one higher; text as it is when there is none.
std::string Bumped(const std::string& text, const std::string& key) {
    // The leading newline keeps key "a" from matching inside "ba=", and also means that a counter
    // on the very first line is not found.
    std::size_t at = text.find("\n" + key + "=");
    if (at == std::string::npos) {
        return text;
    }
    // The 2 skips the newline and the equals sign. In "[s]\na=9\n" with key "a", at is 3, number
    // is 6 and end is 7, so the result is "[s]\na=10\n". The line has to end in a newline, because
    // the tail is copied from end.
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
        // Zero initialisation leaves start and length at 0, which with SEEK_SET means from the
        // first byte to the end of the file, however far it grows.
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
        // The lock belongs to the inode that was opened. If a rename put another file under the
        // name during the wait, an update made here would go to a file that no longer has that
        // name and be lost.
        if (held.st_ino != named.st_ino) {
            close(fd);  // replaced while we waited: lock the file the name names now
            continue;
        }
        // The text is read only now, under the lock, so it includes what the previous lock holder
        // wrote. Truncating comes after the read and before the write, or a shorter text would
        // leave old bytes at the end.
        std::string updated = Bumped(test_files::ReadAll(fd), key);
        bool written = ftruncate(fd, 0) == 0 && pwrite(fd, updated.data(), updated.size(), 0) ==
                                                    static_cast<ssize_t>(updated.size());
        lock.l_type = F_UNLCK;
        fcntl(fd, F_SETLK, &lock);
        close(fd);
        return written;
    }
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
    // The hook runs inside the store's own call, just after it takes its first lock, and makes the
    // move as the other user. This puts the move at a fixed point of the write instead of leaving
    // it to chance.
    if (row.afterLock) {
        env.afterFirstLock = [&] {
            test_process::RunAs(kAttacker, [&] {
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
        // The call is made at least once, even when the time is already up. A row without an
        // expected outcome repeats until the time or the round limit ends it; one with an expected
        // outcome also stops at the first different answer, which is then the one returned.
        do {
            outcome = row.call(scene);
            ++rounds;
        } while (row.repeat && (!row.expected || outcome == *row.expected) &&
                 rounds < kMostRounds && std::chrono::steady_clock::now() < end);
    }
    // A hook still set here has not run, so the row has tested nothing. Replacing the text makes
    // the outcome differ from the expected one instead of letting it pass.
    if (env.afterFirstLock) {
        outcome.text = "the store took no lock, so the attacker never moved";
    }
    return {outcome, rounds};
}

// True for a prefix itself and for what lies below it. The added slash keeps "victim" from
// covering "victim2/h.ini".
bool Under(const std::string& path, const std::vector<std::string>& prefixes) {
    for (const std::string& prefix : prefixes) {
        if (path == prefix || path.starts_with(prefix + "/")) {
            return true;
        }
    }
    return false;
}

// Makes the move until stopped; reports how often it was made, or after how many who
// failed.
Racer Repeated(std::string who, std::function<bool(const Scene&)> move) {
    return [=](const Scene& scene, Race& race) {
        race.Ready();
        int count = 0;
        while (!race.Stopped()) {
            if (!move(scene)) {
                return who + " failed after " + std::to_string(count);
            }
            ++count;
        }
        return std::to_string(count);
    };
}

}  // namespace

// The row's own steps come after the shared ones, so they can put files into the victim and
// attacker directories, which exist by then.
Setup Scenery(std::vector<Setup> own) {
    std::vector<Setup> steps = {Dir("secret", kRoot, 0700),
                                Put("secret/h.ini", kRootSecret, kRoot, 0600),
                                Dir("victim", kVictim), Dir("attacker", kAttacker)};
    steps.insert(steps.end(), own.begin(), own.end());
    return All(steps);
}

// Returns the list in binary form: a 4-byte version, then five entries. Each entry has two 16-bit
// fields and one 32-bit field, 8 bytes without padding, so the whole is 4 + 5 * 8 = 44 bytes.
// Numbers are in the machine's byte order. Only the entry for the given user carries an id; the
// others hold kUndefined.
std::string AclGranting(uid_t user, std::uint16_t permissions) {
    struct Entry {
        std::uint16_t tag;
        std::uint16_t permissions;
        std::uint32_t id;
    };
    const std::uint32_t kUndefined = 0xFFFFFFFF;
    const Entry entries[] = {{0x01, 6, kUndefined},
                             {0x02, permissions, user},
                             {0x04, 0, kUndefined},
                             {0x10, permissions, kUndefined},
                             {0x20, 0, kUndefined}};
    const std::uint32_t version = 2;
    std::string acl(reinterpret_cast<const char*>(&version), sizeof version);
    acl.append(reinterpret_cast<const char*>(entries), sizeof entries);
    return acl;
}

Setup AttackerTakesJournalName(std::string relative) {
    return [=](Scene& scene) {
        EXPECT_NE("",
                  test_files::TakeJournalName(scene.path(relative), kAttacker.uid, kAttacker.gid))
            << relative;
    };
}

// Five 32-bit words, 20 bytes in all, with the single bit 13 set in the second word and the rest
// of the sets empty.
std::string NetRawCapability() {
    const std::uint32_t kRevision2Effective = 0x02000001;
    const std::uint32_t kNetRaw = 1u << 13;
    const std::uint32_t words[] = {kRevision2Effective, kNetRaw, 0, 0, 0};
    return std::string(reinterpret_cast<const char*>(words), sizeof words);
}

// Finds out which temporary names a write will choose, then occupies them. The seed has to be the
// row's randomSeed, since RunRounds starts the real call from that number and only then do the
// names come out the same.
Setup PlantTemporaryNames(std::string relative, std::uint64_t seed) {
    return [=](Scene& scene) {
        // The trial copy keeps the file's own name, because the temporary names are to match those
        // made for the real file.
        const std::string name = std::filesystem::path(relative).filename();
        const std::string copy = scene.path("learn/" + name);
        test_files::WriteFile(copy, kVictimText);
        test_env::HookEnv learner;
        learner.nextRandom = seed;
        // Refusing the first two creates makes the trial write go on to a third name, so all three
        // are recorded. The first two are planted and the third stays free.
        learner.refuseCreates = 2;
        {
            const test_env::ScopedEnv scoped(learner);
            profile_store::WritePrivateProfileStringA("s", "k", "learn", copy.c_str());
        }
        std::filesystem::remove_all(scene.path("learn"));
        EXPECT_EQ(3u, learner.createdNames.size()) << "a write that found two temporary names "
                                                      "taken did not succeed with the third";

        std::vector<std::string> planted = learner.createdNames;
        // Cuts the list to the two refused names. If fewer were learned, the fixed name fills the
        // gap, so the indexes 0 and 1 below stay valid after the failed expectation above.
        planted.resize(2, "." + name + ".marroway-tmp");
        const std::string at = std::filesystem::path(scene.path(relative)).parent_path();
        std::optional<std::string> done = test_process::RunAs(kAttacker, [&] {
            std::string secret = scene.path("secret/h.ini");
            // One name becomes a link to root's secret, to show whether the write follows it; the
            // other a file that everybody may write, to show whether the write reuses it.
            bool ok = symlink(secret.c_str(), (at + "/" + planted[0]).c_str()) == 0;
            test_files::WriteFile(at + "/" + planted[1], "planted\n");
            // An explicit chmod, since the umask could take bits away from the mode given at
            // creation.
            ok = ok && chmod((at + "/" + planted[1]).c_str(), 0666) == 0;
            // The result is left out of ok, because this name may already have been planted as a
            // filler.
            symlink(secret.c_str(), (at + "/." + name + ".marroway-tmp").c_str());
            return std::string(ok ? "" : "could not plant");
        });
        EXPECT_EQ(std::optional<std::string>(""), done) << "planting as the attacker";
    };
}

Call Write(std::string relative, std::string value) {
    return WriteString("s", "k", value, relative);
}

Call Read(std::string relative) {
    return ReadString("s", "k", relative);
}

Call WriteWinIni() {
    return [](const Scene&) { return Finish(profile_store::WriteProfileStringA("s", "k", "v")); };
}

Call WriteBareName() {
    return [](const Scene&) {
        return Finish(profile_store::WritePrivateProfileStringA("s", "k", "v", "bare.ini"));
    };
}

// The first step runs in the same process as the call and before each round of it, not just once
// per race.
Call After(std::function<void(const Scene&)> first, Call call) {
    return [=](const Scene& scene) {
        first(scene);
        return call(scene);
    };
}

// The second call is made only when the first answers 1; otherwise the first outcome is returned,
// so a failure there is not hidden by a later success.
Call Both(Call first, Call second) {
    return [=](const Scene& scene) {
        Outcome outcome = first(scene);
        return outcome.result == 1 ? second(scene) : outcome;
    };
}

Call WithUmask(mode_t mask, Call call) {
    return After([mask](const Scene&) { umask(mask); }, call);
}

// The wait stays set for the process after the call. A call of more than 10 seconds gets its text
// replaced, so it fails the comparison even if its result was the expected one.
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

Call NeverOpenedForWriting(std::string relative, Call call) {
    return [=](const Scene& scene) {
        // Non-blocking, so that the read after the call returns at once with an error when nothing
        // happened, instead of waiting for an event.
        int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        // The close event comes for any descriptor that was open for writing, even if nothing was
        // written through it. A link at the path is watched itself, not the file it points to.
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

// The open descriptor keeps the inode alive after its name is gone, so the /proc path still leads
// to a file that no directory lists.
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

// The key is captured as a pointer, so it has to outlive the returned call, as a string literal
// does.
Call Increment(std::string relative, const char* key) {
    return
        [=](const Scene& scene) { return Finish(IncrementWithStore(scene.path(relative), key)); };
}

Call AddKey(std::string relative) {
    // Copies of the returned call share this counter, so each call adds a new key: k1, then k2 and
    // so on. AddedKeys(2) gives the matching lines, "k1=1\nk2=1\n".
    auto added = std::make_shared<int>(0);
    return [=](const Scene& scene) {
        std::string key = "k" + std::to_string(++*added);
        return Finish(profile_store::WritePrivateProfileStringA("s", key.c_str(), "1",
                                                                scene.path(relative).c_str()));
    };
}

std::string AddedKeys(int count) {
    std::string lines;
    for (int i = 1; i <= count; ++i) {
        lines += "k" + std::to_string(i) + "=1\n";
    }
    return lines;
}

Racer HoldLock(std::string relative, LockKind kind) {
    return [=](const Scene& scene, Race& race) {
        int fd = open(scene.path(relative).c_str(), O_RDONLY | O_CLOEXEC);
        struct flock lock {};
        // A read lock needs only read access, which is all this descriptor has. The zeroed rest
        // covers the whole file and leaves the pid at 0, as the open file description lock
        // requires.
        lock.l_type = F_RDLCK;
        lock.l_whence = SEEK_SET;
        bool held = fd >= 0 && (kind == LockKind::kFlock     ? flock(fd, LOCK_EX) == 0
                                : kind == LockKind::kOfdRead ? fcntl(fd, F_OFD_SETLK, &lock) == 0
                                                             : fcntl(fd, F_SETLK, &lock) == 0);
        if (!held) {
            return std::string("could not take the lock");
        }
        // Reported only once the lock is held, so the race cannot start with the file still free.
        race.Ready();
        while (!race.Stopped()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        close(fd);
        return std::string();
    };
}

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
        // Names present before the race, with "." and ".." among them, are left alone; only those
        // that appear later are tried. The loot therefore has to go to another directory, or the
        // stolen copies would count as new names.
        for (const std::string& name : names()) {
            known.insert(name);
        }
        race.Ready();
        int scans = 0;
        int tried = 0;
        // O_NONBLOCK keeps a FIFO from stalling the scan, and O_NOFOLLOW makes the open fail on a
        // link instead of reaching its target.
        const int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        while (!race.Stopped()) {
            ++scans;
            for (const std::string& name : names()) {
                if (known.count(name) != 0) {
                    continue;
                }
                // New names are not added to the known ones, so a file that refuses one scan is
                // tried again in the next, in case its mode or owner has changed by then. The
                // count also gives each stolen copy its own name.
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

Racer FcntlTool(std::string relative, std::string key) {
    return Repeated("the tool", [=](const Scene& scene) {
        return IncrementInPlace(scene.path(relative), key);
    });
}

Racer StoreWriter(std::string relative, const char* key) {
    return Repeated("the other writer", [=](const Scene& scene) {
        return IncrementWithStore(scene.path(relative), key) == 1;
    });
}

Move RepointLink(std::string relative, std::string target) {
    return [=](const Scene& scene) {
        std::string fresh = scene.path(relative + ".new");
        symlink(target.c_str(), fresh.c_str());
        // Renaming over the old link swaps it in one step, so the name leads to either the old or
        // the new target and is never missing.
        rename(fresh.c_str(), scene.path(relative).c_str());
    };
}

Move ReplaceDirectoryWithLink(std::string relative, std::string target) {
    return [=](const Scene& scene) {
        // Unlike RepointLink this takes two steps, since a rename cannot put a link over a
        // directory. In between, the name does not exist.
        rename(scene.path(relative).c_str(), scene.path(relative + ".moved").c_str());
        symlink(target.c_str(), scene.path(relative).c_str());
    };
}

Outcome Refused(StoreError error) {
    return {.result = 0, .reason = error};
}

Setup VictimFile(std::string relative, std::uint32_t mode) {
    return Put(relative, kVictimText, kVictim, mode);
}

Setup AttackersDirectory() {
    return All({Dir("attacker/real", kAttacker),
                Put("attacker/real/h.ini", kAttackerText, kAttacker, 0644),
                Link("attacker/cur", "real", kAttacker)});
}

Setup VictimsDotfiles() {
    // The link's target is relative to the directory the link is in, so it leads to
    // victim/dotfiles/real.ini wherever the scene is placed.
    return All({Dir("victim/dotfiles", kVictim), VictimFile("victim/dotfiles/real.ini"),
                Link("victim/link.ini", "dotfiles/real.ini", kVictim)});
}

std::string Counters(const std::string& first, const std::string& firstCount,
                     const std::string& second, const std::string& secondCount) {
    return "[s]\n" + first + "=" + firstCount + "\n" + second + "=" + secondCount + "\n";
}

// Changes the environment and working directory of the whole process, so it belongs in the process
// that makes the call.
void LeaveProfileDirectory(const Scene& scene) {
    unsetenv("HOME");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(0, chdir(scene.path("victim/cwd").c_str()));
}

void Forget(const AttackRow& row, Tree* expected, Tree* actual) {
    // A planted file may be missing from the actual tree when the row allows it, but one that is
    // still there stays in both trees and has to be unchanged.
    std::erase_if(*expected, [&](const auto& entry) {
        return Under(entry.first, row.ignored) ||
               (row.attackerPlantsMayGo && entry.second.owner == kAttacker.uid &&
                actual->count(entry.first) == 0);
    });
    std::erase_if(*actual, [&](const auto& entry) { return Under(entry.first, row.ignored); });
}

std::optional<std::pair<Outcome, int>> CallAsWriter(const AttackRow& row, const Scene& scene) {
    std::optional<std::string> reply = test_process::RunAs(row.writer, [&] {
        auto [outcome, rounds] = RunRounds(row, scene);
        // The round count goes first because its digits contain no newline: the first newline ends
        // it, whatever the serialized outcome after it holds.
        return std::to_string(rounds) + '\n' + Serialize(outcome);
    });
    const std::size_t newline = reply ? reply->find('\n') : std::string::npos;
    // No reply, a reply without a newline and an outcome that cannot be read back all give an
    // empty result, which keeps a broken run apart from a call that was refused.
    if (newline == std::string::npos) {
        return std::nullopt;
    }
    std::optional<Outcome> outcome = Deserialize(std::string_view(*reply).substr(newline + 1));
    if (!outcome) {
        return std::nullopt;
    }
    return std::make_pair(*outcome, std::stoi(reply->substr(0, newline)));
}

}  // namespace attack
