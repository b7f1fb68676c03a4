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
