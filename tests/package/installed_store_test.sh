#!/usr/bin/env bash
# Installs the store with `cmake --install` into a scratch prefix (the runtime and the
# development components) and runs examples_test.sh on it: the library works from outside
# the project, through every way in.
# Usage: installed_store_test.sh BUILD_DIR SOURCE_DIR C_COMPILER CXX_COMPILER [SANITIZER_FLAGS]
set -euo pipefail

build=$1
source=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/marroway-store-XXXXXX")
trap 'rm -rf "$work"' EXIT

for component in lib dev; do
    cmake --install "$build" --prefix "$work/prefix" --component "$component" >"$work/install.log" ||
        { cat "$work/install.log"; echo "FAIL: cmake --install --component $component"; exit 1; }
done
bash "$(dirname "$0")/examples_test.sh" "$work/prefix" "$source" "${@:3}"
