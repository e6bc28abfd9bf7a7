# qor_add_test(NAME SOURCES a.cpp ... LIBS lib ... [ENV VAR=VALUE ...] [TIMEOUT s])
# Builds a QtTest executable and registers it with CTest.
function(qor_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test ${T_LIBS})
  qor_stamp_version(${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QOR_BIN_DIR=${CMAKE_BINARY_DIR}/bin;QOR_SOURCE_DIR=${CMAKE_SOURCE_DIR};${T_ENV}")
endfunction()

# Environment of tests that run Qt WebEngine: Chromium's allocator trips ASan's
# delete-size check inside the system's WebEngine library, and leaks left at exit
# by system libraries are suppressed in the shared list.
set(QOR_WEBENGINE_TEST_ENV
    ASAN_OPTIONS=new_delete_type_mismatch=0:detect_leaks=1:detect_stack_use_after_return=0
    LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/scripts/sanitizers/lsan.supp:print_suppressions=0)
