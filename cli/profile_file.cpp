/*
 * Binds one target file to the store and turns failed store statuses into exceptions. The
 * factories settle the store name and the display name once, and later calls pass the former
 * through storeName(), where null stands for WIN.INI. Most reads go through Checked(), which looks
 * at the status first and only then asks the file system whether an answer of nothing means a
 * missing file; EachSectionName does the same by hand, and writes look at the status alone.
 * Standard input is first copied to a temporary folder, which the object owns until its destructor
 * removes it.
 */
#include "profile_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace marroway_ini {
namespace {

using profile_store::StoreError;

constexpr char kStandardInputName[] = "standard-input.ini";

// A private folder of its own for the copy, so that no other user can see or swap it.
std::string MakeCopyFolder() {
    const char* base = std::getenv("TMPDIR");
    // An unset, empty or relative TMPDIR gives way to /tmp, so the result is absolute and the
    // store does not look for the copy in the profile directory.
    std::string pattern =
        std::string(base != nullptr && *base == '/' ? base : "/tmp") + "/marroway-ini-XXXXXX";
    // mkdtemp writes the name it chose over the X's, so pattern holds the real folder afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw StoreFailure{
            errno == EACCES ? StoreError::kPermissionDenied : StoreError::kInputOutput,
            "a temporary folder for standard input"};
    }
    return pattern;
}

bool WriteAll(const std::string& path, std::string_view bytes) {
    // With "x" the open fails if the file already exists, instead of overwriting it.
    std::FILE* file = std::fopen(path.c_str(), "wbx");
    if (file == nullptr) {
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose comes first in the condition so that it runs after a short write too. It also flushes
    // the buffer, so its failure means that bytes were lost.
    return std::fclose(file) == 0 && written;
}

// A place a failure concerns, from the root: a folder named relative to the current one
// ("." among them) means little in a message.
std::string FromRoot(const std::string& place) {
    if (place.starts_with('/')) {
        return place;
    }
    std::string folder(4096, '\0');
    // A working directory too long for the buffer, or one that cannot be read, leaves the place as
    // it was given.
    if (getcwd(folder.data(), folder.size()) == nullptr) {
        return place;
    }
    folder.resize(folder.find('\0'));
    // In /home/u, "." becomes "/home/u" and "conf" becomes "/home/u/conf".
    return place == "." ? folder : folder + "/" + place;
}

}  // namespace

std::string ReadStandardInput() {
    std::string text;
    char chunk[65536];
    // A count of zero ends the loop at the end of input and on an error alike; ferror tells the
    // two apart below.
    for (std::size_t count; (count = std::fread(chunk, 1, sizeof chunk, stdin)) > 0;) {
        text.append(chunk, count);
    }
    if (std::ferror(stdin)) {
        throw StoreFailure{StoreError::kInputOutput, "standard input"};
    }
    return text;
}

ProfileFile::ProfileFile(std::optional<std::string> storeName, std::string displayName)
    : storeName_(std::move(storeName)), displayName_(std::move(displayName)) {}

// The exchange leaves the source with an empty copyFolder_, so just one of the two objects removes
// the folder. A plain move would not promise an empty string.
ProfileFile::ProfileFile(ProfileFile&& other) noexcept
    : storeName_(std::move(other.storeName_)),
      displayName_(std::move(other.displayName_)),
      copyFolder_(std::exchange(other.copyFolder_, {})) {}

ProfileFile::~ProfileFile() {
    if (!copyFolder_.empty()) {
        // The file goes first, because rmdir removes only an empty folder.
        unlink((copyFolder_ + "/" + kStandardInputName).c_str());
        rmdir(copyFolder_.c_str());
    }
}

ProfileFile ProfileFile::WinIni() {
    return ProfileFile(std::nullopt, profile_store::ProfileFilePath(nullptr).value_or("WIN.INI"));
}

// The store takes a name without '/' for one in the profile directory, so a bare name
// gets "./" before it.
ProfileFile ProfileFile::AtPath(const std::string& path) {
    // "app.ini" reaches the store as "./app.ini", while "conf/app.ini" stays as it is. Messages
    // keep the path as it was typed.
    return ProfileFile(path.find('/') == std::string::npos ? "./" + path : path, path);
}

ProfileFile ProfileFile::InProfileDirectory(const std::string& name) {
    // The store gets the bare name and finds the directory itself; the full path serves only for
    // display.
    return ProfileFile(name, profile_store::ProfileFilePath(name.c_str()).value_or(name));
}

ProfileFile ProfileFile::FromStandardInput() {
    // Reading comes before the folder is made, so a read error leaves nothing to remove.
    const std::string text = ReadStandardInput();
    ProfileFile file(std::nullopt, "standard input");
    // The object takes the folder before the copy is written, so a throw below still removes it
    // through the destructor.
    file.copyFolder_ = MakeCopyFolder();
    file.storeName_ = file.copyFolder_ + "/" + kStandardInputName;
    if (!WriteAll(*file.storeName_, text)) {
        throw StoreFailure{StoreError::kInputOutput, "a temporary copy of standard input"};
    }
    return file;
}

void ProfileFile::ThrowIfMissing() const {
    const std::optional<std::string> path = profile_store::ProfileFilePath(storeName());
    struct stat info;
    // Only an absent file or folder on the way counts as missing. Other stat errors, such as a
    // denied permission, pass without a throw.
    if (path && stat(path->c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
        throw FileMissing{};
    }
}

void ProfileFile::ThrowIfFailed(const profile_store::StoreStatus& status) const {
    if (status.ok()) {
        return;
    }
    // An empty status path counts as the file itself. A path that differs from both the display
    // name and the resolved path is another place, and is named from the root.
    const bool aboutTheFile = status.path.empty() || status.path == displayName_ ||
                              status.path == profile_store::ProfileFilePath(storeName());
    throw StoreFailure{status.reason, aboutTheFile ? displayName_ : FromRoot(status.path)};
}

// Every read answers nothing (nullopt, or no names) for a missing file, which only
// this tells.
template <typename T>
T ProfileFile::Checked(profile_store::StoreAnswer<T> answer) const {
    ThrowIfFailed(answer.status);
    // T{} is nullopt, an empty list or false, depending on the read. A key that is present with an
    // empty value is not nullopt, so it skips the file check.
    if (answer.value == T{}) {
        ThrowIfMissing();
    }
    return std::move(answer.value);
}

std::optional<std::string> ProfileFile::Value(const std::string& section,
                                              const std::string& key) const {
    return Checked(profile_store::ReadValue(section, key, storeName()));
}

std::optional<std::vector<profile_store::ProfileEntry>> ProfileFile::Entries(
    const std::string& section) const {
    return Checked(profile_store::ReadSectionEntries(section, storeName()));
}

std::optional<std::vector<std::string>> ProfileFile::Keys(const std::string& section) const {
    return Checked(profile_store::ListKeyNames(section, storeName()));
}

std::vector<std::string> ProfileFile::SectionNames() const {
    return Checked(profile_store::ListSectionNames(storeName()));
}

bool ProfileFile::EachEntry(const std::string& section,
                            const profile_store::ProfileEntryVisitor& visit) const {
    return Checked(profile_store::ForEachSectionEntry(section, visit, storeName()));
}

bool ProfileFile::EachKey(const std::string& section,
                          const profile_store::ProfileNameVisitor& visit) const {
    return Checked(profile_store::ForEachKeyName(section, visit, storeName()));
}

void ProfileFile::EachSectionName(const profile_store::ProfileNameVisitor& visit) const {
    // This walk gives back a status without a value, so the wrapper notes whether any name came.
    // The visitor's own result is passed on unchanged.
    bool seen = false;
    const profile_store::StoreStatus status = profile_store::ForEachSectionName(
        [&](std::string_view name) {
            seen = true;
            return visit(name);
        },
        storeName());
    ThrowIfFailed(status);
    if (!seen) {
        ThrowIfMissing();
    }
}

bool ProfileFile::SetValues(const std::string& section,
                            const std::vector<profile_store::KeyValue>& values,
                            profile_store::Presence presence) const {
    const profile_store::StoreAnswer<bool> written = profile_store::WriteValues(
        section.c_str(), values.data(), values.size(), storeName(), presence);
    ThrowIfFailed(written.status);
    return written.value;
}

void ProfileFile::ReplaceSection(const std::string& section, const std::string& block) const {
    // The block goes over without its length, so its end must be marked within its own bytes.
    ThrowIfFailed(profile_store::WriteSection(section.c_str(), block.data(), storeName()));
}

bool ProfileFile::Delete(const std::string& section, const char* key) const {
    const profile_store::StoreAnswer<bool> deleted =
        profile_store::DeleteEntry(section.c_str(), key, storeName());
    ThrowIfFailed(deleted.status);
    return deleted.value;
}

}  // namespace marroway_ini
