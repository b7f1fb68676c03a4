#!/usr/bin/env bash
# Starts the real program on a private Xvfb with a temporary profile directory, drives it
# with real key presses, and checks what lands on disk and how the program ends: the
# window carries the application icon for the window manager, "Write Value" chosen and run from the keyboard writes the typed key and value into WIN.INI,
# and Esc ends the program with status 0. Every wait is bounded; Xvfb and the program
# are stopped however the test ends.
# Usage: e2e_test.sh PATH_TO_MARROWAY
set -euo pipefail

program=$1
for tool in Xvfb xdotool xprop; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is not installed (scripts/deps.sh test installs it)"
        exit 77
    fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/marroway-e2e-XXXXXX")
xvfb_pid=""
app_pid=""
cleanup() {
    if [ -n "$app_pid" ]; then kill -KILL "$app_pid" 2>/dev/null || true; fi
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    for log in "$work"/*.log; do
        [ -s "$log" ] && { echo "--- $(basename "$log")" >&2; cat "$log" >&2; }
    done
    exit 1
}

# Runs a command every 0.1 s until it succeeds, at most tries times.
poll() {
    local tries=$1
    shift
    for ((i = 0; i < tries; i++)); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

marroway_windows() { xdotool search --onlyvisible --name '^Marroway$' 2>/dev/null; }
windows_are() { [ "$(marroway_windows | wc -l)" -eq "$1" ]; }
focused_window() { xdotool getwindowfocus 2>/dev/null; }
# Keys go to the window with the keyboard focus: wait for the right one before typing.
focus_is() { [ "$(focused_window)" = "$1" ]; }
focus_is_on_box() { [ "$(focused_window)" != "$main_window" ] && marroway_windows | grep -qx "$(focused_window)"; }
program_ended() { ! kill -0 "$app_pid" 2>/dev/null; }

# Xvfb picks a free display itself and writes its number once it accepts clients.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
poll 100 test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=":$(head -n 1 "$work/display")"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
export XDG_CONFIG_HOME="$work/config"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"

"$program" >"$work/program.log" 2>&1 &
app_pid=$!
poll 200 windows_are 1 || fail "the window did not appear"
main_window=$(marroway_windows)
poll 100 focus_is "$main_window" || fail "the window did not take the keyboard focus"
# Qt hands the window manager the sizes up to 128 x 128.
icons=$(xprop -id "$main_window" _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' | sort -u | tr '\n' ' ')
for size in 16 32 48 128; do
    [[ "$icons" == *"Icon ($size x $size)"* ]] || fail "no $size x $size window icon, only: $icons"
done

# Go has the focus. Tab to the action group, Right selects "Write Value", then type the
# key and the value, Tab round to Go and press it with Enter.
xdotool key --delay 40 Tab Tab Tab Right Tab
xdotool type --delay 20 'E2E Key'
xdotool key --delay 40 Tab
xdotool type --delay 20 'typed = value'
xdotool key --delay 40 Tab Tab Return
poll 100 windows_are 2 || fail "no message box after Go"
poll 100 focus_is_on_box || fail "the message box did not take the keyboard focus"
xdotool key Return
poll 100 windows_are 1 || fail "the message box did not close on Enter"
poll 100 focus_is "$main_window" || fail "the window did not get the keyboard focus back"

win_ini="$XDG_CONFIG_HOME/marroway/win.ini"
[ -f "$win_ini" ] || fail "WIN.INI was not written"
grep -qxF '[mci extensions]' <(tr -d '\r' <"$win_ini") || fail "no section in: $(cat "$win_ini")"
grep -qxF 'E2E Key=typed = value' <(tr -d '\r' <"$win_ini") || fail "no entry in: $(cat "$win_ini")"

xdotool key Escape
poll 100 program_ended || fail "Esc did not end the program"
status=0
wait "$app_pid" || status=$?
app_pid=""
[ "$status" -eq 0 ] || fail "the program ended with status $status"
echo "PASS"
