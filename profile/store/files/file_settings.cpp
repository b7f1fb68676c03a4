/*
 * Keeps two process-wide settings in independent atomics, read afresh on each call.
 */
#include "file_settings.h"

#include <atomic>

namespace profile_store {
namespace {
constexpr std::uint32_t kDefaultLockWaitMs = 5000;

std::atomic<Env*> chosenEnv{nullptr};
std::atomic<std::uint32_t> lockWaitMs{kDefaultLockWaitMs};
}  // namespace

Env& CurrentEnv() {
    // Loaded once, so a concurrent UseEnv(nullptr) cannot slip between test and dereference.
    Env* env = chosenEnv.load();
    return env != nullptr ? *env : Env::Default();
}

void UseEnv(Env* env) {
    // Only the pointer is kept; env must outlive its use.
    chosenEnv.store(env);
}

std::uint32_t LockWaitMs() {
    return lockWaitMs.load();
}

void SetLockWaitMs(std::uint32_t milliseconds) {
    lockWaitMs.store(milliseconds);
}

}  // namespace profile_store
