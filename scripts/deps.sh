#!/usr/bin/env bash
# Makes sure the Debian packages a task needs are installed: installs the missing ones
# with apt-get when run as root, otherwise prints the apt-get line to run and fails.
#   run      what building and starting the program needs
#   package  that and what making the Debian packages needs (README, Install)
#   test     that and what every test, the benchmarks and the fuzz run need
# Usage: scripts/deps.sh run|package|test
set -euo pipefail

# dpkg-dev: dpkg-buildflags, Debian's hardening flags every build uses.
build=(cmake make g++ pkg-config dpkg-dev qt6-base-dev libxcb1-dev fonts-dejavu-extra)
package=("${build[@]}" file)
case "${1:-}" in
    run) wanted=("${build[@]}") ;;
    package) wanted=("${package[@]}") ;;
    test) wanted=("${package[@]}" libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth xdotool x11-utils clang libclang-rt-14-dev valgrind
                desktop-file-utils appstream groff-base lintian python3 clang-format-14
                fuse3 fusefat dosfstools exfat-fuse exfatprogs mount bash-completion
                imagemagick dbus-daemon at-spi2-core python3-pyatspi
                ntfs-3g bindfs e2fsprogs attr acl) ;;
    *) echo "usage: $0 run|package|test" >&2; exit 2 ;;
esac

missing=()
for package in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    echo "Installing missing packages: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
    echo "Missing Debian packages. Install them with:" >&2
    echo "  sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
    echo "then run this command again." >&2
    exit 1
fi
