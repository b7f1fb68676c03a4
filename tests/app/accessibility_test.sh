#!/usr/bin/env bash
# The real program read through the accessibility bus (AT-SPI) on a private Xvfb and a
# private D-Bus session, by accessibility_test.py, with a long value in WIN.INI.
# Usage: accessibility_test.sh PATH_TO_MARROWAY
set -euo pipefail

program=$1
here=$(dirname "$0")
source "$here/x_session.sh" dbus-run-session
# The distribution's Python, where python3-pyatspi installs.
python=/usr/bin/python3
if ! "$python" -c 'import pyatspi' 2>/dev/null; then
    echo "SKIP: no pyatspi for $python (scripts/deps.sh test installs python3-pyatspi)"
    exit 77
fi

value='C:\Program Files\Marroway Sample Data\Subfolder With A Long Name/Another Folder/settings.ini and more words after it'
printf '[mci extensions]\r\nAVI=%s\r\n' "$value" >"$XDG_CONFIG_HOME/marroway/win.ini"

# In the session: the program, then the reader; the bus goes when the session ends.
session() {
    QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$program" >"$work/program.log" 2>&1 &
    local pid=$!
    local status=0
    "$python" "$here/accessibility_test.py" "$value" || status=$?
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    return "$status"
}
export -f session
export program here python value work
status=0
timeout 120 dbus-run-session -- bash -c session || status=$?
[ "$status" -eq 0 ] || fail "the accessibility check failed (status $status)"
