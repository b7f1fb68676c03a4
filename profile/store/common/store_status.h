// The outcome of one step inside the store: success, or the reason it failed and, when
// the reason concerns a place other than the file (the folder that may not be written),
// that place's path. Steps hand it back to their callers; only the eight functions'
// last step records it as the thread's reason (SetLastStoreError).
#pragma once

#include <new>
#include <string>
#include <utility>

#include <marroway/store_error.h>

namespace profile_store {

class Status {
public:
    Status() = default;                               // success
    Status(StoreError reason, std::string path = {})  // NOLINT: a reason is a failed status
        : reason_(reason), path_(std::move(path)) {}

    bool ok() const { return reason_ == StoreError::kNone; }
    StoreError reason() const { return reason_; }
    // The folder (or other place) the reason concerns; empty when it concerns the file.
    const std::string& path() const { return path_; }

private:
    StoreError reason_ = StoreError::kNone;
    std::string path_;
};

// What a read of a file came to: answered from the file's bytes; absent, when there is
// no file to read (it, or a directory on its path, is missing), which is no failure; or
// failed, with the reason.
class ReadOutcome {
public:
    ReadOutcome(Status status) : status_(std::move(status)) {}  // NOLINT: answered, or failed
    ReadOutcome(StoreError reason) : status_(reason) {}         // NOLINT: a failed read
    static ReadOutcome Absent() {
        ReadOutcome absent{Status()};
        absent.absent_ = true;
        return absent;
    }

    bool answered() const { return !absent_ && status_.ok(); }
    bool absent() const { return absent_; }
    // Success when answered and when absent.
    const Status& status() const { return status_; }

private:
    Status status_;
    bool absent_ = false;
};

// The reason the exception being handled stands for: memory that ran out, or a failure
// of the file system's side. Call only inside a catch block.
inline StoreError ReasonOfCaughtException() {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return StoreError::kOutOfMemory;
    } catch (...) {
        return StoreError::kInputOutput;
    }
}

// Records the reason the calling thread's current call of the eight functions ends with.
// Called once, where each of them returns.
void SetLastStoreError(StoreError error);

}  // namespace profile_store
