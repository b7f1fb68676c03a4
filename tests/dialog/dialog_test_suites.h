// The dialog test suites register themselves here; dialog_test_main runs them.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace dialog_tests {

using SuiteFactory = std::function<std::unique_ptr<QObject>()>;

// The list is built on the first call, so suites registered during static initialisation of any
// source file find it ready.
inline std::vector<std::pair<const char*, SuiteFactory>>& Suites() {
    static std::vector<std::pair<const char*, SuiteFactory>> suites;
    return suites;
}

inline bool RegisterSuite(const char* name, SuiteFactory makeSuite) {
    Suites().emplace_back(name, std::move(makeSuite));
    return true;
}

}  // namespace dialog_tests

// Expands to a static whose initialiser registers the suite under its class name, before main
// walks the list.
#define DIALOG_TEST_SUITE(Suite)                           \
    [[maybe_unused]] static const bool Suite##Registered = \
        dialog_tests::RegisterSuite(#Suite, [] { return std::make_unique<Suite>(); })
