# The one place sanitizer flags are written: AddressSanitizer and UBSan for
# MARROWAY_SANITIZE, and the same with libFuzzer's coverage for MARROWAY_FUZZ, for every
# target of the configuration (the fuzz target adds only -fsanitize=fuzzer at its link).
# MARROWAY_SANITIZER_FLAGS: for builds outside this configuration (the examples built
# against an installed sanitized store), compile and link alike.
set(MARROWAY_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all
    -fno-omit-frame-pointer)
if(MARROWAY_SANITIZE OR MARROWAY_FUZZ)
    add_compile_options(${MARROWAY_SANITIZER_FLAGS})
    add_link_options(${MARROWAY_SANITIZER_FLAGS})
endif()
if(MARROWAY_FUZZ)
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()
