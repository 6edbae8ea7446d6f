#!/usr/bin/env bash
# dmtool game run with orders of every kind on a copy of the built game
# folder: an object is summoned, selected (CZNCmdSelAdd) and given the
# default order at a point (CZNCmdDefault), which its class resolves to Move;
# a surrender ends the game: the summary prints the statuses, game over and
# the tick limit, and game time stops at the limit. The copy adds a test
# class whose Move waits, so the order is still running in the summary
# (units that walk come with the unit classes).
# Usage: dmtool_game_orders_test.sh PATH_TO_DMTOOL GAME_FOLDER
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"

copy_game_without_assets "$GAME" "$dir/game"
add_walker_class "$dir/game"

# The summoned object's handle, from a run that only summons it.
echo "2 0 CZNCmdSummonObject player=0 x=1000 y=1000 class=Walker" > "$dir/summon.txt"
"$DMTOOL" game run "$dir/game" --ticks 4 --commands "$dir/summon.txt" > "$dir/s.txt" || fail "summon run exited $?"
h=$(object_handle "$dir/s.txt" Walker 0 1000,1000)
[ -n "$h" ] || fail "no summoned object: $(grep '^object' "$dir/s.txt")"
cat > "$dir/move.txt" <<CMDS
2 0 CZNCmdSummonObject player=0 x=1000 y=1000 class=Walker
3 0 CZNCmdSelAdd h=$h
3 0 CZNCmdDefault modifiers=2 x=3000 y=2000
CMDS
"$DMTOOL" game run "$dir/game" --ticks 8 --commands "$dir/move.txt" > "$dir/m.txt" || fail "move run exited $?"
grep -q "^object Walker handle $h player 0 at 1000,1000 .*order Move" "$dir/m.txt" ||
  fail "the order did not reach the object: $(grep '^object' "$dir/m.txt")"

cat > "$dir/orders.txt" <<CMDS
2 0 CZNCmdSummonObject player=0 x=1000 y=1000 class=Walker
3 0 CZNCmdSelAdd h=$h
3 0 CZNCmdDefault modifiers=2 x=3000 y=2000
3 0 CZNCmdUI cmd=Stop modifiers=2
3 0 CZNCmdSetSpeed speed=0
3 0 CZNChatMessage message=hello playersmask=65535
4 0 CZNCmdPlayerSurrender
CMDS
"$DMTOOL" game run "$dir/game" --ticks 12 --commands "$dir/orders.txt" > "$dir/a.txt" ||
  fail "run exited $?"
grep -q "^player 0 status 2$" "$dir/a.txt" || fail "player 0 has not lost: $(grep '^player' "$dir/a.txt")"
# The loser's orders were stopped (the Stop order ran "idle" before).
grep -q "^object .* handle 0 player 0 .*order idle$" "$dir/a.txt" || fail "orders left: $(grep '^object' "$dir/a.txt")"
grep -q "^gameover 1$" "$dir/a.txt" || fail "no game over"
limit=$(awk '/^ticklimit /{print $2}' "$dir/a.txt")
[ -n "$limit" ] && [ "$limit" -gt 0 ] || fail "no tick limit: $limit"
# Game time stops once the tick after the limit has started.
"$DMTOOL" game run "$dir/game" --ticks 20 --commands "$dir/orders.txt" > "$dir/c.txt" || fail "longer run"
t12=$(awk '/^ticks /{print $4}' "$dir/a.txt")
t20=$(awk '/^ticks /{print $4}' "$dir/c.txt")
[ -n "$t12" ] && [ "$t12" = "$t20" ] || fail "game time went on past the limit: $t12 then $t20"
# The same orders give the same summary.
"$DMTOOL" game run "$dir/game" --ticks 12 --commands "$dir/orders.txt" > "$dir/b.txt" || fail "second run"
cmp -s "$dir/a.txt" "$dir/b.txt" || fail "two runs differ"

for bad in "2 0 CZNCmdUI cmd=move" "2 0 CZNCmdSelAdd h=70000" "2 0 CZNCmdSetSpeed cmd=Stop"; do
  echo "$bad" > "$dir/bad.txt"
  if "$DMTOOL" game run "$dir/game" --ticks 2 --commands "$dir/bad.txt" > /dev/null 2> "$dir/bad.err"; then
    fail "accepted: $bad"
  fi
  grep -q "bad.txt:1" "$dir/bad.err" || fail "no line for: $bad: $(cat "$dir/bad.err")"
done
echo "dmtool game orders: ok"
