#!/usr/bin/env bash
# The computer player of the bundled skirmish runs testdata/ai's "TEST"
# profile, whose decision scripts answer set values and count their runs in
# AI variables: its Main.vs ranks every zone by "CalcGAIKAPriority.vs"
# (1000 minus the zone), then recruits for zone 1 first. Every squad is
# worth 50 and goes ("SendSquad.vs" queues a send order), so the order
# queue shows one run send order to zone 1 per squad, and prompting AIV
# prints run counts that agree with it. A second run prints the same.
# Usage: dmtool_game_ai_zone_orders_test.sh PATH_TO_DMTOOL GAME_FOLDER TESTDATA_AI
set -u
DMTOOL=$1
GAME=$2
DATA=$3
. "$(dirname "$0")/e2e_lib.sh"
cp -r "$GAME" "$dir/g" || fail "copy of the game folder"
G="$dir/g"
cd "$dir" || fail "no working folder"
cp -r "$DATA/TEST" "$G/data/ai/TEST" || fail "the TEST profile"
sed 's/ai="STANDARD"/ai="TEST"/' "$G/data/settings.xml" > test.xml
grep -q 'ai="TEST"' test.xml || fail "no computer player to give the profile"
cat > cmds.txt <<'LINES'
80 prompt DbgAI(2)
80 prompt AIV(2, "runs")
80 prompt AIV(2, "sent")
LINES
"$DMTOOL" game run "$G" --settings test.xml --ticks 100 --commands cmds.txt --ai-map > a.txt || fail "run exited $?"
var() { awk -v n="$1" '$1 == "console" && $2 == n && $3 == "=" { print $4 }' a.txt; }
grep -qx 'console Player 2 AI: "TEST", difficulty: 2' a.txt || fail "not the TEST profile: $(grep '^console' a.txt)"
zones=$(awk '$1 == "slots" && $3 == "x" { print $8 }' a.txt)
[ -n "$zones" ] && [ "$zones" -ge 2 ] || fail "no zones: $(grep '^slots' a.txt)"
[ "$(var RunsPriority)" = "$zones" ] || fail "priority runs $(var RunsPriority), zones $zones"
[ "$(var Sent)" = 1 ] || fail "the first recruit was not for zone 1: $(var Sent)"
sent=$(var RunsSendSquad)
[ -n "$sent" ] && [ "$sent" -ge 1 ] || fail "no squad was sent: $(grep '^console' a.txt)"
[ "$(var RunsEvalRecruit)" = "$sent" ] || fail "every valued squad is sent: $(var RunsEvalRecruit) vs $sent"
[ "$(var RunsCalcMaxTake)" -ge 1 ] || fail "CalcMaxTake never ran"
[ "$(grep -cE '^ai 1 order [0-9]+ send squad [0-9]+ dest 1 weight 0$' a.txt)" = "$sent" ] ||
  fail "run send orders: $(grep '^ai 1 order' a.txt)"
[ "$(grep -cE '^army 1 squad [0-9]+ .* dest 1 order [0-9]+ ' a.txt)" = "$sent" ] ||
  fail "squads bound for zone 1: $(grep '^army 1 squad' a.txt)"
"$DMTOOL" game run "$G" --settings test.xml --ticks 100 --commands cmds.txt --ai-map > b.txt || fail "second run exited $?"
cmp -s a.txt b.txt || fail "runs differ: $(diff a.txt b.txt | head -5)"
echo "dmtool game ai zone orders passed"
