#!/usr/bin/env bash
# End to end, the program headless on the bundled skirmish with developer
# keys on (Config.ini [system] DebugKeys=1) and a stepped game clock: F10
# pressed and released runs the key-bound script of "data/scdebug.xml"
# ("ExploreAll"), so the frame that Print Screen writes afterwards draws the
# parts of the map that a run without the key leaves black. F10's key down
# also opens the game menu; a second press closes it again, so both frames
# show the map alone. With DebugKeys=0 the same presses leave the map as it
# was. A key line with a bad code is reported and skipped.
# Usage: debug_keys_test.sh DUNMARROW GAME_FOLDER
set -euo pipefail
prog=$1
folder=$2
. "$(dirname "$0")/../../tools/e2e_lib.sh"
cp -r "$folder" "$dir/direct" || fail "copy of $folder"
sed -i 's/^MainMenu=1/MainMenu=0/; s/^NoSplash=0/NoSplash=1/' "$dir/direct/Config.ini"
export XDG_CONFIG_HOME=$dir/config

# run NAME DEBUGKEYS INPUT: a run of the direct game in its own copy with
# the given switch and input file; the frame of pass 1190 in $dir/NAME.
run() {
  cp -r "$dir/direct" "$dir/$1"
  sed -i "s/^DebugKeys=.*/DebugKeys=$2/" "$dir/$1/Config.ini"
  (cd "$dir/$1" && DM_STEP_CLOCK_MS=20 DM_INPUT_SCRIPT="$3" DM_PRINT_SCREEN_AFTER_FRAMES=1190 \
     DM_CLOSE_AFTER_FRAMES=1200 timeout 120 "$prog" >"$dir/$1.out" 2>"$dir/$1.err") ||
    fail "$1 run exited with $?: $(cat "$dir/$1.err")"
  [ -f "$dir/$1/screen00.bmp" ] || fail "$1 run wrote no screen00.bmp"
}
# count NAME COLOUR: pixels of the frame in the 16-bit 5-5-5 colour.
count() {
  local shot=$dir/$1/screen00.bmp off
  off=$(od -An -t u4 -j 10 -N 4 "$shot" | tr -d ' ')
  od -An -v -t u2 -j "$off" "$shot" | tr -s ' ' '\n' | sed '/^$/d' |
    awk -v c="$2" '$1 == c { k++ } END { print k + 0 }'
}
rgb() { printf '%d' $(( ($1 >> 3) << 10 | ($2 >> 3) << 5 | ($3 >> 3) )); }
unexplored=$(rgb 0x78 0x70 0x48)   # the zoom map's blank for unexplored ground
enemy=$(rgb 216 48 40)             # player 2's colour: its base's marker

: > "$dir/none.txt"
cat > "$dir/f10.txt" <<'INPUT'
990 keydown F10
1000 keydown 0x79
1001 keyup 0x79
1050 keydown 121
1051 keyup 121
INPUT
# A tap of the space bar shows the zoom map, the whole map, in both runs.
printf '1100 keydown 32\n1101 keyup 0x20\n' | tee -a "$dir/f10.txt" > "$dir/none.txt"
run plain 1 "$dir/none.txt"
run explored 1 "$dir/f10.txt"
run off 0 "$dir/f10.txt"
grep -q 'DM_INPUT_SCRIPT: bad key in "990 keydown F10" skipped' "$dir/explored.err" ||
  fail "the bad key line was not reported: $(cat "$dir/explored.err")"
before=$(count plain $unexplored)
after=$(count explored $unexplored)
off=$(count off $unexplored)
echo "unexplored zoom map pixels: without F10 $before, with F10 $after, with F10 and DebugKeys=0 $off"
# Without F10 the units' surroundings alone are explored, most of the map
# is blank and the enemy's base unseen.
[ "$before" -gt 400000 ] || fail "the zoom map shows little unexplored ground ($before pixels)"
[ "$(count plain $enemy)" = 0 ] || fail "the enemy's base is seen without F10"
# F10 explored all of it: no blank left and the enemy's base marked.
[ "$after" = 0 ] || fail "F10 did not explore the map ($after unexplored pixels left of $before)"
[ "$(count explored $enemy)" -gt 50 ] || fail "no marker of the enemy's base after F10"
# The key does nothing with DebugKeys=0 (the game menu still opens and closes).
[ "$off" = "$before" ] || fail "F10 changed the map with DebugKeys=0 ($off unexplored pixels, $before before)"
echo "debug keys: F10 explored the map"
