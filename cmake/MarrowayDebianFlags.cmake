# Debian's build flags for what the packages ship (marroway_harden(target) on each product
# target), as Debian builds its own packages: dpkg-buildflags with every
# hardening feature (_FORTIFY_SOURCE, the stack protector, -z relro -z now; PIE is the
# compiler's default), the source and build folders mapped away from the binaries
# (-ffile-prefix-map). Optimisation and debug information stay with the build type.
# MARROWAY_HARDEN is on by default except in Debug, sanitizer and fuzz builds, where
# _FORTIFY_SOURCE needs an optimisation they do without.
if(MARROWAY_SANITIZE OR MARROWAY_FUZZ OR CMAKE_BUILD_TYPE STREQUAL "Debug")
    set(HARDEN_DEFAULT OFF)
else()
    set(HARDEN_DEFAULT ON)
endif()
option(MARROWAY_HARDEN "Build with Debian's hardening flags (dpkg-buildflags)" ${HARDEN_DEFAULT})
function(marroway_harden target)
    if(MARROWAY_HARDEN)
        target_compile_options(${target} PRIVATE ${MARROWAY_HARDEN_COMPILE_OPTIONS})
        target_link_options(${target} PRIVATE ${MARROWAY_HARDEN_LINK_OPTIONS})
    endif()
endfunction()
if(NOT MARROWAY_HARDEN)
    return()
endif()
find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT DPKG_BUILDFLAGS)
    message(WARNING "No dpkg-buildflags (Debian package dpkg-dev, scripts/deps.sh run): "
                    "building without Debian's hardening flags")
    set(MARROWAY_HARDEN OFF CACHE BOOL "Build with Debian's hardening flags (dpkg-buildflags)" FORCE)
    return()
endif()

function(marroway_debian_flags kind out)
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                "DEB_${kind}_MAINT_STRIP=-g -O2" ${DPKG_BUILDFLAGS} --get ${kind}
        OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    set(${out} ${flags} PARENT_SCOPE)
endfunction()
marroway_debian_flags(CPPFLAGS DEBIAN_CPPFLAGS)
marroway_debian_flags(CXXFLAGS DEBIAN_CXXFLAGS)
marroway_debian_flags(CFLAGS DEBIAN_CFLAGS)
marroway_debian_flags(LDFLAGS DEBIAN_LDFLAGS)
set(MARROWAY_HARDEN_COMPILE_OPTIONS ${DEBIAN_CPPFLAGS}
    "$<$<COMPILE_LANGUAGE:CXX>:${DEBIAN_CXXFLAGS}>" "$<$<COMPILE_LANGUAGE:C>:${DEBIAN_CFLAGS}>"
    -ffile-prefix-map=${PROJECT_SOURCE_DIR}/= -ffile-prefix-map=${PROJECT_BINARY_DIR}/=)
set(MARROWAY_HARDEN_LINK_OPTIONS ${DEBIAN_LDFLAGS})
