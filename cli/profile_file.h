// The file a command reads or writes, and the store's calls on it: each answers whole,
// with its reason as a value; a failure is thrown as a StoreFailure.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <marroway/profile_answers.h>
#include <marroway/profile_values.h>

namespace marroway_ini {

// A failed store call: its reason, and where that lies when it is not the file.
struct StoreFailure {
    profile_store::StoreError reason;
    std::string source = {};
};

// A read or an --existing write found no file.
struct FileMissing {};

// All of standard input; a read error throws a StoreFailure.
std::string ReadStandardInput();

class ProfileFile {
public:
    // WIN.INI.
    static ProfileFile WinIni();
    // The file at path, relative to the working directory unless absolute.
    static ProfileFile AtPath(const std::string& path);
    // The file name in the profile directory.
    static ProfileFile InProfileDirectory(const std::string& name);
    // A copy of what standard input holds, for reads; removed with the object.
    static ProfileFile FromStandardInput();

    ProfileFile(ProfileFile&& other) noexcept;
    ProfileFile& operator=(ProfileFile&&) = delete;
    ~ProfileFile();

    // Where the file is, as a message names it.
    const std::string& displayName() const { return displayName_; }

    // Throws FileMissing when the file is missing, for an answer that says nothing.
    void ThrowIfMissing() const;

    // Reads. A missing file throws FileMissing; a missing section or key answers nullopt.
    std::optional<std::string> Value(const std::string& section, const std::string& key) const;
    std::optional<std::vector<profile_store::ProfileEntry>> Entries(
        const std::string& section) const;
    std::optional<std::vector<std::string>> Keys(const std::string& section) const;
    std::vector<std::string> SectionNames() const;

    // The same reads as walks: visit sees each name or entry as the one pass finds it,
    // so nothing grows with the answer. A failure, thrown after, can come after some were
    // seen. The two given a section return whether it is there.
    bool EachEntry(const std::string& section,
                   const profile_store::ProfileEntryVisitor& visit) const;
    bool EachKey(const std::string& section, const profile_store::ProfileNameVisitor& visit) const;
    void EachSectionName(const profile_store::ProfileNameVisitor& visit) const;

    // Writes; each returns whether what it changes was there (with kRequired, nothing
    // is written when it was not).
    bool SetValues(const std::string& section, const std::vector<profile_store::KeyValue>& values,
                   profile_store::Presence presence) const;
    void ReplaceSection(const std::string& section, const std::string& block) const;
    bool Delete(const std::string& section, const char* key) const;

private:
    ProfileFile(std::optional<std::string> storeName, std::string displayName);

    const char* storeName() const { return storeName_ ? storeName_->c_str() : nullptr; }
    // Throws the failure status holds, named by the file as the user named it unless it
    // concerns another place.
    void ThrowIfFailed(const profile_store::StoreStatus& status) const;
    // The answer's value; throws when the call failed or, for an answer of nothing, when
    // the file is missing.
    template <typename T>
    T Checked(profile_store::StoreAnswer<T> answer) const;

    std::optional<std::string> storeName_;  // as the store takes it; none for WIN.INI
    std::string displayName_;
    std::string copyFolder_;  // the folder of standard input's copy, removed at the end
};

}  // namespace marroway_ini
