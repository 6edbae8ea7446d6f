#!/usr/bin/env bash
# The bundled game's computer player: player index 1 runs its "STANDARD"
# profile's Main.vs in script slot 3 with the profile's variables; two runs
# print the same hashes; a save loaded beside the run that saved it keeps the
# AI and the same final state; with Config.ini AIEnabled=0 no AI is built,
# and a save made with the AI on, loaded there, runs its AI.
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"
cp -r "$GAME" "$dir/g" || fail "copy of the game folder"
G="$dir/g"
cd "$dir" || fail "no working folder"

ai_part() { sed -n '/^\[AI\]/,/^$/p' "$1"; }

"$DMTOOL" game run "$G" --ticks 30 --hashes > a.txt || fail "run exited $?"
grep -qx 'initted 1 enabled 1 zones 17 armies 16 helper 1' a.txt || fail "AI flags: $(ai_part a.txt)"
grep -q '^ai 1 profile "STANDARD" difficulty 2 vars .*ai_AttackAt=14 .*ai_TrainBatch=2 ' a.txt ||
  fail "player 2's AI: $(ai_part a.txt)"
grep -qx 'ai 1 slot 3 "data/ai/Main.vs"' a.txt || fail "Main.vs not in slot 3: $(ai_part a.txt)"
grep -qx 'ai 1 slot 50 "data/ai/ES_STRONGHOLD.vs"' a.txt || fail "no economy script: $(ai_part a.txt)"
grep -q '^ai 1 orders ' a.txt || fail "player 2's order queue: $(ai_part a.txt)"
[ "$(grep -c '^ai [^1] ' a.txt)" = 0 ] || fail "other AIs: $(ai_part a.txt)"

# The same run again prints the same hashes and summary.
"$DMTOOL" game run "$G" --ticks 30 --hashes > a2.txt || fail "second run exited $?"
cmp -s a.txt a2.txt || fail "runs differ: $(diff a.txt a2.txt | head -5)"

# Saved at tick 10, loaded beside: the AI comes back and the state agrees.
"$DMTOOL" game run "$G" --ticks 60 --save-at 10 ai.sav > s.txt || fail "saving run exited $?"
grep -q '^saved ai.sav tick 10 ' s.txt || fail "no save line"
"$DMTOOL" game run "$G" --load ai.sav --ticks 50 > l.txt || fail "loading run exited $?"
diff <(ai_part s.txt) <(ai_part l.txt) > /dev/null || fail "AI differs after the load: $(diff <(ai_part s.txt) <(ai_part l.txt))"
sed -n '/^\[GAMETIME\]/,$p' s.txt > s3.txt
sed -n '/^\[GAMETIME\]/,$p' l.txt > l3.txt
cmp -s s3.txt l3.txt || fail "final dumps differ: $(diff s3.txt l3.txt | head -5)"

# AIEnabled=0: no global AI and no player AI, but the 16 armies and the
# helper; the AI-on save still runs its AI there.
sed -i 's/^AIEnabled=1/AIEnabled=0/' "$G/Config.ini"
grep -q '^AIEnabled=0' "$G/Config.ini" || fail "Config.ini has no AIEnabled line"
"$DMTOOL" game run "$G" --ticks 20 --save-at 5 off.sav > o.txt || fail "run without AI exited $?"
grep -qx 'initted 0 enabled 0 zones 0 armies 16 helper 1' o.txt || fail "AI built while disabled: $(ai_part o.txt)"
grep -q '^ai ' o.txt && fail "an AI while disabled: $(ai_part o.txt)"
"$DMTOOL" game run "$G" --load off.sav --ticks 5 > o2.txt || fail "the save without AI did not load"
grep -qx 'initted 0 enabled 0 zones 0 armies 16 helper 1' o2.txt || fail "loaded without AI: $(ai_part o2.txt)"
"$DMTOOL" game run "$G" --load ai.sav --ticks 5 > on.txt || fail "the AI save did not load under AIEnabled=0"
grep -qx 'initted 1 enabled 1 zones 17 armies 16 helper 1' on.txt || fail "the AI save's switch: $(ai_part on.txt)"
grep -qx 'ai 1 slot 3 "data/ai/Main.vs"' on.txt || fail "the AI save's AI: $(ai_part on.txt)"
echo "dmtool game ai passed"
