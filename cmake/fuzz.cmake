# QUELMINT_FUZZ: every library instrumented for libFuzzer with AddressSanitizer and
# UndefinedBehaviorSanitizer, and the targets of fuzz/ linked with libFuzzer's main. Needs clang.
if(QUELMINT_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "QUELMINT_FUZZ needs clang: -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer -gline-tables-only)
  add_link_options(-fsanitize=address,undefined)
endif()
