#!/usr/bin/env bash
# Renders app/marroway.svg into the PNG icons under app/icons, which are committed so that
# a build needs no SVG renderer (Qt has no SVG support here). Run it after changing the
# SVG; it needs rsvg-convert (Debian package librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/../app"
for size in 16 24 32 48 64 128 256; do
    mkdir -p "icons/${size}x${size}"
    rsvg-convert -w "$size" -h "$size" marroway.svg -o "icons/${size}x${size}/marroway.png"
done
