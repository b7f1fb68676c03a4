#!/usr/bin/env bash
# Builds the Debian packages with a real cpack run from the build folder, unpacks them
# with dpkg -x into a scratch root and checks what lands where: the programs stripped and
# runnable, the desktop entry and AppStream metainfo valid, the icon as SVG and as PNG of
# the size its folder names, both manual pages well-formed, dependencies computed from
# the binaries, and the store's development files in their own package only.
# Usage: deb_test.sh BUILD_DIR VERSION PROGRAM...
set -euo pipefail

build=$1
version=$2
shift 2
programs=("$@")
if ! command -v dpkg-deb >/dev/null; then
    echo "SKIP: dpkg-deb is not installed, so no Debian package can be built here"
    exit 77
fi
for tool in dpkg-shlibdeps desktop-file-validate appstreamcli groff readelf; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/deps.sh test)"; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/marroway-deb-XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; echo "FAIL: cpack"; exit 1; }
arch=$(dpkg --print-architecture)
deb="$work/out/marroway_${version}_${arch}.deb"
dev_deb="$work/out/marroway-profile-dev_${version}_${arch}.deb"
for package in "$deb" "$dev_deb"; do
    [ -f "$package" ] || { ls "$work/out"; echo "FAIL: no $(basename "$package")"; exit 1; }
done
echo "--- $(basename "$deb")"
dpkg -c "$deb"
root="$work/root"
dpkg -x "$deb" "$root"
dev_root="$work/dev"
dpkg -x "$dev_deb" "$dev_root"

for program in "${programs[@]}"; do
    binary="$root/usr/bin/$program"
    if [ ! -x "$binary" ]; then
        fail "usr/bin/$program is not in the package"
        continue
    fi
    readelf -S --wide "$binary" | grep -qE '\.(symtab|debug_info) ' && fail "$program is not stripped"
    "$binary" --version | head -n 1 | grep -q "^$program .*$version" ||
        fail "$program --version does not say $version"
done

desktop="$root/usr/share/applications/marroway.desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the desktop entry"
grep -qx 'Exec=marroway' "$desktop" || fail "the desktop entry does not start marroway"
grep -qx 'Icon=marroway' "$desktop" || fail "the desktop entry does not name the icon"

metainfo=("$root"/usr/share/metainfo/*.metainfo.xml)
if [ -f "${metainfo[0]}" ]; then
    appstreamcli validate --no-net "${metainfo[0]}" || fail "appstreamcli rejects the metainfo"
    grep -qF '<launchable type="desktop-id">marroway.desktop</launchable>' "${metainfo[0]}" ||
        fail "the metainfo does not launch the desktop entry"
else
    fail "no metainfo under usr/share/metainfo"
fi

icons="$root/usr/share/icons/hicolor"
[ -f "$icons/scalable/apps/marroway.svg" ] || fail "no scalable SVG icon"
for size in 16 24 32 48 64 128 256; do
    png="$icons/${size}x${size}/apps/marroway.png"
    file "$png" | grep -qF "PNG image data, $size x $size," || fail "${size}x${size}: $(file -b "$png")"
done

for page in marroway marroway-ini; do
    man_page="$root/usr/share/man/man1/$page.1.gz"
    if [ ! -f "$man_page" ]; then
        fail "no manual page $page(1)"
        continue
    fi
    warnings=$(gzip -dc "$man_page" | LC_ALL=C.UTF-8 groff -man -ww -z -Tutf8 2>&1)
    [ -z "$warnings" ] || fail "$page(1) does not format cleanly: $warnings"
done

depends=$(dpkg-deb -f "$deb" Depends)
for dependency in libc6 libqt6widgets6 libxcb1 fonts-dejavu-extra; do
    [[ ", $depends," == *", $dependency"[\ ,]* ]] || fail "Depends lacks $dependency: $depends"
done

unexpected=$(cd "$root" && find . -path ./usr/include -prune -o -name '*.a' -print -o -name '*.pc' -print)
[ ! -d "$root/usr/include" ] && [ -z "$unexpected" ] || fail "development files in the program's package"
for file in include/marroway/profile_store.h include/marroway/store_error.h lib/libmarroway_profile.a \
    lib/pkgconfig/marroway-profile.pc lib/cmake/MarrowayProfile/MarrowayProfileConfig.cmake; do
    [ -f "$dev_root/usr/$file" ] || fail "usr/$file is not in marroway-profile-dev"
done

[ "$failures" -eq 0 ] || exit 1
echo "PASS"
