#!/usr/bin/env bash
# The computer player's hunt for a beaten enemy's last units sends only
# soldiers that can walk to the prey. On the random Islands map of seed 21
# (8192, the normal Gaul computer player 0 against the easy Roman player
# 1), player 1 has lost every settlement by tick 7400 and keeps only its
# hero, near a town hall of player 0's; player 0's soldiers nearest to it
# have no way to it that one search finds. Sent at it, they stood where
# their way ended and the game had no end; now hunters that can walk to
# it come, and the game is over, player 0 the winner, by tick 9000
# (22.5 game minutes).
# Usage: dmtool_game_ai_hunt_test.sh PATH_TO_DMTOOL GAME_FOLDER
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"
cd "$dir" || fail "no working folder"
run() {
  "$DMTOOL" game run "$GAME" --random Islands --mapsize 8192 --seed 21 --slots "1g:normal:STANDARD,2r:easy:STANDARD" \
    --ticks "$1" > "$2" || fail "the run to tick $1 exited $?"
}
run 7400 beaten.txt
grep -q '^settlement 1 "" owner 0 central GaulTownHall at ' beaten.txt ||
  fail "the Islands map of seed 21 changed: $(grep '^settlement 1 ' beaten.txt)"
# The prey: player 1 holds no settlement and has nothing left but its hero.
awk '$1 == "settlement" && $5 == 1' beaten.txt | grep -q . && fail "player 1 still holds a settlement at tick 7400"
[ "$(grep '^object ' beaten.txt | grep ' player 1 ' | grep -vc 'House\|Tower')" = 1 ] &&
  grep -q '^object RomanHero handle [0-9]* player 1 ' beaten.txt ||
  fail "player 1 has more than its hero at tick 7400: $(grep ' player 1 ' beaten.txt)"
run 9000 end.txt
grep -qx 'gameover 1' end.txt || fail "no end by tick 9000: $(grep ' player 1 ' end.txt)"
grep -qx 'player 0 status 3' end.txt && grep -qx 'player 1 status 2' end.txt ||
  fail "player 0 is not the winner: $(grep '^player' end.txt)"
echo "dmtool game ai hunt passed"
