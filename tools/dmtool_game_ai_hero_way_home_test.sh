#!/usr/bin/env bash
# The computer player's hero, sent home with no army to lead, keeps out of
# the way of an enemy band standing between it and its stronghold instead
# of walking into it alone. On the random Continent map of seed 2 (8192,
# the Gaul computer player 0 against the Roman player 1, both normal),
# three game minutes in: player 0's hero is killed and a new one placed in
# the open east of its hall (1152,3456), at 3700,3456; eight Roman bowmen
# and eight swordsmen stand across its way home at x 1620-1700. 100 ticks
# on, the hero has not walked into the band (it stands east of x 2600);
# 600 ticks on, it still lives (on the map or in a garrison).
# Usage: dmtool_game_ai_hero_way_home_test.sh PATH_TO_DMTOOL GAME_FOLDER
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"
cd "$dir" || fail "no working folder"
continent2_minute3 "$DMTOOL" "$GAME"
first=$(object_handle start.txt GaulHero 0)
{
  echo '1 prompt ObjsInCircle(Point(1152, 3456), 3000, "GaulHero").Damage(100000)'
  echo '1 prompt Place("GaulHero", Point(3700, 3456), 1)'
  for i in 0 1 2 3 4 5 6 7; do
    echo "1 prompt Place(\"RomanArcher\", Point(1620, $((3100 + i * 90))), 2)"
    echo "1 prompt Place(\"RomanSoldier\", Point(1700, $((3100 + i * 90))), 2)"
  done
} > band.txt
# hero_lives SUMMARY HANDLE: the hero of that handle still exists (the
# summary's object dump lists every hero, those in garrisons too).
hero_lives() { awk -v h="handle=$2" 'prev == "[CZNHero]" && $0 == h { found = 1 } { prev = $0 } END { exit !found }' "$1"; }

"$DMTOOL" game run "$GAME" --load m3.sav --ticks 1 --commands band.txt > placed.txt || fail "placing run exited $?"
grep -q '^prompt' placed.txt && fail "a prompt line failed: $(grep '^prompt' placed.txt)"
hero=$(awk '$1 == "object" && $2 == "GaulHero" && $6 == 0 && $8 == "3700,3456" { print $4 }' placed.txt)
[ -n "$hero" ] || fail "no hero placed: $(grep '^object GaulHero' placed.txt)"

"$DMTOOL" game run "$GAME" --load m3.sav --ticks 100 --commands band.txt > early.txt || fail "early run exited $?"
[ -z "$first" ] || ! hero_lives early.txt "$first" || fail "the first hero $first still lives"
x=$(awk -v h="$hero" '$1 == "object" && $4 == h { split($8, p, ","); print p[1] }' early.txt)
[ -n "$x" ] && [ "$x" -gt 2600 ] || fail "the hero walked into the band: $(grep '^object GaulHero' early.txt)"

"$DMTOOL" game run "$GAME" --load m3.sav --ticks 600 --commands band.txt > after.txt || fail "later run exited $?"
hero_lives after.txt "$hero" || fail "the hero fell: $(grep '^object GaulHero\|^army 0 class' after.txt)"
echo "dmtool game ai hero way home passed"
