#!/usr/bin/env bash
# Builds the program and starts the dialog.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh run
# Its own build folder: the program needs neither the tests nor the benchmarks.
cmake -S . -B build/run -DBUILD_TESTING=OFF -DMARROWAY_BENCH=OFF >/dev/null
cmake --build build/run --target marroway -j "$(nproc)"
exec build/run/app/marroway "$@"
