# `cpack -G DEB` in a build folder makes two Debian packages:
#   marroway              the two programs (stripped), the desktop entry, the icons, the
#                         AppStream metainfo and the manual pages;
#   marroway-profile-dev  the store's library, headers, pkg-config and CMake files, for
#                         other programs.
# Files installed without a component of their own go to the first (see
# CMAKE_INSTALL_DEFAULT_COMPONENT_NAME). Dependencies are computed from the binaries by
# dpkg-shlibdeps (Debian package dpkg-dev).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME marroway)
set(CPACK_PACKAGE_VENDOR Marroway)
set(CPACK_PACKAGE_CONTACT "Marroway developers <marroway@example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL marroway dev)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_MARROWAY_PACKAGE_NAME marroway)
# The window's controls are sized for this font, which the binaries do not name.
set(CPACK_DEBIAN_MARROWAY_PACKAGE_DEPENDS fonts-dejavu-extra)
set(CPACK_COMPONENT_MARROWAY_DESCRIPTION
    "read and write entries of INI files, in a dialog or from scripts
Marroway reads and writes entries of initialization files (sections of key=value
entries): the dialog marroway, and marroway-ini for scripts. Writes change only
the lines they have to, replace the file atomically under a lock, and refuse
text that cannot be stored faithfully.")
set(CPACK_DEBIAN_DEV_PACKAGE_NAME marroway-profile-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEV_DESCRIPTION
    "Marroway's profile store for C++ programs
The static library and headers of the eight profile functions
(GetPrivateProfileStringA and the others) that read and write INI files exactly,
atomically and safely, with pkg-config (marroway-profile) and CMake
(find_package(MarrowayProfile)) files.")
include(CPack)
