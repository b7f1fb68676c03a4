// The commands of marroway-ini, each run on one file with its operands already counted
// and its options already checked. A command prints its items to standard output and
// returns the exit status; a failure is thrown (StoreFailure, FileMissing, LineRefused,
// OutputRefused) and said by the caller.
#pragma once

#include <string>
#include <vector>

#include <marroway/profile_values.h>
#include "profile_file.h"

namespace marroway_ini {

enum ExitStatus : int {
    kSuccess = 0,
    kNotFound = 1,  // the key, section or file is missing
    kUsageError = 2,
    kStoreFailed = 3,  // the reason on standard error
};

enum class Format { kLines, kShell, kIni };

// The options that change what a command does.
struct Settings {
    profile_store::Presence presence = profile_store::Presence::kAny;  // --existing
    Format format = Format::kLines;                                    // --format
    char itemEnd = '\n';                                               // -z: '\0'
};

// Output the command will not give, with nothing printed.
struct OutputRefused {
    std::string problem;
};

using Operands = std::vector<std::string>;
using CommandFunction = int (*)(const ProfileFile& file, const Operands& operands,
                                const Settings& settings);

int Get(const ProfileFile& file, const Operands& operands, const Settings&);      // SECTION KEY
int Section(const ProfileFile& file, const Operands& operands, const Settings&);  // SECTION
int Keys(const ProfileFile& file, const Operands& operands, const Settings&);     // SECTION
int Sections(const ProfileFile& file, const Operands& operands, const Settings&);
int Set(const ProfileFile& file, const Operands& operands, const Settings&);  // SECTION KEY VALUE
int SetSection(const ProfileFile& file, const Operands& operands, const Settings&);  // SECTION
int Merge(const ProfileFile& file, const Operands& operands, const Settings&);       // SECTION
int Delete(const ProfileFile& file, const Operands& operands, const Settings&);  // SECTION [KEY]

}  // namespace marroway_ini
