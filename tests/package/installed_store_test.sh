#!/usr/bin/env bash
# Installs the store with `cmake --install` into a scratch prefix, builds the program in
# examples/ against it twice, through find_package and through pkg-config, and runs both
# on a file in a scratch folder: the eight functions work from outside the project.
# Usage: installed_store_test.sh BUILD_DIR SOURCE_DIR CXX_COMPILER [SANITIZER_FLAGS]
set -euo pipefail

build=$1
source=$2
compiler=$3
sanitize=${4:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/marroway-store-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" --component dev >"$work/install.log" ||
    { cat "$work/install.log"; fail "cmake --install"; }

cmake -S "$source/examples" -B "$work/example" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_CXX_FLAGS="$sanitize" \
    -DCMAKE_EXE_LINKER_FLAGS="$sanitize" >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log"; fail "find_package(MarrowayProfile) did not configure"; }
cmake --build "$work/example" >"$work/build.log" 2>&1 ||
    { cat "$work/build.log"; fail "the example did not build through find_package"; }

pc_dir=$(dirname "$(find "$prefix" -name marroway-profile.pc)")
# shellcheck disable=SC2046
"$compiler" -std=c++17 $sanitize "$source/examples/profile_example.cpp" -o "$work/pc_example" \
    $(PKG_CONFIG_PATH="$pc_dir" pkg-config --cflags --libs marroway-profile) ||
    fail "the example did not build through pkg-config"

expected="width=640
height=none
[recent]
  first=a.txt
  second=b.txt
sections:
  window
  recent"
for example in "$work/example/profile_example" "$work/pc_example"; do
    file="$work/$(basename "$example").ini"
    output=$("$example" "$file") || fail "$(basename "$example") failed: $output"
    [ "$(head -n 8 <<<"$output")" = "$expected" ] || fail "$(basename "$example") printed: $output"
    tail -n 1 <<<"$output" | grep -q '^refused: ' || fail "the bad key was not refused: $output"
    grep -qx 'second=b.txt' <(tr -d '\r' <"$file") || fail "the section is not in $(cat "$file")"
done
echo "PASS"
