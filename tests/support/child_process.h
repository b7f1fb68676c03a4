// The one way tests run another process: a program or a function of the test, as the
// test's own user or as another (only a root test process can switch users), with pipes
// to its standard input and from its output. On top of it, a function run once as
// another user that sends back a short text (RunAs), and a function that repeats a move
// in the background as another user until the test stops it (BackgroundAs).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace test_process {

struct User {
    uid_t uid = 0;
    gid_t gid = 0;
};

inline constexpr User kRoot{0, 0};

// "nobody" from the password file, or the usual 65534.
User Nobody();

// A second ordinary user with no password entry and no group entry.
User Throwaway();

// Drops the calling process's groups and takes user's uid and gid; false when it may not.
bool Become(User user);

// The exit status of a child that could not become its user, and of one whose program
// could not be run, as a shell gives them.
inline constexpr int kCannotBecome = 126;
inline constexpr int kCannotRun = 127;

// Where a child's standard error goes.
enum class ErrorTo {
    kTest,     // the test's own
    kPipe,     // a pipe, which Collect() reads
    kNowhere,  // /dev/null
};

// How a child starts.
struct Launch {
    std::optional<User> user = std::nullopt;  // nullopt: as the test's own user
    ErrorTo error = ErrorTo::kTest;
    bool ownGroup = false;  // a process group of its own, which Kill() ends whole
};

class ChildProcess {
public:
    // Starts argv[0] (looked up on PATH when it names no folder) with the arguments, its
    // standard input and output on pipes; aborts the test program if it cannot fork.
    explicit ChildProcess(const std::vector<std::string>& argv, const Launch& launch = {});
    // Runs work in the child instead: what work returns is the child's output, and the
    // child exits 0 once that is sent. Its standard streams stay the test's.
    explicit ChildProcess(const std::function<std::string()>& work, const Launch& launch = {});
    // Kills the child if it still runs, and waits for it.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Writes bytes to the child's input; false when not all of them went.
    bool Send(std::string_view bytes);
    void CloseInput();

    // Reads exactly size bytes of the child's output; false at its end.
    bool Read(void* data, std::size_t size);
    // The child's output until it closes it.
    std::string ReadOutput();
    // Reads the output and the piped error until the child closes both; false when the
    // deadline came first.
    bool Collect(std::string* out, std::string* err,
                 std::chrono::steady_clock::time_point deadline);

    void Kill();
    // Waits for the child to end; returns its exit status, or 128 plus the signal that
    // ended it (again on later calls).
    int Wait();

private:
    void Start(const Launch& launch, const std::function<void()>& inChild);

    pid_t pid_ = -1;
    int ended_ = -1;
    bool ownGroup_ = false;
    int toChild_ = -1;
    int fromChild_ = -1;
    int errorFromChild_ = -1;
};

// Runs work in a child process as user and returns the text it returned; nullopt when
// the child could not become user or did not end normally.
std::optional<std::string> RunAs(User user, const std::function<std::string()>& work);

// What a background move sees: whether to stop, and a way to say it is in place.
class Race {
public:
    Race(int stopFd, int readyFd, std::chrono::steady_clock::time_point deadline)
        : stopFd_(stopFd), readyFd_(readyFd), deadline_(deadline) {}

    // Tells the test the move is in place (a lock held, a watch started); the test
    // waits for this before it goes on.
    void Ready();
    // True once the test asked to stop, the test process is gone, or the deadline passed.
    bool Stopped() const;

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

    BackgroundAs(User user, const Move& move, int maxSeconds = 60);
    ~BackgroundAs() { Stop(); }
    BackgroundAs(const BackgroundAs&) = delete;
    BackgroundAs& operator=(const BackgroundAs&) = delete;

    // Whether the child became user and got its move in place.
    bool started() const { return started_; }

    // Asks the move to stop and returns its report; nullopt when the child failed.
    std::optional<std::string> Stop();

private:
    std::optional<ChildProcess> child_;
    int stopFd_ = -1;
    bool started_ = false;
    std::optional<std::string> report_;
};

}  // namespace test_process
