#!/usr/bin/env bash
# End to end in a real window: the program (not a tool) with SDL's X11
# backend on the X server that ./test.sh starts (DM_TEST_XDISPLAY), driven
# as a player drives it. Keys and clicks go through the X server (xdrive,
# the XTest extension) and what the player sees is read back from the
# server's screen. Each case starts the program in its own copy of the game
# folder with its own configuration folder:
#   menu-game-esc     Single game from the main menu, Start, then Esc opens
#                     the game menu.
#   load-space        Quick start, quick save (F6), the load menu (F3), Load;
#                     then space shows the zoom map.
#   minimise-esc      (window manager) Quick start, minimise, restore, then
#                     Esc opens the game menu.
#   options-repaint   Options opened and cancelled in the main menu: the
#                     pixels it covered are the menu's again.
#   close-mid-game    The window's close button mid-game asks whether to
#                     quit: No plays on, Yes ends the program normally.
#   second-instance   A second start shows the "already running" box and
#                     exits with status 1; the first plays on.
#   screen-sizes      Options, each screen size chosen and accepted in turn
#                     (800 x 600, 1280 x 1024, back to 1024 x 768): the
#                     menu shows scaled to the screen with its aspect kept,
#                     and the program ends normally afterwards.
#   train-barracks    Single game from the main menu; the barracks clicked
#                     where the start view draws it shows its train
#                     button; a click on it shows the production queue in
#                     the upper bar while the soldier trains, then the
#                     notice that training is complete.
#   group-bar         Single game from the main menu as a Roman (chosen in
#                     the set-up); a drag with the mouse around the
#                     player's three swordsmen selects them, and the upper
#                     bar names the group as the game does, "3/3 Roman
#                     swordsmen", read from the screen's pixels against the
#                     text drawn by "dmtool font render" in the bar's font.
# Without an X server the cases are skipped with one line (status 77).
# Usage: real_window_test.sh DUNMARROW XDRIVE GAME_FOLDER CASE [DMTOOL]
set -euo pipefail
prog=$1
xdrive=$2
folder=$3
case_name=$4
dmtool=${5:-}
. "$(dirname "$0")/../../tools/e2e_lib.sh"
unset DM_HEADLESS
if [ -z "${DM_TEST_XDISPLAY:-}" ]; then
  echo "SKIP: $case_name: no X server for the real-window tests (DM_TEST_XDISPLAY unset: ./test.sh starts Xvfb where it is installed)"
  exit 77
fi
export DISPLAY=$DM_TEST_XDISPLAY SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy
# The X libraries keep allocations until exit; leaks are checked headless.
export ASAN_OPTIONS=detect_leaks=0
export XDG_CONFIG_HOME=$dir/config
cp -r "$folder" "$dir/game" || fail "copy of $folder"
# The splash pictures would only add time before the menus.
sed -i 's/^NoSplash=0/NoSplash=1/' "$dir/game/Config.ini"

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

# Places on the 1024 x 768 screen; every menu is centred on it.
quick_start="371 265"          # main menu buttons
single_game="371 329"
options="371 457"
menu_button_probe="300 265"    # a main-menu button's face (Quick start)
setup_start="736 552"          # the set-up menu's Start
setup_race="589 221"           # the player's race list in the set-up, and its Roman row
setup_race_roman="520 259"
confirm_yes="452 420"          # the yes/no question over the game
confirm_no="571 420"
options_cancel="577 523"       # the options window of the main menu
load_button="639 435"          # the load window's Load (the window 500 x 360 at 262,204)
barracks="810 340"             # the barracks in the single game's start view, east side
barracks_west="210 340"        # the same on the west side
train_button="488 733"         # its first command button (a legionary)
train_face="472 720"           # that button's face, away from its picture
queue_area="500 4 300 72"      # the upper bar's production queue
name_area="16 5 240 16"        # the upper bar's selection name (its layout's SelectionName)
name_font=local/fonts/DejaVuSans12.apf   # and its font, in the game folder
# The three swordsmen below the road in the single game's start view, on
# each side: a drag from one corner to the other selects them.
swordsmen_east="620 460 775 540"
swordsmen_west="240 460 400 540"
notice_area="0 95 240 25"      # the console's first line, below the upper bar
# The options window's screen-size list and Accept, at 1024 x 768, and the
# same places once the menus are drawn at 800 x 600 (scaled by 1.28 to the
# screen) and at 1280 x 1024 (scaled by 0.75, between black bars 32 wide).
size_arrow="674 267"; size_800="540 286"; options_accept="447 523"
options_800="333 478"; size_arrow_800="719 234"; size_1280_800="560 305"; accept_800="429 562"
options_1280="406 439"; size_arrow_1280="633 296"; size_1024_1280="533 324"; accept_1280="463 488"

# game_shows STEP: waits until the game screen shows: the upper bar's brown
# across the top rows, where the menus show their background.
game_shows() {
  drive "$1" <<'X'
wait-pixel 512 10 282018 60000 8
wait-pixel 100 10 282018 1000 8
X
}
# game_menu_opens STEP KEY: KEY opens the game menu over the map: its first
# button's face and the menu's ground beside it show where the map was.
game_menu_opens() {
  drive "$1" <<X
sleep 500
key $2
wait-pixel 430 274 ce9c5a 5000 8
wait-pixel 400 300 292118 1000 8
X
}
# question_shows STEP: the yes/no question is up over the game (its Yes
# button's face and its ground).
question_shows() {
  drive "$1" <<X
wait-pixel 420 420 ce9c5a 5000 8
wait-pixel 360 380 292118 1000 8
X
}
# zoom_map_shows STEP KEY: KEY shows the zoom map, a still picture over the
# middle of the map: the region changes after the key and then stays.
zoom_map_shows() {
  local region="312 234 400 300" before
  drive "$1-before" <<X
sleep 500
sum $region
X
  before=$(sum_of "$1-before" 1)
  drive "$1" <<X
key $2
wait-change $region $before 5000
X
  drive "$1-after" <<X
sleep 300
sum $region
sleep 300
sum $region
shot $dir/$1.ppm
X
  [ "$(sum_of "$1-after" 1)" = "$(sum_of "$1-after" 2)" ] || fail "$case_name, $1: no still picture after $2"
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
# size_chosen STEP OPTIONS ARROW SIZE ACCEPT: opens Options, chooses a screen
# size from its list and accepts it (each a place as drawn in the current
# size); then runs the checks of standard input.
size_chosen() {
  { cat <<X
click $2
sleep 1500
click $3
sleep 800
click $4
sleep 500
click $5
sleep 500
X
    cat; } | drive "$1"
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

case $case_name in
  menu-game-esc)
    single_game_starts
    game_menu_opens esc Escape
    quit_program quit
    ;;
  options-repaint)
    start
    menu_shows start
    drive menu <<X
sleep 1500
sum 0 0 1024 768
click $options
sleep 1500
sum 0 0 1024 768
click $options_cancel
sleep 1500
sum 0 0 1024 768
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
move 512 600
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
    "$xdrive" >"$dir/box.x" 2>&1 <<X || fail "$case_name: no message box: $(tail -n 2 "$dir/box.x") $(cat "$dir/err2")"
wait-window "Dunmarrow - ember tide" 30000
X
    # The box's window, found by its title: the player sees its text (the
    # top row of the first letter, "D") and its OK button (the face beside
    # the dark "OK", centred at the bottom), which closes it.
    boxgeo=$(sed -n 1p "$dir/box.x")
    set -- $boxgeo
    okx=$(( ($5 - 80) / 2 ))
    oky=$(( $6 - 16 - 28 ))
    "$xdrive" >"$dir/close-box.x" 2>&1 <<X || fail "$case_name: the box is not drawn or does not close: $(tail -n 2 "$dir/close-box.x")"
wait-window "Dunmarrow - ember tide" 5000
wait-pixel 17 17 f0e0c0 5000 8
wait-pixel 21 17 f0e0c0 1000 8
wait-pixel $(( okx + 4 )) $(( oky + 14 )) ce9c5a 1000 8
wait-pixel $(( okx + 75 )) $(( oky + 14 )) ce9c5a 1000 8
shot $dir/box.ppm
click $(( okx + 40 )) $(( oky + 14 ))
X
    ended "$second"
    [ "$end_status" = 1 ] || fail "$case_name: second instance: status $end_status, expected 1"
    grep -q "Dunmarrow - ember tide is already running" "$dir/err2" || fail "$case_name: no line on standard error"
    kill -0 "$first" 2>/dev/null || fail "$case_name: the first instance ended"
    pid=$first
    close_program quit
    ;;
  screen-sizes)
    start
    menu_shows start
    # 800 x 600 fills the screen: its Options button where the scaling puts
    # it, and the menu's background at the screen's left edge.
    size_chosen to-800 "$options" "$size_arrow" "$size_800" "$options_accept" <<X
wait-pixel 220 478 ce9c5a 15000 8
wait-pixel 10 384 101008 5000 8
X
    # 1280 x 1024 keeps its aspect: the picture between black bars.
    size_chosen to-1280 "$options_800" "$size_arrow_800" "$size_1280_800" "$accept_800" <<X
wait-pixel 345 436 ce9c5a 15000 8
wait-pixel 10 384 000000 5000 0
wait-pixel 1015 384 000000 5000 0
X
    # Back to 1024 x 768: the main menu where it was at the start.
    size_chosen to-1024 "$options_1280" "$size_arrow_1280" "$size_1024_1280" "$accept_1280" </dev/null
    menu_shows back
    drive back-edge <<X
wait-pixel 10 384 101008 5000 8
X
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
move 700 600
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
    drive train <<X
click $train_button
move 700 600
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
move 700 650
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
  *) fail "unknown case $case_name" ;;
esac
echo "real window: $case_name passed"
