// The one way tests swap the store's file system: an environment of the test's for one
// scope, and an environment that fails by throwing.
#pragma once

#include <cerrno>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include <marroway/testing/store_testing.h>

namespace test_env {

// Makes the store use env while the object lives; env must outlive it.
class ScopedEnv {
public:
    explicit ScopedEnv(profile_store::Env& env) { profile_store::SetEnvForTesting(&env); }
    ~ScopedEnv() { profile_store::SetEnvForTesting(nullptr); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
};

// An environment whose every opening of a name raises raise(): memory that runs out,
// unless the test says otherwise. Every store call opens a name first.
class ThrowingEnv : public profile_store::EnvWrapper {
public:
    explicit ThrowingEnv(std::function<void()> raise = [] { throw std::bad_alloc(); })
        : EnvWrapper(profile_store::Env::Default()), raise_(std::move(raise)) {}

    profile_store::Errno Open(profile_store::File*, const std::string&, profile_store::OpenMode,
                              std::unique_ptr<profile_store::File>*) override {
        raise_();
        return EIO;
    }

private:
    std::function<void()> raise_;
};

}  // namespace test_env
