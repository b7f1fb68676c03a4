/*
 * Forks children that run a program or a function, joined to the test by pipes. Start makes the
 * pipes and forks; the child switches user and runs the callback it was given, while the parent
 * keeps the opposite ends in the same members for Send, Read and Collect. Wait reaps the child and
 * remembers its status, so Kill and the destructor know when nothing is left to end. RunAs and
 * BackgroundAs build on this: both read the child's output to its end before they wait for its
 * status.
 */
#include "child_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "test_files.h"

namespace test_process {
namespace {

// One write may take only part of the text, so this goes on from the last byte sent; an
// interrupted write is tried again.
bool SendAll(int fd, std::string_view text) {
    std::size_t sent = 0;
    while (sent < text.size()) {
        const ssize_t count = write(fd, text.data() + sent, text.size() - sent);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(count);
    }
    return true;
}

// The -1 left behind makes a second call harmless: it cannot close a number the system has since
// given to another file.
void CloseIfOpen(int* fd) {
    if (*fd >= 0) {
        close(*fd);
        *fd = -1;
    }
}

// Replaces the calling child with the program argv names; exits as a shell does when it
// cannot be run.
[[noreturn]] void ExecProgram(const std::vector<std::string>& argv) {
    // The pointers borrow from argv's strings, and execvp needs the null at the end to find where
    // the arguments stop.
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(kCannotRun);
}

}  // namespace

User Nobody() {
    User nobody{65534, 65534};
    if (const passwd* entry = getpwnam("nobody")) {
        nobody = {entry->pw_uid, entry->pw_gid};
    }
    return nobody;
}

User Throwaway() {
    uid_t id = 42420;
    while (getpwuid(id) != nullptr || getgrgid(id) != nullptr) {
        ++id;
    }
    return {id, id};
}

bool Become(User user) {
    // The order matters: once setuid has given up root, the process may no longer change its
    // groups or gid.
    return setgroups(0, nullptr) == 0 && setgid(user.gid) == 0 && setuid(user.uid) == 0;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const Launch& launch) {
    Start(launch, [&] {
        // The members are read only when Start calls this in the child, after it has set them. The
        // copies dup2 makes lack the close-on-exec flag, so they outlive the exec while the
        // originals close.
        dup2(toChild_, STDIN_FILENO);
        dup2(fromChild_, STDOUT_FILENO);
        if (errorFromChild_ >= 0) {
            dup2(errorFromChild_, STDERR_FILENO);
        }
        ExecProgram(argv);
    });
}

ChildProcess::ChildProcess(const std::function<std::string()>& work, const Launch& launch) {
    // _exit skips the test's exit handlers and unflushed output, which the child holds as copies.
    Start(launch, [&] { _exit(SendAll(fromChild_, work()) ? 0 : 4); });
}

// In the child, inChild finds the child's ends of the pipes in the members; the parent
// keeps its own ends there.
void ChildProcess::Start(const Launch& launch, const std::function<void()>& inChild) {
    int input[2];
    int output[2];
    int error[2] = {-1, -1};
    if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) {
        std::abort();
    }
    if (launch.error == ErrorTo::kPipe && pipe2(error, O_CLOEXEC) != 0) {
        std::abort();
    }
    if (launch.error == ErrorTo::kNowhere &&
        (error[1] = open("/dev/null", O_WRONLY | O_CLOEXEC)) < 0) {
        std::abort();
    }
    ownGroup_ = launch.ownGroup;
    pid_ = fork();
    if (pid_ < 0) {
        std::abort();
    }
    if (pid_ == 0) {
        if (launch.ownGroup) {
            setpgid(0, 0);
        }
        if (launch.user && !Become(*launch.user)) {
            _exit(kCannotBecome);
        }
        toChild_ = input[0];
        fromChild_ = output[1];
        errorFromChild_ = error[1];
        inChild();
        // Reached only if inChild returns; it keeps the child from running on into the test's own
        // code.
        _exit(kCannotRun);
    }
    if (launch.ownGroup) {
        setpgid(pid_, pid_);  // also here, so that a Kill() right away reaches the group
    }
    // While the parent held output[1], reading the child's output would never come to an end.
    close(input[0]);
    close(output[1]);
    CloseIfOpen(&error[1]);
    toChild_ = input[1];
    fromChild_ = output[0];
    errorFromChild_ = error[0];
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) {
        Kill();
        Wait();
    }
    CloseInput();
    CloseIfOpen(&fromChild_);
    CloseIfOpen(&errorFromChild_);
}

bool ChildProcess::Send(std::string_view bytes) {
    return toChild_ >= 0 && SendAll(toChild_, bytes);
}

void ChildProcess::CloseInput() {
    CloseIfOpen(&toChild_);
}

bool ChildProcess::Read(void* data, std::size_t size) {
    char* at = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t count = read(fromChild_, at, size);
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

std::string ChildProcess::ReadOutput() {
    return test_files::ReadAll(fromChild_);
}

bool ChildProcess::Collect(std::string* out, std::string* err,
                           std::chrono::steady_clock::time_point deadline) {
    // poll skips an entry whose descriptor is negative, so an error stream without a pipe needs no
    // case of its own.
    pollfd fds[2] = {{fromChild_, POLLIN, 0}, {errorFromChild_, POLLIN, 0}};
    std::string* sinks[2] = {out, err};
    int open = errorFromChild_ >= 0 ? 2 : 1;
    while (open > 0) {
        // The cast drops fractions: with 0.4 ms left the count is 0, which is taken as the
        // deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || poll(fds, 2, static_cast<int>(left.count())) == 0) {
            return false;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            char chunk[65536];
            const ssize_t count = read(fds[i].fd, chunk, sizeof chunk);
            if (count > 0) {
                sinks[i]->append(chunk, static_cast<std::size_t>(count));
            } else if (count == 0 || errno != EINTR) {
                // Only this array forgets the stream; the member still holds the descriptor for
                // the destructor to close.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    return true;
}

void ChildProcess::Kill() {
    if (pid_ > 0) {
        // A negative number signals the whole process group: for child 500, -500 also reaches the
        // children it started in that group.
        kill(ownGroup_ ? -pid_ : pid_, SIGKILL);
    }
}

int ChildProcess::Wait() {
    if (pid_ > 0) {
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        // Once reaped, the pid may go to another process, so Kill must not use it again.
        pid_ = -1;
        // A child ended by SIGKILL, signal 9, gives 137.
        ended_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return ended_;
}

std::optional<std::string> RunAs(User user, const std::function<std::string()>& work) {
    ChildProcess child(work, {.user = user});
    // Read before waiting: a child whose reply overfills the pipe blocks until it is read, and
    // would never exit.
    std::string reply = child.ReadOutput();
    if (child.Wait() != 0) {
        return std::nullopt;
    }
    return reply;
}

void Race::Ready() {
    if (readyFd_ >= 0) {
        SendAll(readyFd_, "r");
        // The test reads this pipe to its end, so the close, not just the byte, lets it go on.
        close(readyFd_);
        readyFd_ = -1;
    }
}

bool Race::Stopped() const {
    pollfd stop{stopFd_, POLLIN, 0};
    // The zero timeout makes this a check without waiting. The stop byte is never read, so later
    // calls see it too.
    return poll(&stop, 1, 0) != 0 || std::chrono::steady_clock::now() > deadline_;
}

BackgroundAs::BackgroundAs(User user, const Move& move, int maxSeconds) {
    // Stop is a byte sent rather than a closed end: later children of the test inherit
    // the test's end, which would keep a closed pipe from ever ending.
    int stop[2];
    int ready[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, stop) != 0 || pipe(ready) != 0) {
        std::abort();
    }
    child_.emplace(
        [&] {
            // With its copy of the test's end closed, the child sees a hang-up when the test
            // process dies.
            close(stop[1]);
            close(ready[0]);
            Race race(stop[0], ready[1],
                      std::chrono::steady_clock::now() + std::chrono::seconds(maxSeconds));
            std::string report = move(race);
            // Does nothing if the move already called it; otherwise the test is released here.
            race.Ready();
            return report;
        },
        Launch{.user = user});
    close(stop[0]);
    close(ready[1]);
    stopFd_ = stop[1];
    // A child that fails to become user exits without the byte, so the text is empty and started_
    // is false.
    started_ = test_files::ReadAll(ready[0]) == "r";
    close(ready[0]);
}

std::optional<std::string> BackgroundAs::Stop() {
    if (!child_) {
        return report_;
    }
    // The child may have ended at its deadline; without MSG_NOSIGNAL, sending to it then would
    // raise SIGPIPE in the test.
    send(stopFd_, "s", 1, MSG_NOSIGNAL);
    close(stopFd_);
    std::string text = child_->ReadOutput();
    const bool succeeded = child_->Wait() == 0;
    child_.reset();
    if (succeeded) {
        report_ = text;
    }
    return report_;
}

}  // namespace test_process
