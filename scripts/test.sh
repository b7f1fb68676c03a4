#!/usr/bin/env bash
# Builds everything and runs every test: the formatting check, the suite in a release
# build, again under AddressSanitizer and UBSan, the store's tests under valgrind, and a
# bounded fuzz run. Each build is a preset of CMakePresets.json (build/<preset>).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
jobs=$(nproc)

stage() { printf '\n=== %s\n' "$*"; }

stage "formatting (.clang-format)"
git ls-files -z -- '*.c' '*.cpp' '*.h' | xargs -0 clang-format-14 --dry-run -Werror

stage "release build"
cmake --preset release >/dev/null
cmake --build build/release -j "$jobs"
ctest --test-dir build/release --output-on-failure -j "$jobs"

stage "AddressSanitizer and UBSan build"
cmake --preset asan >/dev/null
cmake --build build/asan -j "$jobs"
ctest --test-dir build/asan --output-on-failure -j "$jobs"

stage "the store's tests under valgrind"
valgrind --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite,indirect \
    --quiet build/release/tests/profile/store/store_tests --gtest_brief=1
valgrind --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite,indirect \
    --quiet build/release/tests/profile/module/module_tests --gtest_brief=1

stage "bounded fuzz run (${MARROWAY_FUZZ_SECONDS:-60} s)"
cmake --preset fuzz -DMARROWAY_FUZZ_SECONDS="${MARROWAY_FUZZ_SECONDS:-60}" >/dev/null
cmake --build build/fuzz -j "$jobs" --target profile_fuzzer
ctest --test-dir build/fuzz --output-on-failure -L fuzz
