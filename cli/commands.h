// The commands of marroway-ini, each run on one file with its operands already counted.
// A command prints its items to standard output, one line each, and returns the exit
// status; a refused or failed store call is thrown as a StoreFailure.
#pragma once

#include <string>
#include <vector>

#include <marroway/store_error.h>
#include "profile_file.h"

namespace marroway_ini {

enum ExitStatus : int {
    kSuccess = 0,
    kNotFound = 1,  // nothing printed
    kUsageError = 2,
    kStoreFailed = 3,  // the reason on standard error
};

struct StoreFailure {
    profile_store::StoreError reason;
    const char* source = nullptr;  // what failed, when it was not the file
};

using Operands = std::vector<std::string>;

int Get(const ProfileFile& file, const Operands& operands);         // SECTION KEY
int Section(const ProfileFile& file, const Operands& operands);     // SECTION
int Keys(const ProfileFile& file, const Operands& operands);        // SECTION
int Sections(const ProfileFile& file, const Operands& operands);    // (none)
int Set(const ProfileFile& file, const Operands& operands);         // SECTION KEY VALUE
int SetSection(const ProfileFile& file, const Operands& operands);  // SECTION, lines on stdin
int Delete(const ProfileFile& file, const Operands& operands);      // SECTION [KEY]

}  // namespace marroway_ini
