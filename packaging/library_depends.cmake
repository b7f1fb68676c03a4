# Read by cpack (CPACK_PROJECT_CONFIG_FILE): the runtime package's dependencies, from
# dpkg-shlibdeps on the shared library. Computed here rather than by CPack's own scan,
# which would also give the package maintainer scripts that call ldconfig, where Debian
# wants its ldconfig trigger (packaging/triggers).
if(CPACK_GENERATOR STREQUAL "DEB")
    set(shlibdeps_dir ${CPACK_PACKAGE_DIRECTORY}/_shlibdeps)
    file(MAKE_DIRECTORY ${shlibdeps_dir}/debian)
    file(TOUCH ${shlibdeps_dir}/debian/control)
    execute_process(COMMAND dpkg-shlibdeps -O -e${MARROWAY_SHARED_LIBRARY}
                    WORKING_DIRECTORY ${shlibdeps_dir}
                    OUTPUT_VARIABLE depends ERROR_VARIABLE ignored COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE_RECURSE ${shlibdeps_dir})
    string(REGEX REPLACE "^shlibs:Depends=" "" depends "${depends}")
    string(STRIP "${depends}" CPACK_DEBIAN_LIB_PACKAGE_DEPENDS)
endif()
