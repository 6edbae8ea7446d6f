#!/usr/bin/env bash
# End to end on the skirmish map m1: the duel of two swordsmen (as in the
# fight test) as the statistics records count it. The winner killed one
# unit of the loser's maximum health and dealt that much damage; the loser
# lost one unit; what the loser dealt is what the winner took. The summary
# lists both records with the player.ini keys, their scores with the team
# values, and the team status; --score draws a frame with the score pane.
# Usage: dmtool_game_stats_test.sh PATH_TO_DMTOOL GAME_FOLDER
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"
GAME=$(own_game_copy "$GAME") || exit 1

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
"$DMTOOL" game run "$GAME" --ticks 300 --commands "$dir/fight.txt" --frame "$dir/f.bmp" --score 1 \
  > "$dir/run.txt" || fail "run exited $?"

# A record's value: stat FILE PLAYER KEY
stat() { awk -v p="$2" -v k="$3" '$1 == "stats" && $2 == p {
  for (i = 3; i <= NF; i++) { split($i, kv, "="); if (kv[1] == k) print kv[2] } }' "$1"; }

winner=$(awk -v g="$g" -v r="$r" '$1 == "object" && $3 == "handle" && ($4 == g || $4 == r) && $5 == "player" { print $6 }' \
  "$dir/run.txt")
[ "$winner" = 0 ] || [ "$winner" = 1 ] || fail "no single winner: $(grep '^object' "$dir/run.txt")"
loser=$((1 - winner))
[ "$(stat "$dir/run.txt" "$winner" units_killed)" = 1 ] || fail "winner's kills: $(grep '^stats' "$dir/run.txt")"
[ "$(stat "$dir/run.txt" "$winner" kill_healths)" = 50 ] || fail "winner's kill_healths: $(grep '^stats' "$dir/run.txt")"
[ "$(stat "$dir/run.txt" "$winner" damage_inflicted)" = 50 ] || fail "winner's damage: $(grep '^stats' "$dir/run.txt")"
[ "$(stat "$dir/run.txt" "$loser" units_lost)" = 1 ] || fail "loser's losses: $(grep '^stats' "$dir/run.txt")"
[ "$(stat "$dir/run.txt" "$loser" die_healths)" = 50 ] || fail "loser's die_healths: $(grep '^stats' "$dir/run.txt")"
[ "$(stat "$dir/run.txt" "$loser" damage_inflicted)" = "$(stat "$dir/run.txt" "$winner" damage_taken)" ] ||
  fail "the loser's blows are the winner's damage taken: $(grep '^stats' "$dir/run.txt")"
[ "$(stat "$dir/run.txt" "$winner" units_lost)" = 0 ] || fail "the winner lost a unit"
# One game id for both, headless: 32 zeros and 2000-01-01 00:00.
[ "$(stat "$dir/run.txt" 0 id)" = 00000000000000000000000000000000 ] || fail "id: $(stat "$dir/run.txt" 0 id)"
[ "$(stat "$dir/run.txt" 1 year)-$(stat "$dir/run.txt" 1 month)-$(stat "$dir/run.txt" 1 day)" = 2000-1-1 ] ||
  fail "date of player 1"
# Game time of the local player only.
[ "$(stat "$dir/run.txt" 0 duration)" -gt 0 ] || fail "the local player's game time"
# Scores with team values; the team status with its eight entries and mode.
grep -q "^scores $winner military [0-9]* [0-9]* power [0-9]* [0-9]* development 0 0 overall [0-9]* [0-9]*$" \
  "$dir/run.txt" || fail "scores: $(grep '^scores' "$dir/run.txt")"
[ "$(grep -c '^teamstatus [0-7] important [01] ".*"$' "$dir/run.txt")" = 8 ] || fail "team status entries"
grep -q "^scoremode 1 status_only 0$" "$dir/run.txt" || fail "score mode: $(grep '^scoremode' "$dir/run.txt")"
[ -s "$dir/f.bmp" ] || fail "no frame"
"$DMTOOL" game run "$GAME" --ticks 1 --frame "$dir/g.bmp" --score 5 > "$dir/bad.txt" 2>&1 && fail "--score 5 accepted"
grep -q "not a score mode" "$dir/bad.txt" || fail "--score 5: $(cat "$dir/bad.txt")"

# The soldiers a player starts with count as its own, whether the map gives
# them with their owner's bit already in their flags (as maps saved by the
# editor do, the adventure's) or without (the skirmish): produced and
# largest army equal the soldiers (heroes included) the map gives.
vale_settings "$dir/vale.xml"
"$DMTOOL" game run "$GAME" --ticks 2 > "$dir/start.txt" || fail "start run exited $?"
"$DMTOOL" game run "$GAME" --settings "$dir/vale.xml" --ticks 2 > "$dir/vstart.txt" || fail "adventure run exited $?"
for run in "start.txt 0" "start.txt 1" "vstart.txt 0"; do
  set -- $run
  army=$(awk -v p="$2" '$1 == "object" && $5 == "player" && $6 == p &&
    $2 ~ /^(Gaul|Roman)(Soldier|Archer|Axeman|Hero)$/ { n++ } END { print n + 0 }' "$dir/$1")
  [ "$army" -gt 0 ] || fail "$1: player $2 starts without soldiers: $(grep '^object' "$dir/$1" | head)"
  [ "$(stat "$dir/$1" "$2" units_prod)" = "$army" ] ||
    fail "$1: player $2 produced $(stat "$dir/$1" "$2" units_prod), starts with $army"
  [ "$(stat "$dir/$1" "$2" units_max)" = "$army" ] ||
    fail "$1: player $2 largest army $(stat "$dir/$1" "$2" units_max), starts with $army"
done
echo "the statistics of the fight on m1: ok"
