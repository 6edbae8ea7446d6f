#!/usr/bin/env bash
# The hardest computer opponent's army is mostly bowmen: on the Continent
# map of seed 5 (8192) with both players hard, at game minute 6 each army
# counts at least twice as many bowmen as swordsmen, and at least eight
# (minute 6: by minute 8 the two armies have met, and one of them is gone).
# Bowmen shoot together from behind the line and alone beat buildings down;
# trained two swordsmen to three bowmen, the hard opponent lost a fifth of
# its games to the normal one, whose army was mixed much the same.
# Usage: dmtool_game_ai_levels_test.sh PATH_TO_DMTOOL GAME_FOLDER
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"
cd "$dir" || fail "no working folder"

"$DMTOOL" game run "$GAME" --random Continent --mapsize 8192 --seed 5 --slots "1g:hard:STANDARD,2r:hard:STANDARD" \
  --ticks 2400 > m6.txt || fail "the run exited $?"
count() { awk -v p="$1" -v c="$2" '$1 == "army" && $2 == p && $3 == "class" && $4 == c { print $5 }' m6.txt; }
for side in "0 Gaul" "1 Roman"; do
  read -r p race <<< "$side"
  bows=$(count "$p" "${race}Archer")
  blades=$(count "$p" "${race}Soldier")
  [ -n "$bows" ] && [ -n "$blades" ] || fail "player $p's army: $(grep "^army $p class" m6.txt)"
  [ "$bows" -ge 8 ] && [ "$bows" -ge $((2 * blades)) ] ||
    fail "player $p: $bows bowmen and $blades swordsmen at minute 6"
done
echo "dmtool game ai levels passed"
