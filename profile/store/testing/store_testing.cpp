/*
 * Forwards test overrides to the store's settings, keeping no state here.
 */
#include <marroway/testing/store_testing.h>

#include "file_settings.h"

namespace profile_store {

void SetEnvForTesting(Env* env) {
    // Null is passed on unchanged.
    UseEnv(env);
}

void SetLockWaitForTesting(std::uint32_t milliseconds) {
    SetLockWaitMs(milliseconds);
}

}  // namespace profile_store
