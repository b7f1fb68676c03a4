// What tests change in the store, in the target marroway_store_testing that only tests
// link: the file-system environment every call goes through, and how long a write waits
// for a lock another program holds. Not thread-safe against calls under way.
#pragma once

#include <cstdint>

#include <marroway/testing/env.h>

namespace profile_store {

// Makes the store use env for all file access from now on; null restores Env::Default().
// env must outlive its use.
void SetEnvForTesting(Env* env);

// Sets the lock wait (5 seconds unless changed) for the calls that follow.
void SetLockWaitForTesting(std::uint32_t milliseconds);

}  // namespace profile_store
