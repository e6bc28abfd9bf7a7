# SPDX-License-Identifier: GPL-2.0-or-later
# Turns the SVG art of this folder into the PNG and GIF pictures the client uses.
#
#   qor_art(<output file>
#           TEMPLATE <svg template, relative to art/ or absolute>
#           SIZE <width> <height>
#           [BACKGROUND <colour>]            GIF only: colour behind transparent parts (default white)
#           [FRAMES <n> DELAY <1/100 s>]     animated GIF of n frames
#           [FRAMEVAR <name> <expression>]   per frame: @name@ := math(expression), FRAME = 0..n-1
#           [SET <name> <value>]...)         @name@ := value; "FILE:<path>" puts in that file's
#                                            text; NONE stands for an empty value
#
# The template is expanded at configure time (configure_file, @VAR@ only) into
# ${CMAKE_CURRENT_BINARY_DIR}/art/, and the picture is drawn at build time:
# rsvg-convert for PNG, rsvg-convert per frame plus ImageMagick's convert for GIF.
# Every output is appended to the directory property QOR_ART_OUTPUTS.

set(QOR_ART_DIR ${CMAKE_CURRENT_LIST_DIR})
find_program(QOR_RSVG_CONVERT rsvg-convert REQUIRED)
find_program(QOR_IM_CONVERT convert REQUIRED)

function(qor_art out)
  cmake_parse_arguments(A "" "TEMPLATE;BACKGROUND;FRAMES;DELAY" "SIZE;SET;FRAMEVAR" ${ARGN})
  if(NOT A_TEMPLATE OR NOT A_SIZE)
    message(FATAL_ERROR "qor_art(${out}): TEMPLATE and SIZE are required")
  endif()
  list(GET A_SIZE 0 w)
  list(GET A_SIZE 1 h)
  set(tpl ${A_TEMPLATE})
  if(NOT IS_ABSOLUTE ${tpl})
    set(tpl ${QOR_ART_DIR}/${tpl})
  endif()

  # Plain substitutions.
  set(sets ${A_SET})
  while(sets)
    list(POP_FRONT sets name value)
    if(value STREQUAL "NONE")
      set(value "")
    elseif(value MATCHES "^FILE:(.*)$")
      set(f ${CMAKE_MATCH_1})
      if(NOT IS_ABSOLUTE ${f})
        set(f ${QOR_ART_DIR}/${f})
      endif()
      file(READ ${f} value)
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${f})
    endif()
    set(${name} "${value}")
  endwhile()

  # A name for the expanded SVG files, unique per output.
  file(RELATIVE_PATH rel ${CMAKE_BINARY_DIR} ${out})
  # (a hash, since names like "s_系统设置_gray" differ only in characters that
  # MAKE_C_IDENTIFIER would flatten to the same "_")
  get_filename_component(base ${out} NAME_WE)
  string(MAKE_C_IDENTIFIER "${base}" base)
  string(MD5 hash "${rel}")
  string(SUBSTRING ${hash} 0 10 hash)
  set(stem ${base}_${hash})
  set(svgdir ${CMAKE_CURRENT_BINARY_DIR}/art)
  get_filename_component(outdir ${out} DIRECTORY)
  get_filename_component(ext ${out} LAST_EXT)

  if(NOT A_FRAMES)
    set(A_FRAMES 1)
  endif()
  if(NOT A_DELAY)
    set(A_DELAY 10)
  endif()
  if(NOT A_BACKGROUND)
    set(A_BACKGROUND white)
  endif()

  set(svgs "")
  math(EXPR last "${A_FRAMES} - 1")
  foreach(FRAME RANGE ${last})
    set(fv ${A_FRAMEVAR})
    while(fv)
      list(POP_FRONT fv name expr)
      string(REPLACE "FRAME" "${FRAME}" expr "${expr}")
      math(EXPR ${name} "${expr}")
    endwhile()
    set(svg ${svgdir}/${stem}_${FRAME}.svg)
    configure_file(${tpl} ${svg} @ONLY)
    list(APPEND svgs ${svg})
  endforeach()

  if(ext STREQUAL ".png")
    if(NOT A_FRAMES EQUAL 1)
      message(FATAL_ERROR "qor_art(${out}): a PNG has one frame")
    endif()
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${outdir}
      COMMAND ${QOR_RSVG_CONVERT} -w ${w} -h ${h} -o ${out} ${svgs}
      DEPENDS ${svgs}
      COMMENT "Drawing ${rel}" VERBATIM)
  elseif(ext STREQUAL ".gif")
    string(REPLACE ";" "|" framelist "${svgs}")
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -DRSVG=${QOR_RSVG_CONVERT} -DCONVERT=${QOR_IM_CONVERT}
              -DOUT=${out} -DWIDTH=${w} -DHEIGHT=${h} -DDELAY=${A_DELAY}
              -DBACKGROUND=${A_BACKGROUND} -DFRAMES=${framelist}
              -P ${QOR_ART_DIR}/MakeGif.cmake
      DEPENDS ${svgs} ${QOR_ART_DIR}/MakeGif.cmake
      COMMENT "Drawing ${rel}" VERBATIM)
  else()
    message(FATAL_ERROR "qor_art(${out}): only .png and .gif are drawn")
  endif()
  set_property(DIRECTORY APPEND PROPERTY QOR_ART_OUTPUTS ${out})
endfunction()

# qor_art_sharp(<list variable> <output file> <qor_art arguments>...): qor_art, and for a
# PNG also its twin "<name>@2x.png" drawn from the same art at twice the size, which the
# programs load on high-density screens. The files drawn are appended to the list.
function(qor_art_sharp listvar out)
  qor_art(${out} ${ARGN})
  set(files ${${listvar}} ${out})
  get_filename_component(ext ${out} LAST_EXT)
  if(ext STREQUAL ".png")
    set(args ${ARGN})
    list(FIND args SIZE i)
    math(EXPR iw "${i} + 1")
    math(EXPR ih "${i} + 2")
    list(GET args ${iw} w)
    list(GET args ${ih} h)
    math(EXPR w "${w} * 2")
    math(EXPR h "${h} * 2")
    list(REMOVE_AT args ${iw} ${ih})
    list(INSERT args ${iw} ${w} ${h})
    string(REGEX REPLACE "\\.png$" "@2x.png" twin "${out}")
    qor_art(${twin} ${args})
    list(APPEND files ${twin})
  endif()
  set(${listvar} ${files} PARENT_SCOPE)
endfunction()
