#!/usr/bin/env bash
# A game of the skirmish map m1 saved at tick 200 by a build whose computer
# opponent had eleven variables (testdata/ai/m1_ai_fewer_vars.sav) loads in
# this build, whose opponent has more: each saved value keeps its name (the
# variables added since sort after the older ones, and a variable's number
# is its name's place in byte order), the added ones take their values of
# the difficulty from ai.ini, the saved Main.vs runs on in slot 3, and two
# runs of the loaded game print the same hashes.
# Usage: dmtool_game_ai_old_save_test.sh PATH_TO_DMTOOL GAME_FOLDER TESTDATA_AI
set -u
DMTOOL=$1
GAME=$2
DATA=$3
. "$(dirname "$0")/e2e_lib.sh"
cd "$dir" || fail "no working folder"
cp "$DATA/m1_ai_fewer_vars.sav" old.sav || fail "no fixture"

vars() { grep '^ai 1 profile ' "$1" | sed 's/^.* vars //' | tr ' ' '\n'; }

"$DMTOOL" game run "$GAME" --load old.sav --ticks 300 --hashes > a.txt || fail "loading run exited $?"
grep -q '^ai 1 profile "STANDARD" difficulty 2 vars ' a.txt || fail "no AI after the load: $(grep '^ai ' a.txt | head -3)"
grep -qx 'ai 1 slot 3 "data/ai/Main.vs"' a.txt || fail "the saved Main.vs is not in slot 3"

# The values the old build saved, each under its own name.
for v in ai_ArmySize=26 ai_AttackAt=14 ai_AttackMin=60 ai_Explore=1 ai_FirstAttack=240 ai_GoldReserve=30 \
         ai_KeepHome=0 ai_PassPause=3000 ai_Revenge=0 ai_TrainBatch=2 ai_TrainPause=6000; do
  vars a.txt | grep -qx "$v" || fail "saved value $v lost: $(vars a.txt | tr '\n' ' ')"
done
# Every variable of a new game is there; the added ones hold the
# difficulty's values (a new game's own, but for those its Main.vs sets).
"$DMTOOL" game run "$GAME" --ticks 2 > n.txt || fail "new game exited $?"
[ "$(vars a.txt | sed 's/=.*//')" = "$(vars n.txt | sed 's/=.*//')" ] ||
  fail "variables differ from a new game's: $(vars a.txt | tr '\n' ' ')"
added=$(vars n.txt | grep -v '^ai_\(ArmySize\|AttackAt\|AttackMin\|Explore\|FirstAttack\|GoldReserve\|KeepHome\|PassPause\|Revenge\|TrainBatch\|TrainPause\)=')
[ -n "$added" ] || fail "no variable added since the fixture"
for v in $added; do
  vars a.txt | grep -qx "$v" || fail "added variable ${v%%=*}: $(vars a.txt | grep "^${v%%=*}=") where a new game has $v"
done

"$DMTOOL" game run "$GAME" --load old.sav --ticks 300 --hashes > b.txt || fail "second loading run exited $?"
cmp -s a.txt b.txt || fail "two runs of the loaded game differ: $(diff a.txt b.txt | head -5)"
echo ok
