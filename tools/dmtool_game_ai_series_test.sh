#!/usr/bin/env bash
# The computer opponent's game series, short (the full one is
# scripts/ai_series.sh run by hand on a release build): normal against easy
# and hard against normal on m1 with seed 3, each on both sides of the map.
# Seed 3 is the game in which hard and normal once stood still from minute
# 6 on, both town halls broken, their bowmen shooting them and no soldier
# going in to take them. Every game ends within 30 game minutes with the
# stronger level the winner, none stalls (no unit or settlement change for
# 10 game minutes while both stand), no stronghold ends more than two
# minute steps in a row over 300 gold, and the pairings' blocks count the
# wins per side. A four-player game on "packs/skirmish4" with seed 3 (where
# two of the four heroes had fallen by minute 10) ends within 30 game
# minutes, and at minute 10 every computer player still has its hero and a
# druid and every neutral village has an owner. (The opponent on m2 and on
# random maps is tested by dmtool_game_ai_m2_test.sh,
# dmtool_game_ai_random_ends_test.sh and dmtool_game_ai_islands_ends_test.sh.)
# The series plays each game in steps of a game minute, saved and loaded
# between steps, so the games also show that computer players go on after
# a load.
# Usage: dmtool_game_ai_series_test.sh PATH_TO_DMTOOL GAME_FOLDER SOURCE_DIR
set -u
DMTOOL=$1
GAME=$2
SRC=$3
. "$(dirname "$0")/e2e_lib.sh"
cd "$dir" || fail "no working folder"
DM_SERIES_DMTOOL=$DMTOOL DM_SERIES_GAME=$GAME DM_SERIES_PAIRS="normal-easy hard-normal four" DM_SERIES_SEEDS=3 \
  DM_SERIES_MINUTES=30 DM_SERIES_JOBS=2 bash "$SRC/scripts/ai_series.sh" > out.txt 2> err.txt ||
  fail "the series failed: $(tail -5 out.txt) $(tail -5 err.txt)"
# game PAIR SIDE WINNER: the game's line names that winner and nothing more,
# but that the loser may have lost its hero in the 3 minutes before minute
# 10 (a beaten army's hero falls with it; it is no fault of the hiring).
game() {
  local loser=1
  [ "${3%%:*}" = p1 ] && loser=0
  grep -qxE "$1 side $2 seed 3: winner $3 at [0-9.]* min( \| hero lost in the 3 min before minute 10: $loser)? \| limit hits 0:0 1:0 " out.txt ||
    fail "$1 side $2: $(grep "^$1 side $2 " out.txt)"
}
game normal-easy 0 p0:normal
game normal-easy 1 p1:normal
game hard-normal 0 p0:hard
game hard-normal 1 p1:hard
grep -qx 'normal-easy: normal as p0 won 1, easy as p1 won 0' out.txt || fail "side 0 count: $(cat out.txt)"
grep -qx 'normal-easy: easy as p0 won 0, normal as p1 won 1' out.txt || fail "side 1 count: $(cat out.txt)"
for p in normal-easy hard-normal; do
  grep -qx "$p: end minutes least [0-9.]* median [0-9.]* greatest [0-9.]* spread [0-9.]* | stalls 0 | past 30 min 0 | longest over 300 gold [0-2] min" out.txt ||
    fail "$p's end minutes: $(grep "^$p: end" out.txt)"
done
grep -qxE 'four side 0 seed 3: winner first beaten: [0-3] at [0-9.]* min \| limit hits (0:0 1:0 2:0 3:0 )?' out.txt ||
  fail "four-player game: $(grep '^four side' out.txt)"
for p in 0 1 2 3; do
  for c in Hero Druid; do
    grep -q "^  minute 10: army $p [1-9][0-9]* \(Gaul\|Roman\)$c\$" out.txt ||
      fail "player $p has no $c at minute 10: $(grep "minute 10: army $p " out.txt)"
  done
done
[ "$(grep -c '^  minute 10: settlement [4-7] "[A-Za-z]*" owner [0-3]$' out.txt)" = 4 ] ||
  fail "villages without an owner at minute 10: $(grep 'minute 10: settlement' out.txt)"
grep -qx 'series: 5 games, 0 stalls, 0 without an end within 30 game minutes' out.txt ||
  fail "the series line: $(tail -1 out.txt)"
echo "dmtool game ai series passed"
