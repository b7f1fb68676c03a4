#!/usr/bin/env bash
# Go in the real program on a private Xvfb, at scale 1 and 2: a long value and a listing
# of long entries each come up in their box (captured with ImageMagick's import, kept when
# a folder for them is given), and a second Return pressed while the first Go still runs
# is dropped: one box, which stays up until closed, and no second Go after it.
# Usage: go_test.sh PATH_TO_MARROWAY [SCREENSHOT_FOLDER]
set -euo pipefail

program=$1
shots=${2:-}
source "$(dirname "$0")/x_session.sh" import
[ -n "$shots" ] && mkdir -p "$shots"

long_path='C:\Program Files\Marroway Sample Data\Subfolder With A Long Name/Another Folder/settings.ini'
{
    printf '[mci extensions]\r\n'
    printf 'AVI=%s %s\r\n' "$long_path" "$long_path"
    for i in 1 2 3; do printf 'Entry%s=%s\r\n' "$i" "$long_path"; done
    printf 'short=value\r\n'
    printf '[big]\r\n'
    seq 100000 | sed 's/.*/key&=value &\r/'
} >"$XDG_CONFIG_HOME/marroway/win.ini"

# capture NAME WINDOW: keeps a screenshot of the window when a folder was given.
capture() {
    [ -n "$shots" ] || return 0
    sleep 0.3
    import -window "$2" "$shots/$1.png"
}

# go_and_capture NAME: presses Return on Go, captures the box, closes it with Return.
go_and_capture() {
    xdotool key Return
    poll 100 windows_are 2 || fail "no message box for $1"
    poll 100 focus_is_on_box || fail "the $1 box did not take the keyboard focus"
    capture "$1" "$(focused_window)"
    xdotool key Return
    poll 100 windows_are 1 || fail "the $1 box did not close on Enter"
    poll 100 focus_is "$main_window" || fail "the window did not get the keyboard back after $1"
}

for scale in 1 2; do
    QT_SCALE_FACTOR=$scale start_program "$program"
    capture "window-${scale}x" "$main_window"
    go_and_capture "value-${scale}x"
    # Down from Query Value is Query Multiple Value; back to Go with Shift+Tab.
    xdotool key --delay 40 Tab Tab Tab Down shift+Tab shift+Tab shift+Tab
    go_and_capture "listing-${scale}x"
    stop_program
done

# The 100,000-key listing takes long enough for a second Return to come before its box.
start_program "$program"
xdotool key --delay 40 Tab Tab Tab Down shift+Tab ctrl+a
xdotool type --delay 20 big
xdotool key --delay 40 shift+Tab shift+Tab
xdotool key --delay 5 Return Return
poll 100 windows_are 2 || fail "no message box for the listing"
sleep 1
windows_are 2 || fail "the second Return reached the box and closed it"
poll 100 focus_is_on_box || fail "the listing box did not take the keyboard focus"
xdotool key Return
poll 100 windows_are 1 || fail "the listing box did not close on Enter"
sleep 1
windows_are 1 || fail "the second Return ran Go again"
stop_program
echo "PASS"
