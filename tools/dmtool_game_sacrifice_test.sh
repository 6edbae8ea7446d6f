#!/usr/bin/env bash
# End to end on the skirmish map m1, which gives each side a sacrifice site
# and two druids standing away from it. Beside them: a sacrifice site of player 0 with two
# Gaul druids (maximum health 60) beside it, summoned on open ground.
# Every second the site takes the druids near it into its service and draws
# up to 30 health from them (throughput 20 a druid a second): 15 each three
# times, then 9 each, when both are left with 6, a tenth of their health,
# and serve no more. The player's record counts the 108 given. With a Roman
# swordsman beside the site its mist strikes every unit around it (20 a
# strike): the Roman side takes damage that player 0 counts as dealt, in
# steps of 20.
# Usage: dmtool_game_sacrifice_test.sh PATH_TO_DMTOOL GAME_FOLDER
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"

# A record's value: stat FILE PLAYER KEY
stat() { awk -v p="$2" -v k="$3" '$1 == "stats" && $2 == p {
  for (i = 3; i <= NF; i++) { split($i, kv, "="); if (kv[1] == k) print kv[2] } }' "$1"; }
# The health of the object of a class at a point: health_at FILE CLASS X,Y
health_at() { awk -v c="$2" -v at="$3" '$1 == "object" && $2 == c && $8 == at {
  for (i = 9; i < NF; i++) if ($i == "health") print $(i + 1) }' "$1"; }

cat > "$dir/site.txt" <<'CMDS'
2 0 CZNCmdSummonObject player=0 x=3000 y=5000 class=SacrificeSite
2 0 CZNCmdSummonObject player=0 x=3100 y=5000 class=GaulDruid
2 0 CZNCmdSummonObject player=0 x=3000 y=5100 class=GaulDruid
CMDS
"$DMTOOL" game run "$GAME" --ticks 120 --commands "$dir/site.txt" > "$dir/a.txt" || fail "site run exited $?"
[ -n "$(object_handle "$dir/a.txt" SacrificeSite 0 3000,5000)" ] || fail "no site: $(grep '^object' "$dir/a.txt")"
# The map gives each side a site and two druids.
[ "$(object_handle "$dir/a.txt" SacrificeSite 1 | wc -l)" = 1 ] || fail "no Roman site on m1"
[ "$(object_handle "$dir/a.txt" RomanDruid 1 | wc -l)" = 2 ] || fail "Roman druids on m1"
[ "$(object_handle "$dir/a.txt" SacrificeSite 0 | wc -l)" = 2 ] || fail "Gaulish sites"
[ "$(object_handle "$dir/a.txt" GaulDruid 0 | wc -l)" = 4 ] || fail "Gaulish druids"
# The map's own druids stand away from their site and keep their health.
[ "$(health_at "$dir/a.txt" GaulDruid 1300,1850)" = 60 ] || fail "a druid of the map served: $(grep '^object GaulDruid' "$dir/a.txt")"
[ "$(health_at "$dir/a.txt" GaulDruid 3100,5000) $(health_at "$dir/a.txt" GaulDruid 3000,5100)" = "6 6" ] ||
  fail "druid healths: $(grep '^object GaulDruid' "$dir/a.txt")"
[ "$(stat "$dir/a.txt" 0 health_sacr)" = 108 ] || fail "health given: $(grep '^stats 0' "$dir/a.txt")"
[ "$(stat "$dir/a.txt" 0 damage_inflicted)" = 0 ] || fail "a mist without an enemy near"
# Two runs agree.
"$DMTOOL" game run "$GAME" --ticks 120 --commands "$dir/site.txt" > "$dir/b.txt" || fail "second run exited $?"
cmp -s "$dir/a.txt" "$dir/b.txt" || fail "two runs differ"

{ cat "$dir/site.txt"; echo "2 1 CZNCmdSummonObject player=1 x=3050 y=4950 class=RomanSoldier"; } > "$dir/mist.txt"
"$DMTOOL" game run "$GAME" --ticks 40 --commands "$dir/mist.txt" > "$dir/m.txt" || fail "mist run exited $?"
dealt=$(stat "$dir/m.txt" 0 damage_inflicted)
taken=$(stat "$dir/m.txt" 1 damage_taken)
[ -n "$dealt" ] && [ "$dealt" -gt 0 ] && [ $((dealt % 20)) = 0 ] || fail "mist dealt: $(grep '^stats' "$dir/m.txt")"
[ -n "$taken" ] && [ "$taken" -gt 0 ] && [ $((taken % 20)) = 0 ] || fail "mist taken: $(grep '^stats' "$dir/m.txt")"
[ "$(stat "$dir/m.txt" 0 health_sacr)" -ge 30 ] || fail "a mist before 30 health were given"
echo "dmtool game: the sacrifice site: ok"
