#!/usr/bin/env bash
# End to end in a real window: the program (not a tool) with SDL's X11
# backend on an X server that ./test.sh starts (see the screen sizes below), driven
# as a player drives it. Keys and clicks go through the X server (xdrive,
# the XTest extension) and what the player sees is read back from the
# server's screen. Each case starts the program in its own copy of the game
# folder with its own configuration folder:
#   menu-game-esc     Single game from the main menu, Start; while the arrow
#                     key scrolls the map, every part of the map view is
#                     painted anew; then Esc opens the game menu.
#   load-space        Quick start, quick save (F6), the load menu (F3), Load;
#                     then space shows the zoom map, with the bars still
#                     shown, and Esc closes it without opening the game
#                     menu.
#   minimise-esc      (window manager) Quick start, minimise, restore, then
#                     Esc opens the game menu.
#   options-repaint   Options opened and cancelled in the main menu: the
#                     pixels it covered are the menu's again.
#   close-mid-game    The window's close button mid-game asks whether to
#                     quit: No plays on, Yes ends the program normally.
#   second-instance   A second start shows the "already running" box (the
#                     desktop's, SDL's own X11 box, where the X server has
#                     its fonts, else the program's own): its title, its
#                     text and its OK button, which closes it; the second
#                     exits with status 1, the first plays on.
#   screen-sizes      Options, each screen size chosen and accepted in turn
#                     (the other two of 800 x 600, 1024 x 768 and
#                     1280 x 1024, then back to the screen's): the menu
#                     shows scaled to the screen with its aspect kept, and
#                     the program ends normally afterwards.
#   train-barracks    Single game from the main menu; the barracks clicked
#                     where the start view draws it shows its train
#                     button; the pointer on it shows its help's two lines
#                     above the command bar, gone within 6 s once the
#                     pointer leaves;
#                     a click on it shows the production queue in
#                     the upper bar while the soldier trains, then the
#                     notice that training is complete.
#   group-bar         Single game from the main menu as a Roman (chosen in
#                     the set-up); a drag with the mouse around the
#                     player's three swordsmen selects them, and the upper
#                     bar names the group as the game does, "3/3 Roman
#                     swordsmen", read from the screen's pixels against the
#                     text drawn by "dmtool font render" in the bar's font.
#   options-sliders   Options in the main menu: the effects volume dragged
#                     to its end and clicked one page back is where the
#                     window shows it when opened again, and what
#                     znSettings.ini keeps (90); Accept leaves the menu's
#                     picture whole.
#   game-speed-kept   In a single game, Options from the game menu: the
#                     game speed dragged to 73 is kept, shown when the
#                     window opens again (before and after the game ran
#                     on) and written to znSettings.ini.
#   box-sleeps        In a single game, the save window given the name ".."
#                     shows the file error's box; while it is up the
#                     program uses little of a core (under a tenth over 2 s).
#   setup-rows        The set-up of a single game on the default four-player
#                     map shows four rows: the rows beyond take nobody and
#                     leave neither "Empty" nor their frame; a list opened
#                     shows no key-colour magenta.
# A case runs on a screen of 1024 x 768 (the X server DM_TEST_XDISPLAY) or
# of 1280 x 1024 (DM_TEST_XDISPLAY_WIDE), the program at the screen's size
# (the player's chosen screen size in the game folder's znSettings.ini).
# Places are written for 1024 x 768 and moved to the screen's size by the
# helpers below (menu_at, hud_at, map_at).
# Without an X server the cases are skipped with one line (status 77).
# Usage: real_window_test.sh DUNMARROW XDRIVE GAME_FOLDER CASE [DMTOOL [SIZE]]
#   SIZE  1024x768 (the default) or 1280x1024
set -euo pipefail
prog=$1
xdrive=$2
folder=$3
case_id=$4
case_name=$4
dmtool=${5:-}
size=${6:-1024x768}
. "$(dirname "$0")/../../tools/e2e_lib.sh"
unset DM_HEADLESS
case $size in
  1024x768) display_var=DM_TEST_XDISPLAY ;;
  1280x1024) display_var=DM_TEST_XDISPLAY_WIDE ;;
  *) fail "$case_name: unknown screen size \"$size\" (1024x768 or 1280x1024)" ;;
esac
if [ -z "${!display_var:-}" ]; then
  echo "SKIP: $case_name: no X server of $size for the real-window tests ($display_var unset: ./test.sh starts Xvfb where it is installed)"
  exit 77
fi
screen_w=${size%x*}
screen_h=${size#*x}

[ "$size" = 1024x768 ] || case_name="$case_name ($size)"
export DISPLAY=${!display_var} SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy
# The X libraries keep allocations until exit; leaks are checked headless.
export ASAN_OPTIONS=detect_leaks=0
export XDG_CONFIG_HOME=$dir/config
# The server must be of the size the places are moved to.
"$xdrive" >"$dir/screen.x" 2>&1 <<<"screen" || fail "$case_name: xdrive: $(cat "$dir/screen.x")"
[ "$(cat "$dir/screen.x")" = "ok $screen_w $screen_h" ] ||
  fail "$case_name: the X server $DISPLAY ($display_var) is not of $size: $(cat "$dir/screen.x")"
cp -r "$folder" "$dir/game" || fail "copy of $folder"
# The splash pictures would only add time before the menus.
sed -i 's/^NoSplash=0/NoSplash=1/' "$dir/game/Config.ini"
# The player's screen size: the index (from 0) of the screen's size in the
# list the options window offers (data/znConst.ini, Res1 first).
resolution=$(awk -F= -v w="$screen_w" -v h="$screen_h" '
  /^\[/ { in_list = $0 ~ /^\[Resolutions\]/ }
  in_list && $1 ~ /^Res[0-9]+_[xy]$/ { n = $1; gsub(/[^0-9]/, "", n); v = $2 + 0
    if ($1 ~ /_x$/) x[n] = v; else y[n] = v }
  END { for (n in x) if (x[n] == w && y[n] == h) { print n - 1; exit } }' "$dir/game/data/znConst.ini")
[ -n "$resolution" ] || fail "$case_name: the options offer no screen size of $size (data/znConst.ini)"
printf '[Options]\nReverseSpeakers=0\nResolution=%s\n' "$resolution" >"$dir/game/znSettings.ini"

# Places on the screen. The menus are laid out on 1024 x 768 and centred
# on the picture of the program's screen size (cut at its edges when it is
# smaller); a picture of another size than the screen is scaled to the
# screen with its aspect kept, between black bars. mode_w x mode_h is the
# program's screen size now (changed in the options window).
mode_w=$screen_w
mode_h=$screen_h
# menu_at X Y [MODE_W MODE_H]: "X Y" on the screen of a place of the
# 1024 x 768 menus, the program at that size (else at mode_w x mode_h).
menu_at() {
  awk -v x="$1" -v y="$2" -v mw="${3:-$mode_w}" -v mh="${4:-$mode_h}" -v sw="$screen_w" -v sh="$screen_h" '
    BEGIN { s = sw / mw; if (sh / mh < s) s = sh / mh
      bx = (sw - mw * s) / 2; by = (sh - mh * s) / 2
      printf "%d %d\n", int((x + (mw - 1024) / 2) * s + bx + 0.5), int((y + (mh - 768) / 2) * s + by + 0.5) }'
}
# hud_at X Y [ANCHOR]: "X Y" on the screen of a place of the game screen's
# bars as laid out on 1024 x 768: ANCHOR says which edges it keeps its
# distance to: "top-left" (the default), "top-right", "bottom-left",
# "bottom-right", "bottom" (centred across, at the bottom), "top" or
# "centre". The program runs at the screen's size in the game.
hud_at() {
  local x=$1 y=$2 dx=$(( screen_w - 1024 )) dy=$(( screen_h - 768 ))
  case ${3:-top-left} in
    top-left) ;;
    top-right) x=$(( x + dx )) ;;
    bottom-left) y=$(( y + dy )) ;;
    bottom-right) x=$(( x + dx )); y=$(( y + dy )) ;;
    bottom) x=$(( x + dx / 2 )); y=$(( y + dy )) ;;
    top) x=$(( x + dx / 2 )) ;;
    centre) x=$(( x + dx / 2 )); y=$(( y + dy / 2 )) ;;
    *) fail "hud_at: unknown anchor $3" ;;
  esac
  echo "$x $y"
}
# region_at X Y W H ANCHOR: a region of the bars (hud_at of its corner).
region_at() { echo "$(hud_at "$1" "$2" "$5") $3 $4"; }

pids=()
# At exit every process started here ends: asked first, then killed.
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for _ in $(seq 50); do
    local alive=0
    for p in "${pids[@]}"; do kill -0 "$p" 2>/dev/null && alive=1; done
    [ $alive = 1 ] || break
    sleep 0.2
  done
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  [ -n "${KEEP:-}" ] || rm -rf "$dir"
}
trap cleanup EXIT

# start [ARGS...]: the program in the background ($pid), output in $dir/out
# and $dir/err.
start() {
  (cd "$dir/game" && exec "$prog" "$@" >"$dir/out" 2>"$dir/err") &
  pid=$!
  pids+=("$pid")
}
# ended PID: waits until the program ended (within 60 s) and sets
# $end_status to its exit status. It runs in this shell, not in a command
# substitution: only the shell that started the program can wait for it.
ended() {
  local p=$1
  for _ in $(seq 600); do
    kill -0 "$p" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$p" 2>/dev/null && fail "the program did not end: $(tail -n 5 "$dir/err")"
  end_status=0
  wait "$p" || end_status=$?
}
# drive STEP: runs the xdrive commands of standard input on the program's
# window (found first); the transcript is kept in $dir/STEP.x. A failed
# command fails the case with the transcript's end.
drive() {
  { echo "wait-window dunmarrow 60000"; cat; } | "$xdrive" >"$dir/$1.x" 2>&1 ||
    fail "$case_name, $1: $(tail -n 2 "$dir/$1.x" | tr '\n' ' ') (program: $(tail -n 3 "$dir/err" | tr '\n' ' '))"
}
# sum_of STEP N: the Nth region hash ("sum") a step's transcript answered.
sum_of() { grep -E '^ok [0-9a-f]{16}$' "$dir/$1.x" | sed -n "${2}p" | cut -d' ' -f2; }

# Places, written as on the 1024 x 768 screen and moved to the screen's
# size: the menus and the windows over the game are centred (menu_at), the
# game screen's bars keep to its edges (hud_at, region_at), and the map
# view shows more of the map around the same middle (map_at).
# map_at X Y: "X Y" on the screen of a place of the single game's start
# view as drawn on 1024 x 768.
map_at() { hud_at "$1" "$2" centre; }
quick_start=$(menu_at 371 265)           # main menu buttons
single_game=$(menu_at 371 329)
options_place="371 457"
options=$(menu_at $options_place)
menu_button_probe=$(menu_at 300 265)     # a main-menu button's face (Quick start)
setup_start=$(menu_at 736 552)           # the set-up menu's Start
setup_race=$(menu_at 589 221)            # the player's race list in the set-up, and its Roman row
setup_race_roman=$(menu_at 520 259)
confirm_yes=$(menu_at 452 420)           # the yes/no question over the game
confirm_no=$(menu_at 571 420)
question_face=$(menu_at 420 420)         # its Yes button's face and its ground
question_ground=$(menu_at 360 380)
game_menu_face=$(menu_at 430 274)        # the game menu's first button's face and its ground
game_menu_ground=$(menu_at 400 300)
options_cancel=$(menu_at 577 505)        # the options window of the main menu
load_button=$(menu_at 639 435)           # the load window's Load (the window 500 x 360 at 262,204)
zoom_area="$(menu_at 312 234) 400 300"   # the middle of the map, where the zoom map shows
barracks=$(map_at 810 340)               # the barracks in the single game's start view, east side
barracks_west=$(map_at 210 340)          # the same on the west side
pointer_rest=$(map_at 700 600)           # a place on the map away from the units and bars
train_button=$(hud_at 488 733 bottom)  # its first command button (a legionary), centred across
train_face=$(hud_at 472 720 bottom)    # that button's face, away from its picture
queue_area=$(region_at 500 4 300 72 top-left)  # the upper bar's production queue
# The bars' brown at their two ends, the upper bar's and the command bar's:
# on a screen wider than 1024 the bars reach its right edge.
upper_bar_probes="$(hud_at 100 10) $(hud_at 1000 40 top-right)"
command_bar_probes="$(hud_at 20 758 bottom-left) $(hud_at 1010 758 bottom-right)"
name_area=$(region_at 16 5 240 16 top-left)    # the upper bar's selection name (its layout's SelectionName)
name_font=local/fonts/DejaVuSans12.apf   # and its font, in the game folder
# The map view between the upper bar and the command bar.
view_area="0 80 $screen_w $(( screen_h - 80 - 54 ))"
# The three swordsmen below the road in the single game's start view, on
# each side: a drag from one corner to the other selects them.
swordsmen_east="$(map_at 620 460) $(map_at 775 540)"
swordsmen_west="$(map_at 240 460) $(map_at 400 540)"
notice_area=$(region_at 0 95 240 25 top-left)  # the console's first line, below the upper bar
# The options window's screen-size list (its arrow, and the row of each
# size in the list it opens) and Accept, as the menus lay them out.
size_arrow="674 288"; options_accept="447 505"
size_row_800x600="540 307"; size_row_1024x768="540 325"; size_row_1280x1024="540 343"

# slider_thumb START TRACK P: the left edge of an options slider's thumb at
# position P of 1 to 100, its track TRACK pixels from START (the nearest
# pixel, as the slider places it).
slider_thumb() { echo $(( $1 + (2 * $2 * ($3 - 1) + 99) / 198 )); }

# game_shows STEP: waits until the game screen shows: the bars' brown at
# both ends of the top and bottom rows, where the menus show their
# background.
game_shows() {
  set -- "$1" $upper_bar_probes $command_bar_probes
  drive "$1" <<X
wait-pixel $2 $3 282018 60000 8
wait-pixel $4 $5 282018 1000 8
wait-pixel $6 $7 282018 1000 8
wait-pixel $8 $9 282018 1000 8
X
}
# game_menu_opens STEP KEY: KEY opens the game menu over the map: its first
# button's face and the menu's ground beside it show where the map was.
# The pointer rests on the map first: a button under it would show its
# rollover face.
game_menu_opens() {
  drive "$1" <<X
move $pointer_rest
sleep 500
key $2
wait-pixel $game_menu_face ce9c5a 5000 8
wait-pixel $game_menu_ground 292118 1000 8
X
}
# question_shows STEP: the yes/no question is up over the game (its Yes
# button's face and its ground).
question_shows() {
  drive "$1" <<X
wait-pixel $question_face ce9c5a 5000 8
wait-pixel $question_ground 292118 1000 8
X
}
# zoom_map_shows STEP KEY: KEY shows the zoom map, a still picture over the
# middle of the map: the region changes after the key and then stays.
zoom_map_shows() {
  local region=$zoom_area before
  drive "$1-before" <<X
sleep 500
sum $region
X
  before=$(sum_of "$1-before" 1)
  drive "$1" <<X
key $2
wait-change $region $before 5000
X
  # A busy machine may show the picture a few frames late: it must come to
  # rest within 3 s (two looks 300 ms apart alike).
  { for _ in $(seq 10); do printf 'sleep 300\nsum %s\n' "$region"; done
    echo "shot $dir/$1.ppm"; } | drive "$1-after"
  local i
  for i in $(seq 9); do
    [ "$(sum_of "$1-after" "$i")" = "$(sum_of "$1-after" $((i + 1)))" ] && return 0
  done
  fail "$case_name, $1: no still picture after $2 (the last kept in $1.ppm)"
}
# view_repaints STEP KEY: while KEY (an arrow key) scrolls the map, every
# part of the map view shows other pixels at least once: a part of the
# window that the program never paints keeps what it showed. The key is
# let go also when the check fails, or it would stay down for later cases.
view_repaints() {
  local ok=1
  { echo "wait-window dunmarrow 5000"; echo "move $pointer_rest"; echo "sleep 300"
    echo "keydown $2"; echo "wait-repaint $view_area 32 15000"; } | "$xdrive" >"$dir/$1.x" 2>&1 || ok=0
  printf 'keyup %s\nsleep 300\n' "$2" | "$xdrive" >/dev/null 2>&1 || true
  [ $ok = 1 ] || {
    drive "$1-shot" <<X
shot $dir/$1.ppm
X
    fail "$case_name, $1: a part of the map view is never painted: $(tail -n 1 "$dir/$1.x") (kept in $1.ppm)"
  }
}
# menu_shows STEP: waits until the main menu shows (a button's face).
menu_shows() {
  # The pointer first leaves the buttons: one under it shows its hover face.
  drive "$1" <<X
move 5 5
wait-pixel $menu_button_probe ce9c5a 60000 8
X
}
# single_game_starts [SETUP_CLICKS...]: starts the program and a single game
# from the menus (Single game, the set-up's places clicked in turn, then
# Start in the set-up), and waits for the game screen.
single_game_starts() {
  start
  menu_shows start
  { printf 'sleep 1000\nclick %s\nsleep 1500\n' "$single_game"
    for at in "$@"; do printf 'click %s\nsleep 800\n' "$at"; done
    printf 'click %s\n' "$setup_start"; } | drive menu
  game_shows game
}
# size_chosen STEP SIZE: opens Options, chooses the screen size SIZE (WxH)
# from its list and accepts it, each a place as the menus are drawn at the
# present size; the program is then at SIZE (mode_w x mode_h).
size_chosen() {
  drive "$1" <<X
click $(menu_at $options_place)
sleep 1500
click $(menu_at $size_arrow)
sleep 800
click $(eval "menu_at \$size_row_$2")
sleep 500
click $(menu_at $options_accept)
sleep 500
X
  mode_w=${2%x*}
  mode_h=${2#*x}
}
# menu_scaled STEP: the main menu shows at the present size as the screen
# shows it: its Options button's face where the scaling puts it, and at the
# screen's edges black bars where the picture keeps its aspect, else the
# menu's background.
menu_scaled() {
  local bars
  bars=$(awk -v mw="$mode_w" -v mh="$mode_h" -v sw="$screen_w" -v sh="$screen_h" '
    BEGIN { s = sw / mw; if (sh / mh < s) s = sh / mh
      if (sw - mw * s >= 16) print "sides"; else if (sh - mh * s >= 16) print "top"; else print "none" }')
  { echo "wait-pixel $(menu_at 286 455) ce9c5a 15000 8"
    case $bars in
      sides) echo "wait-pixel 10 $(( screen_h / 2 )) 000000 5000 0"
             echo "wait-pixel $(( screen_w - 9 )) $(( screen_h / 2 )) 000000 5000 0" ;;
      top) echo "wait-pixel $(( screen_w / 2 )) 10 000000 5000 0"
           echo "wait-pixel $(( screen_w / 2 )) $(( screen_h - 9 )) 000000 5000 0" ;;
      none) echo "wait-pixel 10 $(( screen_h / 2 )) 101008 5000 8" ;;
    esac; } | drive "$1"
}
# close_program STEP: the window's close button in the menus ends the
# program, which exits with status 0.
close_program() {
  drive "$1" <<X
close
X
  ended "$pid"
  [ "$end_status" = 0 ] || fail "$case_name: exit status $end_status: $(tail -n 5 "$dir/err")"
}
# quit_program STEP: the window's close button mid-game and Yes end the game
# (the main menu comes back); then the program is closed.
quit_program() {
  drive "$1" <<X
close
X
  question_shows "$1-question"
  drive "$1-yes" <<X
click $confirm_yes
X
  menu_shows "$1-menu"
  close_program "$1-close"
}

case $case_id in
  menu-game-esc)
    single_game_starts
    view_repaints scrolled Down
    game_menu_opens esc Escape
    quit_program quit
    ;;
  options-repaint)
    start
    menu_shows start
    drive menu <<X
sleep 1500
sum 0 0 $screen_w $screen_h
click $options
sleep 1500
sum 0 0 $screen_w $screen_h
click $options_cancel
sleep 1500
sum 0 0 $screen_w $screen_h
X
    menu=$(sum_of menu 1)
    with=$(sum_of menu 2)
    after=$(sum_of menu 3)
    [ "$with" != "$menu" ] || fail "$case_name: the options window did not open"
    [ "$after" = "$menu" ] || {
      drive shot <<X
shot $dir/after.ppm
X
      fail "$case_name: the menu's picture did not come back where the options window was (kept in after.ppm)"
    }
    ;;
  load-space)
    start
    menu_shows start
    drive menu <<X
sleep 1000
click $quick_start
X
    game_shows game
    # Quick save, then the load menu (its newest game, the quick save, is
    # chosen) and Load.
    drive load <<X
sleep 1000
key F6
sleep 2000
key F3
sleep 1500
click $load_button
X
    game_shows loaded
    zoom_map_shows zoom space
    # The zoom map leaves the bars to the game (its own button among them),
    # and Esc closes it: the middle of the map changes again and the game
    # menu does not open over it.
    game_shows zoomed
    zoomed=$(sum_of zoom-after 10)
    drive zoom-esc <<X
key Escape
wait-change $zoom_area $zoomed 5000
sleep 1500
wait-not-pixel $game_menu_face ce9c5a 100 8
X
    quit_program quit
    ;;
  minimise-esc)
    # A window manager minimises and restores the window as a player's does.
    printf '%s\n' 'NoTitle' 'BorderWidth 0' 'RandomPlacement' 'UsePPosition "on"' 'NoGrabServer' \
      'TitleFont "fixed"' 'ResizeFont "fixed"' 'MenuFont "fixed"' 'IconFont "fixed"' 'IconManagerFont "fixed"' \
      >"$dir/twmrc"
    command -v twm >/dev/null || fail "$case_name: twm (the window manager of this case) is not installed"
    twm -f "$dir/twmrc" >"$dir/twm.log" 2>&1 &
    pids+=("$!")
    sleep 1
    start
    menu_shows start
    drive menu <<X
sleep 1000
click $quick_start
X
    game_shows game
    drive minimise <<X
sleep 500
iconify
sleep 1500
restore
sleep 1500
move $(map_at 512 600)
X
    game_shows restored
    game_menu_opens esc Escape
    quit_program quit
    ;;
  close-mid-game)
    start
    menu_shows start
    drive menu <<X
sleep 1000
click $quick_start
X
    game_shows game
    drive ask <<X
sleep 1000
close
X
    question_shows question
    kill -0 "$pid" 2>/dev/null || fail "$case_name: the program ended without asking: $(tail -n 3 "$dir/err")"
    # No: the game goes on, the question is gone.
    drive no <<X
click $confirm_no
sleep 1500
X
    kill -0 "$pid" 2>/dev/null || fail "$case_name: No ended the program"
    game_shows still
    quit_program quit
    grep -q "Shutdown: subsystems shut down" "$dir/game/logs/dunmarrow.log" ||
      fail "$case_name: the program did not shut down in order"
    ;;
  second-instance)
    start
    first=$pid
    menu_shows start
    (cd "$dir/game" && exec "$prog" >"$dir/out2" 2>"$dir/err2") &
    second=$!
    pids+=("$second")
    # The box a player sees: the desktop's (SDL's own X11 box, where the X
    # server has the core fonts it asks for) or else the program's own.
    # Either is found by its title, shows the text, and its OK button closes
    # it.
    title="Dunmarrow - ember tide"
    text="Dunmarrow - ember tide is already running"
    # When the desktop's box cannot be made after all, the program's own
    # takes its place under the same title: the box is looked for again
    # after a pause, so the one measured is the one that stays.
    "$xdrive" >"$dir/box.x" 2>&1 <<X || fail "$case_name: no message box: $(tail -n 2 "$dir/box.x") $(cat "$dir/err2")"
wait-window "$title" 30000
sleep 500
wait-window "$title" 30000
sleep 300
geometry
pixel 2 2
X
    set -- $(tail -n 2 "$dir/box.x" | head -n 1)
    box_w=$4
    box_h=$5
    ground=$(tail -n 1 "$dir/box.x" | cut -d' ' -f2)
    # near RRGGBB: the box's ground has that colour, each channel within 8.
    near() {
      local i a b
      for i in 0 2 4; do
        a=$(( 16#${ground:i:2} )) b=$(( 16#${1:i:2} ))
        [ $(( a - b )) -le 8 ] && [ $(( b - a )) -le 8 ] || return 1
      done
    }
    kind=other
    near 383635 && kind=sdl    # SDL's box: its default ground
    near 282018 && kind=own    # the program's box
    case $kind in
      sdl)
        # SDL's box: the text in the X server's fonts that SDL asks for,
        # drawn here alike for the comparison; OK on its button's face.
        sdl_font="-*-*-medium-r-normal--*-120-*-*-*-*-*-*"
        "$xdrive" >"$dir/close-box.x" 2>&1 <<X || fail "$case_name: SDL's box does not show the text or does not close: $(tail -n 2 "$dir/close-box.x")"
draw-text "$sdl_font" "$text" $dir/text.bmp
draw-text "$sdl_font" "OK" $dir/ok.bmp
wait-window "$title" 5000
move 0 0
sleep 300
wait-text 0 0 $box_w $(( box_h / 2 )) $dir/text.bmp 5000
find 0 $(( box_h / 2 )) $box_w $(( box_h / 2 )) 696663
shot $dir/box.ppm
X
        set -- $(grep '^ok [0-9]* [0-9]* [0-9]* [0-9]*$' "$dir/close-box.x" | tail -n 1)
        "$xdrive" >"$dir/ok.x" 2>&1 <<X || fail "$case_name: SDL's box has no OK button that closes it: $(tail -n 2 "$dir/ok.x")"
wait-window "$title" 5000
wait-text $2 $3 $4 $5 $dir/ok.bmp 1000
click $(( $2 + $4 / 2 )) $(( $3 + $5 / 2 ))
wait-gone 5000
X
        ;;
      own)
        # The program's box: its text in the built-in font (glyphs of 5 x 7
        # drawn twice their size, 12 pixels apart: the line's marks span
        # every glyph, from the first's left edge to the last's right), the
        # top row of the first letter, "D", and the OK button (the face
        # beside the dark "OK", centred at the bottom), which closes it.
        okx=$(( (box_w - 80) / 2 ))
        oky=$(( box_h - 16 - 28 ))
        "$xdrive" >"$dir/close-box.x" 2>&1 <<X || fail "$case_name: the program's box is not drawn or does not close: $(tail -n 2 "$dir/close-box.x")"
wait-window "$title" 5000
wait-pixel 17 17 f0e0c0 5000 8
wait-pixel 21 17 f0e0c0 1000 8
marks 0 0 $box_w $oky
wait-pixel $(( okx + 4 )) $(( oky + 14 )) ce9c5a 1000 8
wait-pixel $(( okx + 75 )) $(( oky + 14 )) ce9c5a 1000 8
marks $(( okx + 6 )) $(( oky + 4 )) 68 20
shot $dir/box.ppm
click $(( okx + 40 )) $(( oky + 14 ))
wait-gone 5000
X
        marks=$(grep -E '^ok [0-9]+ [0-9]+$' "$dir/close-box.x" | sed -n 1p)
        [ "$marks" = "ok $(( (${#text} - 1) * 12 + 10 )) 14" ] ||
          fail "$case_name: the program's box does not show the text's line: its marks are $marks (kept in box.ppm)"
        marks=$(grep -E '^ok [0-9]+ [0-9]+$' "$dir/close-box.x" | sed -n 2p)
        [ "$marks" = "ok 22 14" ] || fail "$case_name: the program's OK button does not read \"OK\": its marks are $marks"
        ;;
      *)
        "$xdrive" >/dev/null 2>&1 <<X || true
wait-window "$title" 1000
shot $dir/box.ppm
X
        fail "$case_name: a box of neither kind (its ground is $ground; kept in box.ppm)" ;;
    esac
    ended "$second"
    [ "$end_status" = 1 ] || fail "$case_name: second instance: status $end_status, expected 1"
    grep -q "Dunmarrow - ember tide is already running" "$dir/err2" || fail "$case_name: no line on standard error"
    # The first plays on: it still answers in its menus, then ends normally.
    kill -0 "$first" 2>/dev/null || fail "$case_name: the first instance ended"
    pid=$first
    drive first-options <<X
sleep 500
sum 0 0 $screen_w $screen_h
click $options
sleep 1500
sum 0 0 $screen_w $screen_h
click $options_cancel
sleep 1000
X
    [ "$(sum_of first-options 1)" != "$(sum_of first-options 2)" ] ||
      fail "$case_name: the first instance does not answer: its Options did not open"
    close_program quit
    ;;
  screen-sizes)
    start
    menu_shows start
    # Each other size in turn, then back to the screen's own: a smaller
    # picture scaled up, a larger one scaled down, each between black bars
    # where its aspect differs from the screen's.
    case $size in
      1024x768) sizes="800x600 1280x1024 1024x768" ;;
      *) sizes="800x600 1024x768 $size" ;;
    esac
    for to in $sizes; do
      size_chosen "to-$to" "$to"
      menu_scaled "shown-$to"
    done
    # Back at the screen's size: the main menu where it was at the start.
    menu_shows back
    close_program quit
    ;;
  train-barracks)
    single_game_starts
    # The barracks selected: its command bar shows the train button's face.
    # The player starts on either side of the map, its barracks where the
    # start view draws it on that side.
    for at in "$barracks" "$barracks_west"; do
      drive select <<X
sleep 1000
click $at
move $pointer_rest
sleep 1500
pixel $train_face
X
      grep -q '^ok 396b31$' "$dir/select.x" && break
    done
    drive select <<X
wait-pixel $train_face 396b31 1000 8
sum $queue_area
sum $notice_area
X
    queue=$(sum_of select 1)
    notice=$(sum_of select 2)
    # The train button's help shows its two lines whole above the command
    # bar (their black outline counted, against the same rows before) while
    # the pointer rests on the button, and is gone within 6 s once it leaves.
    help_line1=$(region_at 8 678 500 14 bottom-left)
    help_line2=$(region_at 8 692 500 16 bottom-left)
    drive help <<X
count $help_line1 000000
count $help_line2 000000
move $train_button
sleep 1500
count $help_line1 000000
count $help_line2 000000
move $pointer_rest
X
    read -r before1 before2 shown1 shown2 <<< "$(grep -E '^ok [0-9]+$' "$dir/help.x" | cut -d' ' -f2 | tr '\n' ' ')"
    [ $(( ${shown1:-0} - ${before1:-0} )) -gt 20 ] && [ $(( ${shown2:-0} - ${before2:-0} )) -gt 20 ] ||
      fail "$case_name: the help's two lines are not shown whole: $shown1 and $shown2 outline pixels (before: $before1 and $before2)"
    gone=0
    for _ in $(seq 12); do
      printf 'sleep 500\ncount %s 000000\ncount %s 000000\n' "$help_line1" "$help_line2" | drive help-gone
      read -r now1 now2 <<< "$(grep -E '^ok [0-9]+$' "$dir/help-gone.x" | cut -d' ' -f2 | tr '\n' ' ')"
      if [ "${now1:-999}" -le $(( before1 + 5 )) ] && [ "${now2:-999}" -le $(( before2 + 5 )) ]; then gone=1; break; fi
    done
    [ $gone = 1 ] ||
      fail "$case_name: the help stays after the pointer left: $now1 and $now2 outline pixels (before: $before1 and $before2)"
    drive train <<X
click $train_button
move $pointer_rest
wait-change $queue_area $queue 3000
X
    drive trained <<X
wait-change $notice_area $notice 20000
shot $dir/trained.ppm
X
    quit_program quit
    ;;
  group-bar)
    [ -x "$dmtool" ] || fail "$case_name: dmtool (the fifth argument) is needed to draw the reference text"
    # text_drawn NAME TEXT: draws TEXT in the bar's font into $dir/NAME.bmp.
    text_drawn() {
      "$dmtool" font render "$dir/game/$name_font" "$2" "$dir/$1.bmp" >/dev/null ||
        fail "$case_name: dmtool could not draw \"$2\""
    }
    # not_shown STEP NAME: the bar's name is not the text of NAME.bmp (the
    # comparison tells such texts apart: an empty bar, a placeholder, another
    # count or race).
    not_shown() {
      "$xdrive" >"$dir/$1.x" 2>&1 <<X || true
wait-window dunmarrow 5000
wait-text $name_area $dir/$2.bmp 0
X
      grep -q '^fail .*timeout: the region' "$dir/$1.x" ||
        fail "$case_name, $1: the bar reads as \"$2\": $(tail -n 1 "$dir/$1.x")"
    }
    text_drawn group "3/3 Roman swordsmen"
    text_drawn fewer "2/3 Roman swordsmen"
    text_drawn other-race "3/3 Gaul swordsmen"
    text_drawn placeholder "Invalid"
    single_game_starts "$setup_race" "$setup_race_roman"
    drive before <<X
sleep 1000
sum $name_area
X
    empty=$(sum_of before 1)
    not_shown empty group
    # The player starts on either side of the map; a drag on the other
    # side's ground selects nothing, and the name stays empty.
    for side in east west; do
      [ $side = east ] && set -- $swordsmen_east || set -- $swordsmen_west
      drive "drag-$side" <<X
move $1 $2
sleep 200
down 1
move $(( ($1 + $3) / 2 )) $(( ($2 + $4) / 2 ))
sleep 100
move $3 $4
sleep 200
up 1
move $(map_at 700 650)
sleep 1000
sum $name_area
shot $dir/drag-$side.ppm
X
      [ "$(sum_of "drag-$side" 1)" != "$empty" ] && break
    done
    drive name <<X
wait-text $name_area $dir/group.bmp 3000
X
    not_shown placeholder placeholder
    not_shown fewer fewer
    not_shown other-race other-race
    quit_program quit
    ;;
  options-sliders)
    # thumb_face P [Y]: a place on the face of the effects volume's thumb at
    # position P (its bar's track from x 502 to 666 over 1 to 100, the
    # thumb 16 wide), in the options window of the main menu.
    thumb_face() { menu_at $(( $(slider_thumb 502 164 "$1") + 3 )) "${2:-426}"; }
    start
    menu_shows start
    drive menu <<X
sleep 1500
sum 0 0 $screen_w $screen_h
click $options
sleep 1500
wait-pixel $(thumb_face 50) dead63 3000 8
X
    menu=$(sum_of menu 1)
    # The thumb taken at 50 and let go past the bar's end (100), then a
    # click on the track before it: one page back, 90.
    drive set <<X
move $(thumb_face 50 429)
sleep 300
down 1
move $(menu_at 640 429)
sleep 100
move $(menu_at 760 429)
sleep 300
up 1
sleep 500
click $(menu_at 520 429)
sleep 500
click $(menu_at $options_accept)
sleep 500
move 5 5
sleep 1500
sum 0 0 $screen_w $screen_h
X
    [ "$(sum_of set 1)" = "$menu" ] || {
      drive set-shot <<X
shot $dir/accepted.ppm
X
      fail "$case_name: the options window's picture stays on the menu after Accept (kept in accepted.ppm)"
    }
    drive reopen <<X
click $options
sleep 1500
pixel $(thumb_face 90)
pixel $(thumb_face 50)
shot $dir/reopened.ppm
click $options_cancel
sleep 500
X
    set -- $(grep -E '^ok [0-9a-f]{6}$' "$dir/reopen.x" | cut -d' ' -f2)
    # near A B: the colours RRGGBB A and B differ by at most 8 in each channel.
    near() {
      local i d
      for i in 0 2 4; do
        d=$(( 16#${1:i:2} - 16#${2:i:2} ))
        [ $d -le 8 ] && [ $d -ge -8 ] || return 1
      done
    }
    near "$1" dead63 && ! near "$2" dead63 ||
      fail "$case_name: the reopened window does not show the effects volume at 90 (thumb pixels $1 at 90, $2 at 50; kept in reopened.ppm)"
    close_program quit
    grep -q '^SoundVolume=90' "$dir/game/znSettings.ini" ||
      fail "$case_name: znSettings.ini keeps $(grep '^SoundVolume' "$dir/game/znSettings.ini")"
    ;;
  game-speed-kept)
    # speed_face P: a place on the face of the game speed's thumb at
    # position P, in the options window over the game.
    speed_face() { menu_at $(( $(slider_thumb 502 164 "$1") + 3 )) 446; }
    # options_shows_speed STEP P: Options from the game menu (opened by Esc)
    # shows the game speed's thumb at P; the window is cancelled again.
    options_shows_speed() {
      game_menu_opens "$1-menu" Escape
      drive "$1" <<X
click $(menu_at 511 376)
sleep 1500
wait-pixel $(speed_face $2) dead63 3000 8
click $(menu_at 577 561)
sleep 800
X
    }
    single_game_starts
    game_menu_opens esc Escape
    # A game starts at the normal speed (option 13): its thumb is taken
    # there and moved 100 pixels on, to 73 (1 + 120 * 99 / 164, the nearest).
    drive set <<X
click $(menu_at 511 376)
sleep 1500
wait-pixel $(speed_face 13) dead63 3000 8
move $(menu_at 529 449)
sleep 300
down 1
move $(menu_at 580 449)
sleep 100
move $(menu_at 629 449)
sleep 300
up 1
sleep 500
click $(menu_at 447 561)
sleep 1000
X
    # From the game menu that comes back, before the game runs on (the
    # speed's command waits for the next tick), and again once it has run.
    drive shown-paused <<X
click $(menu_at 511 376)
sleep 1500
wait-pixel $(speed_face 73) dead63 3000 8
click $(menu_at 577 561)
sleep 800
click $(menu_at 511 274)
sleep 2000
X
    options_shows_speed shown-later 73
    drive back <<X
key Escape
sleep 800
X
    quit_program quit
    grep -q '^GameSpeed=73' "$dir/game/znSettings.ini" ||
      fail "$case_name: znSettings.ini keeps $(grep '^GameSpeed' "$dir/game/znSettings.ini")"
    ;;
  box-sleeps)
    # cpu_ticks: the program's user and system clock ticks so far.
    cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
    single_game_starts
    drive save <<X
sleep 1000
key F2
sleep 1500
type ..
key Return
sleep 1500
shot $dir/box.ppm
X
    kill -0 "$pid" || fail "$case_name: the program ended: $(tail -n 3 "$dir/err")"
    before=$(cpu_ticks)
    sleep 2
    after=$(cpu_ticks)
    hz=$(getconf CLK_TCK)
    # A busy loop takes the whole 2 s of a core (2 * hz ticks; on a loaded
    # machine still far more than a tenth); waiting for events takes a few
    # ticks for the repaints and the idle beat.
    [ $(( after - before )) -lt $(( 2 * hz / 10 )) ] ||
      fail "$case_name: $(( after - before )) of $(( 2 * hz )) clock ticks used while the box was up (kept in box.ppm)"
    ;;
  setup-rows)
    # row_line R: a place on the top line of row R's frame (R from 0) in the
    # set-up, away from the row's controls.
    row_line() { menu_at 300 $(( 212 + 30 * $1 )); }
    start
    menu_shows start
    drive setup <<X
sleep 1000
click $single_game
sleep 2000
move 5 5
sleep 500
shot $dir/setup.ppm
pixel $(row_line 3)
pixel $(row_line 4)
pixel $(row_line 7)
X
    set -- $(grep -E '^ok [0-9a-f]{6}$' "$dir/setup.x" | cut -d' ' -f2)
    [ "$1" != 292118 ] || fail "$case_name: the fourth row of the four-player map is not shown (kept in setup.ppm)"
    [ "$2" = 292118 ] && [ "$3" = 292118 ] ||
      fail "$case_name: rows beyond the map's four players are shown ($2, $3 on their frames' lines; kept in setup.ppm)"
    # The computer player's name list opened: no key-colour magenta on the
    # screen (frames and scroll parts key it out).
    drive list <<X
click $(menu_at 481 251)
sleep 1000
count 0 0 $screen_w $screen_h ff00ff 24
shot $dir/list.ppm
key Escape
sleep 500
X
    magenta=$(grep -E '^ok [0-9]+$' "$dir/list.x" | tail -n 1 | cut -d' ' -f2)
    [ "$magenta" = 0 ] || fail "$case_name: $magenta magenta pixels with the list open (kept in list.ppm)"
    close_program quit
    ;;
  *) fail "unknown case $case_name" ;;
esac
echo "real window: $case_name passed"
