/*
 * Builds the closures a table row is made of: setups that fill the scene's folder, calls into the
 * profile store, and changes that edit a snapshot of the tree into the expected one. Each factory
 * copies its arguments into the closure, so a row can be described before its Scene exists;
 * relative names become real paths when a setup or call runs. A call's result is paired at once
 * with the reason the store recorded. When a call runs in a child process, its Outcome crosses
 * back as a string of length-prefixed fields, read in the order they were written.
 */
#include "scene.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <utility>

#include <marroway/profile_store.h>

namespace test_scene {
namespace {

// The owner is set before the mode because changing an owner can clear set-id bits. lchown acts on
// a link itself, but chmod follows it, so Link sets its owner without coming through here.
void Own(const Scene& scene, const std::string& relative, User owner, std::uint32_t mode) {
    EXPECT_EQ(0, lchown(scene.path(relative).c_str(), owner.uid, owner.gid)) << relative;
    EXPECT_EQ(0, chmod(scene.path(relative).c_str(), mode)) << relative;
}

// Each field as its length, a colon and its bytes.
void PutField(std::string* out, std::string_view bytes) {
    *out += std::to_string(bytes.size()) + ':';
    out->append(bytes);
}

// For "3:abc1:x" the digits end at index 1, at becomes 2, the field is "abc" and "1:x" is left. A
// malformed field leaves the input as it was.
std::optional<std::string_view> TakeField(std::string_view* in) {
    std::size_t size = 0;
    auto [end, error] = std::from_chars(in->data(), in->data() + in->size(), size);
    const std::size_t at = static_cast<std::size_t>(end - in->data()) + 1;
    // The order matters: at is checked against the size before it is used as an index or
    // subtracted. Comparing the remaining bytes with size, rather than adding at + size, keeps a
    // huge length from wrapping round.
    if (error != std::errc() || at > in->size() || in->at(at - 1) != ':' ||
        in->size() - at < size) {
        return std::nullopt;
    }
    std::string_view field = in->substr(at, size);
    in->remove_prefix(at + size);
    return field;
}

// The field is consumed even when it holds no number, so a caller has to give up on the whole
// text. An empty field gives nullopt.
template <typename Number>
std::optional<Number> TakeNumber(std::string_view* in) {
    std::optional<std::string_view> field = TakeField(in);
    Number number{};
    if (!field ||
        std::from_chars(field->data(), field->data() + field->size(), number).ec != std::errc()) {
        return std::nullopt;
    }
    return number;
}

}  // namespace

Scene::Scene(Kind kind) {
    if (kind == Kind::kProfile) {
        profile_.emplace();
        root_ = profile_->dir().parent_path();
        std::filesystem::create_directory(root_ / "files");
    } else {
        shared_.emplace("marroway-scene", test_files::TempDir::Base::kSlashTmp);
        root_ = shared_->path();
        // mkdtemp makes the folder with mode 0700, which would shut other users out. The chmod is
        // not subject to the umask.
        chmod(root_.c_str(), 01777);
    }
}

Setup Dir(std::string relative, User owner, std::uint32_t mode) {
    return [=](Scene& scene) {
        std::filesystem::create_directories(scene.path(relative));
        // Only the last directory gets this owner and mode; parents made on the way keep the
        // process's own.
        Own(scene, relative, owner, mode);
    };
}

Setup Put(std::string relative, Bytes bytes) {
    return [=](Scene& scene) { test_files::WriteFile(scene.path(relative), bytes()); };
}

Setup Put(std::string relative, std::string bytes) {
    // A lambda converts to Bytes but not to std::string, so this picks the other overload and does
    // not recurse.
    return Put(std::move(relative), [bytes] { return bytes; });
}

Setup Put(std::string relative, std::string bytes, User owner, std::uint32_t mode) {
    return [=](Scene& scene) {
        test_files::WriteFile(scene.path(relative), bytes);
        Own(scene, relative, owner, mode);
    };
}

// A relative target is resolved from the link's own directory, not from the scene's root, and need
// not exist.
Setup Link(std::string relative, std::string target, User owner) {
    return [=](Scene& scene) {
        EXPECT_EQ(0, symlink(target.c_str(), scene.path(relative).c_str())) << relative;
        EXPECT_EQ(0, lchown(scene.path(relative).c_str(), owner.uid, owner.gid)) << relative;
    };
}

// The existing file must already be there, so its step comes earlier in the list given to All.
Setup HardLink(std::string relative, std::string existing) {
    return [=](Scene& scene) {
        EXPECT_EQ(0, link(scene.path(existing).c_str(), scene.path(relative).c_str()));
    };
}

Setup Node(std::string relative, mode_t type, User owner, dev_t device) {
    return [=](Scene& scene) {
        EXPECT_EQ(0, mknod(scene.path(relative).c_str(), type | 0666, device)) << relative;
        // mknod's mode is cut by the umask (0666 becomes 0644 under 022), so the full mode is set
        // again here.
        Own(scene, relative, owner, 0666);
    };
}

Setup Attribute(std::string relative, std::string name, std::string value) {
    return [=](Scene& scene) {
        if (setxattr(scene.path(relative).c_str(), name.c_str(), value.data(), value.size(), 0) ==
            0) {
            return;
        }
        if (errno == ENOTSUP) {
            scene.skipReason = "the file system keeps no " + name + " attribute";
        } else {
            ADD_FAILURE() << "setting " << name << ": " << std::strerror(errno);
        }
    };
}

// Steps run in the order given, and later ones still run after one has failed or set skipReason.
Setup All(std::vector<Setup> steps) {
    return [steps](Scene& scene) {
        for (const Setup& step : steps) {
            step(scene);
        }
    };
}

void PrintTo(const Outcome& outcome, std::ostream* out) {
    *out << "result " << outcome.result;
    if (outcome.reason) {
        *out << " (" << profile_store::DescribeStoreError(*outcome.reason) << ")";
    }
    *out << ", text of " << outcome.text.size() << " bytes";
    // A read may place up to 2 MiB, so longer texts are shown by their size alone.
    if (outcome.text.size() <= 80) {
        *out << " \"" << outcome.text << "\"";
    }
    *out << ", " << outcome.messages.size() << " messages";
}

// Result 1, no reason, text "ab" and no messages give "1:10:2:ab1:0". Lengths rather than
// separators let a text hold colons, digits or NULs.
std::string Serialize(const Outcome& outcome) {
    std::string text;
    PutField(&text, std::to_string(outcome.result));
    PutField(&text, outcome.reason ? std::to_string(static_cast<int>(*outcome.reason)) : "");
    PutField(&text, outcome.text);
    PutField(&text, std::to_string(outcome.messages.size()));
    for (const std::u16string& message : outcome.messages) {
        // Code units travel in the machine's own byte order, since both processes run on the same
        // machine.
        PutField(&text, std::string_view(reinterpret_cast<const char*>(message.data()),
                                         message.size() * sizeof(char16_t)));
    }
    return text;
}

std::optional<Outcome> Deserialize(std::string_view text) {
    Outcome outcome;
    std::optional<std::int64_t> result = TakeNumber<std::int64_t>(&text);
    std::optional<std::string_view> reason = TakeField(&text);
    std::optional<std::string_view> placed = TakeField(&text);
    std::optional<std::size_t> messages = TakeNumber<std::size_t>(&text);
    if (!result || !reason || !placed || !messages) {
        return std::nullopt;
    }
    outcome.result = *result;
    // An empty field stands for no reason, which keeps it distinct from a reason whose value is 0.
    if (!reason->empty()) {
        outcome.reason = static_cast<profile_store::StoreError>(std::stoi(std::string(*reason)));
    }
    outcome.text = *placed;
    for (std::size_t i = 0; i < *messages; ++i) {
        std::optional<std::string_view> message = TakeField(&text);
        if (!message || message->size() % sizeof(char16_t) != 0) {
            return std::nullopt;
        }
        std::u16string units(message->size() / sizeof(char16_t), u'\0');
        // Copied rather than cast, because the field may start at an address not aligned for
        // char16_t.
        std::memcpy(units.data(), message->data(), message->size());
        outcome.messages.push_back(units);
    }
    // Bytes left over after the last message mean the text is not an Outcome.
    return text.empty() ? std::optional<Outcome>(outcome) : std::nullopt;
}

// Of what call does in memory, the parent sees only the returned Outcome.
std::optional<Outcome> OutcomeAs(User user, const std::function<Outcome()>& call) {
    std::optional<std::string> reply = test_process::RunAs(user, [&] { return Serialize(call()); });
    return reply ? Deserialize(*reply) : std::nullopt;
}

// The argument is evaluated before the body, so the reason read here is the one left by the call
// that gave result; no other store call may come between them.
Outcome Finish(std::int64_t result) {
    return {.result = result, .reason = profile_store::LastStoreError()};
}

Call WriteString(std::string section, std::string key, std::string value, std::string relative) {
    return [=](const Scene& scene) {
        return Finish(profile_store::WritePrivateProfileStringA(
            section.c_str(), key.c_str(), value.c_str(), scene.path(relative).c_str()));
    };
}

Call WriteSection(std::string section, std::string data, std::string relative) {
    return [=](const Scene& scene) {
        return Finish(profile_store::WritePrivateProfileSectionA(section.c_str(), data.c_str(),
                                                                 scene.path(relative).c_str()));
    };
}

Call ReadString(std::string section, std::string key, std::string relative) {
    return [=](const Scene& scene) {
        std::string buffer(2 << 20, '\0');
        std::uint32_t count = profile_store::GetPrivateProfileStringA(
            section.c_str(), key.c_str(), "dflt", buffer.data(),
            static_cast<std::uint32_t>(buffer.size()), scene.path(relative).c_str());
        Outcome outcome = Finish(count);
        // Cut by the returned count rather than at the first NUL, so NULs within the result are
        // kept.
        outcome.text = buffer.substr(0, count);
        return outcome;
    };
}

// An existing entry keeps its mode, owner and other fields, so the row also expects those to
// survive. The umask is read when the change is applied: under 022 a new file is expected with
// 0644.
Change Becomes(std::string relative, Bytes bytes) {
    return [=](Tree* tree, const Played&) {
        auto found = tree->find(relative);
        test_files::TreeEntry entry =
            found != tree->end()
                ? found->second
                : test_files::TreeEntry{.kind = 'f', .mode = test_files::LessUmask(0666)};
        entry.data = bytes();
        (*tree)[relative] = entry;
    };
}

Change Becomes(std::string relative, std::string bytes) {
    return Becomes(std::move(relative), [bytes] { return bytes; });
}

Change Creates(std::string relative, std::string bytes, User owner, std::uint32_t mode) {
    return [=](Tree* tree, const Played&) {
        (*tree)[relative] = test_files::TreeEntry{'f', mode, bytes, owner.uid, owner.gid, 1, {}};
    };
}

Change CreatesDirectory(std::string relative, User owner, std::uint32_t mode) {
    return [=](Tree* tree, const Played&) {
        (*tree)[relative] = test_files::TreeEntry{'d', mode, "", owner.uid, owner.gid, 0, {}};
    };
}

// Erases this one key; entries beneath a directory need changes of their own.
Change Removes(std::string relative) {
    return [=](Tree* tree, const Played&) { tree->erase(relative); };
}

Change Counted(std::string relative, std::function<std::string(const Played&)> bytes) {
    return [=](Tree* tree, const Played& played) { (*tree)[relative].data = bytes(played); };
}

// Applied in order, so a later change sees what earlier ones did to the same entry.
Change Changes(std::vector<Change> changes) {
    return [changes](Tree* tree, const Played& played) {
        for (const Change& change : changes) {
            change(tree, played);
        }
    };
}

}  // namespace test_scene
