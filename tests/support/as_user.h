// Running test code as another user: a child process that drops root for a chosen uid
// and gid and sends back a short text, either once (RunAs) or as a background process
// that repeats a move until the test stops it (BackgroundAs). Only a root test process
// can switch users; the helpers report when the switch failed, so the caller can skip.
#pragma once

#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

namespace as_user {

struct User {
    uid_t uid = 0;
    gid_t gid = 0;
};

inline constexpr User kRoot{0, 0};

// "nobody" from the password file, or the usual 65534.
inline User Nobody() {
    User nobody{65534, 65534};
    if (const passwd* entry = getpwnam("nobody")) {
        nobody = {entry->pw_uid, entry->pw_gid};
    }
    return nobody;
}

// A second ordinary user with no password entry and no group entry.
inline User Throwaway() {
    uid_t id = 42420;
    while (getpwuid(id) != nullptr || getgrgid(id) != nullptr) {
        ++id;
    }
    return {id, id};
}

// Drops the calling process's groups and takes user's uid and gid; false when it may not.
inline bool Become(User user) {
    return setgroups(0, nullptr) == 0 && setgid(user.gid) == 0 && setuid(user.uid) == 0;
}

namespace as_user_detail {

inline bool SendAll(int fd, const std::string& text) {
    std::size_t sent = 0;
    while (sent < text.size()) {
        ssize_t count = write(fd, text.data() + sent, text.size() - sent);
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

inline std::string ReadToEnd(int fd) {
    std::string text;
    char chunk[4096];
    for (;;) {
        ssize_t count = read(fd, chunk, sizeof chunk);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return text;
        }
        text.append(chunk, static_cast<std::size_t>(count));
    }
}

inline bool WaitSucceeded(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace as_user_detail

// Runs work in a child process as user and returns the text it returned; nullopt when
// the child could not become user or did not end normally.
inline std::optional<std::string> RunAs(User user, const std::function<std::string()>& work) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        return std::nullopt;
    }
    pid_t child = fork();
    if (child < 0) {
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        return std::nullopt;
    }
    if (child == 0) {
        close(pipeEnds[0]);
        if (!Become(user)) {
            _exit(3);
        }
        _exit(as_user_detail::SendAll(pipeEnds[1], work()) ? 0 : 4);
    }
    close(pipeEnds[1]);
    std::string reply = as_user_detail::ReadToEnd(pipeEnds[0]);
    close(pipeEnds[0]);
    if (!as_user_detail::WaitSucceeded(child)) {
        return std::nullopt;
    }
    return reply;
}

// What a background move sees: whether to stop, and a way to say it is in place.
class Race {
public:
    Race(int stopFd, int readyFd, std::chrono::steady_clock::time_point deadline)
        : stopFd_(stopFd), readyFd_(readyFd), deadline_(deadline) {}

    // Tells the test the move is in place (a lock held, a watch started); the test
    // waits for this before it goes on.
    void Ready() {
        if (readyFd_ >= 0) {
            as_user_detail::SendAll(readyFd_, "r");
            close(readyFd_);
            readyFd_ = -1;
        }
    }
    // True once the test asked to stop, the test process is gone, or the deadline passed.
    bool Stopped() const {
        pollfd stop{stopFd_, POLLIN, 0};
        return poll(&stop, 1, 0) != 0 || std::chrono::steady_clock::now() > deadline_;
    }

private:
    int stopFd_;
    int readyFd_;
    std::chrono::steady_clock::time_point deadline_;
};

// A child process that runs move as user while the test goes on. The move calls
// race.Ready() once in place, repeats until race.Stopped(), and returns a short report.
// It stops by itself after maxSeconds, whatever happens to the test.
class BackgroundAs {
public:
    using Move = std::function<std::string(Race& race)>;

    BackgroundAs(User user, const Move& move, int maxSeconds = 60) {
        // Stop is a byte sent rather than a closed end: later children of the test
        // inherit the test's end, which would keep a closed pipe from ever ending.
        int stop[2];
        int ready[2];
        int report[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, stop) != 0 || pipe(ready) != 0 ||
            pipe(report) != 0) {
            std::abort();
        }
        child_ = fork();
        if (child_ < 0) {
            std::abort();
        }
        if (child_ == 0) {
            close(stop[1]);
            close(ready[0]);
            close(report[0]);
            if (!Become(user)) {
                _exit(3);
            }
            Race race(stop[0], ready[1],
                      std::chrono::steady_clock::now() + std::chrono::seconds(maxSeconds));
            std::string text = move(race);
            race.Ready();
            _exit(as_user_detail::SendAll(report[1], text) ? 0 : 4);
        }
        close(stop[0]);
        close(ready[1]);
        close(report[1]);
        stopFd_ = stop[1];
        reportFd_ = report[0];
        started_ = as_user_detail::ReadToEnd(ready[0]) == "r";
        close(ready[0]);
    }
    ~BackgroundAs() { Stop(); }
    BackgroundAs(const BackgroundAs&) = delete;
    BackgroundAs& operator=(const BackgroundAs&) = delete;

    // Whether the child became user and got its move in place.
    bool started() const { return started_; }

    // Asks the move to stop and returns its report; nullopt when the child failed.
    std::optional<std::string> Stop() {
        if (child_ <= 0) {
            return report_;
        }
        send(stopFd_, "s", 1, MSG_NOSIGNAL);
        close(stopFd_);
        std::string text = as_user_detail::ReadToEnd(reportFd_);
        close(reportFd_);
        bool succeeded = as_user_detail::WaitSucceeded(child_);
        child_ = -1;
        if (succeeded) {
            report_ = text;
        }
        return report_;
    }

private:
    pid_t child_ = -1;
    int stopFd_ = -1;
    int reportFd_ = -1;
    bool started_ = false;
    std::optional<std::string> report_;
};

}  // namespace as_user
