#!/usr/bin/env bash
# End to end on the skirmish map m1 with the bundled content: a Gaulish
# soldier places a catapult 600 units from a Roman tower and two more join
# its crew; the crew builds it (its build frame falls to -1), it turns and
# fires at the tower until the tower lies broken (damage 3). The game
# folder's copy fires faster (CatapultBaseFireRate 600) so that the run
# stays short. The catapult line of the summary names its crew and target.
# Ordered to flee, its crew walks out and the catapult falls apart.
# Two runs print the same hashes.
# Usage: dmtool_game_catapult_test.sh PATH_TO_DMTOOL GAME_FOLDER
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"

cp -r "$GAME" "$dir/game" || fail "copy of $GAME"
sed -i 's/^CatapultBaseFireRate=20 /CatapultBaseFireRate=600 /' "$dir/game/data/znConst.ini"
grep -q '^CatapultBaseFireRate=600 ' "$dir/game/data/znConst.ini" || fail "no CatapultBaseFireRate in znConst.ini"

cat > "$dir/summon.txt" <<'CMDS'
2 0 CZNCmdSummonObject player=0 x=3000 y=3000 class=GaulSoldier
2 0 CZNCmdSummonObject player=0 x=3060 y=3000 class=GaulSoldier
2 0 CZNCmdSummonObject player=0 x=3120 y=3000 class=GaulSoldier
2 1 CZNCmdSummonObject player=1 x=3000 y=3700 class=RomanTower
CMDS
"$DMTOOL" game run "$dir/game" --ticks 4 --commands "$dir/summon.txt" > "$dir/s.txt" || fail "summon run exited $?"
a=$(object_handle "$dir/s.txt" GaulSoldier 0 3000,3000)
b=$(object_handle "$dir/s.txt" GaulSoldier 0 3060,3000)
c=$(object_handle "$dir/s.txt" GaulSoldier 0 3120,3000)
t=$(object_handle "$dir/s.txt" RomanTower 1 3000,3700)
[ -n "$a" ] && [ -n "$b" ] && [ -n "$c" ] && [ -n "$t" ] || fail "not summoned: $(grep '^object' "$dir/s.txt")"

# The first soldier places the catapult; the summary shows it unbuilt.
{ cat "$dir/summon.txt"
  echo "3 0 CZNCmdSelAdd h=$a"
  echo "3 0 CZNCmdUI cmd=build_catapult modifiers=2 x=3000 y=3100"; } > "$dir/place.txt"
"$DMTOOL" game run "$dir/game" --ticks 12 --commands "$dir/place.txt" > "$dir/p.txt" || fail "place run exited $?"
k=$(object_handle "$dir/p.txt" Catapult 0 3000,3100)
[ -n "$k" ] || fail "no catapult placed: $(grep '^object' "$dir/p.txt")"
grep -q "^catapult $k built 0 frame [0-9]* crew [01] target -1$" "$dir/p.txt" ||
  fail "the unbuilt catapult: $(grep '^catapult' "$dir/p.txt")"

# The other two join its crew; it is built and breaks the tower.
{ cat "$dir/place.txt"
  echo "14 0 CZNCmdSelRemove h=$a"
  echo "14 0 CZNCmdSelAdd h=$b"
  echo "14 0 CZNCmdSelAdd h=$c"
  echo "14 0 CZNCmdUI cmd=build_catapult modifiers=2 handle=$k"; } > "$dir/siege.txt"
for run in 1 2; do
  "$DMTOOL" game run "$dir/game" --ticks 700 --hashes --commands "$dir/siege.txt" > "$dir/run$run.txt" ||
    fail "run $run exited $?"
done
cmp -s "$dir/run1.txt" "$dir/run2.txt" || fail "two runs differ: $(diff "$dir/run1.txt" "$dir/run2.txt" | head -5)"
grep -q "^catapult $k built 1 frame -1 crew 3 target $t$" "$dir/run1.txt" ||
  fail "the catapult: $(grep '^catapult' "$dir/run1.txt")"
grep -q "^object RomanTower handle $t player 1 at 3000,3700 health [0-9]* damage 3 " "$dir/run1.txt" ||
  fail "the tower stands: $(grep "^object RomanTower" "$dir/run1.txt")"

# Ordered to flee, the crew walks away and the empty catapult falls apart.
{ cat "$dir/siege.txt"
  echo "200 0 CZNCmdSelRemove h=$b"
  echo "200 0 CZNCmdSelRemove h=$c"
  echo "200 0 CZNCmdSelAdd h=$k"
  echo "200 0 CZNCmdUI cmd=flee modifiers=2"; } > "$dir/flee.txt"
"$DMTOOL" game run "$dir/game" --ticks 300 --commands "$dir/flee.txt" > "$dir/flee.out" || fail "flee run exited $?"
[ -z "$(object_handle "$dir/flee.out" Catapult 0)" ] || fail "the catapult stands: $(grep '^catapult' "$dir/flee.out")"
for u in $b $c; do
  grep -q "^object GaulSoldier handle $u player 0 at " "$dir/flee.out" || fail "crew member $u not on the map"
done
echo "a catapult breaks a tower on m1: ok"
