# SPDX-License-Identifier: GPL-2.0-or-later
# Every picture of the client, drawn at build time by qor_art (Art.cmake).
# Widgets' pictures go below ${QOR_IMG_OUT} (program folder + "img/"), listed in
# QOR_IMG_PICTURES, each PNG with its "@2x" twin for high-density screens; pictures of
# the local pages go below ${QOR_PAGES_OUT}/report, listed in QOR_PAGE_PICTURES.
#
# One accent colour runs through everything; change it here.
set(QOR_ACCENT "#1F6FE5")        # header, buttons, links
set(QOR_ACCENT_DARK "#1457C2")   # pressed
set(QOR_ACCENT_DEEP "#0B3F94")   # selected overlay
set(QOR_ACCENT_BRIGHT "#3D8BFF")
set(QOR_ACCENT_SOFT "#BBD3F8")
set(QOR_ACCENT_LIGHT "#EAF2FE")
set(QOR_TEXT "#26303D")
set(QOR_MUTED "#7D8896")
set(QOR_OK "#1FA971")
set(QOR_WARN "#F2A516")
set(QOR_DANGER "#E5484D")

# The product mark: a shield holding a "Q", on the accent colour and on white (40 x 40).
set(QOR_MARK_SHIELD "M20 3 L34.5 8.6 V19.2 C34.5 28.2 28.6 34.6 20 37.6 C11.4 34.6 5.5 28.2 5.5 19.2 V8.6 Z")
set(MARK_ON_ACCENT "<path d=\"${QOR_MARK_SHIELD}\" fill=\"#FFFFFF\"/><circle cx=\"20\" cy=\"19.2\" r=\"6.6\" fill=\"none\" stroke=\"${QOR_ACCENT}\" stroke-width=\"3.2\"/><path d=\"M23.6 22.8 L27.6 26.8\" stroke=\"${QOR_ACCENT}\" stroke-width=\"3.4\" stroke-linecap=\"round\"/>")
set(MARK_ON_WHITE "<path d=\"${QOR_MARK_SHIELD}\" fill=\"${QOR_ACCENT}\"/><circle cx=\"20\" cy=\"19.2\" r=\"6.6\" fill=\"none\" stroke=\"#FFFFFF\" stroke-width=\"3.2\"/><path d=\"M23.6 22.8 L27.6 26.8\" stroke=\"#FFFFFF\" stroke-width=\"3.4\" stroke-linecap=\"round\"/>")

set(QOR_IMG_PICTURES "")
set(QOR_PAGE_PICTURES "")
macro(qor_img rel)
  qor_art_sharp(QOR_IMG_PICTURES ${QOR_IMG_OUT}/${rel} ${ARGN})
endmacro()
macro(qor_page_picture rel)
  qor_art(${QOR_PAGES_OUT}/${rel} ${ARGN})
  list(APPEND QOR_PAGE_PICTURES ${QOR_PAGES_OUT}/${rel})
endmacro()

# State looks of a picture button on the header: normal, selected ("_click") and hover.
set(LAYER_normal NONE)
set(LAYER_hover "<rect width=\"100%\" height=\"100%\" fill=\"#FFFFFF\" fill-opacity=\"0.12\"/>")
set(LAYER_click "<rect width=\"100%\" height=\"100%\" fill=\"${QOR_ACCENT_DEEP}\" fill-opacity=\"0.42\"/>")
set(OPACITY_normal 0.78)
set(OPACITY_hover 1)
set(OPACITY_click 1)

# ------------------------------------------------------------ navigation buttons (81 x 70)
# name;icon;label - the labels are the pages' captions.
set(nav_buttons
  "sy|home|欢迎页" "bb|check|商务检测" "tg|publish|商务推广" "sp|website|商务网站"
  "fw|service|商务服务" "aq|secure|商务安全" "rj|tool|商务工具")
foreach(b ${nav_buttons})
  string(REPLACE "|" ";" b "${b}")
  list(GET b 0 id)
  list(GET b 1 icon)
  list(GET b 2 label)
  foreach(state normal click hover)
    set(suffix "")
    if(NOT state STREQUAL "normal")
      set(suffix "_${state}")
    endif()
    set(layer "${LAYER_${state}}")
    set(weight normal)
    if(state STREQUAL "click")
      string(APPEND layer "<rect x=\"22\" y=\"65\" width=\"37\" height=\"3\" rx=\"1.5\" fill=\"#FFFFFF\"/>")
      set(weight bold)
    endif()
    qor_img(btn/nav_${id}${suffix}.png TEMPLATE templates/nav.svg.in SIZE 81 70
            SET ICON FILE:icons/${icon}.svg SET LABEL "${label}" SET LAYER "${layer}"
                SET FG_OPACITY ${OPACITY_${state}} SET FONT_WEIGHT ${weight})
  endforeach()
endforeach()

# ------------------------------------------------------------ header
qor_img(head/logo.png TEMPLATE templates/logo.svg.in SIZE 178 70)
qor_img(head/head_bg.png TEMPLATE templates/solid.svg.in SIZE 8 70
        SET W 8 SET H 70 SET FILL ${QOR_ACCENT} SET EXTRA NONE)
qor_img(head/head_right.png TEMPLATE templates/solid.svg.in SIZE 205 70
        SET W 205 SET H 70 SET FILL ${QOR_ACCENT}
        SET EXTRA "<circle cx=\"190\" cy=\"92\" r=\"70\" fill=\"#FFFFFF\" fill-opacity=\"0.05\"/><circle cx=\"120\" cy=\"96\" r=\"44\" fill=\"#FFFFFF\" fill-opacity=\"0.04\"/>")
# Window buttons (26 x 22): settings menu, messages, minimise, maximise, restore, close;
# states normal, down ("_click") and hover.
foreach(w set msg min max revert close)
  foreach(state normal click hover)
    set(suffix "")
    if(NOT state STREQUAL "normal")
      set(suffix "_${state}")
    endif()
    set(layer "${LAYER_${state}}")
    if(w STREQUAL "close" AND state STREQUAL "hover")
      set(layer "<rect width=\"26\" height=\"22\" fill=\"${QOR_DANGER}\"/>")
    elseif(w STREQUAL "close" AND state STREQUAL "click")
      set(layer "<rect width=\"26\" height=\"22\" fill=\"#C7373C\"/>")
    endif()
    qor_img(head/tips_${w}${suffix}.png TEMPLATE templates/winbtn.svg.in SIZE 26 22
            SET ICON FILE:icons/w_${w}.svg SET LAYER "${layer}" SET FG_OPACITY ${OPACITY_${state}})
  endforeach()
endforeach()

# Waiting animation of the account column and the account dialogs (32 x 32).
qor_img(head/one.gif TEMPLATE templates/spinner.svg.in SIZE 32 32 FRAMES 12 DELAY 7
        FRAMEVAR ANGLE "FRAME * 30")

# ------------------------------------------------------------ scan page categories (156 x 255)
# States: gray (not yet scanned), blue (being scanned, animated), green (no threat),
# yellow (threat found).
set(categories "1|系统设置" "2|常用软件" "3|内存活跃" "4|开机启动" "5|关键位置")
set(BADGE_gray "<circle cx=\"-12\" cy=\"0\" r=\"3\" fill=\"#C9D0DA\"/><circle cx=\"0\" cy=\"0\" r=\"3\" fill=\"#C9D0DA\"/><circle cx=\"12\" cy=\"0\" r=\"3\" fill=\"#C9D0DA\"/>")
set(BADGE_blue "<rect x=\"-34\" y=\"-3\" width=\"68\" height=\"6\" rx=\"3\" fill=\"${QOR_ACCENT_LIGHT}\"/><rect x=\"-34\" y=\"-3\" width=\"40\" height=\"6\" rx=\"3\" fill=\"${QOR_ACCENT}\"/>")
set(BADGE_green "<circle r=\"12\" fill=\"${QOR_OK}\"/><path d=\"M-5.5 0.2 L-1.5 4 L5.5 -3.8\" fill=\"none\" stroke=\"#FFFFFF\" stroke-width=\"2.6\" stroke-linecap=\"round\" stroke-linejoin=\"round\"/>")
set(BADGE_yellow "<circle r=\"12\" fill=\"${QOR_WARN}\"/><path d=\"M0 -6 V1.5\" stroke=\"#FFFFFF\" stroke-width=\"2.8\" stroke-linecap=\"round\"/><circle cx=\"0\" cy=\"6\" r=\"1.8\" fill=\"#FFFFFF\"/>")
set(RING_blue "<circle cx=\"78\" cy=\"98\" r=\"54\" fill=\"none\" stroke=\"${QOR_ACCENT_LIGHT}\" stroke-width=\"5\"/><path d=\"M78 44 A54 54 0 0 1 132 98\" fill=\"none\" stroke=\"${QOR_ACCENT}\" stroke-width=\"5\" stroke-linecap=\"round\"/>")
set(RING_green "<circle cx=\"78\" cy=\"98\" r=\"54\" fill=\"none\" stroke=\"${QOR_OK}\" stroke-opacity=\"0.35\" stroke-width=\"3\"/>")
set(RING_yellow "<circle cx=\"78\" cy=\"98\" r=\"54\" fill=\"none\" stroke=\"${QOR_WARN}\" stroke-opacity=\"0.45\" stroke-width=\"3\"/>")
set(RING_gray NONE)
set(CARD_gray "#FFFFFF|#E6EAF0|#F2F4F7|#B3BCC8|#8E98A5")
set(CARD_blue "#F7FAFF|${QOR_ACCENT_SOFT}|${QOR_ACCENT_LIGHT}|${QOR_ACCENT}|${QOR_TEXT}")
set(CARD_green "#FFFFFF|#CDEBDD|#E6F6EE|${QOR_OK}|${QOR_TEXT}")
set(CARD_yellow "#FFFDF6|#F6DDA6|#FEF3DA|#D98E07|${QOR_TEXT}")
foreach(c ${categories})
  string(REPLACE "|" ";" c "${c}")
  list(GET c 0 n)
  list(GET c 1 name)
  foreach(state gray blue green yellow)
    string(REPLACE "|" ";" card "${CARD_${state}}")
    list(GET card 0 card_bg)
    list(GET card 1 card_stroke)
    list(GET card 2 circle_bg)
    list(GET card 3 icon_col)
    list(GET card 4 label_col)
    set(common TEMPLATE templates/category.svg.in SIZE 156 255
        SET ICON FILE:icons/cat${n}.svg SET LABEL "${name}" SET BADGE "${BADGE_${state}}"
        SET RING "${RING_${state}}" SET CARD_BG ${card_bg} SET CARD_STROKE ${card_stroke}
        SET CIRCLE_BG ${circle_bg} SET ICON_COL ${icon_col} SET LABEL_COL ${label_col})
    if(state STREQUAL "blue")
      qor_img(head/s_${name}_${state}.gif ${common} FRAMES 12 DELAY 6 FRAMEVAR ANGLE "FRAME * 30")
    else()
      qor_img(head/s_${name}_${state}.gif ${common} SET ANGLE 0)
    endif()
  endforeach()
endforeach()

# ------------------------------------------------------------ welcome page and account column
qor_img(main/logo2.png TEMPLATE templates/wordmark.svg.in SIZE 134 29)
qor_img(main/banner.png TEMPLATE templates/banner.svg.in SIZE 645 373 SET ICON_SHOP FILE:icons/website.svg)
qor_img(main/ad.png TEMPLATE templates/strip.svg.in SIZE 645 32)
foreach(state normal hover click)
  set(fill ${QOR_ACCENT})
  if(state STREQUAL "hover")
    set(fill ${QOR_ACCENT_BRIGHT})
  elseif(state STREQUAL "click")
    set(fill ${QOR_ACCENT_DARK})
  endif()
  set(suffix "")
  if(NOT state STREQUAL "normal")
    set(suffix "_${state}")
  endif()
  # The account column's sign-in button (210 x 50).
  qor_img(main/btn_login${suffix}.png TEMPLATE templates/button.svg.in SIZE 210 50
          SET W 210 SET H 50 SET RW 209 SET RH 49 SET RADIUS 8 SET FILL ${fill} SET STROKE ${fill}
          SET CX 105 SET TY 31.5 SET FONT 17 SET FONT_WEIGHT bold SET TEXT_COL "#FFFFFF"
          SET SPACING 6 SET LABEL "登录")
  # The search button (54 x 29), joined to the right of the search box.
  qor_img(main/btn_search${suffix}.png TEMPLATE templates/button.svg.in SIZE 54 29
          SET W 54 SET H 29 SET RW 53 SET RH 28 SET RADIUS 4 SET FILL ${fill} SET STROKE ${fill}
          SET CX 27 SET TY 19 SET FONT 13 SET FONT_WEIGHT normal SET TEXT_COL "#FFFFFF"
          SET SPACING 1 SET LABEL "搜索")
  # The scan start button (191 x 50).
  qor_img(aq/btn_scan${suffix}.png TEMPLATE templates/button.svg.in SIZE 191 50
          SET W 191 SET H 50 SET RW 190 SET RH 49 SET RADIUS 25 SET FILL ${fill} SET STROKE ${fill}
          SET CX 95.5 SET TY 31.5 SET FONT 18 SET FONT_WEIGHT bold SET TEXT_COL "#FFFFFF"
          SET SPACING 3 SET LABEL "快速查杀")
endforeach()
# Caption-less button faces for bitmap buttons that draw their own caption (used as a
# stretchable border image: 6-pixel corners): primary (accent) and secondary (grey).
foreach(kind primary secondary)
  foreach(state normal hover click)
    if(kind STREQUAL "primary")
      set(fill ${QOR_ACCENT})
      set(stroke ${QOR_ACCENT})
      if(state STREQUAL "hover")
        set(fill ${QOR_ACCENT_BRIGHT})
        set(stroke ${QOR_ACCENT_BRIGHT})
      elseif(state STREQUAL "click")
        set(fill ${QOR_ACCENT_DARK})
        set(stroke ${QOR_ACCENT_DARK})
      endif()
    else()
      set(fill "#F4F6F9")
      set(stroke "#D5DBE3")
      if(state STREQUAL "hover")
        set(fill "#FFFFFF")
        set(stroke ${QOR_ACCENT_SOFT})
      elseif(state STREQUAL "click")
        set(fill "#E6EAF0")
        set(stroke "#C4CCD6")
      endif()
    endif()
    set(suffix "")
    if(NOT state STREQUAL "normal")
      set(suffix "_${state}")
    endif()
    qor_img(btn/${kind}${suffix}.png TEMPLATE templates/button.svg.in SIZE 24 24
            SET W 24 SET H 24 SET RW 23 SET RH 23 SET RADIUS 4 SET FILL ${fill} SET STROKE ${stroke}
            SET CX 12 SET TY 12 SET FONT 1 SET FONT_WEIGHT normal SET TEXT_COL ${fill}
            SET SPACING 0 SET LABEL NONE)
  endforeach()
endforeach()
# The account menu button of the profile panel (18 x 18).
foreach(state normal hover)
  set(col ${QOR_MUTED})
  set(suffix "")
  if(state STREQUAL "hover")
    set(col ${QOR_ACCENT})
    set(suffix "_hover")
  endif()
  qor_img(main/user_menu${suffix}.png TEMPLATE templates/glyph.svg.in SIZE 18 18 SET S 18
          SET BODY "<circle cx=\"12\" cy=\"12\" r=\"10\" fill=\"none\" stroke=\"${col}\" stroke-width=\"1.6\"/><path d=\"M7.8 10.4 L12 14.6 L16.2 10.4\" fill=\"none\" stroke=\"${col}\" stroke-width=\"1.9\" stroke-linecap=\"round\" stroke-linejoin=\"round\"/>")
endforeach()

# ------------------------------------------------------------ dialogs, browser windows, notices
# Headers of the sign-in (366 x 51), registration (362 x 51), binding and password dialogs
# (366 x 51) and of the separate browser windows (900 x 30, stretched).
qor_img(dlg/head_login.png TEMPLATE templates/head.svg.in SIZE 366 51
        SET W 366 SET H 51 SET MY 11 SET MS 0.72 SET TX 46 SET TY 31 SET FONT 15 SET TITLE "QorTessaro")
qor_img(dlg/head_reg.png TEMPLATE templates/head.svg.in SIZE 362 51
        SET W 362 SET H 51 SET MY 11 SET MS 0.72 SET TX 46 SET TY 31 SET FONT 15 SET TITLE "QorTessaro")
qor_img(dlg/head_browser.png TEMPLATE templates/solid.svg.in SIZE 900 30
        SET W 900 SET H 30 SET FILL ${QOR_ACCENT} SET EXTRA "<g transform=\"translate(4,5) scale(0.5)\">${MARK_ON_ACCENT}</g>")
# Check-box glyphs (16 x 16): off, on, and their hover looks.
set(CHECK_TICK "<path d=\"M6.6 12.2 L10.4 16 L17.6 8.6\" fill=\"none\" stroke=\"#FFFFFF\" stroke-width=\"2.6\" stroke-linecap=\"round\" stroke-linejoin=\"round\"/>")
qor_img(dlg/check_off.png TEMPLATE templates/glyph.svg.in SIZE 16 16 SET S 16
        SET BODY "<rect x=\"2.5\" y=\"2.5\" width=\"19\" height=\"19\" rx=\"4\" fill=\"#FFFFFF\" stroke=\"#B9C2CE\" stroke-width=\"1.6\"/>")
qor_img(dlg/check_off_hover.png TEMPLATE templates/glyph.svg.in SIZE 16 16 SET S 16
        SET BODY "<rect x=\"2.5\" y=\"2.5\" width=\"19\" height=\"19\" rx=\"4\" fill=\"#FFFFFF\" stroke=\"${QOR_ACCENT}\" stroke-width=\"1.6\"/>")
qor_img(dlg/check_on.png TEMPLATE templates/glyph.svg.in SIZE 16 16 SET S 16
        SET BODY "<rect x=\"2\" y=\"2\" width=\"20\" height=\"20\" rx=\"4\" fill=\"${QOR_ACCENT}\"/>${CHECK_TICK}")
qor_img(dlg/check_on_hover.png TEMPLATE templates/glyph.svg.in SIZE 16 16 SET S 16
        SET BODY "<rect x=\"2\" y=\"2\" width=\"20\" height=\"20\" rx=\"4\" fill=\"${QOR_ACCENT_BRIGHT}\"/>${CHECK_TICK}")
# Valid-input mark of the account dialogs (16 x 16).
qor_img(dlg/ok.png TEMPLATE templates/glyph.svg.in SIZE 16 16 SET S 16
        SET BODY "<circle cx=\"12\" cy=\"12\" r=\"10.5\" fill=\"${QOR_OK}\"/><path d=\"M7 12.3 L10.5 15.8 L17 9\" fill=\"none\" stroke=\"#FFFFFF\" stroke-width=\"2.6\" stroke-linecap=\"round\" stroke-linejoin=\"round\"/>")
# Notice pop-up (260 x 180) and its close button (24 x 24).
qor_img(notice/notice_bg.png TEMPLATE templates/notice.svg.in SIZE 260 180)
foreach(state normal hover)
  set(layer "<g/>")
  set(suffix "")
  if(state STREQUAL "hover")
    set(layer "<rect x=\"1\" y=\"1\" width=\"22\" height=\"22\" rx=\"4\" fill=\"#FFFFFF\" fill-opacity=\"0.18\"/>")
    set(suffix "_hover")
  endif()
  qor_img(notice/close${suffix}.png TEMPLATE templates/glyph.svg.in SIZE 24 24 SET S 24
          SET BODY "<rect width=\"24\" height=\"24\" fill=\"${QOR_ACCENT}\"/>${layer}<path d=\"M8 8 L16 16 M16 8 L8 16\" stroke=\"#FFFFFF\" stroke-width=\"1.7\" stroke-linecap=\"round\"/>")
endforeach()

# ------------------------------------------------------------ program icon (tray, windows, launchers)
foreach(size 16 22 24 32 48 64 128 256)
  qor_img(app/qor_${size}.png TEMPLATE templates/mark.svg.in SIZE ${size} ${size}
          SET MARK "<rect x=\"1\" y=\"1\" width=\"38\" height=\"38\" rx=\"9\" fill=\"${QOR_ACCENT}\"/><g transform=\"translate(3.4,2.6) scale(0.83)\">${MARK_ON_ACCENT}</g>")
endforeach()

# ------------------------------------------------------------ scan page
qor_img(aq/shield.png TEMPLATE templates/shield.svg.in SIZE 135 135)
qor_img(aq/engine.png TEMPLATE templates/engine.svg.in SIZE 132 36)
# Protection pictures of the start page's right panel (40 x 40): web, application entry, system.
set(protect_web "<circle cx=\"12\" cy=\"12\" r=\"8.5\"/><path d=\"M3.5 12 H20.5 M12 3.5 C9 6.5 9 17.5 12 20.5 M12 3.5 C15 6.5 15 17.5 12 20.5\"/>")
set(protect_app "<rect x=\"4\" y=\"4\" width=\"6.6\" height=\"6.6\" rx=\"1.6\"/><rect x=\"13.4\" y=\"4\" width=\"6.6\" height=\"6.6\" rx=\"1.6\"/><rect x=\"4\" y=\"13.4\" width=\"6.6\" height=\"6.6\" rx=\"1.6\"/><rect x=\"13.4\" y=\"13.4\" width=\"6.6\" height=\"6.6\" rx=\"1.6\"/>")
set(protect_sys "<rect x=\"6.5\" y=\"6.5\" width=\"11\" height=\"11\" rx=\"1.6\"/><path d=\"M9.5 3.5V6.5M14.5 3.5V6.5M9.5 17.5V20.5M14.5 17.5V20.5M3.5 9.5H6.5M3.5 14.5H6.5M17.5 9.5H20.5M17.5 14.5H20.5\"/>")
foreach(p web app sys)
  qor_img(aq/protect_${p}.png TEMPLATE templates/glyph.svg.in SIZE 40 40 SET S 40
          SET BODY "<circle cx=\"12\" cy=\"12\" r=\"12\" fill=\"${QOR_ACCENT_LIGHT}\"/><g transform=\"translate(4.8,4.8) scale(0.6)\" fill=\"none\" stroke=\"${QOR_ACCENT}\" stroke-width=\"1.8\" stroke-linecap=\"round\" stroke-linejoin=\"round\">${protect_${p}}</g>")
endforeach()
# Result page (threats found, 90 x 90) and healthy page (140 x 140).
qor_img(aq/result_warn.png TEMPLATE templates/result.svg.in SIZE 90 90 SET S 90
        SET SOFT "#FEF3DA" SET STRONG ${QOR_WARN}
        SET SYMBOL "<path d=\"M50 31 V55\" stroke=\"#FFFFFF\" stroke-width=\"8\" stroke-linecap=\"round\"/><circle cx=\"50\" cy=\"69\" r=\"5\" fill=\"#FFFFFF\"/>")
qor_img(aq/result_ok.png TEMPLATE templates/result.svg.in SIZE 140 140 SET S 140
        SET SOFT "#E6F6EE" SET STRONG ${QOR_OK}
        SET SYMBOL "<path d=\"M34 51 L45 62 L67 39\" fill=\"none\" stroke=\"#FFFFFF\" stroke-width=\"8\" stroke-linecap=\"round\" stroke-linejoin=\"round\"/>")

# ------------------------------------------------------------ pictures of the local pages
qor_page_picture(report/images/loading.gif TEMPLATE templates/spinner.svg.in SIZE 40 40 FRAMES 12 DELAY 7
                 FRAMEVAR ANGLE "FRAME * 30")
