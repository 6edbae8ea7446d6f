#!/usr/bin/env bash
# The computer player's ferry sails from a shipyard on the target's sea. On
# the random Islands map of seed 1709 (8192, the easy Gaul computer player 0
# against the normal Roman player 1) the Roman finds no enemy settlement it
# can walk to from the start; the nearest across the water is the Gaul's
# shipyard in the north-east, and the Roman's only shipyard, in the west,
# sails another sea. The ferry sailed from that one, its ship never got
# there, and the game had no end within 40 game minutes, the Gaul keeping a
# shipyard the Roman's army could not reach. Now a Roman soldier is sent by
# tick 380 to capture a neutral shipyard on the target's sea, and the game
# is over, the Roman the winner, within 40 game minutes (16000 ticks).
# Usage: dmtool_game_ai_ferry_test.sh PATH_TO_DMTOOL GAME_FOLDER
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"
cd "$dir" || fail "no working folder"
run() {
  "$DMTOOL" game run "$GAME" --random Islands --mapsize 8192 --seed 1709 \
    --slots "1g:easy:STANDARD,2r:normal:STANDARD" --ticks "$1" > "$2" 2> "$2.err" ||
    fail "the run to tick $1 exited $?: $(tail -3 "$2.err")"
}
run 380 early.txt
# The map as described: the target shipyard is the Gaul's, the Roman's own
# shipyard is the western one, the north one (on the target's sea) neutral.
grep -q '^settlement 15 "" owner 0 central GaulShipyard at 7360,2688 ' early.txt &&
  grep -q '^settlement 20 "" owner 1 central RomanShipyard at 768,5440 ' early.txt &&
  grep -q '^settlement 17 "" owner 15 central GaulShipyard at 5440,768 ' early.txt ||
  fail "the Islands map of seed 1709 changed: $(grep '^settlement 1[57] \|^settlement 20 ' early.txt)"
grep -q '^object RomanSoldier handle [0-9]* player 1 .* order capture$' early.txt ||
  fail "no Roman soldier sent to capture a shipyard by tick 380: $(grep '^object Roman[A-Za-z]* .* player 1 ' early.txt)"
run 16000 end.txt
grep -qx 'gameover 1' end.txt && grep -qx 'player 1 status 3' end.txt ||
  fail "no end with the Roman the winner within 16000 ticks: $(grep '^gameover\|^player [01] \|^army [01] mil' end.txt)"
echo "dmtool game ai ferry: ok"
