// The command line shared by the drivers that bench/compare.py times, one driver for
// each INI library, so that every library is asked for the same work in the same way:
//   DRIVER get FILE SECTION KEY          prints the value and a line break
//   DRIVER section FILE SECTION          prints the section's entries, "key=value" a line
//   DRIVER set FILE SECTION KEY VALUE    stores the value
// The exit status is 0 on success, 1 when the key or section is missing or the library
// fails, 2 for a bad command line.
#pragma once

#include <string>
#include <vector>

namespace bench_driver {

struct Operations {
    bool (*getValue)(const char* file, const char* section, const char* key, std::string* value);
    bool (*listSection)(const char* file, const char* section, std::vector<std::string>* entries);
    // Null for a library that cannot write.
    bool (*setValue)(const char* file, const char* section, const char* key, const char* value);
};

// Runs the command given by argv with the library's operations; returns the exit status.
int RunDriver(int argc, char** argv, const Operations& operations);

}  // namespace bench_driver
