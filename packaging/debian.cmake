# `cpack -G DEB` in a build folder configured for /usr (CMakePresets.json) makes three
# Debian packages, all under the store's one name where they hold it:
#   marroway                 the two programs, the desktop entry, the icons, the
#                            AppStream metainfo and the manual pages;
#   libmarroway-profile1     the shared library libmarroway-profile.so.1;
#   libmarroway-profile-dev  the static archive, the headers, the pkg-config and CMake
#                            files (it also provides marroway-profile-dev, its old name).
# Each has the copyright file and changelog in its doc folder. Files installed without a
# component of their own go to the first (CMAKE_INSTALL_DEFAULT_COMPONENT_NAME). The
# dependencies of the binaries are computed by dpkg-shlibdeps (Debian package dpkg-dev).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME marroway)
set(CPACK_PACKAGE_VENDOR Marroway)
set(CPACK_PACKAGE_CONTACT "Marroway developers <marroway@example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL marroway lib dev)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_MARROWAY_PACKAGE_NAME marroway)
set(CPACK_DEBIAN_MARROWAY_PACKAGE_SECTION utils)
# The window's controls are sized for this font, which the binaries do not name; on a
# Wayland session Qt needs its Wayland platform plugin.
set(CPACK_DEBIAN_MARROWAY_PACKAGE_DEPENDS fonts-dejavu-extra)
set(CPACK_DEBIAN_MARROWAY_PACKAGE_RECOMMENDS qt6-wayland)
set(CPACK_COMPONENT_MARROWAY_DESCRIPTION
    "read and write entries of INI files, in a dialog or from scripts
Marroway reads and writes entries of initialization files (sections of
key=value entries): the dialog marroway, and marroway-ini for scripts.
Writes change only the lines they have to, replace the file atomically
under a lock, and refuse text that cannot be stored faithfully.")

set(CPACK_DEBIAN_LIB_PACKAGE_NAME libmarroway-profile1)
set(CPACK_DEBIAN_LIB_PACKAGE_SECTION libs)
# The library's dependency information for the packages built against it (shlibs, and
# symbols: every symbol of the version node MARROWAY_PROFILE_1 came with 1.0), and the
# loader's cache refreshed through dpkg's ldconfig trigger.
configure_file(packaging/shlibs.in packaging/shlibs @ONLY)
configure_file(packaging/symbols.in packaging/symbols @ONLY)
set(CPACK_DEBIAN_LIB_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_BINARY_DIR}/packaging/shlibs
    ${CMAKE_CURRENT_BINARY_DIR}/packaging/symbols ${CMAKE_CURRENT_SOURCE_DIR}/packaging/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_LIB_PACKAGE_SHLIBDEPS OFF)
file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/packaging/CPackProjectConfig.cmake CONTENT "
set(MARROWAY_SHARED_LIBRARY \"$<TARGET_FILE:marroway_store_shared>\")
include(${CMAKE_CURRENT_SOURCE_DIR}/packaging/library_depends.cmake)
")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/packaging/CPackProjectConfig.cmake)
set(CPACK_COMPONENT_LIB_DESCRIPTION
    "Marroway's profile store, shared library
The eight profile functions (GetPrivateProfileStringA and the others) that
read and write entries of INI files exactly, atomically and safely, for C,
C++ and any language with a C foreign-function interface.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libmarroway-profile-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libmarroway-profile1 (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DEV_PACKAGE_PROVIDES marroway-profile-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_CONFLICTS marroway-profile-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_REPLACES marroway-profile-dev)
set(CPACK_COMPONENT_DEV_DESCRIPTION
    "Marroway's profile store, development files
The headers (marroway/profile.h for C, marroway/profile_store.h for C++),
the static library, and the pkg-config (marroway-profile) and CMake
(find_package(marroway-profile)) files of the profile store.")

# The copyright file and the changelog, which a native package keeps compressed.
find_program(GZIP gzip REQUIRED)
set(DEBIAN_CHANGELOG ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${DEBIAN_CHANGELOG}
    COMMAND ${GZIP} -9 -n -c ${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog > ${DEBIAN_CHANGELOG}
    DEPENDS packaging/changelog VERBATIM)
add_custom_target(debian_changelog ALL DEPENDS ${DEBIAN_CHANGELOG})
foreach(component marroway lib dev)
    string(TOUPPER ${component} upper)
    install(FILES packaging/copyright ${DEBIAN_CHANGELOG}
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME}
            COMPONENT ${component})
endforeach()
include(CPack)
