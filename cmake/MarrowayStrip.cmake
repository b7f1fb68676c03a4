# What Debian's dh_strip does, for installs that strip (cpack, cmake --install --strip),
# on top of CMake's own stripping: programs and shared libraries also lose the .comment
# and .note sections, and static archives their debug information and .comment.
# path is relative to the install prefix; the file belongs to component.
function(marroway_strip_installed kind path component)
    if(kind STREQUAL "STATIC")
        set(options --strip-debug --enable-deterministic-archives)
    else()
        set(options)
    endif()
    install(CODE "
        if(CMAKE_INSTALL_DO_STRIP)
            execute_process(COMMAND \"${CMAKE_STRIP}\" ${options} --remove-section=.comment
                                    --remove-section=.note
                                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${path}\"
                            COMMAND_ERROR_IS_FATAL ANY)
        endif()" COMPONENT ${component})
endfunction()
