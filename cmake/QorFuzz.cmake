# SPDX-License-Identifier: GPL-2.0-or-later
# QOR_FUZZ=ON builds the fuzzing harnesses of tests/fuzz with libFuzzer: the
# tree must be configured with clang (scripts/fuzz does it in build-fuzz), and
# every target is built with coverage for the fuzzer and AddressSanitizer plus
# UndefinedBehaviorSanitizer. Without it (the normal GCC builds) the same
# harnesses are linked with a small driver that replays their committed
# corpora as ordinary tests.
option(QOR_FUZZ "Build the libFuzzer harnesses (clang only)" OFF)
if(QOR_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "QOR_FUZZ needs clang (configure with CC=clang CXX=clang++)")
  endif()
  if(QOR_ASAN OR QOR_TSAN)
    message(FATAL_ERROR "QOR_FUZZ brings its own sanitizers; leave QOR_ASAN and QOR_TSAN off")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer -gline-tables-only)
  add_link_options(-fsanitize=address,undefined)
endif()

# qor_fuzz_harness(NAME SOURCES a.cpp ... LIBS lib ...): one harness defining
# LLVMFuzzerTestOneInput. With QOR_FUZZ it becomes the fuzzer fuzz_NAME in
# <build>/fuzz; otherwise the test fuzz_replay_NAME that runs every file of
# tests/fuzz/corpus/NAME through it.
function(qor_fuzz_harness name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  if(QOR_FUZZ)
    add_executable(fuzz_${name} ${F_SOURCES})
    target_link_libraries(fuzz_${name} PRIVATE ${F_LIBS} qor_options)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    set_target_properties(fuzz_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    add_dependencies(qor_fuzzers fuzz_${name})
  else()
    qor_add_test(fuzz_replay_${name} SOURCES ${F_SOURCES} ${CMAKE_CURRENT_SOURCE_DIR}/ReplayMain.cpp
                 LIBS ${F_LIBS}
                 ENV QOR_FUZZ_CORPUS=${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
  endif()
endfunction()
