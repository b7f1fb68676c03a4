/*
 * Keeps one process-wide pointer that CurrentEnv reads on every call, falling back to
 * Env::Default() while it is null, and wraps a string as FileBytes.
 */
#include "env.h"

#include <atomic>
#include <utility>

namespace profile_store {
namespace {
// Not owned; atomic because CurrentEnv may run on other threads during a switch.
std::atomic<Env*> testEnv{nullptr};

class StringBytes : public FileBytes {
public:
    explicit StringBytes(std::string bytes) : bytes_(std::move(bytes)) {}
    std::string_view view() const override { return bytes_; }
    bool Intact() const override { return true; }

private:
    std::string bytes_;
};

}  // namespace

std::unique_ptr<FileBytes> BytesInMemory(std::string bytes) {
    return std::make_unique<StringBytes>(std::move(bytes));
}

void SetEnvForTesting(Env* env) { testEnv.store(env); }

Env& CurrentEnv() {
    Env* env = testEnv.load();
    return env != nullptr ? *env : Env::Default();
}

}  // namespace profile_store
