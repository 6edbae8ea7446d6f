#!/usr/bin/env bash
# The computer opponent's game series, short (the full one is
# scripts/ai_series.sh run by hand on a release build): normal against easy
# on m1 with one seed, on both sides of the map. Each game ends within 30
# game minutes with normal the winner, neither stalls (no unit or
# settlement change for 10 game minutes while both stand), and the
# pairing's block counts the wins per side. The series plays each game in
# steps of a game minute, saved and loaded between steps, so the games also
# show that a computer player goes on after a load.
# Usage: dmtool_game_ai_series_test.sh PATH_TO_DMTOOL GAME_FOLDER SOURCE_DIR
set -u
DMTOOL=$1
GAME=$2
SRC=$3
. "$(dirname "$0")/e2e_lib.sh"
cd "$dir" || fail "no working folder"
DM_SERIES_DMTOOL=$DMTOOL DM_SERIES_GAME=$GAME DM_SERIES_PAIRS=normal-easy DM_SERIES_SEEDS=1 \
  DM_SERIES_MINUTES=30 DM_SERIES_JOBS=2 bash "$SRC/scripts/ai_series.sh" > out.txt 2> err.txt ||
  fail "the series failed: $(tail -5 out.txt) $(tail -5 err.txt)"
grep -qx 'normal-easy side 0 seed 1: winner p0:normal at [0-9.]* min | limit hits 0:0 1:0 ' out.txt ||
  fail "normal as player 0: $(grep 'side 0 seed 1' out.txt)"
grep -qx 'normal-easy side 1 seed 1: winner p1:normal at [0-9.]* min | limit hits 0:0 1:0 ' out.txt ||
  fail "normal as player 1: $(grep 'side 1 seed 1' out.txt)"
grep -qx 'normal-easy: normal as p0 won 1, easy as p1 won 0' out.txt || fail "side 0 count: $(cat out.txt)"
grep -qx 'normal-easy: easy as p0 won 0, normal as p1 won 1' out.txt || fail "side 1 count: $(cat out.txt)"
grep -qx 'normal-easy: end minutes least [0-9.]* median [0-9.]* greatest [0-9.]* spread [0-9.]* | stalls 0 | longest over 300 gold [0-2] min' out.txt ||
  fail "the pairing's end minutes: $(grep 'end minutes' out.txt)"
grep -qx 'series: 2 games, 0 stalls, 0 without an end within 30 game minutes' out.txt ||
  fail "the series line: $(tail -1 out.txt)"
echo "dmtool game ai series passed"
