# Sourced by the tests that drive the real program: checks the tools (skipping with 77
# when one is missing), makes a scratch folder, starts a private Xvfb (which picks a free
# display itself) with a temporary profile and runtime directory, and stops everything
# it started however the test ends. Gives poll, fail and ways to find the windows.
# Usage: source x_session.sh TOOL...

for tool in Xvfb xdotool "$@"; do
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

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
poll 100 test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=":$(head -n 1 "$work/display")"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
export XDG_CONFIG_HOME="$work/config"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
mkdir -p "$XDG_CONFIG_HOME/marroway"

# start_program PROGRAM: starts it, waits for its window to show and take the keyboard,
# and sets app_pid and main_window.
start_program() {
    "$1" >"$work/program.log" 2>&1 &
    app_pid=$!
    poll 200 windows_are 1 || fail "the window did not appear"
    main_window=$(marroway_windows)
    poll 100 focus_is "$main_window" || fail "the window did not take the keyboard focus"
}

# stop_program: Esc, then the program must end with status 0.
stop_program() {
    xdotool key Escape
    poll 100 program_ended || fail "Esc did not end the program"
    local status=0
    wait "$app_pid" || status=$?
    app_pid=""
    [ "$status" -eq 0 ] || fail "the program ended with status $status"
}
