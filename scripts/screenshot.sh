#!/usr/bin/env bash
# Makes docs/screenshot.png: builds the program, shows its window on a private Xvfb and
# captures it. Needs Xvfb, xdotool and ImageMagick's import.
# Usage: scripts/screenshot.sh   (BUILD_DIR picks another build directory)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build/release}

for tool in Xvfb xdotool import; do
    if ! command -v "$tool" >/dev/null; then
        echo "$tool is missing: sudo apt-get install -y xvfb xdotool imagemagick" >&2
        exit 1
    fi
done
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target marroway -j "$(nproc)" >/dev/null

work=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT

Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n 1 "$work/display")"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work"

"$build/app/marroway" 2>/dev/null &
pids+=($!)
window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Marroway$' | head -n 1)
sleep 0.5
mkdir -p docs
import -window "$window" docs/screenshot.png
echo "wrote docs/screenshot.png"
