// A fixture for tests that read past the cut of a mapped file, so that the store's
// SIGBUS handler runs and the faulting read is resumed. Under valgrind they are skipped:
// by default it resumes such a read with stale registers (unless run with
// --vex-iropt-register-updates=allregs-at-mem-access), so the read would go astray.
#pragma once

#include <gtest/gtest.h>

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif

inline bool UnderValgrind() {
#if __has_include(<valgrind/valgrind.h>)
    return RUNNING_ON_VALGRIND != 0;
#else
    return false;
#endif
}

class FaultResumingTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (UnderValgrind()) {
            GTEST_SKIP() << "valgrind resumes a handled fault with stale registers";
        }
    }
};
