#!/usr/bin/env bash
# Without any display the program must say so in one line and fail, not abort in Qt.
# Usage: no_display_test.sh PATH_TO_MARROWAY
set -uo pipefail

program=$1
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
timeout 20 env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" 2>"$errors" >/dev/null
status=$?
lines=$(wc -l <"$errors")
if [ "$status" -eq 0 ] || [ "$status" -ge 124 ] || [ "$lines" -ne 1 ] || ! grep -q 'display' "$errors"; then
    echo "FAIL: status $status, stderr:" >&2
    cat "$errors" >&2
    exit 1
fi
echo "PASS: status $status: $(cat "$errors")"
