# What the store installs, under one name, marroway-profile: the shared library
# libmarroway-profile.so.1 (component lib, the runtime package), and the static archive,
# the headers, the pkg-config file marroway-profile.pc and the CMake package
# marroway-profile (component dev). The CMake package MarrowayProfile, the store's
# earlier name, stays as a thin alias for programs that already use it.
include(CMakePackageConfigHelpers)
set(STORE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/marroway-profile)
set(OLD_STORE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/MarrowayProfile)

set_target_properties(marroway_store marroway_store_shared PROPERTIES OUTPUT_NAME marroway-profile)
set_target_properties(marroway_store_shared PROPERTIES EXPORT_NAME marroway-profile)
set_target_properties(marroway_store PROPERTIES EXPORT_NAME marroway-profile-static)
install(TARGETS marroway_store_shared EXPORT marroway-profile-targets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT lib NAMELINK_COMPONENT dev)
install(TARGETS marroway_store EXPORT marroway-profile-targets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
marroway_strip_installed(SHARED ${CMAKE_INSTALL_LIBDIR}/libmarroway-profile.so.${PROJECT_VERSION}.0 lib)
marroway_strip_installed(STATIC ${CMAKE_INSTALL_LIBDIR}/libmarroway-profile.a dev)
install(DIRECTORY ${STORE_INCLUDE_DIR}/marroway DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        COMPONENT dev)

install(EXPORT marroway-profile-targets NAMESPACE marroway-profile::
        DESTINATION ${STORE_CMAKE_DIR} COMPONENT dev)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/marroway-profile-config.cmake.in
                              marroway-profile-config.cmake INSTALL_DESTINATION ${STORE_CMAKE_DIR})
write_basic_package_version_file(marroway-profile-config-version.cmake
                                 COMPATIBILITY SameMajorVersion)
write_basic_package_version_file(MarrowayProfileConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/marroway-profile-config.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/marroway-profile-config-version.cmake
        DESTINATION ${STORE_CMAKE_DIR} COMPONENT dev)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/MarrowayProfileConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/MarrowayProfileConfigVersion.cmake
        DESTINATION ${OLD_STORE_CMAKE_DIR} COMPONENT dev)

configure_file(${CMAKE_CURRENT_LIST_DIR}/marroway-profile.pc.in marroway-profile.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/marroway-profile.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
