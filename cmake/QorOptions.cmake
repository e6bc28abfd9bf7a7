# SPDX-License-Identifier: GPL-2.0-or-later
# qor_options: the compile and link options of all our code, as one interface
# target that every library, program and test links (privately). A target that
# misses it is reported by qor_check_options at the end of the configuration.
option(QOR_WERROR "Treat warnings as errors" OFF)
option(QOR_ASAN "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(QOR_TSAN "Build with ThreadSanitizer" OFF)
# The tours (client/tours, installer/tour): the picture tour of scripts/run and the
# measurement tours of the benchmarks, with their command-line options, built into
# the client and the installer. The package and the tests' programs are built
# without them.
option(QOR_TOURS "Build the picture and measurement tours into the client and the installer" OFF)
if(QOR_ASAN AND QOR_TSAN)
  message(FATAL_ERROR "QOR_ASAN and QOR_TSAN cannot be combined")
endif()

add_library(qor_options INTERFACE)
target_compile_features(qor_options INTERFACE cxx_std_20)
# Our headers are included by their path from the repository root
# ("platform/Process.h"), so every include names the library it comes from.
target_include_directories(qor_options INTERFACE ${PROJECT_SOURCE_DIR})
target_compile_options(qor_options INTERFACE -Wall -Wextra)
if(QOR_WERROR)
  target_compile_options(qor_options INTERFACE -Werror)
endif()
# Qt's strict string and URL conversions and the stricter C++ warnings, for all
# of our code: text from bytes says its encoding, casts say what they do, and a
# class with virtual functions has a virtual destructor.
target_compile_definitions(qor_options INTERFACE
  QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_URL_CAST_FROM_STRING
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT)
target_compile_options(qor_options INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor> $<$<COMPILE_LANGUAGE:CXX>:-Wold-style-cast>)
if(QOR_ASAN)
  target_compile_options(qor_options INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(qor_options INTERFACE -fsanitize=address,undefined)
endif()
if(QOR_TSAN)
  target_compile_options(qor_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(qor_options INTERFACE -fsanitize=thread)
endif()

# Fails the configuration when a library or program below dir does not link qor_options.
function(qor_check_options dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "STATIC_LIBRARY" OR type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "EXECUTABLE")
      get_target_property(libs ${t} LINK_LIBRARIES)
      if(NOT "qor_options" IN_LIST libs)
        message(FATAL_ERROR "${t} (${dir}) does not link qor_options")
      endif()
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(d ${subdirs})
    qor_check_options(${d})
  endforeach()
endfunction()
