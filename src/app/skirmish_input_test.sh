#!/usr/bin/env bash
# End to end, the program headless on the bundled skirmish with injected
# mouse input and a stepped game clock (20 ms a pass): a selection box is
# dragged over the four Gaulish swordsmen of the start view and the right
# button clicked on the ground below; Print Screen later writes the frame.
# The frame shows the race's bars above and below, the terrain (sand),
# decorations (an oak's crown, a rock) and units: the swordsmen's green
# tunics are gone from where they stood and stand at the clicked place,
# each still selected with its white ring on the ground, while the archers
# outside the box stayed, unselected. A second run with the drag alone
# captures the frame right after it: the rings mark the four swordsmen
# where they stand, drawn at once although nothing moved.
# Usage: skirmish_input_test.sh DUNMARROW GAME_FOLDER
set -euo pipefail
prog=$1
folder=$2
. "$(dirname "$0")/../../tools/e2e_lib.sh"
# The runs here play the game of data/settings.xml directly (MainMenu=0),
# without the front end.
cp -r "$folder" "$dir/direct" || fail "copy of $folder"
sed -i 's/^MainMenu=1/MainMenu=0/' "$dir/direct/Config.ini"
# The passes counted here are the game's own: no splash pictures first.
sed -i 's/^NoSplash=0/NoSplash=1/' "$dir/direct/Config.ini"
folder=$dir/direct
export XDG_CONFIG_HOME=$dir/config

cp -r "$folder" "$dir/game"
# PASS EVENT X Y [BUTTON]: window coordinates of the 1024 x 768 frame.
cat > "$dir/input.txt" <<'INPUT'
1000 move 330 150
1001 down 330 150 1
1003 move 450 190
1005 move 650 235
1006 up 650 235 1
1020 move 250 600
1021 down 250 600 3
1022 up 250 600 3
INPUT
(cd "$dir/game" && DM_STEP_CLOCK_MS=20 DM_INPUT_SCRIPT="$dir/input.txt" DM_PRINT_SCREEN_AFTER_FRAMES=2990 \
   DM_CLOSE_AFTER_FRAMES=3000 timeout 120 "$prog" >"$dir/out" 2>"$dir/err") || fail "run exited with $?: $(cat "$dir/err")"
# A skirmish has no conversations: nothing about their folders in the log.
! grep -q "CZNConvRegistry" "$dir/game/logs/dunmarrow.log" ||
  fail "the log reports conversation folders: $(grep -c CZNConvRegistry "$dir/game/logs/dunmarrow.log") lines"
shot=$dir/game/screen00.bmp
[ -f "$shot" ] || fail "no screen00.bmp"
read -r w h <<< "$(od -An -t d4 -j 18 -N 8 "$shot")"
[ "$w" = 1024 ] && [ "$h" = -768 ] || fail "screen00.bmp is $w x $h (expected 1024 x 768, top row first)"
off=$(od -An -t u4 -j 10 -N 4 "$shot" | tr -d ' ')
# "X0 Y0 X1 Y1 COLOUR...": how many pixels of the box have one of the
# colours (16-bit 5-5-5 values); "X0 Y0 X1 Y1 green" counts pixels whose
# green is above their red and blue.
od -An -v -t u2 -j "$off" "$shot" | tr -s ' ' '\n' | sed '/^$/d' > "$dir/pixels"
count() {
  awk -v x0="$1" -v y0="$2" -v x1="$3" -v y1="$4" -v want="${*:5}" '
    BEGIN { n = split(want, w, " "); for (i = 1; i <= n; i++) c[w[i]] = 1 }
    { x = (NR - 1) % 1024; y = int((NR - 1) / 1024)
      if (x < x0 || x > x1 || y < y0 || y > y1) next
      if (want == "green") { r = int($1 / 1024) % 32; g = int($1 / 32) % 32; b = $1 % 32; if (g > r && g > b) k++ }
      else if ($1 in c) k++ }
    END { print k + 0 }' "$dir/pixels"
}
rgb() { printf '%d' $(( ($1 >> 3) << 10 | ($2 >> 3) << 5 | ($3 >> 3) )); }
tunic=$(rgb 0x3f 0x7a 0x2e)    # the Gaulish swordsman's tunic
hood=$(rgb 0xd0 0x30 0x30)     # not drawn: team areas take the player's ramp
ring=32767                     # the selection marker's colour, white
crown="$(rgb 0x2f 0x7a 0x2a) $(rgb 0x4f 0x9a 0x3a) $(rgb 0x1f 0x5a 0x1c)"
rock="$(rgb 0x7d 0x7a 0x74) $(rgb 0xa0 0x9c 0x94)"

# The race's bars: the upper bar over the top 80 rows and the command bar
# over the bottom rows (which hide the forest's grass), in the bars' brown.
bar=$(rgb 0x28 0x20 0x18)
[ "$(count 0 0 1023 79 $bar)" -gt 70000 ] || fail "no upper bar: $(count 0 0 1023 79 $bar)"
[ "$(count 0 745 1023 767 $bar)" -gt 15000 ] || fail "no command bar at the bottom of the frame"
# Terrain: sand where no grass grows.
[ "$(count 0 60 300 140 green)" -lt 100 ] || fail "green where the sand lies"
# Decorations: the oak's crown and the rock east of the base.
[ "$(count 900 290 1023 370 $crown)" -gt 500 ] || fail "no oak crown"
[ "$(count 800 395 860 440 $rock)" -gt 100 ] || fail "no rock"
# Units: the swordsmen left the box and stand where the right button was
# pressed; the archers below the box stayed.
[ "$(count 340 160 640 225 $tunic)" = 0 ] || fail "swordsmen still in the box: $(count 340 160 640 225 $tunic)"
moved=$(count 100 530 420 610 $tunic)
[ "$moved" -gt 300 ] || fail "no swordsmen at the clicked place ($moved tunic pixels)"
[ "$(count 380 280 520 335 $tunic)" -gt 100 ] || fail "the archers moved"
[ "$(count 0 0 1023 767 $hood)" = 0 ] || fail "a team area drawn in its source red"
# Selection: a ring around the feet of each of the four swordsmen at the
# clicked place, and no ring anywhere else (archers, hero, workers).
for x in 130 210 290 370; do
  n=$(count $((x - 18)) 585 $((x + 18)) 614 $ring)
  [ "$n" -gt 40 ] || fail "no selection ring at the swordsman near x $x ($n ring pixels)"
done
# (the upper bar over the top 80 rows writes the selection's name and health in white)
[ "$(count 0 80 1023 580 $ring)" = 0 ] || fail "selection rings where no unit is selected"

# The drag alone; the frame 40 passes later.
cp -r "$folder" "$dir/drag"
head -n 5 "$dir/input.txt" > "$dir/drag.txt"
(cd "$dir/drag" && DM_STEP_CLOCK_MS=20 DM_INPUT_SCRIPT="$dir/drag.txt" DM_PRINT_SCREEN_AFTER_FRAMES=1046 \
   DM_CLOSE_AFTER_FRAMES=1050 timeout 120 "$prog" >"$dir/out" 2>"$dir/err") || fail "drag run exited with $?: $(cat "$dir/err")"
shot=$dir/drag/screen00.bmp
[ -f "$shot" ] || fail "no screen00.bmp after the drag"
off=$(od -An -t u4 -j 10 -N 4 "$shot" | tr -d ' ')
od -An -v -t u2 -j "$off" "$shot" | tr -s ' ' '\n' | sed '/^$/d' > "$dir/pixels"
for x in 377 457 537 617; do
  n=$(count $((x - 18)) 203 $((x + 18)) 228 $ring)
  [ "$n" -gt 40 ] || fail "no selection ring at the swordsman near x $x after the drag ($n ring pixels)"
done
# (the bars over the top 80 and the bottom rows write the selection's texts in white)
[ "$(count 0 80 1023 200 $ring)" = 0 ] && [ "$(count 0 232 1023 744 $ring)" = 0 ] ||
  fail "selection rings outside the dragged box's swordsmen"
echo "skirmish input: the dragged swordsmen show their rings and the selected swordsmen moved"
