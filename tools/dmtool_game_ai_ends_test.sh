#!/usr/bin/env bash
# Won games that the computer players once left open end, the stronger
# side the winner, within 40 game minutes (16000 ticks). On the Continent
# map of seed 1532 (8192, the hard Gaul computer player 0 against the
# normal Roman player 1) player 1 has won by minute 33 (thirty soldiers to
# one, every settlement but a village of player 0's at the east rim). The
# guard of player 1's hall nearby sent its bowmen at wolves standing on a
# patch of shore out of their reach, again each time their attack gave up:
# they stood there for the rest of the game, thirty of them, while the
# village stood whole beside the rest of their army, and the game had no
# end. Now, from the pressing time on, a guard is sent only at an animal
# it finds a way to: no soldier of player 0 or 1 has a wolf (player 14 of
# the summary) for its target at the end, and the game ends. (Since the
# hard player keeps swordsmen in its army and leaves villages guarded by
# wolves alone early, it is the hard Gaul that wins this game, by minute
# 22.)
# On the Islands map of seed 1421 (the easy Gaul player 0 against the
# normal Roman player 1) player 1's army, finding no way from the middle
# island to player 0's last hall, walked round through a neighbouring zone
# whose point lies on a narrow neck of land: eighty soldiers stood crowded
# short of it, their move never done, from minute 22 to the end. Now a
# squad that has come near where it walks looks on from there, and the
# game ends (the normal player 1 wins it now, by minute 24).
# On the Islands map of seed 1427 (the normal Gaul player 0 against the
# easy Roman player 1) player 0's blades stood at player 1's last hall from
# minute 25 while its bowmen, finding no way to the hall from a pocket of
# shore between a bay and an inland strip of other land, walked round from
# zone to zone: the strip's zone, whose point lies across the water from
# that pocket, drew them back into it every time, and two bowmen alone beat
# at a hall its owner mended as fast, to the end. Now a squad walks round
# through no zone on other land than its own, and player 0 wins.
# On the Islands map of seed 1533 (the easy Gaul player 0 against the
# normal Roman player 1) player 0's second hall, on a plateau at the east
# whose way round is longer than one search finds, stood below its capture
# line and empty from minute 20 on, yet player 1 marked it out of reach
# pass after pass and sent wave after wave at player 0's full first hall,
# where they died: the game had no end. Now a settlement on the land an own
# soldier stands on counts as within reach (the army walks round to it),
# and the game ends (the normal player 1 wins it now, by minute 31).
# Usage: dmtool_game_ai_ends_test.sh PATH_TO_DMTOOL GAME_FOLDER
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"
cd "$dir" || fail "no working folder"

# game TEMPLATE SEED SLOTS OUT: the game to its end, at most 16000 ticks,
# with every object's dump.
game() {
  "$DMTOOL" game run "$GAME" --random "$1" --mapsize 8192 --seed "$2" --slots "$3" --ticks 16000 --dump > "$4" ||
    fail "$1 of seed $2: the run exited $?"
}
# won OUT [WINNER]: the game is over within the 16000 ticks, WINNER won
# (without WINNER, either player).
won() {
  grep -qx 'gameover 1' "$1" || fail "$1: no end within 40 game minutes: $(grep '^settlement [0-9]* "" owner [01] ' "$1" | cut -d' ' -f2-9 | tr '\n' ';')"
  if [ $# -lt 2 ]; then
    grep -qxE "player [01] status 3" "$1" || fail "$1: nobody won: $(grep '^player' "$1")"
    return
  fi
  local loser=$((1 - $2))
  grep -qx "player $2 status 3" "$1" && grep -qx "player $loser status 2" "$1" ||
    fail "$1: player $2 is not the winner: $(grep '^player' "$1")"
}
# wolf_targets OUT: the units of players 0 and 1 whose target (in their
# dump, "target handle=HEX") is a wolf, one a line.
wolf_targets() {
  awk 'function hex(s,  i, n) { n = 0; s = tolower(s)
         for (i = 1; i <= length(s); ++i) n = n * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1
         return n }
       $1 == "object" && $3 == "handle" && $5 == "player" { owner[$4] = $6; wolf[$4] = $2 == "Wolf" }
       /^handle=[0-9]+$/ { split($0, kv, "="); unit = kv[2] }
       /^target handle=[0-9a-f]+$/ { split($0, kv, "="); t[unit] = hex(kv[2]) }
       END { for (u in t) if ((owner[u] == 0 || owner[u] == 1) && wolf[t[u]]) print u, "at", t[u] }' "$1"
}

game Continent 1532 "1g:hard:STANDARD,2r:normal:STANDARD" c1532.txt
grep -q '^settlement 9 "" owner [0-9]* central RomanVillage at 7552,5760 ' c1532.txt ||
  fail "the Continent map of seed 1532 changed: $(grep '^settlement 9 ' c1532.txt)"
won c1532.txt
[ -z "$(wolf_targets c1532.txt)" ] || fail "soldiers with a wolf for their target: $(wolf_targets c1532.txt | head -5)"

game Islands 1421 "1g:easy:STANDARD,2r:normal:STANDARD" i1421.txt
grep -q '^settlement 1 "" owner [0-9]* central GaulTownHall at 6144,2048 ' i1421.txt ||
  fail "the Islands map of seed 1421 changed: $(grep '^settlement 1 ' i1421.txt)"
won i1421.txt

game Islands 1427 "1g:normal:STANDARD,2r:easy:STANDARD" i1427.txt
grep -q '^settlement 3 "" owner [0-9]* central RomanTownHall at 5888,2048 ' i1427.txt ||
  fail "the Islands map of seed 1427 changed: $(grep '^settlement 3 ' i1427.txt)"
won i1427.txt 0

game Islands 1533 "1g:easy:STANDARD,2r:normal:STANDARD" i1533.txt
grep -q '^settlement 5 "" owner [0-9]* central GaulTownHall at 7040,5888 ' i1533.txt ||
  fail "the Islands map of seed 1533 changed: $(grep '^settlement 5 ' i1533.txt)"
won i1533.txt
echo "dmtool game ai ends passed"
