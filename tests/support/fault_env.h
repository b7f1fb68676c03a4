// An Env for fault injection: forwards to a real Env, counts every call by step (the
// environment's own calls and those of every file it opened) and makes one chosen call
// fail (with an errno or by throwing), and can make every write short or interrupted.
// It also records whether a rename had succeeded before the fault, so a test can tell
// which version the file must hold. Not thread-safe: one test drives it at a time.
#pragma once

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <marroway/testing/env.h>

namespace test_env {

// Every call of the seam a fault can hit, in the order the sweep takes them: the
// environment's own calls, then the calls of the files it opened. The enum, the count
// and the names are all made from this one list.
#define MARROWAY_FAULT_STEPS(STEP) \
    STEP(Open)                     \
    STEP(ReadLink)                 \
    STEP(OpenProcLink)             \
    STEP(Reopen)                   \
    STEP(StatAt)                   \
    STEP(ListNames)                \
    STEP(MakeDirectory)            \
    STEP(CreateFile)               \
    STEP(Rename)                   \
    STEP(Remove)                   \
    STEP(Stat)                     \
    STEP(ReadAt)                   \
    STEP(Write)                    \
    STEP(CopyFrom)                 \
    STEP(WriteAt)                  \
    STEP(Truncate)                 \
    STEP(Lock)                     \
    STEP(SetOwner)                 \
    STEP(SetMode)                  \
    STEP(ListAttributes)           \
    STEP(GetAttribute)             \
    STEP(SetAttribute)             \
    STEP(RemoveAttribute)          \
    STEP(Sync)                     \
    STEP(Close)

enum class Step {
#define MARROWAY_STEP_ENUMERATOR(name) k##name,
    MARROWAY_FAULT_STEPS(MARROWAY_STEP_ENUMERATOR)
#undef MARROWAY_STEP_ENUMERATOR
};

inline constexpr std::array kStepNames = {
#define MARROWAY_STEP_NAME(name) #name,
    MARROWAY_FAULT_STEPS(MARROWAY_STEP_NAME)
#undef MARROWAY_STEP_NAME
};
inline constexpr std::size_t kStepCount = kStepNames.size();

inline const char* StepName(Step step) {
    return kStepNames[static_cast<std::size_t>(step)];
}

enum class Fault {
    kError,  // the call returns the chosen errno
    kThrow,  // the call throws std::bad_alloc
};

class FaultEnv : public profile_store::EnvWrapper {
public:
    using Errno = profile_store::Errno;
    using File = profile_store::File;

    explicit FaultEnv(profile_store::Env& target) : EnvWrapper(target) {}

    // Makes call number n (counted from 1) of step fail.
    void FailNth(Step step, int n, Fault fault, Errno error = EIO) {
        armed_ = true;
        failStep_ = step;
        failAt_ = n;
        fault_ = fault;
        error_ = error;
    }
    // Every write and copy then moves at most half the bytes asked for (at least one).
    void MakeWritesShort() { shortWrites_ = true; }
    // Every other write or copy then fails with EINTR before moving anything.
    void InterruptWrites() { interruptWrites_ = true; }

    int Calls(Step step) const { return calls_[static_cast<std::size_t>(step)]; }
    bool Fired() const { return fired_; }
    // True when a rename had succeeded before the armed fault fired.
    bool RenamedBeforeFault() const { return renamedBeforeFault_; }

    Errno Open(File* dir, const std::string& name, profile_store::OpenMode mode,
               std::unique_ptr<File>* file) override {
        if (Errno error = Enter(Step::kOpen)) {
            return error;
        }
        return Wrapped(target().Open(dir, name, mode, file), file);
    }
    Errno ReadLink(File* dir, const std::string& name, std::string* link) override {
        Errno error = Enter(Step::kReadLink);
        return error != 0 ? error : target().ReadLink(dir, name, link);
    }
    Errno OpenProcLink(File& dir, const std::string& name, std::unique_ptr<File>* node) override {
        if (Errno error = Enter(Step::kOpenProcLink)) {
            return error;
        }
        return Wrapped(target().OpenProcLink(dir, name, node), node);
    }
    Errno Reopen(File& node, profile_store::OpenMode mode, std::unique_ptr<File>* file) override {
        if (Errno error = Enter(Step::kReopen)) {
            return error;
        }
        return Wrapped(target().Reopen(node, mode, file), file);
    }
    Errno StatAt(File& dir, const std::string& name, profile_store::FileInfo* info) override {
        Errno error = Enter(Step::kStatAt);
        return error != 0 ? error : target().StatAt(dir, name, info);
    }
    Errno ListNames(File& dir, std::vector<std::string>* names) override {
        Errno error = Enter(Step::kListNames);
        return error != 0 ? error : target().ListNames(dir, names);
    }
    Errno MakeDirectory(File* dir, const std::string& name, std::uint32_t mode) override {
        Errno error = Enter(Step::kMakeDirectory);
        return error != 0 ? error : target().MakeDirectory(dir, name, mode);
    }
    Errno CreateFile(File& dir, const std::string& name, std::uint32_t mode,
                     std::unique_ptr<File>* file) override {
        if (Errno error = Enter(Step::kCreateFile)) {
            return error;
        }
        return Wrapped(target().CreateFile(dir, name, mode, file), file);
    }
    Errno Rename(File& dir, const std::string& from, const std::string& to, bool replace) override {
        if (Errno error = Enter(Step::kRename)) {
            return error;
        }
        Errno result = target().Rename(dir, from, to, replace);
        renamed_ = renamed_ || result == 0;
        return result;
    }
    Errno Remove(File& dir, const std::string& name) override {
        Errno error = Enter(Step::kRemove);
        return error != 0 ? error : target().Remove(dir, name);
    }

    // Counts one call of step; returns the errno to fail it with, or 0 to let it run.
    // Throws when the armed fault says so.
    Errno Enter(Step step) {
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

    // Decides the fate of one write or copy of size bytes: the count to pass on, or -1
    // for EINTR.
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
    Errno Wrapped(Errno error, std::unique_ptr<File>* file);

    std::array<int, kStepCount> calls_{};
    bool armed_ = false;
    bool fired_ = false;
    bool renamed_ = false;
    bool renamedBeforeFault_ = false;
    Step failStep_ = Step::kOpen;
    int failAt_ = 0;
    Fault fault_ = Fault::kError;
    Errno error_ = EIO;
    bool shortWrites_ = false;
    bool interruptWrites_ = false;
    bool interruptToggle_ = false;
};

// A file whose every call passes through the FaultEnv that opened it.
class FaultFile : public profile_store::FileWrapper {
public:
    using Errno = profile_store::Errno;

    FaultFile(FaultEnv& env, std::unique_ptr<profile_store::File> target)
        : FileWrapper(std::move(target)), env_(env) {}

    Errno Stat(profile_store::FileInfo* info) override {
        Errno error = env_.Enter(Step::kStat);
        return error != 0 ? error : target().Stat(info);
    }
    Errno ReadAt(std::uint64_t offset, char* data, std::size_t size, std::size_t* count) override {
        Errno error = env_.Enter(Step::kReadAt);
        return error != 0 ? error : target().ReadAt(offset, data, size, count);
    }
    std::int64_t Write(const char* data, std::size_t size, Errno* error) override {
        std::int64_t budget = Budget(Step::kWrite, size, error);
        return budget < 0 ? -1 : target().Write(data, static_cast<std::size_t>(budget), error);
    }
    std::int64_t CopyFrom(profile_store::File& source, std::uint64_t offset, std::size_t size,
                          Errno* error) override {
        std::int64_t budget = Budget(Step::kCopyFrom, size, error);
        return budget < 0
                   ? -1
                   : target().CopyFrom(source, offset, static_cast<std::size_t>(budget), error);
    }
    std::int64_t WriteAt(std::uint64_t offset, const char* data, std::size_t size,
                         Errno* error) override {
        std::int64_t budget = Budget(Step::kWriteAt, size, error);
        return budget < 0 ? -1
                          : target().WriteAt(offset, data, static_cast<std::size_t>(budget), error);
    }
    Errno Truncate(std::uint64_t size) override {
        Errno error = env_.Enter(Step::kTruncate);
        return error != 0 ? error : target().Truncate(size);
    }
    Errno Lock(std::uint32_t waitMs) override {
        Errno error = env_.Enter(Step::kLock);
        return error != 0 ? error : target().Lock(waitMs);
    }
    Errno SetOwner(std::uint32_t owner, std::uint32_t group) override {
        Errno error = env_.Enter(Step::kSetOwner);
        return error != 0 ? error : target().SetOwner(owner, group);
    }
    Errno SetMode(std::uint32_t mode) override {
        Errno error = env_.Enter(Step::kSetMode);
        return error != 0 ? error : target().SetMode(mode);
    }
    Errno ListAttributes(std::vector<std::string>* names) override {
        Errno error = env_.Enter(Step::kListAttributes);
        return error != 0 ? error : target().ListAttributes(names);
    }
    Errno GetAttribute(const std::string& name, std::string* value) override {
        Errno error = env_.Enter(Step::kGetAttribute);
        return error != 0 ? error : target().GetAttribute(name, value);
    }
    Errno SetAttribute(const std::string& name, const std::string& value) override {
        Errno error = env_.Enter(Step::kSetAttribute);
        return error != 0 ? error : target().SetAttribute(name, value);
    }
    Errno RemoveAttribute(const std::string& name) override {
        Errno error = env_.Enter(Step::kRemoveAttribute);
        return error != 0 ? error : target().RemoveAttribute(name);
    }
    Errno Sync() override {
        Errno error = env_.Enter(Step::kSync);
        return error != 0 ? error : target().Sync();
    }
    Errno Close() override {
        Errno error = env_.Enter(Step::kClose);
        return error != 0 ? error : target().Close();
    }

private:
    // The bytes a write or copy may move, or -1 with *error set.
    std::int64_t Budget(Step step, std::size_t size, Errno* error) {
        if (Errno injected = env_.Enter(step)) {
            *error = injected;
            return -1;
        }
        std::int64_t budget = env_.WriteBudget(size);
        if (budget < 0) {
            *error = EINTR;
        }
        return budget;
    }

    FaultEnv& env_;
};

inline profile_store::Errno FaultEnv::Wrapped(Errno error, std::unique_ptr<File>* file) {
    if (error == 0) {
        *file = std::make_unique<FaultFile>(*this, std::move(*file));
    }
    return error;
}

}  // namespace test_env
