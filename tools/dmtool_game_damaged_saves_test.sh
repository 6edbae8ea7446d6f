#!/usr/bin/env bash
# Saves of the bundled skirmish damaged with their check made valid again
# (testdata/saves), loaded as a player loads them:
# - stack-handle-ffff.sav: one script interpreter's stack handle set to none
#   (0xFFFF) on code its class attached. It loads and the game runs on; two
#   runs of it print the same hashes.
# - truncated-crc-fixed.sav: a body cut short: refused as a file that ends
#   too early (EOF), naming the file, never as a failed read.
# Usage: dmtool_game_damaged_saves_test.sh PATH_TO_DMTOOL GAME_FOLDER TESTDATA_SAVES
set -u
DMTOOL=$1
GAME=$2
DATA=$3
. "$(dirname "$0")/e2e_lib.sh"
cd "$dir" || fail "no working folder"
cp "$DATA/stack-handle-ffff.sav" "$DATA/truncated-crc-fixed.sav" . || fail "no fixtures"

status=0
"$DMTOOL" game run "$GAME" --load stack-handle-ffff.sav --ticks 20 --hashes >a.txt 2>a.err || status=$?
[ "$status" -eq 0 ] || fail "loading stack-handle-ffff.sav exited $status: $(tail -3 a.err)"
grep -q '^tick 20 ' a.txt || fail "the loaded game did not run 20 ticks: $(tail -3 a.txt)"
"$DMTOOL" game run "$GAME" --load stack-handle-ffff.sav --ticks 20 --hashes >b.txt 2>b.err ||
  fail "second load exited $?: $(tail -3 b.err)"
cmp -s a.txt b.txt || fail "two runs of the loaded game differ: $(diff a.txt b.txt | head -5)"

status=0
"$DMTOOL" game run "$GAME" --load truncated-crc-fixed.sav --ticks 5 >c.txt 2>c.err || status=$?
[ "$status" -eq 1 ] || fail "truncated-crc-fixed.sav: status $status, expected 1"
grep -qF "truncated-crc-fixed.sav: EOF" c.err || fail "truncated-crc-fixed.sav: $(cat c.err)"
echo ok
