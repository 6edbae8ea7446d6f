#!/usr/bin/env bash
# "dmtool game run --random" with computer players alone: on a Continent
# map of 8192 units, "--slots -,1g,2r" (no player in slot 0) is a game of
# two computer players at the middle level that goes on (no player beaten,
# the game not over) where it once ended at its second tick, this machine's
# player being the empty slot 0; "--slots 1g:easy,2r:hard:AGGRESSIVE" seats
# two computer players of those levels and profiles, and so does the same
# game loaded from a save; the default "1g,2r" keeps slot 0 a human (no
# computer player there). A slot's player that is no level, an empty
# profile and "human" with a profile are refused by name.
# Usage: dmtool_game_random_slots_test.sh PATH_TO_DMTOOL GAME_FOLDER
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"
cd "$dir" || fail "no working folder"
args=(--random Continent --mapsize 8192 --seed 5)

# The statuses of the game's parties (the wild animals' and the Teutons'
# players 14 and 15 aside) and the computer players' profiles and levels.
players() { grep -E "^(player ([0-9]|1[0-3]) status|gameover)" "$1"; }
computers() { awk '$1 == "ai" && $3 == "profile" { print $2, $4, $5, $6 }' "$1"; }

"$DMTOOL" game run "$GAME" "${args[@]}" --slots -,1g,2r --ticks 20 > empty.txt || fail "empty slot 0 run exited $?"
[ "$(players empty.txt)" = "player 1 status 1
player 2 status 1
gameover 0" ] || fail "the game without slot 0: $(players empty.txt)"
[ "$(computers empty.txt)" = '1 "STANDARD" difficulty 2
2 "STANDARD" difficulty 2' ] || fail "the computer players without slot 0: $(computers empty.txt)"

"$DMTOOL" game run "$GAME" "${args[@]}" --slots 1g:easy,2r:hard:AGGRESSIVE --ticks 20 --save-at 10 s.sav > levels.txt ||
  fail "levels run exited $?"
[ "$(players levels.txt)" = "player 0 status 1
player 1 status 1
gameover 0" ] || fail "the game of two levels: $(players levels.txt)"
want='0 "STANDARD" difficulty 1
1 "AGGRESSIVE" difficulty 3'
[ "$(computers levels.txt)" = "$want" ] || fail "the computer players of two levels: $(computers levels.txt)"
"$DMTOOL" game run "$GAME" --load s.sav --ticks 10 > loaded.txt || fail "load exited $?"
[ "$(computers loaded.txt)" = "$want" ] || fail "the computer players after a load: $(computers loaded.txt)"
cmp -s <(players levels.txt) <(players loaded.txt) || fail "statuses after a load: $(players loaded.txt)"

"$DMTOOL" game run "$GAME" "${args[@]}" --slots 1g,2r --ticks 2 > human.txt || fail "default slots run exited $?"
[ "$(computers human.txt)" = '1 "STANDARD" difficulty 2' ] || fail "slot 0 is not the human: $(computers human.txt)"

for bad in "1g:medium" "1g:easy:" "1g:human:STANDARD"; do
  "$DMTOOL" game run "$GAME" "${args[@]}" --slots "$bad,2r" --ticks 1 > bad.txt 2>&1 && fail "--slots $bad ran"
  grep -qF "not a player (human, easy, normal or hard[:PROFILE]) in '$bad'" bad.txt ||
    fail "--slots $bad: $(cat bad.txt)"
done
echo "dmtool game random slots passed"
