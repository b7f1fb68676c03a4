#include "profile_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>

#include "profile_store.h"

namespace marroway_ini {
namespace {

using profile_store::StoreError;
using profile_store::WriteOutcome;

// Each read of the store reads the whole file, so the first buffer is large enough for
// nearly every answer. It is left uninitialised: only the pages the store writes cost.
constexpr std::uint32_t kFirstBufferSize = 1u << 20;
constexpr std::uint32_t kLargestBufferSize = 1u << 31;

// A count of size - margin says the store filled the buffer and may have cut the text:
// a value leaves room for its NUL, a list also for the NUL that ends it.
constexpr std::uint32_t kValueFilledMargin = 1;
constexpr std::uint32_t kListFilledMargin = 2;

// No stored text holds a line break (lines end at one, and writes refuse them), so this
// default comes back only for a missing key or, from a key listing, a missing section.
// One read tells a missing key from an empty value, and a missing section from an empty
// one, with no moment between two reads for another program to change the file.
constexpr char kMissing[] = "\n";

constexpr char kStandardInputName[] = "standard-input.ini";

using StoreRead = std::function<std::uint32_t(char* buffer, std::uint32_t size)>;

// Throws when the last store call on this thread failed: a failed read answers as if
// the file were empty, which must not pass for a missing key.
void ThrowIfStoreFailed() {
    if (StoreError reason = profile_store::LastStoreError(); reason != StoreError::kNone) {
        throw StoreFailure{reason};
    }
}

// The store's answer, read into a buffer that doubles until the answer fits.
std::string ReadWhole(std::uint32_t filledMargin, const StoreRead& read) {
    for (std::uint32_t size = kFirstBufferSize;; size *= 2) {
        const std::unique_ptr<char[]> buffer(new char[size]);
        const std::uint32_t count = read(buffer.get(), size);
        ThrowIfStoreFailed();
        if (count < size - filledMargin) {
            return std::string(buffer.get(), count);
        }
        if (size == kLargestBufferSize) {
            throw StoreFailure{StoreError::kOutOfMemory};
        }
    }
}

// The NUL-terminated texts of a block whose last NUL is already cut off.
std::vector<std::string> SplitBlock(std::string_view block) {
    std::vector<std::string> items;
    while (!block.empty()) {
        const std::size_t end = std::min(block.find('\0'), block.size());
        items.emplace_back(block.substr(0, end));
        block.remove_prefix(std::min(end + 1, block.size()));
    }
    return items;
}

WriteOutcome OutcomeOf(std::int32_t written) {
    return written != 0 ? WriteOutcome::kWritten : WriteOutcome::kFailed;
}

// A private folder of its own for the copy, so that no other user can see or swap it.
std::string MakeCopyFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base == '/' ? base : "/tmp") + "/marroway-ini-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        throw StoreFailure{
            errno == EACCES ? StoreError::kPermissionDenied : StoreError::kInputOutput,
            "a temporary folder for standard input"};
    }
    return pattern;
}

bool WriteAll(const std::string& path, std::string_view bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wbx");
    if (file == nullptr) {
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

}  // namespace

std::string ReadStandardInput() {
    std::string text;
    char chunk[65536];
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

ProfileFile::ProfileFile(ProfileFile&& other) noexcept
    : storeName_(std::move(other.storeName_)),
      displayName_(std::move(other.displayName_)),
      copyFolder_(std::exchange(other.copyFolder_, {})) {}

ProfileFile::~ProfileFile() {
    if (!copyFolder_.empty()) {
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
    return ProfileFile(path.find('/') == std::string::npos ? "./" + path : path, path);
}

ProfileFile ProfileFile::InProfileDirectory(const std::string& name) {
    return ProfileFile(name, profile_store::ProfileFilePath(name.c_str()).value_or(name));
}

ProfileFile ProfileFile::FromStandardInput() {
    const std::string text = ReadStandardInput();
    ProfileFile file(std::nullopt, "standard input");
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
    if (path && stat(path->c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
        throw FileMissing{};
    }
}

std::optional<std::string> ProfileFile::Value(const std::string& section,
                                              const std::string& key) const {
    std::string value = ReadWhole(kValueFilledMargin, [&](char* buffer, std::uint32_t size) {
        return profile_store::GetPrivateProfileStringA(section.c_str(), key.c_str(), kMissing,
                                                       buffer, size, storeName());
    });
    if (value == kMissing) {
        ThrowIfMissing();
        return std::nullopt;
    }
    return value;
}

std::optional<std::vector<std::string>> ProfileFile::Keys(const std::string& section) const {
    const std::string block = ReadWhole(kListFilledMargin, [&](char* buffer, std::uint32_t size) {
        return profile_store::GetPrivateProfileStringA(section.c_str(), nullptr, kMissing, buffer,
                                                       size, storeName());
    });
    if (block == kMissing) {
        ThrowIfMissing();
        return std::nullopt;
    }
    return SplitBlock(block);
}

// A section read gives nothing for a missing section and an empty one alike; the key
// listing tells them apart.
std::optional<std::vector<std::string>> ProfileFile::Entries(const std::string& section) const {
    std::vector<std::string> entries =
        SplitBlock(ReadWhole(kListFilledMargin, [&](char* buffer, std::uint32_t size) {
            return profile_store::GetPrivateProfileSectionA(section.c_str(), buffer, size,
                                                            storeName());
        }));
    if (entries.empty() && !Keys(section)) {
        return std::nullopt;
    }
    return entries;
}

std::vector<std::string> ProfileFile::SectionNames() const {
    std::vector<std::string> names =
        SplitBlock(ReadWhole(kListFilledMargin, [&](char* buffer, std::uint32_t size) {
            return profile_store::GetPrivateProfileStringA(nullptr, nullptr, "", buffer, size,
                                                           storeName());
        }));
    if (names.empty()) {
        ThrowIfMissing();
    }
    return names;
}

WriteOutcome ProfileFile::SetValues(const std::string& section,
                                    const std::vector<profile_store::KeyValue>& values,
                                    profile_store::Presence presence) const {
    return profile_store::WritePrivateProfileValuesA(section.c_str(), values.data(), values.size(),
                                                     storeName(), presence);
}

WriteOutcome ProfileFile::ReplaceSection(const std::string& section,
                                         const std::string& block) const {
    return OutcomeOf(
        profile_store::WritePrivateProfileSectionA(section.c_str(), block.data(), storeName()));
}

WriteOutcome ProfileFile::Delete(const std::string& section, const char* key,
                                 profile_store::Presence presence) const {
    return profile_store::DeletePrivateProfileEntryA(section.c_str(), key, storeName(), presence);
}

}  // namespace marroway_ini
