#!/usr/bin/env bash
# The computer player's hunt for a beaten enemy's last units sends only
# soldiers that can walk to the prey, and ends the game. On the random
# Islands map of seed 21 (8192, the normal Gaul computer player 0 against
# the easy Roman player 1), player 1 once kept only its hero, near a town
# hall of player 0's, from tick 7400 on; player 0's soldiers nearest to it
# had no way to it that one search finds. Sent at it, they stood where
# their way ended and the game had no end. The game is over, player 0 the
# winner, by tick 9000 (22.5 game minutes).
# A beaten player's last units are hunted while other targets stand: on the
# random Continent map of seed 7 with three computer players (normal Gaul
# 0, normal Roman 1, easy Gaul 2), player 2's buildings go to the
# neutrals and its units fall at tick 40, and it keeps one worker,
# standing idle at 2100,2600. Players 0 and 1 each hold settlements the
# other can take, so their hunt of the last units did not start, and the
# worker stood for more than 4 game minutes; now a party of the nearest
# soldiers goes after it, and player 2 is beaten by tick 1000 (2.5 game
# minutes).
# A catapult keeps its player in the game: on the random Continent map of
# seed 7 with two computer players (normal Gaul 0, easy Roman 1), player 1's
# buildings go to player 0 and its units fall at tick 40, and a catapult of
# its stands at 4000,4000. Nothing is left to take and no unit to hunt, and
# the catapult stood untouched for the rest of the game (blades that placed
# one before a gate and fell left its site standing so on m2, and the game
# had no end); now the bowmen beat it down and player 1 is beaten by tick
# 3200 (8 game minutes).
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
run 9000 end.txt
grep -q '^settlement 1 "" owner 0 central GaulTownHall at ' end.txt ||
  fail "the Islands map of seed 21 changed: $(grep '^settlement 1 ' end.txt)"
grep -qx 'gameover 1' end.txt || fail "no end by tick 9000: $(grep ' player 1 ' end.txt)"
grep -qx 'player 0 status 3' end.txt && grep -qx 'player 1 status 2' end.txt ||
  fail "player 0 is not the winner: $(grep '^player' end.txt)"
# continent SLOTS COMMANDS TICKS OUT: the random Continent map of seed 7 with
# the computer players SLOTS, the prompts of COMMANDS played, to tick TICKS.
continent() {
  "$DMTOOL" game run "$GAME" --random Continent --mapsize 8192 --seed 7 \
    --slots "$1" --commands "$2" --ticks "$3" > "$4" || fail "the run of $2 to tick $3 exited $?"
}
three="1g:normal:STANDARD,2r:normal:STANDARD,3g:easy:STANDARD"
{
  echo '40 prompt ClassPlayerObjs("Building", 3).SetPlayer(15)'
  echo '41 prompt ClassPlayerObjs("Unit", 3).Damage(100000)'
  echo '42 prompt Place("GaulWorker", Point(2100, 2600), 3)'
} > strip.txt
continent "$three" strip.txt 60 stripped.txt
grep -q '^prompt' stripped.txt && fail "a prompt line failed: $(grep '^prompt' stripped.txt)"
[ "$(grep -c ' player 2 ' stripped.txt)" = 1 ] &&
  grep -q '^object GaulWorker handle [0-9]* player 2 at 2100,2600 ' stripped.txt &&
  grep -q '^settlement [0-9]* "" owner 0 central GaulTownHall ' stripped.txt &&
  grep -q '^settlement [0-9]* "" owner 1 central RomanTownHall ' stripped.txt ||
  fail "player 2 is not left with its worker alone: $(grep ' player 2 \|TownHall' stripped.txt)"
continent "$three" strip.txt 1000 hunted.txt
grep -qx 'player 2 status 2' hunted.txt || fail "player 2's worker is not hunted: $(grep ' player 2 ' hunted.txt)"
grep -qx 'player 0 status 1' hunted.txt && grep -qx 'player 1 status 1' hunted.txt ||
  fail "players 0 and 1: $(grep '^player [01] ' hunted.txt)"
two="1g:normal:STANDARD,2r:easy:STANDARD"
{
  echo '40 prompt ClassPlayerObjs("Building", 2).SetPlayer(1)'
  echo '41 prompt ClassPlayerObjs("Unit", 2).Damage(100000)'
  echo '42 prompt Place("Catapult", Point(4000, 4000), 2)'
} > siege.txt
continent "$two" siege.txt 60 catapult.txt
grep -q '^prompt' catapult.txt && fail "a prompt line failed: $(grep '^prompt' catapult.txt)"
grep -q '^object Catapult handle [0-9]* player 1 at 4000,4000 ' catapult.txt &&
  ! grep -q '^settlement .* owner 1 ' catapult.txt && ! grep -q '^object [A-Za-z]*\(Soldier\|Archer\|Hero\|Worker\) .* player 1 ' catapult.txt ||
  fail "player 1 is not left with its catapult alone: $(grep ' player 1 \|owner 1 ' catapult.txt)"
continent "$two" siege.txt 3200 razed.txt
grep -qx 'player 1 status 2' razed.txt || fail "player 1's catapult still keeps it in the game: $(grep ' player 1 ' razed.txt)"
grep -qx 'player 0 status 3' razed.txt || fail "player 0 is not the winner: $(grep '^player' razed.txt)"
echo "dmtool game ai hunt passed"
