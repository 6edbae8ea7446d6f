#!/usr/bin/env bash
# The computer player's ferry sails from a shipyard on the target's sea and
# lands its party there; no soldier boards a ship of another sea.
# - On the random Islands map of seed 1805 (8192, the hard Gaul computer
#   player 0 against the normal Roman player 1) the Roman holds nothing but
#   its shipyard at 6208,7360 by tick 6000, on an island no Gaul soldier
#   can walk to. Gaul soldiers board a ship, which lands them beside it;
#   the shipyard is taken and the Gaul wins by tick 7200. A ship of another
#   sea never gets there, and the game would have no end. (Seed 1708 showed
#   it until the armies were mixed and weighed neutral villages as they are
#   now: the Gaul takes that Roman's last shipyards by land.)
# - On the map of seed 1700 (the same players) the Roman holds nothing but
#   its western shipyard by tick 5000, while the Gaul holds shipyards of its
#   own, none of them on that island's sea. Its soldiers once boarded a
#   ship at a shipyard on another sea that could never land them there.
#   The shipyard can be walked to the long way round, and with no
#   stronghold left to the Roman the Gaul's army walks round to it at once:
#   nobody boards a ship, and the Gaul wins by tick 5500.
# Usage: dmtool_game_ai_ferry_test.sh PATH_TO_DMTOOL GAME_FOLDER
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"
cd "$dir" || fail "no working folder"
# run SEED TICKS OUT: the random game of SEED to TICKS, its summary in OUT
# and the game saved there in OUT.sav.
run() {
  "$DMTOOL" game run "$GAME" --random Islands --mapsize 8192 --seed "$1" \
    --slots "1g:hard:STANDARD,2r:normal:STANDARD" --ticks "$2" --save-at "$2" "$3.sav" > "$3" 2> "$3.err" ||
    fail "seed $1: the run to tick $2 exited $?: $(tail -3 "$3.err")"
}
# on SEED SAVE TICKS OUT: the saved game SAVE played on for TICKS more.
on() {
  "$DMTOOL" game run "$GAME" --load "$2" --ticks "$3" > "$4" 2> "$4.err" ||
    fail "seed $1: the run on for $3 ticks exited $?: $(tail -3 "$4.err")"
}
# won SEED OUT: the game in OUT is over with the Gaul the winner.
won() {
  grep -qx 'gameover 1' "$2" && grep -qx 'player 0 status 3' "$2" ||
    fail "seed $1: the Gaul has not won: $(grep '^gameover\|^player [01] \|owner 1 ' "$2")"
}

# Seed 1805: the Roman's last shipyard, across the water.
run 1805 6000 ferry6000.txt
[ "$(awk '$1 == "settlement" && $5 == 1 { print $2 }' ferry6000.txt)" = 14 ] &&
  grep -q '^settlement 14 "" owner 1 central RomanShipyard at 6208,7360 ' ferry6000.txt ||
  fail "the Islands map of seed 1805 changed: $(grep 'owner 1 ' ferry6000.txt)"
grep -q '^object [A-Za-z]* handle [0-9]* player 0 .* order boardship$' ferry6000.txt ||
  fail "seed 1805: no Gaul soldier boards a ship by tick 6000: $(grep '^object Ship' ferry6000.txt)"
on 1805 ferry6000.txt.sav 1200 ferry7200.txt
won 1805 ferry7200.txt

# Seed 1700: the Roman's last shipyard, the long way round by land.
run 1700 5000 land5000.txt
[ "$(awk '$1 == "settlement" && $5 == 1 { print $2 }' land5000.txt)" = 18 ] &&
  grep -q '^settlement 18 "" owner 1 central RomanShipyard at 768,2688 ' land5000.txt &&
  grep -q '^settlement 16 "" owner 0 central GaulShipyard at 7360,6784 ' land5000.txt &&
  grep -q '^settlement 17 "" owner 0 central RomanShipyard at 832,6912 ' land5000.txt ||
  fail "the Islands map of seed 1700 changed: $(grep '^settlement 1[5-9] \|owner 1 ' land5000.txt)"
on 1700 land5000.txt.sav 500 land5500.txt
for f in land5000.txt land5500.txt; do
  grep -q '^object [A-Za-z]* handle [0-9]* player 0 .* order boardship$' "$f" &&
    fail "seed 1700: Gaul soldiers board a ship of another sea: $(grep 'player 0 .* order boardship$' "$f")"
done
won 1700 land5500.txt
echo "dmtool game ai ferry: ok"
