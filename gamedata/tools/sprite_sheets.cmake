# Writes the SVG sheets of one unit or building picture, run at build time
# as "cmake -DMODE=unit|building -DFIGURE=in.svg -DOUT=dir -DNAME=name -P".
#
# Player colour: a picture paints its team areas in two reds, #d03030 (light)
# and #801c1c (dark). Every sheet is written three times, as NAME.red.svg,
# NAME.blue.svg and NAME.green.svg with those reds turned blue and green, so
# that "dmtool image create player" finds the pixels that follow the player
# and makes them player-colour levels.
#
# MODE=building: the damage sheet below, in the three colours.
#
# MODE=unit: the figure (32 x 48, feet at 16,46) keeps its parts in <defs>
# as groups "shadow", "back" (a cape or anything behind the body), "leg1"
# (the far leg), "leg2" (the near leg), "body" and "arm" (the arm with its
# weapon or tool), facing east. Legs turn about the hip (16,31), the arm
# about the shoulder (19,19). One sheet is written per animation, NAME_ANIM,
# with 8 columns (the directions: 0 south, 2 east, 4 north, 6 west; 0 to 3
# face east, 4 to 7 west, mirrored) and one row per frame:
#   stand 1 row, walk 4, attack 3, die 4 (the last row lies dead), idle 2.
# The cells are filled with magenta, the transparent colour.
foreach(_v MODE FIGURE OUT NAME)
  if(NOT DEFINED ${_v})
    message(FATAL_ERROR "sprite_sheets.cmake: ${_v} is not set")
  endif()
endforeach()
file(READ ${FIGURE} _svg)
file(MAKE_DIRECTORY ${OUT})
set(_variants "red:#d03030:#801c1c" "blue:#3030d0:#1c1c80" "green:#30d030:#1c801c")

# Writes TEXT as ${OUT}/${BASE}.VARIANT.svg in the three colours.
function(write_variants BASE TEXT)
  foreach(_var ${_variants})
    string(REPLACE ":" ";" _p ${_var})
    list(GET _p 0 _n)
    list(GET _p 1 _light)
    list(GET _p 2 _dark)
    string(REPLACE "#d03030" "${_light}" _t "${TEXT}")
    string(REPLACE "#801c1c" "${_dark}" _t "${_t}")
    file(WRITE ${OUT}/${BASE}.${_n}.svg "${_t}")
  endforeach()
endfunction()

# MODE=building: one sheet of four rows, the building's damage states
# (its class animations 0 to 3): intact, lightly damaged (soot on the walls),
# heavily damaged (soot and holes, a charred roof) and broken (the picture
# squashed into its lower half among rubble). The damage marks are drawn
# in the middle of the picture, where every building has its walls, in
# colours that are not the player's.
function(building_damage_sheet)
  string(REGEX MATCH "width=\"([0-9]+)\"" _m "${_svg}")
  set(_w ${CMAKE_MATCH_1})
  string(REGEX MATCH "height=\"([0-9]+)\"" _m "${_svg}")
  set(_h ${CMAKE_MATCH_1})
  if(NOT _w OR NOT _h)
    message(FATAL_ERROR "${FIGURE}: the picture gives its width and height")
  endif()
  string(REGEX REPLACE "<\\?xml[^>]*>" "" _body "${_svg}")
  math(EXPR _sheet_h "${_h} * 4")
  math(EXPR _cx "${_w} / 2")
  math(EXPR _x1 "${_w} * 35 / 100")
  math(EXPR _x2 "${_w} * 62 / 100")
  math(EXPR _y1 "${_h} * 62 / 100")
  math(EXPR _y2 "${_h} * 52 / 100")
  math(EXPR _r "${_w} / 14 + 2")
  math(EXPR _r2 "${_w} / 20 + 2")
  set(_t "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"${_w}\" height=\"${_sheet_h}\" viewBox=\"0 0 ${_w} ${_sheet_h}\" shape-rendering=\"crispEdges\">\n")
  string(APPEND _t "<rect width=\"${_w}\" height=\"${_sheet_h}\" fill=\"#ff00ff\"/>\n")
  foreach(_row 0 1 2)
    math(EXPR _oy "${_h} * ${_row}")
    string(REPLACE "<svg " "<svg y=\"${_oy}\" " _nested "${_body}")
    string(APPEND _t "${_nested}\n<g transform=\"translate(0,${_oy})\">\n")
    if(_row GREATER 0)
      string(APPEND _t "<ellipse cx=\"${_x1}\" cy=\"${_y1}\" rx=\"${_r}\" ry=\"${_r2}\" fill=\"#2a2420\"/>\n")
      string(APPEND _t "<ellipse cx=\"${_x2}\" cy=\"${_y2}\" rx=\"${_r2}\" ry=\"${_r2}\" fill=\"#3c3430\"/>\n")
    endif()
    if(_row GREATER 1)
      string(APPEND _t "<rect x=\"${_cx}\" y=\"${_y2}\" width=\"${_r}\" height=\"${_r}\" fill=\"#140e0a\"/>\n")
      string(APPEND _t "<ellipse cx=\"${_cx}\" cy=\"${_r}\" rx=\"${_r}\" ry=\"${_r2}\" fill=\"#1e1a18\"/>\n")
      string(APPEND _t "<ellipse cx=\"${_x2}\" cy=\"${_y1}\" rx=\"${_r2}\" ry=\"${_r2}\" fill=\"#e07020\"/>\n")
    endif()
    string(APPEND _t "</g>\n")
  endforeach()
  math(EXPR _oy "${_h} * 3")
  math(EXPR _half "${_h} / 2")
  string(REPLACE "<svg " "<svg y=\"0\" " _nested "${_body}")
  string(APPEND _t "<g transform=\"translate(0,${_oy}) translate(0,${_half}) scale(1,0.5)\">${_nested}</g>\n")
  math(EXPR _by "${_oy} + ${_h} * 85 / 100")
  string(APPEND _t "<ellipse cx=\"${_x1}\" cy=\"${_by}\" rx=\"${_r}\" ry=\"${_r2}\" fill=\"#5a5048\"/>\n")
  string(APPEND _t "<ellipse cx=\"${_x2}\" cy=\"${_by}\" rx=\"${_r}\" ry=\"${_r2}\" fill=\"#4a4038\"/>\n")
  string(APPEND _t "<ellipse cx=\"${_cx}\" cy=\"${_by}\" rx=\"${_r2}\" ry=\"${_r2}\" fill=\"#2a2420\"/>\n")
  string(APPEND _t "</svg>\n")
  set(_sheet "${_t}" PARENT_SCOPE)
endfunction()

if(MODE STREQUAL "building")
  building_damage_sheet()
  write_variants(${NAME} "${_sheet}")
  return()
endif()

# MODE=catapult: the picture (96 x 80, aiming west) in 8 facing columns
# (0 south, 2 west, 4 north, 6 east; columns 5 to 7 mirrored to aim east),
# written as three sheets: NAME_build (10 rows: the engine rising out of
# the ground, all above the row's level hidden), NAME_stand (1 row) and
# NAME_attack (2 rows: the stone in the raised arm, then the arm back).
if(MODE STREQUAL "catapult")
  string(REGEX REPLACE "<\\?xml[^>]*>" "" _body "${_svg}")
  foreach(_sheet build:10 stand:1 attack:2)
    string(REPLACE ":" ";" _p ${_sheet})
    list(GET _p 0 _a)
    list(GET _p 1 _rows)
    math(EXPR _h "${_rows} * 80")
    set(_t "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"768\" height=\"${_h}\" viewBox=\"0 0 768 ${_h}\" shape-rendering=\"crispEdges\">\n")
    string(APPEND _t "<rect width=\"768\" height=\"${_h}\" fill=\"#ff00ff\"/>\n")
    math(EXPR _last "${_rows} - 1")
    foreach(_row RANGE ${_last})
      math(EXPR _y "${_row} * 80")
      foreach(_col RANGE 7)
        math(EXPR _x "${_col} * 96")
        if(_col GREATER 4)
          math(EXPR _x "${_x} + 96")
          set(_cell "translate(${_x},${_y}) scale(-1,1)")
        else()
          set(_cell "translate(${_x},${_y})")
        endif()
        string(APPEND _t "<g transform=\"${_cell}\">${_body}")
        if(_a STREQUAL "build")
          math(EXPR _cover "(9 - ${_row}) * 7")
          string(APPEND _t "<rect width=\"96\" height=\"${_cover}\" fill=\"#ff00ff\"/>")
        elseif(_a STREQUAL "attack" AND _row EQUAL 0)
          string(APPEND _t "<circle cx=\"20\" cy=\"6\" r=\"5\" fill=\"#8a8a80\"/>")
        endif()
        string(APPEND _t "</g>\n")
      endforeach()
    endforeach()
    string(APPEND _t "</svg>\n")
    write_variants(${NAME}_${_a} "${_t}")
  endforeach()
  return()
endif()

string(FIND "${_svg}" "<defs>" _a)
string(FIND "${_svg}" "</defs>" _b)
if(_a LESS 0 OR _b LESS _a)
  message(FATAL_ERROR "${FIGURE}: the figure keeps its parts in <defs>")
endif()
math(EXPR _len "${_b} + 7 - ${_a}")
string(SUBSTRING "${_svg}" ${_a} ${_len} _defs)

# One pose per row: "LEG ARM DY FIGURE-TRANSFORM" (leg and arm angles in
# degrees, the body's lift in pixels, a transform of the whole figure or -).
set(_stand "0 0 0 -")
set(_walk "22 -12 0 -" "0 0 -1 -" "-22 12 0 -" "0 0 -1 -")
set(_attack "8 -60 0 -" "8 -20 0 -" "8 60 1 -")
set(_die "0 10 0 translate(8,46)rotate(20)translate(-16,-46)"
         "0 30 0 translate(5,46)rotate(45)scale(0.8)translate(-16,-46)"
         "0 40 0 translate(2,45)rotate(70)scale(0.68)translate(-16,-46)"
         "0 40 0 translate(1,42)rotate(90)scale(0.65)translate(-16,-46)")
set(_idle "0 -4 0 -" "0 4 1 -")

foreach(_anim stand walk attack die idle)
  set(_poses ${_${_anim}})
  list(LENGTH _poses _rows)
  math(EXPR _h "${_rows} * 48")
  set(_t "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"256\" height=\"${_h}\" viewBox=\"0 0 256 ${_h}\" shape-rendering=\"crispEdges\">\n")
  string(APPEND _t "${_defs}\n<rect width=\"256\" height=\"${_h}\" fill=\"#ff00ff\"/>\n")
  set(_row 0)
  foreach(_pose ${_poses})
    string(REPLACE " " ";" _p "${_pose}")
    list(GET _p 0 _leg)
    list(GET _p 1 _arm)
    list(GET _p 2 _dy)
    list(GET _p 3 _whole)
    math(EXPR _nleg "0 - ${_leg}")
    if(_whole STREQUAL "-")
      set(_whole "")
    endif()
    math(EXPR _y "${_row} * 48")
    foreach(_col RANGE 7)
      math(EXPR _x "${_col} * 32")
      if(_col GREATER 3)
        math(EXPR _x "${_x} + 32")
        set(_cell "translate(${_x},${_y}) scale(-1,1)")
      else()
        set(_cell "translate(${_x},${_y})")
      endif()
      string(APPEND _t "<g transform=\"${_cell}\"><use xlink:href=\"#shadow\"/><g transform=\"${_whole}\">"
        "<g transform=\"translate(0,${_dy})\"><use xlink:href=\"#back\"/></g>"
        "<use xlink:href=\"#leg1\" transform=\"rotate(${_leg},16,31)\"/>"
        "<use xlink:href=\"#leg2\" transform=\"rotate(${_nleg},16,31)\"/>"
        "<g transform=\"translate(0,${_dy})\"><use xlink:href=\"#body\"/>"
        "<use xlink:href=\"#arm\" transform=\"rotate(${_arm},19,19)\"/></g></g></g>\n")
    endforeach()
    math(EXPR _row "${_row} + 1")
  endforeach()
  string(APPEND _t "</svg>\n")
  write_variants(${NAME}_${_anim} "${_t}")
endforeach()
