// Replacing a forked test child with the program a test runs.
#pragma once

#include <unistd.h>

#include <string>
#include <vector>

namespace test_exec {

// Runs argv[0] with argv as its arguments in place of the calling process; exits with
// status 127, as a shell does, when it cannot be run.
[[noreturn]] inline void ExecProgram(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
}

}  // namespace test_exec
