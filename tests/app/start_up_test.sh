#!/usr/bin/env bash
# The program's start-up as a user meets it, without any window: --help and --version
# print and succeed without a display, anything else on the command line is a usage
# error in one line, and a display that is missing or cannot be reached, X or Wayland, is
# one line and status 1 instead of a crash in Qt.
# Usage: start_up_test.sh PATH_TO_MARROWAY VERSION
set -uo pipefail

program=$1
version=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/marroway-start-XXXXXX")
trap 'rm -rf "$work"' EXIT

# A display number that no X server listens on: neither a socket file nor a lock file.
free_display=64999
while [ -e "/tmp/.X11-unix/X$free_display" ] || [ -e "/tmp/.X$free_display-lock" ]; do
    free_display=$((free_display - 1))
done

failures=0
# expect NAME DISPLAY STATUS STDOUT_FIRST_LINE STDERR_LINE [ARGUMENTS...]: runs the program
# with DISPLAY set to the value (- for unset) and checks its status, the first line of its
# standard output (empty: no output at all) and its one line of standard error (empty: none).
# WAYLAND_DISPLAY is unset unless the variable wayland names one, in $work as runtime dir.
expect() {
    local name=$1 display=$2 want_status=$3 want_out=$4 want_err=$5
    shift 5
    local displays=()
    [ "$display" != - ] && displays+=("DISPLAY=$display")
    [ -n "${wayland:-}" ] && displays+=("WAYLAND_DISPLAY=$wayland" "XDG_RUNTIME_DIR=$work")
    timeout 20 env -u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY "${displays[@]}" \
        "$program" "$@" >"$work/out" 2>"$work/err"
    local status=$? problems=()
    [ "$status" -eq "$want_status" ] || problems+=("status $status, not $want_status")
    if [ -n "$want_out" ]; then
        [ "$(head -n 1 "$work/out")" = "$want_out" ] || problems+=("stdout does not start: $want_out")
    else
        [ ! -s "$work/out" ] || problems+=("stdout is not empty")
    fi
    if [ -n "$want_err" ]; then
        [ "$(cat "$work/err")" = "$want_err" ] || problems+=("stderr is not the line: $want_err")
    else
        [ ! -s "$work/err" ] || problems+=("stderr is not empty")
    fi
    if [ ${#problems[@]} -eq 0 ]; then
        echo "ok: $name"
        return
    fi
    failures=$((failures + 1))
    printf 'FAIL: %s\n' "$name" "${problems[@]/#/  }"
    echo "--- stdout"; cat "$work/out"; echo "--- stderr"; cat "$work/err"
}

usage='(usage: marroway [--help | --version])'
no_display='marroway: no display to show the window on'
expect "help" - 0 "Usage: marroway [--help | --version]" "" --help
expect "help beside a display it cannot reach" ":$free_display" 0 "Usage: marroway [--help | --version]" "" --help
expect "version" - 0 "marroway $version" "" --version
expect "unknown option" - 2 "" "marroway: unknown option '--bogus' $usage" --bogus
expect "a second argument" - 2 "" "marroway: unexpected argument 'extra' $usage" --version extra
expect "a file name" ":$free_display" 2 "" "marroway: unexpected argument 'file.ini' $usage" file.ini
expect "no display" - 1 "" "$no_display (DISPLAY is not set)"
expect "display not reachable" ":$free_display" 1 "" "$no_display (cannot connect to DISPLAY :$free_display)"
expect "display name not valid" "no-such-display" 1 "" "$no_display (cannot connect to DISPLAY no-such-display)"
no_wayland='cannot connect to WAYLAND_DISPLAY'
touch "$work/wayland-file"
wayland=wayland-9 expect "Wayland display not reachable" - 1 "" \
    "$no_display ($no_wayland wayland-9; DISPLAY is not set)"
wayland=wayland-file expect "Wayland display not a socket" - 1 "" \
    "$no_display ($no_wayland wayland-file; DISPLAY is not set)"
wayland=$work/none expect "Wayland display path not reachable" - 1 "" \
    "$no_display ($no_wayland $work/none; DISPLAY is not set)"
wayland=wayland-9 expect "neither display reachable" ":$free_display" 1 "" \
    "$no_display ($no_wayland wayland-9; cannot connect to DISPLAY :$free_display)"
[ "$failures" -eq 0 ] || exit 1
echo "PASS"
