#!/usr/bin/env bash
# End to end on the skirmish map m1: units strike back. A Gaulish and a
# Roman swordsman of the two players are summoned apart; only the Gaul is
# ordered to attack. The Roman stands idle, and his class's idle order
# strikes the enemy that comes within reach, so he fights back: both take
# blows, the loser dies, the winner's experience becomes 1 and its level 2.
# An idle worker attacked the same way never fights back (damage type
# "none") and dies without striking. Two runs print the same hashes.
# Usage: dmtool_game_strikeback_test.sh PATH_TO_DMTOOL GAME_FOLDER
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"
# Both players human: the computer opponent would march the Roman away.
sed 's/ ai="[^"]*"//' "$GAME/data/settings.xml" > "$dir/noai.xml"

# The handles of a Gaulish swordsman and of a Roman VICTIM class, from a run
# that only summons them; then the Gaul alone is ordered to attack.
fight() {  # VICTIM OUT
  cat > "$dir/summon.txt" <<CMDS
2 0 CZNCmdSummonObject player=0 x=3000 y=5000 class=GaulSoldier
2 1 CZNCmdSummonObject player=1 x=3400 y=5000 class=$1
CMDS
  "$DMTOOL" game run "$GAME" --settings "$dir/noai.xml" --ticks 4 --commands "$dir/summon.txt" > "$dir/s.txt" || fail "summon run exited $?"
  g=$(object_handle "$dir/s.txt" GaulSoldier 0 3000,5000)
  r=$(object_handle "$dir/s.txt" "$1" 1 3400,5000)
  [ -n "$g" ] && [ -n "$r" ] || fail "not summoned: $(grep '^object' "$dir/s.txt")"
  { cat "$dir/summon.txt"
    echo "3 0 CZNCmdSelAdd h=$g"
    echo "3 0 CZNCmdDefault modifiers=2 handle=$r x=3400 y=5000"; } > "$dir/fight.txt"
  "$DMTOOL" game run "$GAME" --settings "$dir/noai.xml" --ticks 400 --hashes --dump --commands "$dir/fight.txt" > "$2" || fail "run exited $?"
}

fight RomanSoldier "$dir/run1.txt"
fight RomanSoldier "$dir/run2.txt"
cmp -s "$dir/run1.txt" "$dir/run2.txt" || fail "two runs differ: $(diff "$dir/run1.txt" "$dir/run2.txt" | head -5)"
left=$(grep -c "^object \(GaulSoldier handle $g\|RomanSoldier handle $r\) " "$dir/run1.txt")
[ "$left" = 1 ] || fail "$left of the two soldiers left: $(grep '^object [GR]' "$dir/run1.txt")"
grep -q "^object \(GaulSoldier handle $g\|RomanSoldier handle $r\) player [01] at .* health [1-9][0-9]* level 2 order idle$" \
  "$dir/run1.txt" || fail "the winner: $(grep '^object [GR]' "$dir/run1.txt")"
sed -n '/^dumps$/,$p' "$dir/run1.txt" > "$dir/dumps.txt"
grep -q "^experience=1$" "$dir/dumps.txt" || fail "the winner's experience: $(grep -i experience "$dir/dumps.txt")"
# The Roman struck back: the winner kept less than its maximum health (55
# at level 2), whichever of the two won.
hp=$(awk -F= '/^level=2$/ { print h } /^health=/ { h = $2 }' "$dir/dumps.txt")
[ "$(grep -c "^level=2$" "$dir/dumps.txt")" = 1 ] || fail "more than one unit at level 2"
[ -n "$hp" ] && [ "$hp" -lt 55 ] || fail "the idle Roman never struck back (winner's health $hp)"

# A worker does not fight: it dies, and the Gaul wins untouched.
fight RomanWorker "$dir/worker.txt"
grep -q "^object RomanWorker handle $r " "$dir/worker.txt" && fail "the worker survived"
grep -q "^object GaulSoldier handle $g player 0 at .* health 55 level 2 order idle$" "$dir/worker.txt" ||
  fail "the Gaul after the worker: $(grep '^object Gaul' "$dir/worker.txt")"
echo "strike back on m1: ok"
