#!/usr/bin/env bash
# End to end on the skirmish map m1 with the bundled soldiers: a Gaulish and
# a Roman swordsman of the two players are summoned apart and each ordered
# (the default order on the other) to attack: they walk up and fight; the
# loser dies and leaves the map, the winner's experience becomes 1 and its
# level 2, and it bears the loser's blows. Two runs print the same hashes.
# Usage: dmtool_game_fight_test.sh PATH_TO_DMTOOL GAME_FOLDER
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"

# The soldiers' handles, from a run that only summons them.
cat > "$dir/summon.txt" <<'CMDS'
2 0 CZNCmdSummonObject player=0 x=3000 y=5000 class=GaulSoldier
2 1 CZNCmdSummonObject player=1 x=3400 y=5000 class=RomanSoldier
CMDS
"$DMTOOL" game run "$GAME" --ticks 4 --commands "$dir/summon.txt" > "$dir/s.txt" || fail "summon run exited $?"
g=$(object_handle "$dir/s.txt" GaulSoldier 0 3000,5000)
r=$(object_handle "$dir/s.txt" RomanSoldier 1 3400,5000)
[ -n "$g" ] && [ -n "$r" ] || fail "soldiers not summoned: $(grep '^object' "$dir/s.txt")"
{ cat "$dir/summon.txt"
  echo "3 0 CZNCmdSelAdd h=$g"
  echo "3 0 CZNCmdDefault modifiers=2 handle=$r x=3400 y=5000"
  echo "3 1 CZNCmdSelAdd h=$r"
  echo "3 1 CZNCmdDefault modifiers=2 handle=$g x=3000 y=5000"; } > "$dir/fight.txt"
for run in 1 2; do
  "$DMTOOL" game run "$GAME" --ticks 300 --hashes --dump --commands "$dir/fight.txt" > "$dir/run$run.txt" ||
    fail "run $run exited $?"
done
cmp -s "$dir/run1.txt" "$dir/run2.txt" || fail "two runs differ: $(diff "$dir/run1.txt" "$dir/run2.txt" | head -5)"
soldiers=$(grep -c "^object \(Gaul\|Roman\)Soldier handle \($g\|$r\) " "$dir/run1.txt")
[ "$soldiers" = 1 ] || fail "$soldiers soldiers left: $(grep '^object' "$dir/run1.txt")"
grep -q "^object \(Gaul\|Roman\)Soldier handle \($g\|$r\) player [01] at .* health [1-9][0-9]* level 2 order idle$" "$dir/run1.txt" ||
  fail "the winner: $(grep '^object' "$dir/run1.txt")"
sed -n '/^dumps$/,$p' "$dir/run1.txt" > "$dir/dumps.txt"
grep -q "^experience=1$" "$dir/dumps.txt" || fail "the winner's experience: $(grep -i experience "$dir/dumps.txt")"
grep -q "^level=2$" "$dir/dumps.txt" || fail "the winner's level: $(grep -i level "$dir/dumps.txt")"
# Both struck: the winner kept less than its maximum health of 55.
hp=$(awk -F= '/^level=2$/ { print h } /^health=/ { h = $2 }' "$dir/dumps.txt")
[ "$(grep -c "^level=2$" "$dir/dumps.txt")" = 1 ] || fail "more than one soldier at level 2"
[ -n "$hp" ] && [ "$hp" -lt 55 ] || fail "the winner took no blow (health $hp)"
echo "the fight on m1: ok"
