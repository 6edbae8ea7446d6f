#!/usr/bin/env bash
# The computer player's hunt for a beaten enemy's last units sends only
# soldiers that can walk to the prey. On the random Islands map of seed
# 1505 (8192, the easy Gaul computer player 0 against the normal Roman
# player 1), player 0 has lost every settlement by minute 11 and keeps
# three soldiers on a shipyard's ground that juts into a strait; the
# normal side's soldiers nearest to them stand on the other bank, a
# stone's throw away but with no way across that one search finds. Sent
# there, they stood at the water's edge and the game had no end; now the
# hunters that can walk round come, and the game is over, player 1 the
# winner, within 20 game minutes (8000 ticks).
# Usage: dmtool_game_ai_hunt_test.sh PATH_TO_DMTOOL GAME_FOLDER
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"
cd "$dir" || fail "no working folder"
"$DMTOOL" game run "$GAME" --random Islands --mapsize 8192 --seed 1505 --slots "1g:easy:STANDARD,2r:normal:STANDARD" \
  --ticks 4400 > m11.txt || fail "the run to minute 11 exited $?"
grep -q '^settlement 21 "" owner [0-9]* central GaulShipyard at 2560,4416 ' m11.txt ||
  fail "the Islands map of seed 1505 changed: $(grep '^settlement 21 ' m11.txt)"
# The prey: player 0 holds no settlement, and its last soldiers stand by the
# strait, not on a ship.
awk '$1 == "settlement" && $5 == 0' m11.txt | grep -q . && fail "player 0 still holds a settlement at minute 11"
grep -q '^object GaulSoldier handle [0-9]* player 0 at 28[0-9][0-9],4[12][0-9][0-9] ' m11.txt ||
  fail "player 0's soldiers are not by the strait at minute 11: $(grep ' player 0 ' m11.txt)"
"$DMTOOL" game run "$GAME" --random Islands --mapsize 8192 --seed 1505 --slots "1g:easy:STANDARD,2r:normal:STANDARD" \
  --ticks 8000 > end.txt || fail "the run to minute 20 exited $?"
grep -qx 'gameover 1' end.txt || fail "no end within 20 minutes: $(grep ' player 0 ' end.txt)"
grep -qx 'player 0 status 2' end.txt && grep -qx 'player 1 status 3' end.txt ||
  fail "player 1 is not the winner: $(grep '^player' end.txt)"
echo "dmtool game ai hunt passed"
