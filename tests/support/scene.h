// The words of the table tests that play each row in a folder of files of its own and
// then judge every entry in it (the attack, hostile-input and fault tests): the scene,
// the setups that fill it, the calls made in it, what a call gave, and the change a row
// expects on disk, applied to a snapshot taken before the call.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <marroway/store_error.h>
#include "child_process.h"
#include "test_files.h"
#include "tree_snapshot.h"

namespace test_scene {

using test_files::Tree;
using test_process::User;

// The folder of one row, removed with everything in it afterwards.
class Scene {
public:
    enum class Kind {
        // Under $TMPDIR, with XDG_CONFIG_HOME pointed at it while the scene lives: WIN.INI
        // and bare names resolve into profileDir() (not made), and "files/" is made.
        kProfile,
        // Under /tmp, which every user can reach whatever TMPDIR says, and sticky and
        // world-writable like /tmp itself.
        kShared,
    };

    explicit Scene(Kind kind);

    const std::filesystem::path& root() const { return root_; }
    std::string path(const std::string& relative) const { return (root_ / relative).string(); }
    std::filesystem::path profileDir() const { return root_ / "marroway"; }

    // Set by a setup that finds the file system lacks what the row needs.
    std::string skipReason;

private:
    std::optional<test_files::ScopedProfileDir> profile_;
    std::optional<test_files::TempDir> shared_;
    std::filesystem::path root_;
};

// The file a row works on unless it names another.
inline constexpr char kFile[] = "files/h.ini";

// Setups run as the test's user (root for the rows that play other users) before the
// call; a setup that cannot do its part fails the test.
using Setup = std::function<void(Scene&)>;
// Large contents are made only when their row runs.
using Bytes = std::function<std::string()>;

Setup Dir(std::string relative, User owner, std::uint32_t mode = 0755);
Setup Put(std::string relative, Bytes bytes);
Setup Put(std::string relative, std::string bytes);
Setup Put(std::string relative, std::string bytes, User owner, std::uint32_t mode);
// A symbolic link owned by owner; target is taken as written.
Setup Link(std::string relative, std::string target, User owner);
Setup HardLink(std::string relative, std::string existing);
// A FIFO or a device node (type S_IFIFO or S_IFCHR), mode 0666.
Setup Node(std::string relative, mode_t type, User owner, dev_t device = 0);
// An extended attribute; a file system that keeps none of its kind skips the row.
Setup Attribute(std::string relative, std::string name, std::string value);
Setup All(std::vector<Setup> steps);

// What a call gave.
struct Outcome {
    std::int64_t result = 0;
    std::string text = "";  // what a read placed, or a note about what went wrong around the call
    std::vector<std::u16string> messages = {};  // the module's message boxes
    // The reason the store recorded; nullopt where a table does not judge reasons.
    std::optional<profile_store::StoreError> reason = std::nullopt;

    bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& outcome, std::ostream* out);

// The outcome as text and back, to bring it from another process; nullopt for a text
// that is not one.
std::string Serialize(const Outcome& outcome);
std::optional<Outcome> Deserialize(std::string_view text);

// Runs call in a child process as user and brings its outcome back; nullopt when the
// child could not become user or failed.
std::optional<Outcome> OutcomeAs(User user, const std::function<Outcome()>& call);

// One call in the scene.
using Call = std::function<Outcome(const Scene&)>;

// The store's result with the reason it recorded.
Outcome Finish(std::int64_t result);

Call WriteString(std::string section, std::string key, std::string value,
                 std::string relative = kFile);
// data is the whole block, its NULs included.
Call WriteSection(std::string section, std::string data, std::string relative = kFile);
// Reads into a buffer of 2 MiB, with the default "dflt".
Call ReadString(std::string section, std::string key, std::string relative = kFile);

// What a row's calls did, for a change that depends on it: how many calls ran, and what
// a move in the background reported.
struct Played {
    int rounds = 1;
    std::string report = "";
};

// The change a row expects, applied to the snapshot taken after its setup.
using Change = std::function<void(Tree*, const Played&)>;

// The file's bytes become bytes; a new file has the mode a new file gets.
Change Becomes(std::string relative, Bytes bytes);
Change Becomes(std::string relative, std::string bytes);
Change Creates(std::string relative, std::string bytes, User owner, std::uint32_t mode);
Change CreatesDirectory(std::string relative, User owner, std::uint32_t mode);
Change Removes(std::string relative);
// The file's bytes as what the calls did makes them.
Change Counted(std::string relative, std::function<std::string(const Played&)> bytes);
Change Changes(std::vector<Change> changes);

}  // namespace test_scene
