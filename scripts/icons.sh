#!/usr/bin/env bash
# Renders app/marroway.svg into the PNG icons under app/icons, which are committed so that
# a build needs no SVG renderer (Qt has no SVG support here); the 16 px one comes from
# app/marroway-16.svg, drawn on that size's pixel grid, since the big drawing scaled down
# blurs. Run it after changing an SVG; it needs rsvg-convert (Debian package librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/../app"
for size in 16 24 32 48 64 128 256; do
    drawing=marroway.svg
    [ "$size" -eq 16 ] && drawing=marroway-16.svg
    mkdir -p "icons/${size}x${size}"
    rsvg-convert -w "$size" -h "$size" "$drawing" -o "icons/${size}x${size}/marroway.png"
done
