# SPDX-License-Identifier: GPL-2.0-or-later
# qor_library(NAME [LIBS ...]): one static library per subsystem folder, made of
# every source in that folder except main.cpp, stamped with the version record.
function(qor_library name)
  cmake_parse_arguments(L "" "" "LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
    ${CMAKE_CURRENT_SOURCE_DIR}/*.ui ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  add_library(${name} STATIC ${srcs})
  target_link_libraries(${name} PUBLIC ${L_LIBS} PRIVATE qor_options)
  qor_stamp_version(${name})
endfunction()

# qor_executable(NAME SOURCES ... LIBS ...): a program of the project in the program folder.
function(qor_executable name)
  cmake_parse_arguments(E "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${E_SOURCES})
  target_link_libraries(${name} PRIVATE ${E_LIBS} qor_options)
  qor_stamp_version(${name})
endfunction()

# Adds every direct sub-folder that has a CMakeLists.txt.
macro(qor_add_subfolders)
  file(GLOB _qor_children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _qor_children)
  foreach(_c ${_qor_children})
    if(IS_DIRECTORY ${_c} AND EXISTS ${_c}/CMakeLists.txt)
      add_subdirectory(${_c})
    endif()
  endforeach()
endmacro()
