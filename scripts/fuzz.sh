#!/usr/bin/env bash
# Fuzzes the store for longer than the test command does.
#   scripts/fuzz.sh [seconds] [processes]     (default: 3600 seconds, one process per core)
# New inputs collect in build/fuzz/fuzz/corpus-work. An input that breaks an invariant
# is saved in build/fuzz/fuzz/artifacts/: fix the fault, then copy the input into
# fuzz/regressions/, where every build replays it.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-3600}
processes=${2:-$(nproc)}

cmake --preset fuzz >/dev/null
cmake --build build/fuzz -j "$processes" --target profile_fuzzer
exec build/fuzz/fuzz/profile_fuzzer -fork="$processes" -max_total_time="$seconds" \
    -print_final_stats=1 -dict=fuzz/ini.dict -artifact_prefix=build/fuzz/fuzz/artifacts/ \
    build/fuzz/fuzz/corpus-work fuzz/corpus fuzz/regressions
