#!/usr/bin/env bash
# The computer player hires a new hero when its hero falls, and the new hero
# walks out of a hall under fire instead of falling in its garrison (a
# garrison takes its share of every blow its hall takes). On the random
# Continent map of seed 2 (8192, the Gaul computer player 0 against the
# Roman player 1, both normal), three game minutes in: player 0's hero is
# killed and its stronghold given 400 gold; four Roman bowmen and four
# swordsmen stand south-west of its hall, and the hall is shot at (80
# damage every 10 ticks for a minute). Within 20 ticks the stronghold has
# hired a new hero; when the fire stops (tick 400) the hall stands below
# half its health, and 600 ticks on (the hall mended again once the
# attackers fell), its garrison thinned, that hero still lives, out of the
# hall (on the map or in another own settlement's garrison).
# Usage: dmtool_game_ai_hero_shelter_test.sh PATH_TO_DMTOOL GAME_FOLDER
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"
cd "$dir" || fail "no working folder"
continent2_minute3 "$DMTOOL" "$GAME"
first=$(object_handle start.txt GaulHero 0)
{
  echo '1 prompt ObjsInCircle(Point(1152, 3456), 3000, "GaulHero").Damage(100000)'
  echo '1 prompt IdxToSet(1).SetGold(400)'
  for i in 0 1 2 3; do
    echo "1 prompt Place(\"RomanArcher\", Point($((700 + i * 40)), 3900), 2)"
    echo "1 prompt Place(\"RomanSoldier\", Point($((700 + i * 40)), 3960), 2)"
  done
  for t in $(seq 40 10 400); do echo "$t prompt ObjsInCircle(Point(1152, 3456), 40, \"GaulTownHall\").Damage(80)"; done
} > attack.txt
# hall_field SUMMARY KEY: the value after KEY on the hall's settlement line.
hall_field() { awk -v k="$2" '$1 == "settlement" && $2 == 1 { for (i = 3; i < NF; ++i) if ($i == k) print $(i + 1) }' "$1"; }

"$DMTOOL" game run "$GAME" --load m3.sav --ticks 20 --commands attack.txt > hired.txt || fail "hiring run exited $?"
grep -q '^prompt' hired.txt && fail "a prompt line failed: $(grep '^prompt' hired.txt)"
[ -z "$first" ] || [ -z "$(object_handle hired.txt GaulHero 0 | grep -x "$first")" ] || fail "the first hero $first still lives"
grep -qx 'army 0 class GaulHero 1' hired.txt || fail "no hero hired: $(grep '^army 0 class' hired.txt)"
[ "$(hall_field hired.txt gold)" -le 250 ] || fail "the hall paid nothing for a hero: $(grep '^settlement 1 ' hired.txt)"

"$DMTOOL" game run "$GAME" --load m3.sav --ticks 400 --commands attack.txt > fired.txt || fail "fire run exited $?"
health=$(awk '$1 == "object" && $2 == "GaulTownHall" && $8 == "1152,3456" { print $10 }' fired.txt)
[ -n "$health" ] && [ "$health" -lt 750 ] || fail "the hall was not shot down to half its health: $(grep '^object GaulTownHall' fired.txt)"
"$DMTOOL" game run "$GAME" --load m3.sav --ticks 600 --commands attack.txt > after.txt || fail "attack run exited $?"
[ "$(hall_field after.txt owner)" = 0 ] || fail "the hall changed hands: $(grep '^settlement 1 ' after.txt)"
grep -qx 'army 0 class GaulHero 1' after.txt || fail "the new hero fell: $(grep '^army 0 class\|^settlement 1 ' after.txt)"
# Out of the hall: on the map, or else the hall's garrison holds fewer
# units than the player's garrisons together.
if [ -z "$(object_handle after.txt GaulHero 0)" ]; then
  [ "$(awk '$1 == "settlement" && $2 != 1 { for (i = 3; i < NF; ++i) { if ($i == "owner") o = $(i + 1); if ($i == "garrison") g = $(i + 1) }
          if (o == 0) n += g } END { print n + 0 }' after.txt)" -gt 0 ] ||
    fail "the new hero waits in the hall's garrison: $(grep '^settlement 1 ' after.txt)"
fi
echo "dmtool game ai hero shelter passed"
