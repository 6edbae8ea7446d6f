#!/usr/bin/env bash
# End to end on the splash scripts and the credits of the built game folder:
# `dmtool splash play` on the bundled scripts (timers, a click, Esc, the
# frames it shows), `dmtool game menu` on the credits (the text rises by the
# step, back returns), and the program itself headless with NoSplash=0: the
# logo, then the title, then the main menu; a click skips a picture; closing
# the window during the splash ends the program.
# Usage: splash_credits_test.sh PATH_TO_DMTOOL PATH_TO_PROGRAM GAME_FOLDER
set -u
DMTOOL=$1
PROG=$2
GAME=$3
. "$(dirname "$0")/e2e_lib.sh"
export XDG_CONFIG_HOME=$dir/config

cp -r "$GAME" "$dir/game" || fail "copy of $GAME"
rm -f "$dir/game/znSettings.ini"
grep -q '^NoSplash=0' "$dir/game/Config.ini" || fail "the bundled Config.ini does not switch the splash on"

splash() {  # SECTION [EVENT LINES...]: plays the bundled script into $dir/s.txt
  local section=$1
  shift
  printf '%s\n' "$@" > "$dir/events.txt"
  "$DMTOOL" splash play "$dir/game" data/splash.ini "$section" --events "$dir/events.txt" --out "$dir/frames" \
    > "$dir/s.txt" 2>&1 || fail "splash play $section exited $?: $(cat "$dir/s.txt")"
}
expect() {  # LINES...: the whole output
  printf '%s\n' "$@" > "$dir/want.txt"
  diff "$dir/want.txt" "$dir/s.txt" > /dev/null || fail "splash output: $(cat "$dir/s.txt") wanted: $(cat "$dir/want.txt")"
}

# The start script on its timers: the logo for 2 s, the title for 3 s.
splash start
expect "item 0 image pictures/splash/logo.bmp for 2000 at 0" "item 1 image pictures/splash/title.bmp for 3000 at 2000" \
       "end at 5000"
for n in 0 1; do
  [ -f "$dir/frames/item_$n.bmp" ] || fail "no frame of item $n"
  read -r w h <<< "$(od -An -t d4 -j 18 -N 8 "$dir/frames/item_$n.bmp")"
  [ "$w" = 640 ] && [ "${h#-}" = 480 ] || fail "frame $n is $w x $h"
done
cmp -s "$dir/frames/item_0.bmp" "$dir/frames/item_1.bmp" && fail "the logo and the title look the same"
# A click skips the logo; the logo's late timer does not cut the title short.
splash start "wait 500" "lup 100 100" "wait 10"
expect "item 0 image pictures/splash/logo.bmp for 2000 at 0" "item 1 image pictures/splash/title.bmp for 3000 at 500" \
       "end at 3500"
# Enter skips one, Esc ends the whole script.
splash start "wait 100" "kup 27"
expect "item 0 image pictures/splash/logo.bmp for 2000 at 0" "end at 100"
splash start "wait 100" "kup 13" "wait 100" "kup 27"
expect "item 0 image pictures/splash/logo.bmp for 2000 at 0" "item 1 image pictures/splash/title.bmp for 3000 at 100" \
       "end at 200"
splash end
expect "item 0 image pictures/splash/farewell.bmp for 1000 at 0" "end at 1000"

# The credits: 4102 opens them; at 40 pixels a second the text rises one
# pixel every 25 ms; 4097 returns to the main menu.
printf 'click 4102\n@1000 dump 4099\n@1025 dump 4099\n@1050 dump 4099\nclick 4097\n' > "$dir/credits.txt"
"$DMTOOL" game menu "$dir/game" --events "$dir/credits.txt" > "$dir/c.txt" 2>&1 || fail "credits run exited $?"
grep -q '^menu CZNUICreditsMenu$' "$dir/c.txt" || fail "no credits menu: $(cat "$dir/c.txt")"
tops=$(grep -o ' rect [-0-9]*,[-0-9]*' "$dir/c.txt" | cut -d, -f2 | tr '\n' ' ')
read -r t1 t2 t3 <<< "$tops"
[ -n "${t3:-}" ] || fail "no text rectangles: $(cat "$dir/c.txt")"
[ $((t1 - t2)) = 1 ] && [ $((t2 - t3)) = 1 ] || fail "the text's tops $tops do not rise by 1"
[ "$(grep -c '^menu CZNUIMainMenu$' "$dir/c.txt")" = 2 ] || fail "back did not return: $(grep '^menu' "$dir/c.txt")"

# The update button: disabled without update.xml; enabled with it, checked
# while [Update] NewUpdate is set; a click writes NewUpdate=0.
printf 'dump 4161\n' > "$dir/update.txt"
"$DMTOOL" game menu "$dir/game" --events "$dir/update.txt" > "$dir/u.txt" 2>&1 || fail "update run exited $?"
grep -q '^dump 4161 .* check 0 .* disabled 1 ' "$dir/u.txt" || fail "update button: $(grep '^dump' "$dir/u.txt")"
cp -r "$dir/game" "$dir/upd"
printf '<help/>\n' > "$dir/upd/update.xml"
printf '[Update]\r\nNewUpdate=1\r\n' > "$dir/upd/znSettings.ini"
printf 'dump 4161\nclick 4161\ndump 4161\n' > "$dir/update.txt"
"$DMTOOL" game menu "$dir/upd" --events "$dir/update.txt" > "$dir/u.txt" 2>&1 || fail "update run exited $?"
[ "$(grep -c '^dump 4161 .* disabled 0 ' "$dir/u.txt")" = 2 ] || fail "update button: $(grep '^dump' "$dir/u.txt")"
grep '^dump 4161' "$dir/u.txt" | head -1 | grep -q ' check 1 ' || fail "not checked: $(grep '^dump' "$dir/u.txt")"
grep '^dump 4161' "$dir/u.txt" | tail -1 | grep -q ' check 0 ' || fail "still checked: $(grep '^dump' "$dir/u.txt")"
grep -q '^NewUpdate=0' "$dir/upd/znSettings.ini" || fail "NewUpdate: $(cat "$dir/upd/znSettings.ini")"

# The program, headless: the logo, the title, then the main menu (closed
# after 420 passes, some 7 s), and the farewell at the end.
run() {  # NAME PASSES [INPUT SCRIPT]
  cp -r "$dir/game" "$dir/$1"
  local input=""
  [ -n "${3:-}" ] && { printf '%s\n' "$3" > "$dir/$1.input"; input="$dir/$1.input"; }
  (cd "$dir/$1" && DM_CLOSE_AFTER_FRAMES=$2 DM_INPUT_SCRIPT=$input timeout 120 "$PROG" >"$dir/$1.out" 2>"$dir/$1.err") ||
    fail "$1: the program exited $?: $(cat "$dir/$1.err")"
  log=$dir/$1/logs/dunmarrow.log
  [ -f "$log" ] || fail "$1: no log"
}
order() {  # TEXT...: the texts appear in the log in this order
  local last=0 n
  for text in "$@"; do
    n=$(grep -n -F "$text" "$log" | head -1 | cut -d: -f1)
    [ -n "$n" ] || fail "log lacks \"$text\""
    [ "$n" -gt "$last" ] || fail "\"$text\" is out of order in the log"
    last=$n
  done
}
run plain 420
order "Splash: item 0 image pictures/splash/logo.bmp for 2000" "Splash: item 1 image pictures/splash/title.bmp" \
      "Splash: end" "Start-up: loop over games starts" "Splash: item 0 image pictures/splash/farewell.bmp"
grep -q "Video Mode Unavailable" "$dir/plain.err" && fail "a video-mode message for the splash"
# A click (at pass 10, some 170 ms in) skips the logo long before its 2 s.
run click 420 "10 down 320 240
11 up 320 240"
at=$(grep -o 'Splash: item 1 image pictures/splash/title.bmp for 3000 at [0-9]*' "$log" | grep -o '[0-9]*$')
[ -n "$at" ] && [ "$at" -lt 1500 ] || fail "the click did not skip the logo (title at ${at:-never} ms)"
# Closing the window during the logo ends the program, without a game.
run closed 30
order "Splash: item 0 image pictures/splash/logo.bmp" "Shutdown: loop over games ended"
grep -q "Splash: item 1 image" "$log" && fail "the title showed after the window was closed"
echo "PASS"
