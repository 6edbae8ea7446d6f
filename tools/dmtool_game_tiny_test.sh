#!/usr/bin/env bash
# End to end on the test map "tiny" of the bundled skirmish pack (4096 x
# 4096, the least map size, a wall down the middle with one gap): an object of player 1 is
# summoned west of the wall, selected and given the default order at a point
# east of the wall, beyond the gap; two runs print identical hash lines and
# summaries. The copy adds a test class whose Move waits, so the order is
# still running in the summary.
# Usage: dmtool_game_tiny_test.sh PATH_TO_DMTOOL GAME_FOLDER
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"

copy_game_without_assets "$GAME" "$dir/game"
add_walker_class "$dir/game"

# The map and its two objects.
"$DMTOOL" game run "$dir/game" --map tiny --ticks 2 > "$dir/s.txt" || fail "tiny run exited $?"
grep -q "^map 4096 x 4096$" "$dir/s.txt" || fail "no map line: $(head -5 "$dir/s.txt")"
[ "$(grep -c "^object ScriptObj " "$dir/s.txt")" = 2 ] || fail "objects: $(grep ^object "$dir/s.txt")"

# The summoned object takes the next synchronised handle after the map's.
printf '2 0 CZNCmdSummonObject player=0 x=800 y=1200 class=Walker\n' > "$dir/summon.txt"
"$DMTOOL" game run "$dir/game" --map tiny --ticks 4 --commands "$dir/summon.txt" > "$dir/h.txt" || fail "summon run"
h=$(object_handle "$dir/h.txt" Walker)
[ -n "$h" ] || fail "nothing summoned: $(grep '^object' "$dir/h.txt")"
cat > "$dir/move.txt" <<CMDS
# summon west of the wall, select, order it east through the gap
2 0 CZNCmdSummonObject player=0 x=800 y=1200 class=Walker
3 0 CZNCmdSelAdd h=$h
3 0 CZNCmdDefault modifiers=2 x=3400 y=2800
CMDS
for run in 1 2; do
  "$DMTOOL" game run "$dir/game" --map tiny --ticks 30 --hashes --commands "$dir/move.txt" \
    > "$dir/run$run.txt" || fail "run $run exited $?"
done
grep -q "^object Walker handle $h player 0 at .*order Move$" "$dir/run1.txt" ||
  fail "the order did not reach the object: $(grep '^object' "$dir/run1.txt")"
[ "$(grep -c '^tick [0-9]* gametime' "$dir/run1.txt")" -ge 30 ] || fail "fewer than 30 tick lines"
cmp -s "$dir/run1.txt" "$dir/run2.txt" ||
  fail "two runs differ: $(diff "$dir/run1.txt" "$dir/run2.txt" | head -5)"
# A script gives the default order as a player's right click would: the
# class "Caller" orders itself from its idle method (Obj::ExecDefaultCmd
# with no target) and then runs its Move.
cat > "$dir/game/data/classes/caller.sc.xml" <<'CLASS'
<class id="Caller" parent="Walker" cpp_class="CZNScriptObj">
  <method sig="idle" vs="data/classes/caller_idle.vs"/>
</class>
CLASS
printf '// void, Obj this\n{ Obj none; this.ExecDefaultCmd(Point(3400, 2800), none, true, false); while (true) { Sleep(1000); } }\n' \
  > "$dir/game/data/classes/caller_idle.vs"
printf '2 0 CZNCmdSummonObject player=0 x=800 y=1200 class=Caller\n' > "$dir/call.txt"
"$DMTOOL" game run "$dir/game" --map tiny --ticks 8 --commands "$dir/call.txt" > "$dir/call.out" ||
  fail "scripted order run exited $?"
grep -q "^object Caller handle $h player 0 at .*order Move$" "$dir/call.out" ||
  fail "the scripted default order did not run: $(grep '^object' "$dir/call.out")"
# A bundled soldier walks from west of the wall to a point east of it on the
# same row: the straight way is walled, so it goes round through the gap
# (rows 1792..2303) and arrives; two runs print the same hashes.
printf '2 0 CZNCmdSummonObject player=0 x=800 y=700 class=GaulSoldier\n3 0 CZNCmdSelAdd h=%s\n3 0 CZNCmdDefault modifiers=2 x=3400 y=700\n' \
  "$h" > "$dir/walk.txt"
through=0
for t in $(seq 40 10 240); do
  line=$("$DMTOOL" game run "$GAME" --map tiny --ticks $t --commands "$dir/walk.txt" | grep "^object GaulSoldier ") ||
    fail "no soldier after $t ticks"
  read -r x y <<< "$(echo "$line" | sed 's/.* at \([0-9]*\),\([0-9]*\) .*/\1 \2/')"
  if [ "$x" -ge 2048 ] && [ "$x" -lt 2304 ]; then
    [ "$y" -ge 1792 ] && [ "$y" -lt 2304 ] || fail "in the wall at $x,$y after $t ticks"
    through=1
  fi
done
[ "$through" = 1 ] || fail "never seen in the gap"
for run in 1 2; do
  "$DMTOOL" game run "$GAME" --map tiny --ticks 300 --hashes --commands "$dir/walk.txt" > "$dir/walk$run.txt" ||
    fail "walk run $run exited $?"
done
grep -q "^object GaulSoldier handle $h player 0 at 3400,700 health 50 level 1 order idle$" "$dir/walk1.txt" ||
  fail "the soldier did not arrive: $(grep '^object GaulSoldier' "$dir/walk1.txt")"
cmp -s "$dir/walk1.txt" "$dir/walk2.txt" || fail "two walks differ"
echo "dmtool game on the tiny map: ok"
