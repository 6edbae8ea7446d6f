#!/usr/bin/env bash
# End to end on the skirmish map m1: a player orders only its own units and
# those of a player who shares control with it. Player 1 selects one of
# player 0's Gaulish swordsmen (selecting to look is allowed) and gives it
# the default order to walk to (3000, 3000), a described Move and an attack
# on a Roman: the Gaul stays where the map put it, idle. The same orders from
# player 0, or from player 1 once player 0 shares control with it, walk the
# Gaul away. Two runs print the same hashes.
# Usage: dmtool_game_ownership_test.sh PATH_TO_DMTOOL GAME_FOLDER
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"

# The handles of a Gaul of player 0 and a Roman of player 1 that the map
# places, from a run without orders.
"$DMTOOL" game run "$GAME" --ticks 2 > "$dir/s.txt" || fail "first run exited $?"
g=$(object_handle "$dir/s.txt" GaulSoldier 0 1400,1300)
r=$(object_handle "$dir/s.txt" RomanSoldier 1 | head -1)
[ -n "$g" ] && [ -n "$r" ] || fail "no soldiers on the map: $(grep '^object' "$dir/s.txt")"

orders() {  # ISSUER: the select and the three orders of player ISSUER
  echo "3 $1 CZNCmdSelAdd h=$g"
  echo "3 $1 CZNCmdDefault modifiers=2 x=3000 y=3000"
  echo "5 $1 CZNCmdUI cmd=Move modifiers=2 x=3000 y=3000"
  echo "7 $1 CZNCmdDefault modifiers=2 handle=$r"
}
run() {  # COMMANDS OUT
  "$DMTOOL" game run "$GAME" --ticks 40 --hashes --commands "$1" > "$2" || fail "run of $(basename "$1") exited $?"
}
gaul() { grep "^object GaulSoldier handle $g " "$1"; }

orders 1 > "$dir/foreign.txt"
run "$dir/foreign.txt" "$dir/foreign1.txt"
run "$dir/foreign.txt" "$dir/foreign2.txt"
cmp -s "$dir/foreign1.txt" "$dir/foreign2.txt" ||
  fail "two runs differ: $(diff "$dir/foreign1.txt" "$dir/foreign2.txt" | head -5)"
gaul "$dir/foreign1.txt" | grep -q " player 0 at 1400,1300 .*order idle$" ||
  fail "player 1 ordered player 0's Gaul: $(gaul "$dir/foreign1.txt")"

# The issuer's own unit obeys.
orders 0 > "$dir/own.txt"
run "$dir/own.txt" "$dir/own1.txt"
gaul "$dir/own1.txt" | grep -q " player 0 at 1400,1300 " && fail "player 0's own Gaul did not obey: $(gaul "$dir/own1.txt")"
gaul "$dir/own1.txt" | grep -q " player 0 at " || fail "the Gaul changed hands: $(gaul "$dir/own1.txt")"

# Player 0 lets player 1 command its objects (relation 0x21: cease fire and
# shared control): now player 1's orders walk the Gaul away.
{ echo "2 0 CZNDiplomacyChange player1=0 player2=1 relations=33"; orders 1; } > "$dir/shared.txt"
run "$dir/shared.txt" "$dir/shared1.txt"
gaul "$dir/shared1.txt" | grep -q " player 0 at 1400,1300 " &&
  fail "shared control was not honoured: $(gaul "$dir/shared1.txt")"
gaul "$dir/shared1.txt" | grep -q " player 0 at " || fail "the Gaul changed hands: $(gaul "$dir/shared1.txt")"
echo "dmtool game ownership: ok"
