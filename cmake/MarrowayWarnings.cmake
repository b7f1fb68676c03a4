# The warnings every target of ours is built with; errors too with MARROWAY_WERROR.
function(marroway_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic
                           $<$<BOOL:${MARROWAY_WERROR}>:-Werror>)
endfunction()
