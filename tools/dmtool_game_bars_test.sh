#!/usr/bin/env bash
# dmtool game run with the game screen on the built game folder: a Roman
# swordsman is summoned, clicked and sent walking; its command bar offers
# Move, Attack, Stop, build_catapult and boardship. The Stop hotkey (S) queues the Stop command and the
# soldier stands; M enters target mode (only the cancel button); Esc leaves
# it, a second Esc clears the selection and the empty-selection bar shows.
# The frame with --screen draws the bars.
# Usage: dmtool_game_bars_test.sh PATH_TO_DMTOOL GAME_FOLDER
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"

cat > "$dir/walk.txt" <<'CMDS'
2 0 CZNCmdSummonObject player=0 x=1000 y=1000 class=RomanSoldier
4 input ldown 1000 307
4 input lup 1000 307
5 input rdown 1500 500
CMDS
"$DMTOOL" game run "$GAME" --ticks 12 --view 0,400 --commands "$dir/walk.txt" --frame "$dir/walk.bmp" --screen \
  > "$dir/walk.txt.out" || fail "walk run exited $?"
h=$(object_handle "$dir/walk.txt.out" RomanSoldier 0)
[ -n "$h" ] || fail "nothing summoned"
grep -q "^object RomanSoldier handle $h player 0 .*order Move$" "$dir/walk.txt.out" ||
  fail "not walking: $(grep "handle $h " "$dir/walk.txt.out")"
grep -q "^screen 1024 768$" "$dir/walk.txt.out" || fail "no screen line"
grep -q "^bars shown 1 class RomanSoldier$" "$dir/walk.txt.out" || fail "bars: $(grep '^bar' "$dir/walk.txt.out")"
grep -q "^bar command visible 1 shown 1 fade 256 buttons 5$" "$dir/walk.txt.out" ||
  fail "command bar: $(grep '^bar' "$dir/walk.txt.out")"
grep -q "^bar empty visible 0$" "$dir/walk.txt.out" || fail "the empty bar shows with a selection"
for b in "0 Move" "1 Attack" "2 Stop" "3 build_catapult" "4 boardship"; do
  grep -q "^button $b disabled 0 rect " "$dir/walk.txt.out" || fail "button $b: $(grep '^button' "$dir/walk.txt.out")"
done

# S (virtual key 83) is Stop's hotkey: the soldier stands.
{ cat "$dir/walk.txt"; printf '8 key down 83\n8 key up 83\n'; } > "$dir/stop.txt"
"$DMTOOL" game run "$GAME" --ticks 12 --view 0,400 --commands "$dir/stop.txt" > "$dir/stop.txt.out" ||
  fail "stop run exited $?"
grep -q "^object RomanSoldier handle $h player 0 .*order idle$" "$dir/stop.txt.out" ||
  fail "the Stop hotkey did not stop it: $(grep "handle $h " "$dir/stop.txt.out")"
grep -q "^pending none$" "$dir/stop.txt.out" || fail "Stop waits for a target"

# M enters target mode: only the cancel button; Esc leaves it, then clears.
{ cat "$dir/walk.txt"; printf '8 key down 77\n'; } > "$dir/target.txt"
"$DMTOOL" game run "$GAME" --ticks 10 --view 0,400 --commands "$dir/target.txt" > "$dir/target.txt.out" ||
  fail "target run exited $?"
grep -q "^pending CZNCmdUI Move$" "$dir/target.txt.out" || fail "no target mode: $(grep '^pending' "$dir/target.txt.out")"
grep -q "^bar command visible 1 shown 1 fade 256 buttons 0$" "$dir/target.txt.out" ||
  fail "target mode buttons: $(grep '^bar' "$dir/target.txt.out")"
{ cat "$dir/target.txt"; printf '9 key up 27\n10 key up 27\n'; } > "$dir/esc.txt"
"$DMTOOL" game run "$GAME" --ticks 12 --view 0,400 --commands "$dir/esc.txt" --frame "$dir/esc.bmp" --screen \
  > "$dir/esc.txt.out" || fail "esc run exited $?"
grep -q "^pending none$" "$dir/esc.txt.out" || fail "Esc kept target mode"
grep -q "^input current type 0 kind 0 control 1 handles$" "$dir/esc.txt.out" ||
  fail "Esc kept the selection: $(grep '^input current' "$dir/esc.txt.out")"
grep -q "^bars shown 1 class Empty$" "$dir/esc.txt.out" || fail "bar class: $(grep '^bars' "$dir/esc.txt.out")"
grep -q "^bar empty visible 1$" "$dir/esc.txt.out" || fail "no empty bar"
# The bars are drawn: the command bar's buttons and the empty bar differ.
cmp -s "$dir/walk.bmp" "$dir/esc.bmp" && fail "the bars are not drawn"
"$DMTOOL" game --help | grep -q "bar empty visible V" || fail "help lacks the bar lines"
echo ok
