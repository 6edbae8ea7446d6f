#!/usr/bin/env bash
# The computer player's ferry sails from a shipyard on the target's sea. On
# the random Islands map of seed 1700 (8192, the hard Gaul computer player 0
# against the normal Roman player 1) the Roman holds nothing but its
# shipyard on the western island by tick 7200, and none of the Gaul's own
# shipyards sails that island's sea. The Gaul's soldiers boarded a ship at
# its northern shipyard, on another sea, whose ship could never land them
# there, while a neutral shipyard on the island's sea stood on the Gaul's
# land. Now a Gaul soldier is sent to capture that neutral shipyard, and no
# soldier boards a ship of the other sea.
# Usage: dmtool_game_ai_ferry_test.sh PATH_TO_DMTOOL GAME_FOLDER
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"
cd "$dir" || fail "no working folder"
"$DMTOOL" game run "$GAME" --random Islands --mapsize 8192 --seed 1700 \
  --slots "1g:hard:STANDARD,2r:normal:STANDARD" --ticks 7200 > late.txt 2> late.err ||
  fail "the run to tick 7200 exited $?: $(tail -3 late.err)"
# The game as described: the Roman's last settlement is its western
# shipyard, the Gaul's shipyards lie in the north and east, the shipyard
# by the western island's sea is neutral.
[ "$(awk '$1 == "settlement" && $5 == 1 { print $2 }' late.txt)" = 18 ] &&
  grep -q '^settlement 18 "" owner 1 central RomanShipyard at 768,2688 ' late.txt &&
  grep -q '^settlement 19 "" owner 0 central RomanShipyard at 5248,768 ' late.txt &&
  grep -q '^settlement 15 "" owner 15 central RomanShipyard at 1600,832 ' late.txt ||
  fail "the Islands map of seed 1700 changed: $(grep '^settlement 1[5-9] \|owner 1 ' late.txt)"
grep -q '^object [A-Za-z]* handle [0-9]* player 0 .* order capture$' late.txt ||
  fail "no Gaul soldier sent to capture a shipyard by tick 7200: $(grep '^object Gaul[A-Za-z]* .* player 0 ' late.txt | head -5)"
grep -q '^object [A-Za-z]* handle [0-9]* player 0 .* order boardship$' late.txt &&
  fail "Gaul soldiers board a ship of another sea: $(grep 'player 0 .* order boardship$' late.txt)"
echo "dmtool game ai ferry: ok"
