/*
 * Hands out the Env in use: a test's override, else the default.
 */
#include "env.h"

#include <atomic>

namespace profile_store {
namespace {
std::atomic<Env*> testEnv{nullptr};
}  // namespace

// Null brings the default back; env is never deleted here.
void SetEnvForTesting(Env* env) {
    testEnv.store(env);
}

Env& CurrentEnv() {
    Env* env = testEnv.load();
    return env != nullptr ? *env : Env::Default();
}

}  // namespace profile_store
