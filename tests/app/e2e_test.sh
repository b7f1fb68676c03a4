#!/usr/bin/env bash
# Starts the real program on a private Xvfb with a temporary profile directory, drives it
# with real key presses, and checks what lands on disk and how the program ends: the
# window carries the application icon for the window manager, "Write Value" chosen and
# run from the keyboard writes the typed key and value into WIN.INI, and Esc ends the
# program with status 0. Every wait is bounded; Xvfb and the program are stopped however
# the test ends.
# Usage: e2e_test.sh PATH_TO_MARROWAY
set -euo pipefail

program=$1
source "$(dirname "$0")/x_session.sh" xprop

start_program "$program"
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

stop_program
echo "PASS"
