// What the file side works with: the environment through which it reaches the file
// system, and how long a write waits for a lock another program holds. The real POSIX
// environment and 5 seconds, unless the testing target puts others in place.
#pragma once

#include <cstdint>

#include <marroway/testing/env.h>

namespace profile_store {

// The environment the store uses now.
Env& CurrentEnv();
// Makes the store use env from now on; null restores Env::Default().
void UseEnv(Env* env);

std::uint32_t LockWaitMs();
void SetLockWaitMs(std::uint32_t milliseconds);

}  // namespace profile_store
