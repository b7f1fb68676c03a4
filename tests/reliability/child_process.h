// A helper process started by a test, with pipes to its standard input and output, and
// the test's "long" mode.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "exec_program.h"

namespace reliability {

// Loop sizes: the CI figure, or the larger one when MARROWAY_LONG_TESTS is set to 1.
inline int Scaled(int ci, int longer) {
    const char* mode = std::getenv("MARROWAY_LONG_TESTS");
    return mode != nullptr && std::strcmp(mode, "1") == 0 ? longer : ci;
}

class ChildProcess {
public:
    // Starts argv[0] with the arguments; aborts the test program if it cannot.
    explicit ChildProcess(const std::vector<std::string>& argv) {
        int input[2];
        int output[2];
        if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) {
            std::abort();
        }
        pid_ = fork();
        if (pid_ < 0) {
            std::abort();
        }
        if (pid_ == 0) {
            dup2(input[0], STDIN_FILENO);
            dup2(output[1], STDOUT_FILENO);
            test_exec::ExecProgram(argv);
        }
        close(input[0]);
        close(output[1]);
        toChild_ = input[1];
        fromChild_ = output[0];
    }
    ~ChildProcess() {
        if (pid_ > 0) {
            Kill();
            Wait();
        }
        CloseInput();
        close(fromChild_);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Reads exactly size bytes of the child's output; false at its end.
    bool Read(void* data, std::size_t size) {
        char* at = static_cast<char*>(data);
        while (size > 0) {
            ssize_t count = read(fromChild_, at, size);
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count <= 0) {
                return false;
            }
            at += count;
            size -= static_cast<std::size_t>(count);
        }
        return true;
    }

    void CloseInput() {
        if (toChild_ >= 0) {
            close(toChild_);
            toChild_ = -1;
        }
    }

    void Kill() { kill(pid_, SIGKILL); }

    // Waits for the child to end; returns its exit code, or 128 plus the signal that
    // ended it.
    int Wait() {
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    pid_t pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
};

}  // namespace reliability
