# SPDX-License-Identifier: GPL-2.0-or-later
# The wizard's pictures, drawn at build time by qor_art (client/pages/art/Art.cmake):
# a full-size background for each page, the buttons in their states, the close
# button and the check box glyphs. They go below ${QOR_INSTALLER_ART_OUT} and into
# the installer as resources ":/installer/<name>.png" (QOR_INSTALLER_PICTURES), each
# with its twin "<name>@2x.png" that the style sheets take on high-density screens.
set(ACCENT "#1F6FE5")
set(ACCENT_DARK "#1457C2")
set(ACCENT_DEEP "#0B3F94")
set(ACCENT_BRIGHT "#3D8BFF")
set(ACCENT_SOFT "#BBD3F8")
set(ACCENT_LIGHT "#EAF2FE")
set(TEXT "#26303D")
set(OK "#1FA971")
set(SHIELD "M20 3 L34.5 8.6 V19.2 C34.5 28.2 28.6 34.6 20 37.6 C11.4 34.6 5.5 28.2 5.5 19.2 V8.6 Z")
set(ART ${CMAKE_CURRENT_SOURCE_DIR}/art)
set(QOR_INSTALLER_PICTURES "")
macro(installer_picture name)
  qor_art_sharp(QOR_INSTALLER_PICTURES ${QOR_INSTALLER_ART_OUT}/${name}.png ${ARGN})
endmacro()

# The four steps in the header of pages 2 to 4; done steps carry a tick.
set(step_names "许可协议" "安装选项" "正在安装" "安装完成")
function(installer_steps current out)
  set(svg "<g font-family=\"Noto Sans CJK SC\" font-size=\"12\">")
  set(svg "${svg}<path d=\"M92 71 H455\" stroke=\"#FFFFFF\" stroke-opacity=\"0.35\" stroke-width=\"2\"/>")
  set(i 0)
  foreach(label ${step_names})
    math(EXPR x "92 + ${i} * 121")
    math(EXPR n "${i} + 1")
    if(i LESS current)
      set(svg "${svg}<circle cx=\"${x}\" cy=\"71\" r=\"11\" fill=\"#FFFFFF\"/><path d=\"M${x} 71 m-5 0 l3.5 3.5 l6.5 -7\" fill=\"none\" stroke=\"${ACCENT}\" stroke-width=\"2.2\" stroke-linecap=\"round\" stroke-linejoin=\"round\"/>")
      set(svg "${svg}<text x=\"${x}\" y=\"98\" text-anchor=\"middle\" fill=\"#FFFFFF\" fill-opacity=\"0.85\">${label}</text>")
    elseif(i EQUAL current)
      set(svg "${svg}<circle cx=\"${x}\" cy=\"71\" r=\"15\" fill=\"#FFFFFF\" fill-opacity=\"0.25\"/><circle cx=\"${x}\" cy=\"71\" r=\"11\" fill=\"#FFFFFF\"/><text x=\"${x}\" y=\"75.5\" text-anchor=\"middle\" font-weight=\"bold\" fill=\"${ACCENT}\">${n}</text>")
      set(svg "${svg}<text x=\"${x}\" y=\"98\" text-anchor=\"middle\" font-weight=\"bold\" fill=\"#FFFFFF\">${label}</text>")
    else()
      set(svg "${svg}<circle cx=\"${x}\" cy=\"71\" r=\"11\" fill=\"${ACCENT_DEEP}\" stroke=\"#FFFFFF\" stroke-opacity=\"0.5\"/><text x=\"${x}\" y=\"75.5\" text-anchor=\"middle\" fill=\"#FFFFFF\" fill-opacity=\"0.7\">${n}</text>")
      set(svg "${svg}<text x=\"${x}\" y=\"98\" text-anchor=\"middle\" fill=\"#FFFFFF\" fill-opacity=\"0.6\">${label}</text>")
    endif()
    math(EXPR i "${i} + 1")
  endforeach()
  set(${out} "${svg}</g>" PARENT_SCOPE)
endfunction()

# Page 1: the product, large.
set(feature "<g font-family=\"Noto Sans CJK SC\" font-size=\"12\" fill=\"#FFFFFF\">")
set(fx 32)
foreach(f "账户资料" "商务应用" "安全扫描" "消息提醒")
  set(feature "${feature}<rect x=\"${fx}\" y=\"168\" width=\"72\" height=\"24\" rx=\"12\" fill=\"#FFFFFF\" fill-opacity=\"0.16\"/><text x=\"${fx}\" dx=\"36\" y=\"184\" text-anchor=\"middle\">${f}</text>")
  math(EXPR fx "${fx} + 80")
endforeach()
set(feature "${feature}</g>")
set(page1 "<text x=\"32\" y=\"112\" font-family=\"Noto Sans CJK SC\" font-size=\"22\" font-weight=\"bold\" fill=\"#FFFFFF\">安全、便捷的企业电商服务客户端</text>
<text x=\"32\" y=\"142\" font-family=\"Noto Sans CJK SC\" font-size=\"13\" fill=\"#FFFFFF\" fill-opacity=\"0.85\">登录账户，商务应用即开即用，随时检查电脑安全</text>
${feature}
<g transform=\"translate(392,62)\">
  <rect x=\"0\" y=\"18\" width=\"128\" height=\"90\" rx=\"10\" fill=\"#FFFFFF\" fill-opacity=\"0.95\"/>
  <rect x=\"0\" y=\"18\" width=\"128\" height=\"20\" rx=\"10\" fill=\"${ACCENT_SOFT}\"/><rect x=\"0\" y=\"30\" width=\"128\" height=\"8\" fill=\"${ACCENT_SOFT}\"/>
  <rect x=\"14\" y=\"50\" width=\"54\" height=\"8\" rx=\"4\" fill=\"${ACCENT_SOFT}\"/><rect x=\"14\" y=\"66\" width=\"80\" height=\"8\" rx=\"4\" fill=\"${ACCENT_LIGHT}\"/>
  <rect x=\"14\" y=\"82\" width=\"36\" height=\"16\" rx=\"4\" fill=\"${ACCENT}\"/>
  <rect x=\"-18\" y=\"108\" width=\"164\" height=\"8\" rx=\"4\" fill=\"#FFFFFF\" fill-opacity=\"0.6\"/>
  <g transform=\"translate(78,52) scale(1.6)\"><path d=\"${SHIELD}\" fill=\"${OK}\" stroke=\"#FFFFFF\" stroke-width=\"1.6\"/><path d=\"M13.5 20 L18.3 24.6 L27 15\" fill=\"none\" stroke=\"#FFFFFF\" stroke-width=\"3.2\" stroke-linecap=\"round\" stroke-linejoin=\"round\"/></g>
</g>
<path d=\"M0 250 H547\" stroke=\"${ACCENT_SOFT}\"/>")
installer_picture(bg_step1 TEMPLATE ${ART}/wizard.svg.in SIZE 547 389 SET HEAD_H 250 SET BODY "${page1}")

# Page 2: the folder and the options on a card.
installer_steps(1 steps2)
installer_picture(bg_step2 TEMPLATE ${ART}/wizard.svg.in SIZE 547 389 SET HEAD_H 112
  SET BODY "${steps2}<rect x=\"26\" y=\"126\" width=\"495\" height=\"176\" rx=\"10\" fill=\"#FFFFFF\" stroke=\"#DCE6F5\"/><path d=\"M40 208 H507\" stroke=\"#EEF2F8\"/>")

# Page 3: the package on its way into the computer.
installer_steps(2 steps3)
installer_picture(bg_step3 TEMPLATE ${ART}/wizard.svg.in SIZE 547 389 SET HEAD_H 112
  SET BODY "${steps3}<g transform=\"translate(242,126)\"><rect x=\"0\" y=\"14\" width=\"62\" height=\"40\" rx=\"6\" fill=\"${ACCENT_LIGHT}\" stroke=\"${ACCENT_SOFT}\"/><path d=\"M31 0 V30 M21 20 L31 30 L41 20\" fill=\"none\" stroke=\"${ACCENT}\" stroke-width=\"3.2\" stroke-linecap=\"round\" stroke-linejoin=\"round\"/></g><rect x=\"40\" y=\"270\" width=\"467\" height=\"1\" fill=\"#DCE6F5\"/>")

# Page 4: done.
installer_steps(3 steps4)
installer_picture(bg_step4 TEMPLATE ${ART}/wizard.svg.in SIZE 547 389 SET HEAD_H 112
  SET BODY "${steps4}<circle cx=\"273.5\" cy=\"146\" r=\"22\" fill=\"${OK}\"/><path d=\"M262 146 L270 154 L286 137\" fill=\"none\" stroke=\"#FFFFFF\" stroke-width=\"4\" stroke-linecap=\"round\" stroke-linejoin=\"round\"/>")

# Buttons: primary (accent) and secondary (light), in four states; the large run button.
foreach(kind primary secondary)
  foreach(state normal hover pressed disabled)
    if(kind STREQUAL "primary")
      set(top ${ACCENT_BRIGHT})
      set(bottom ${ACCENT})
      set(edge ${ACCENT_DARK})
      if(state STREQUAL "hover")
        set(top "#5A9DFF")
      elseif(state STREQUAL "pressed")
        set(top ${ACCENT_DARK})
        set(bottom ${ACCENT_DEEP})
      endif()
    else()
      set(top "#FFFFFF")
      set(bottom "#F1F4F9")
      set(edge "#C9D3E1")
      if(state STREQUAL "hover")
        set(edge ${ACCENT})
      elseif(state STREQUAL "pressed")
        set(top "#E3E9F2")
        set(bottom "#E3E9F2")
      endif()
    endif()
    if(state STREQUAL "disabled")
      set(top "#D5DBE3")
      set(bottom "#C6CDD7")
      set(edge "#BAC2CD")
    endif()
    foreach(size "100;36;btn" "70;30;btn_small")
      list(GET size 0 W)
      list(GET size 1 H)
      list(GET size 2 stem)
      math(EXPR iw "${W} - 1")
      math(EXPR ih "${H} - 1")
      installer_picture(${stem}_${kind}_${state} TEMPLATE ${ART}/glyph.svg.in SIZE ${W} ${H} SET W ${W} SET H ${H}
        SET BODY "<defs><linearGradient id=\"g\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\"><stop offset=\"0\" stop-color=\"${top}\"/><stop offset=\"1\" stop-color=\"${bottom}\"/></linearGradient></defs><rect x=\"0.5\" y=\"0.5\" width=\"${iw}\" height=\"${ih}\" rx=\"5\" fill=\"url(#g)\" stroke=\"${edge}\"/>")
    endforeach()
  endforeach()
endforeach()
foreach(state normal hover pressed)
  set(top ${ACCENT_BRIGHT})
  set(bottom ${ACCENT_DARK})
  if(state STREQUAL "hover")
    set(top "#5A9DFF")
  elseif(state STREQUAL "pressed")
    set(top ${ACCENT_DARK})
    set(bottom ${ACCENT_DEEP})
  endif()
  installer_picture(btn_run_${state} TEMPLATE ${ART}/glyph.svg.in SIZE 220 56 SET W 220 SET H 56
    SET BODY "<defs><linearGradient id=\"g\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\"><stop offset=\"0\" stop-color=\"${top}\"/><stop offset=\"1\" stop-color=\"${bottom}\"/></linearGradient></defs><rect x=\"0.5\" y=\"0.5\" width=\"219\" height=\"55\" rx=\"28\" fill=\"url(#g)\" stroke=\"${ACCENT_DARK}\"/><circle cx=\"40\" cy=\"28\" r=\"15\" fill=\"#FFFFFF\" fill-opacity=\"0.22\"/><path d=\"M35 20 L48 28 L35 36 Z\" fill=\"#FFFFFF\"/>")
endforeach()

# The close button on the header, and the check box glyphs.
foreach(state normal hover)
  set(back "")
  if(state STREQUAL "hover")
    set(back "<rect width=\"26\" height=\"26\" rx=\"4\" fill=\"#E5484D\"/>")
  endif()
  installer_picture(close_${state} TEMPLATE ${ART}/glyph.svg.in SIZE 26 26 SET W 26 SET H 26
    SET BODY "${back}<path d=\"M8.5 8.5 L17.5 17.5 M17.5 8.5 L8.5 17.5\" stroke=\"#FFFFFF\" stroke-width=\"1.8\" stroke-linecap=\"round\"/>")
endforeach()
installer_picture(check_on TEMPLATE ${ART}/glyph.svg.in SIZE 16 16 SET W 16 SET H 16
  SET BODY "<rect x=\"0.5\" y=\"0.5\" width=\"15\" height=\"15\" rx=\"3\" fill=\"${ACCENT}\" stroke=\"${ACCENT_DARK}\"/><path d=\"M4 8.2 L6.8 11 L12 5.4\" fill=\"none\" stroke=\"#FFFFFF\" stroke-width=\"1.8\" stroke-linecap=\"round\" stroke-linejoin=\"round\"/>")
installer_picture(check_off TEMPLATE ${ART}/glyph.svg.in SIZE 16 16 SET W 16 SET H 16
  SET BODY "<rect x=\"0.5\" y=\"0.5\" width=\"15\" height=\"15\" rx=\"3\" fill=\"#FFFFFF\" stroke=\"#9AA6B6\"/>")
installer_picture(folder TEMPLATE ${ART}/glyph.svg.in SIZE 16 16 SET W 16 SET H 16
  SET BODY "<path d=\"M1.5 4 V13 H14.5 V5.5 H7.5 L6 3.5 H2 Z\" fill=\"#F2C14E\" stroke=\"#C9961F\" stroke-linejoin=\"round\"/>")
