# SPDX-License-Identifier: GPL-2.0-or-later
# Build step of qor_art: draws each SVG frame and joins the frames into a GIF.
# Arguments: RSVG, CONVERT, OUT, WIDTH, HEIGHT, DELAY, BACKGROUND, FRAMES ("|"-separated SVG files).
string(REPLACE "|" ";" frames "${FRAMES}")
get_filename_component(outdir ${OUT} DIRECTORY)
get_filename_component(name ${OUT} NAME_WE)
set(work ${outdir}/.${name}.frames)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})
set(pngs "")
set(i 0)
foreach(svg ${frames})
  set(png ${work}/f${i}.png)
  execute_process(COMMAND ${RSVG} -w ${WIDTH} -h ${HEIGHT} -b ${BACKGROUND} -o ${png} ${svg}
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "rsvg-convert failed on ${svg}")
  endif()
  list(APPEND pngs ${png})
  math(EXPR i "${i} + 1")
endforeach()
execute_process(COMMAND ${CONVERT} -delay ${DELAY} -loop 0 ${pngs} -layers Optimize ${OUT}.tmp.gif
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "convert failed for ${OUT}")
endif()
file(RENAME ${OUT}.tmp.gif ${OUT})
file(REMOVE_RECURSE ${work})
