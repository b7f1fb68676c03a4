#!/usr/bin/env bash
# Builds the Debian packages with a real cpack run from the build folder and checks them
# as a packager and a user would: lintian --pedantic reports no tag at all, not even
# an info or experimental one; each package has its copyright file and changelog,
# the binaries are stripped of symbols and .comment, the archive of debug information and
# of the build's paths, the library lies in the multiarch folder under its SONAME, and
# unpacked with dpkg -x the programs run, the desktop entry, metainfo, icons and manual
# pages are valid. As root, the packages are then installed, the C, C++ and Python
# examples built and run against them, and the packages removed without a trace.
# Usage: deb_test.sh BUILD_DIR SOURCE_DIR VERSION PROGRAM...
set -euo pipefail

build=$1
source=$2
version=$3
shift 3
programs=("$@")
if ! command -v dpkg-deb >/dev/null; then
    echo "SKIP: dpkg-deb is not installed, so no Debian package can be built here"
    exit 77
fi
if ! grep -qx 'MARROWAY_HARDEN:BOOL=ON' "$build/CMakeCache.txt" ||
    ! grep -qx 'CMAKE_INSTALL_PREFIX:PATH=/usr' "$build/CMakeCache.txt"; then
    echo "SKIP: the packages are made from a hardened build for /usr (cmake --preset release)"
    exit 77
fi
for tool in dpkg-shlibdeps desktop-file-validate appstreamcli groff readelf lintian; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/deps.sh test)"; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/marroway-deb-XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; echo "FAIL: cpack"; exit 1; }
grep -i 'warning' "$work/cpack.log" && fail "cpack warns"
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
packages=(marroway libmarroway-profile1 libmarroway-profile-dev)
declare -A deb root
for package in "${packages[@]}"; do
    deb[$package]="$work/out/${package}_${version}_${arch}.deb"
    [ -f "${deb[$package]}" ] || { ls "$work/out"; echo "FAIL: no $package package"; exit 1; }
    root[$package]="$work/root-$package"
    dpkg -x "${deb[$package]}" "${root[$package]}"
    echo "--- $package"
    dpkg -c "${deb[$package]}"
done

echo "--- lintian --pedantic"
lintian --pedantic --display-info --display-experimental --tag-display-limit 0 "${deb[@]}" >"$work/lintian.log" 2>&1 || true
cat "$work/lintian.log"
grep -qE '^[EWIPX]: ' "$work/lintian.log" && fail "lintian reports tags"

for package in "${packages[@]}"; do
    doc="${root[$package]}/usr/share/doc/$package"
    grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
        "$doc/copyright" 2>/dev/null || fail "$package has no machine-readable copyright file"
    gzip -dc "$doc/changelog.gz" 2>/dev/null | head -n 1 | grep -q "^marroway ($version)" ||
        fail "$package has no changelog.gz of version $version"
done

# Binaries: stripped of symbols and of the compiler's .comment; built hardened.
lib_dir="usr/lib/$multiarch"
shared="${root[libmarroway-profile1]}/$lib_dir/libmarroway-profile.so.1"
[ -f "$(readlink -f "$shared")" ] || fail "$lib_dir/libmarroway-profile.so.1 is not in libmarroway-profile1"
binaries=("$shared")
for program in "${programs[@]}"; do
    binary="${root[marroway]}/usr/bin/$program"
    if [ ! -x "$binary" ]; then
        fail "usr/bin/$program is not in the package"
        continue
    fi
    binaries+=("$binary")
    "$binary" --version | head -n 1 | grep -q "^$program .*$version" ||
        fail "$program --version does not say $version"
done
for binary in "${binaries[@]}"; do
    name=$(basename "$binary")
    sections=$(readelf -S --wide "$binary")
    grep -qE '\.(symtab|debug_info|comment) ' <<<"$sections" && fail "$name keeps symbols or .comment"
    readelf -d "$binary" | grep -q 'BIND_NOW' || fail "$name is not linked with -z now"
    readelf -l "$binary" | grep -q 'GNU_RELRO' || fail "$name is not linked with -z relro"
done
readelf -d "$shared" | grep -q 'Library soname: \[libmarroway-profile.so.1\]' ||
    fail "the shared library's SONAME is not libmarroway-profile.so.1"

# The archive: no debug information, no .comment, no path of the source or build folder.
archive="${root[libmarroway-profile-dev]}/$lib_dir/libmarroway-profile.a"
if [ -f "$archive" ]; then
    readelf -S --wide "$archive" | grep -qE '\.(debug_[a-z]+|comment) ' &&
        fail "the archive keeps debug information or .comment"
    for folder in "$source" "$build"; do
        count=$(strings "$archive" | grep -cF "$folder" || true)
        [ "$count" -eq 0 ] || fail "the archive names $folder $count times"
    done
    echo "archive: $(stat -c %s "$archive") bytes"
else
    fail "$lib_dir/libmarroway-profile.a is not in libmarroway-profile-dev"
fi
dev_root="${root[libmarroway-profile-dev]}"
for file in include/marroway/profile.h include/marroway/profile_store.h \
    include/marroway/store_error.h \
    "lib/$multiarch/pkgconfig/marroway-profile.pc" \
    "lib/$multiarch/cmake/marroway-profile/marroway-profile-config.cmake" \
    "lib/$multiarch/cmake/MarrowayProfile/MarrowayProfileConfig.cmake"; do
    [ -e "$dev_root/usr/$file" ] || fail "usr/$file is not in libmarroway-profile-dev"
done
[ "$(readlink "$dev_root/$lib_dir/libmarroway-profile.so")" = libmarroway-profile.so.1 ] ||
    fail "libmarroway-profile-dev lacks the link libmarroway-profile.so to the library"
[ -z "$(find "$dev_root" -path '*/testing/*')" ] || fail "a testing header is installed"
flags=$(PKG_CONFIG_PATH="$dev_root/$lib_dir/pkgconfig" pkg-config --cflags --libs marroway-profile)
[ "$(xargs <<<"$flags")" = "-lmarroway-profile" ] || fail "pkg-config gives more than -lmarroway-profile: $flags"
grep -qx 'includedir=${prefix}/include' "$dev_root/$lib_dir/pkgconfig/marroway-profile.pc" ||
    fail "the pkg-config file does not name /usr/include"

desktop="${root[marroway]}/usr/share/applications/marroway.desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the desktop entry"
grep -qx 'Exec=marroway' "$desktop" || fail "the desktop entry does not start marroway"
grep -qx 'Icon=marroway' "$desktop" || fail "the desktop entry does not name the icon"
grep -q '^Keywords=.' "$desktop" || fail "the desktop entry has no Keywords"

metainfo=("${root[marroway]}"/usr/share/metainfo/*.metainfo.xml)
if [ -f "${metainfo[0]}" ]; then
    appstreamcli validate --no-net "${metainfo[0]}" || fail "appstreamcli rejects the metainfo"
    grep -qF '<launchable type="desktop-id">marroway.desktop</launchable>' "${metainfo[0]}" ||
        fail "the metainfo does not launch the desktop entry"
else
    fail "no metainfo under usr/share/metainfo"
fi

icons="${root[marroway]}/usr/share/icons/hicolor"
[ -f "$icons/scalable/apps/marroway.svg" ] || fail "no scalable SVG icon"
for size in 16 24 32 48 64 128 256; do
    png="$icons/${size}x${size}/apps/marroway.png"
    file "$png" | grep -qF "PNG image data, $size x $size," || fail "${size}x${size}: $(file -b "$png")"
done

for page in marroway marroway-ini; do
    man_page="${root[marroway]}/usr/share/man/man1/$page.1.gz"
    if [ ! -f "$man_page" ]; then
        fail "no manual page $page(1)"
        continue
    fi
    warnings=$(gzip -dc "$man_page" | LC_ALL=C.UTF-8 groff -man -ww -z -Tutf8 2>&1)
    [ -z "$warnings" ] || fail "$page(1) does not format cleanly: $warnings"
done

# depends PACKAGE FIELD NAME...: the control field lists each name.
depends() {
    local package=$1 field=$2 value
    shift 2
    value=$(dpkg-deb -f "${deb[$package]}" "$field")
    for name in "$@"; do
        [[ ", $value," == *", $name"[\ ,]* ]] || fail "$package's $field lacks $name: $value"
    done
}
depends marroway Depends libc6 libqt6widgets6 libxcb1 fonts-dejavu-extra
depends marroway Recommends qt6-wayland
depends libmarroway-profile1 Depends libc6 libstdc++6
depends libmarroway-profile-dev Depends libmarroway-profile1
depends libmarroway-profile-dev Provides marroway-profile-dev

unexpected=$(cd "${root[marroway]}" && find . -name '*.a' -o -name '*.so*' -o -name '*.pc' -o -path ./usr/include)
[ -z "$unexpected" ] || fail "library or development files in the program's package: $unexpected"

if [ "$failures" -eq 0 ]; then
    bash "$(dirname "$0")/installed_packages_test.sh" "$source" "${deb[@]}" || failures=1
fi
[ "$failures" -eq 0 ] || exit 1
echo "PASS"
