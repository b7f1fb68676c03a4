#!/usr/bin/env bash
# Installs the Debian packages on this machine with dpkg, runs the installed programs and
# examples_test.sh against /usr, then purges them and checks that none of their files is
# left. Needs root, and none of the packages installed beforehand (that installation is
# not the test's to remove); otherwise says why and does nothing. One machine-wide lock
# keeps two test runs from installing at once.
# Usage: installed_packages_test.sh SOURCE_DIR DEB...
set -euo pipefail

source=$1
shift
debs=("$@")
if [ "$(id -u)" -ne 0 ]; then
    echo "not installing the packages: that needs root"
    exit 0
fi
names=()
for deb in "${debs[@]}"; do
    names+=("$(dpkg-deb -f "$deb" Package)")
done

exec 9>/run/lock/marroway-package-test.lock
flock 9
for name in "${names[@]}"; do
    if dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q 'installed'; then
        echo "not installing the packages: $name is installed already"
        exit 0
    fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/marroway-installed-XXXXXX")
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
purge() { dpkg --purge "${names[@]}" >"$work/purge.log" 2>&1; }
trap 'purge || true; rm -rf "$work"' EXIT

if ! dpkg -i "${debs[@]}" >"$work/install.log" 2>&1; then
    cat "$work/install.log"
    echo "FAIL: dpkg -i"
    exit 1
fi
grep -iE 'warning|error' "$work/install.log" && fail "dpkg -i warns"
files=$(dpkg -L "${names[@]}" | sort -u)

PATH=/usr/bin:/bin marroway-ini --version | grep -q '^marroway-ini ' ||
    fail "the installed marroway-ini does not run"
bash "$(dirname "$0")/examples_test.sh" /usr "$source" cc c++ || fail "the examples on /usr"

if ! purge; then
    cat "$work/purge.log"
    fail "dpkg --purge"
fi
grep -iE 'warning|error' "$work/purge.log" && fail "dpkg --purge warns"
while IFS= read -r file; do
    # Folders the packages share with the system stay; their own files must go.
    if [ -e "$file" ] && [ ! -d "$file" ]; then
        fail "$file is left after the purge"
    fi
done <<<"$files"
for name in "${names[@]}"; do
    [ ! -d "/usr/share/doc/$name" ] || fail "/usr/share/doc/$name is left after the purge"
done

[ "$failures" -eq 0 ] || exit 1
echo "installed, used and removed cleanly"
