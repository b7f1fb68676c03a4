// An Env for fault injection: forwards to a real Env, counts every call by step and
// makes one chosen call fail (with an errno or by throwing), and can make every write
// short or interrupted. It also records the order of the calls, so a test can tell
// whether a failed step came before or after the rename. Not thread-safe: one test
// drives it at a time.
#pragma once

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "env.h"

namespace reliability {

enum class Step {
    kReadFile,
    kStat,
    kReadLink,
    kCreateDirectory,
    kLockFile,
    kCreateFile,
    kWrite,
    kSetMode,
    kSync,
    kClose,
    kRenameFile,
    kSyncDirectory,
    kRemoveFile,
};
inline constexpr std::size_t kStepCount = 13;

inline const char* StepName(Step step) {
    static constexpr std::array<const char*, kStepCount> names = {
        "ReadFile", "Stat", "ReadLink", "CreateDirectory", "LockFile",      "CreateFile", "Write",
        "SetMode",  "Sync", "Close",    "RenameFile",      "SyncDirectory", "RemoveFile"};
    return names[static_cast<std::size_t>(step)];
}

enum class Fault {
    kError,  // the call returns the chosen errno
    kThrow,  // the call throws std::bad_alloc
};

class FaultEnv : public profile_store::EnvWrapper {
public:
    explicit FaultEnv(profile_store::Env& target) : EnvWrapper(target) {}

    // Forgets the counts and the trace and disarms every fault.
    void Reset() {
        calls_.fill(0);
        trace_.clear();
        armed_ = false;
        fired_ = false;
        renamed_ = false;
        renamedBeforeFault_ = false;
        shortWrites_ = false;
        interruptWrites_ = false;
    }

    // Makes call number n (counted from 1 since the last Reset) of step fail.
    void FailNth(Step step, int n, Fault fault, profile_store::Errno error = EIO) {
        armed_ = true;
        failStep_ = step;
        failAt_ = n;
        fault_ = fault;
        error_ = error;
    }
    // Every write then writes at most half the bytes asked for (at least one).
    void MakeWritesShort() { shortWrites_ = true; }
    // Every other write then fails with EINTR before writing anything.
    void InterruptWrites() { interruptWrites_ = true; }

    int Calls(Step step) const { return calls_[static_cast<std::size_t>(step)]; }
    const std::vector<Step>& Trace() const { return trace_; }
    bool Fired() const { return fired_; }
    // True when a rename had succeeded before the armed fault fired.
    bool RenamedBeforeFault() const { return renamedBeforeFault_; }

    profile_store::Errno ReadFile(const std::string& path,
                                  std::unique_ptr<profile_store::FileBytes>* bytes) override {
        if (auto error = Enter(Step::kReadFile)) {
            return error;
        }
        return target().ReadFile(path, bytes);
    }
    profile_store::Errno Stat(const std::string& path, profile_store::FileInfo* info) override {
        if (auto error = Enter(Step::kStat)) {
            return error;
        }
        return target().Stat(path, info);
    }
    profile_store::Errno ReadLink(const std::string& path, std::string* linkTarget) override {
        if (auto error = Enter(Step::kReadLink)) {
            return error;
        }
        return target().ReadLink(path, linkTarget);
    }
    profile_store::Errno CreateDirectory(const std::string& path, std::uint32_t mode) override {
        if (auto error = Enter(Step::kCreateDirectory)) {
            return error;
        }
        return target().CreateDirectory(path, mode);
    }
    profile_store::Errno LockFile(const std::string& path,
                                  std::unique_ptr<profile_store::FileLock>* lock) override {
        if (auto error = Enter(Step::kLockFile)) {
            return error;
        }
        return target().LockFile(path, lock);
    }
    profile_store::Errno CreateFile(const std::string& path, std::uint32_t mode,
                                    std::unique_ptr<profile_store::WritableFile>* file) override;
    profile_store::Errno RenameFile(const std::string& from, const std::string& to) override {
        if (auto error = Enter(Step::kRenameFile)) {
            return error;
        }
        profile_store::Errno result = target().RenameFile(from, to);
        if (result == 0) {
            renamed_ = true;
        }
        return result;
    }
    profile_store::Errno SyncDirectory(const std::string& path) override {
        if (auto error = Enter(Step::kSyncDirectory)) {
            return error;
        }
        return target().SyncDirectory(path);
    }
    profile_store::Errno RemoveFile(const std::string& path) override {
        if (auto error = Enter(Step::kRemoveFile)) {
            return error;
        }
        return target().RemoveFile(path);
    }

    // Counts one call of step; returns the errno to fail it with, or 0 to let it run.
    // Throws when the armed fault says so.
    profile_store::Errno Enter(Step step) {
        trace_.push_back(step);
        int count = ++calls_[static_cast<std::size_t>(step)];
        if (!armed_ || step != failStep_ || count != failAt_) {
            return 0;
        }
        fired_ = true;
        renamedBeforeFault_ = renamed_;
        if (fault_ == Fault::kThrow) {
            throw std::bad_alloc();
        }
        return error_;
    }

    // Decides the fate of one write of size bytes: the count to pass on, or -1 for EINTR.
    std::int64_t WriteBudget(std::size_t size) {
        if (interruptWrites_ && (interruptToggle_ = !interruptToggle_)) {
            return -1;
        }
        if (shortWrites_ && size > 1) {
            return static_cast<std::int64_t>(size / 2);
        }
        return static_cast<std::int64_t>(size);
    }

private:
    std::array<int, kStepCount> calls_{};
    std::vector<Step> trace_;
    bool armed_ = false;
    bool fired_ = false;
    bool renamed_ = false;
    bool renamedBeforeFault_ = false;
    Step failStep_ = Step::kReadFile;
    int failAt_ = 0;
    Fault fault_ = Fault::kError;
    profile_store::Errno error_ = EIO;
    bool shortWrites_ = false;
    bool interruptWrites_ = false;
    bool interruptToggle_ = false;
};

// A temporary file whose every call passes through the FaultEnv that created it.
class FaultFile : public profile_store::WritableFile {
public:
    FaultFile(FaultEnv& env, std::unique_ptr<profile_store::WritableFile> target)
        : env_(env), target_(std::move(target)) {}

    std::int64_t Write(const char* data, std::size_t size, profile_store::Errno* error) override {
        if (auto injected = env_.Enter(Step::kWrite)) {
            *error = injected;
            return -1;
        }
        std::int64_t budget = env_.WriteBudget(size);
        if (budget < 0) {
            *error = EINTR;
            return -1;
        }
        return target_->Write(data, static_cast<std::size_t>(budget), error);
    }
    profile_store::Errno SetMode(std::uint32_t mode) override {
        if (auto error = env_.Enter(Step::kSetMode)) {
            return error;
        }
        return target_->SetMode(mode);
    }
    profile_store::Errno Sync() override {
        if (auto error = env_.Enter(Step::kSync)) {
            return error;
        }
        return target_->Sync();
    }
    profile_store::Errno Close() override {
        if (auto error = env_.Enter(Step::kClose)) {
            return error;
        }
        return target_->Close();
    }

private:
    FaultEnv& env_;
    std::unique_ptr<profile_store::WritableFile> target_;
};

inline profile_store::Errno FaultEnv::CreateFile(
    const std::string& path, std::uint32_t mode,
    std::unique_ptr<profile_store::WritableFile>* file) {
    if (auto error = Enter(Step::kCreateFile)) {
        return error;
    }
    std::unique_ptr<profile_store::WritableFile> real;
    profile_store::Errno result = target().CreateFile(path, mode, &real);
    if (result == 0) {
        *file = std::make_unique<FaultFile>(*this, std::move(real));
    }
    return result;
}

}  // namespace reliability
