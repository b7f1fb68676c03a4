#!/usr/bin/env bash
# Builds the program and starts the dialog.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh run
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release --target marroway -j "$(nproc)"
exec build/release/app/marroway "$@"
