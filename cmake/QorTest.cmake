# SPDX-License-Identifier: GPL-2.0-or-later
# qor_add_test(NAME SOURCES a.cpp ... LIBS lib ... [ENV VAR=VALUE ...] [TIMEOUT s] [NO_BUS] [WAYLAND])
# Builds a QtTest executable and registers it with CTest. Every test runs through
# scripts/test-launcher: its own home and XDG folders, its own X server, its own
# D-Bus session with an unlocked secret store (NO_BUS: no session bus at all), so
# a plain `ctest` never touches the real desktop.
# Widgets are shown on the X11 platform (xcb), as for users. A test that needs the
# offscreen platform sets ENV QT_QPA_PLATFORM=offscreen and says why beside it.
# WAYLAND: the test runs in a Wayland session of its own instead (a weston
# compositor, Qt's wayland platform, no X11 display; see scripts/test-launcher).
set(QOR_TEST_LAUNCHER ${CMAKE_SOURCE_DIR}/scripts/test-launcher)

function(qor_add_test name)
  cmake_parse_arguments(T "NO_BUS;WAYLAND" "TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test ${T_LIBS} qor_options)
  qor_stamp_version(${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
  set(launcher ${QOR_TEST_LAUNCHER})
  if(T_NO_BUS)
    list(APPEND launcher --no-bus)
  endif()
  if(T_WAYLAND)
    list(APPEND launcher --wayland)
  endif()
  add_test(NAME ${name} COMMAND ${launcher} -- $<TARGET_FILE:${name}>)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(env QOR_BIN_DIR=${CMAKE_BINARY_DIR}/bin QOR_SOURCE_DIR=${CMAKE_SOURCE_DIR})
  if(T_WAYLAND)
    list(APPEND env QT_QPA_PLATFORM=wayland)
  elseif(NOT "${T_ENV}" MATCHES "QT_QPA_PLATFORM=")
    list(APPEND env QT_QPA_PLATFORM=xcb)
  endif()
  list(APPEND env ${T_ENV})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${env}")
endfunction()

# Environment of tests that run Qt WebEngine: Chromium's allocator trips ASan's
# delete-size check inside the system's WebEngine library, and leaks left at exit
# by system libraries are suppressed in the shared list. intercept_tls_get_addr=0:
# see scripts/test-launcher.
set(QOR_WEBENGINE_TEST_ENV
    ASAN_OPTIONS=new_delete_type_mismatch=0:detect_leaks=1:detect_stack_use_after_return=0:intercept_tls_get_addr=0
    LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/scripts/sanitizers/lsan.supp:print_suppressions=0)
