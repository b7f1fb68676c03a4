#!/usr/bin/env bash
# The store as another program meets it once installed under PREFIX (a scratch prefix
# from `cmake --install`, or /usr from the Debian packages): the examples built and run
# through every way in (find_package(marroway-profile) in C++ and C, pkg-config in C,
# ctypes in Python, the old find_package(MarrowayProfile) name), the C header compiled
# as strict C99 and with the C++ headers as C++, and the shared library exporting the
# API's symbols and nothing else.
# Usage: examples_test.sh PREFIX SOURCE_DIR C_COMPILER CXX_COMPILER [SANITIZER_FLAGS]
set -euo pipefail

prefix=$1
source=$2
cc=$3
cxx=$4
sanitize=${5:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/marroway-examples-XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

library=$(find "$prefix/lib" -name libmarroway-profile.so.1 -print -quit)
[ -n "$library" ] || { echo "FAIL: no libmarroway-profile.so.1 under $prefix/lib"; exit 1; }
lib_dir=$(dirname "$library")
# Outside /usr the loader must be told where the library is.
if [ "$prefix" != /usr ]; then
    export LD_LIBRARY_PATH="$lib_dir"
fi
pkg_config() {
    PKG_CONFIG_PATH="$lib_dir/pkgconfig" pkg-config --define-variable=prefix="$prefix" "$@" \
        marroway-profile
}

# Every example prints the same.
expected="width=640
height=none
[recent]
  first=a.txt
  second=b.txt
sections:
  window
  recent
refused: the key holds '='"
# check_example NAME COMMAND...: runs the example on a fresh file in the scratch folder.
check_example() {
    local name=$1 output
    shift
    local file="$work/$name.ini"
    if ! output=$("$@" "$file" 2>&1); then
        fail "$name failed: $output"
    elif [ "$output" != "$expected" ]; then
        fail "$name printed: $output"
    elif ! grep -qx 'second=b.txt' <(tr -d '\r' <"$file"); then
        fail "$name did not write the section: $(cat "$file")"
    fi
}

if cmake -S "$source/examples" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_FLAGS="$sanitize" \
    -DCMAKE_CXX_FLAGS="$sanitize" -DCMAKE_EXE_LINKER_FLAGS="$sanitize" >"$work/cmake.log" 2>&1 &&
    cmake --build "$work/cmake" >>"$work/cmake.log" 2>&1; then
    check_example "C++ through find_package" "$work/cmake/profile_example"
    check_example "C through find_package" "$work/cmake/profile_example_c"
else
    cat "$work/cmake.log"
    fail "the examples did not build through find_package(marroway-profile)"
fi

# shellcheck disable=SC2046,SC2086
if "$cc" -std=c99 $sanitize "$source/examples/profile_example.c" -o "$work/pc_example" \
    $(pkg_config --cflags --libs); then
    check_example "C through pkg-config" "$work/pc_example"
else
    fail "the C example did not build through pkg-config"
fi

# The store's name before marroway-profile, with its bare header names.
mkdir -p "$work/old"
cat >"$work/old/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(OldName LANGUAGES CXX)
find_package(MarrowayProfile 1.0 REQUIRED)
add_executable(old_name old_name.cpp)
target_link_libraries(old_name PRIVATE MarrowayProfile::profile)
CMAKE
cat >"$work/old/old_name.cpp" <<'CPP'
#include <profile_store.h>
#include <store_error.h>
int main(int, char* argv[]) {
    return profile_store::WritePrivateProfileStringA("s", "k", "v", argv[1]) == 1 &&
                   profile_store::LastStoreError() == profile_store::StoreError::kNone
               ? 0
               : 1;
}
CPP
if cmake -S "$work/old" -B "$work/old/build" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$sanitize" \
    -DCMAKE_EXE_LINKER_FLAGS="$sanitize" >"$work/old.log" 2>&1 &&
    cmake --build "$work/old/build" >>"$work/old.log" 2>&1; then
    "$work/old/build/old_name" "$work/old.ini" || fail "the program on the old name failed"
else
    cat "$work/old.log"
    fail "find_package(MarrowayProfile) and MarrowayProfile::profile no longer build"
fi

# Python loads the library itself, which a sanitizer runtime would have to come before.
if [ -z "$sanitize" ]; then
    check_example "Python through ctypes" env MARROWAY_PROFILE_LIBRARY="$library" \
        python3 "$source/examples/profile_example.py"
else
    echo "Python example not run: the library is built with sanitizers"
fi

# The C header alone, as strict C99, and the headers together as C++.
printf '#include <marroway/profile.h>\nint main(void) { return MARROWAY_REASON_NONE; }\n' >"$work/c99.c"
# shellcheck disable=SC2046
"$cc" -std=c99 -Wall -Wextra -pedantic -Werror -fsyntax-only $(pkg_config --cflags) "$work/c99.c" ||
    fail "marroway/profile.h is not clean C99"
printf '#include <marroway/profile.h>\n#include <marroway/profile_store.h>\n#include <marroway/store_error.h>\n' >"$work/both.cpp"
# shellcheck disable=SC2046
"$cxx" -std=c++17 -Wall -Wextra -pedantic -Werror -fsyntax-only $(pkg_config --cflags) "$work/both.cpp" ||
    fail "the installed headers do not compile together as C++"

# The dynamic symbols: the eight functions in C and C++, the reasons, the whole answers,
# the extensions, and nothing else (C++ names compared without their parameters).
exported=$(nm -D --defined-only "$library" | awk '{print $3}' | sed 's/@.*//' | c++filt |
    sed 's/(.*//; s/^profile_store::StoreAnswer<.*> //; s/\[abi:cxx11\]//' | sort)
wanted=$(sort <<'SYMBOLS'
GetPrivateProfileSectionA
GetPrivateProfileStringA
GetProfileSectionA
GetProfileStringA
MARROWAY_PROFILE_1
MarrowayProfileDescribeReason
MarrowayProfileLastReason
WritePrivateProfileSectionA
WritePrivateProfileStringA
WriteProfileSectionA
WriteProfileStringA
profile_store::DeleteEntry
profile_store::DescribeStoreError
profile_store::ForEachKeyName
profile_store::ForEachSectionEntry
profile_store::ForEachSectionName
profile_store::GetPrivateProfileSectionA
profile_store::GetPrivateProfileStringA
profile_store::GetProfileSectionA
profile_store::GetProfileStringA
profile_store::LastStoreError
profile_store::ListKeyNames
profile_store::ListSectionNames
profile_store::ProfileFilePath
profile_store::ReadSectionEntries
profile_store::ReadValue
profile_store::ValueOfEntryText
profile_store::WritePrivateProfileSectionA
profile_store::WritePrivateProfileStringA
profile_store::WriteProfileSectionA
profile_store::WriteProfileStringA
profile_store::WriteSection
profile_store::WriteValue
profile_store::WriteValues
SYMBOLS
)
[ "$exported" = "$wanted" ] || fail "the shared library exports: $(diff <(echo "$wanted") <(echo "$exported"))"

[ "$failures" -eq 0 ] || exit 1
echo "PASS"
