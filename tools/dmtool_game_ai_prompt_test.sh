#!/usr/bin/env bash
# Prompt lines of a command file run console text in a game with a computer
# player: DbgAI names player 2's AI profile and difficulty, a player without
# an AI says so, and a line that does not compile is reported while the run
# goes on. Two runs print the same summary. The selection helpers select a
# clicked unit's squad, its leader, a squad by number, and nothing for a
# building; GetMouseXY prints the map point of the last "input move"; vg
# centres the view on a zone.
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"
cd "$dir" || fail "no working folder"
grep -q '^AIEnabled=1' "$GAME/Config.ini" || fail "the bundled game runs without AI"
cat > cmds.txt <<'LINES'
0 prompt DbgAI(2)
4 prompt   DbgAI(1)  
6 prompt NoSuchFunction(
6 prompt AIV(17)
LINES
"$DMTOOL" game run "$GAME" --ticks 10 --commands cmds.txt > a.txt || fail "run exited $?"
grep -qE '^console Player 2 AI: "[^"]+", difficulty: [0-9]+$' a.txt || fail "no DbgAI line: $(grep '^console' a.txt)"
grep -qx 'console No AI for player 1' a.txt || fail "no line for player 1: $(grep '^console' a.txt)"
grep -qx 'console No AI for player 17' a.txt || fail "the line after the bad one did not run"
grep -q '^prompt 6: ' a.txt || fail "the bad line was not reported"
[ "$(grep '^console' a.txt | sed -n '2,3p')" = "$(printf 'console No AI for player 1\nconsole No AI for player 17')" ] ||
  fail "console lines out of order: $(grep '^console' a.txt)"
"$DMTOOL" game run "$GAME" --ticks 10 --commands cmds.txt > b.txt || fail "second run exited $?"
cmp -s a.txt b.txt || fail "runs differ: $(diff a.txt b.txt | head -5)"
printf '3 prompt\n' > bad.txt
"$DMTOOL" game run "$GAME" --ticks 1 --commands bad.txt > c.txt 2> c.err
[ $? -eq 1 ] || fail "a prompt line without text was accepted"
grep -q 'bad.txt:1: expected "T prompt TEXT"' c.err || fail "no message for the empty prompt: $(cat c.err)"
"$DMTOOL" game --help | grep -q 'T prompt TEXT' || fail "prompt lines missing from the help"

# The selection helpers on this machine's input controller: with the view
# at 1000,600 a click at 400,319 selects player 1's soldier at 1400,1300 and
# one at 100,107 its town hall.
current() { awk '$1 == "input" && $2 == "current" { $1 = $2 = $3 = $4 = $5 = $6 = $7 = $8 = $9 = ""; print }' "$1" |
  xargs; }
members() { awk -v h="$2" '$1 == "army" && $2 == 0 && $3 == "squad" {
  line = ""; found = 0; for (i = 1; i <= NF; ++i) if ($i == "members") { for (j = i + 1; j <= NF; ++j) {
  line = line " " $j; if ($j == h) found = 1 } } if (found) print line }' "$1" | xargs; }
cat > sel.txt <<'LINES'
2 input move 400 319
2 input ldown 400 319
2 input lup 400 319
3 prompt SelSquad()
3 prompt GetMouseXY()
4 prompt SelSquadLeader()
5 prompt SelSquad(1, 2)
5 prompt vg(1)
LINES
run_sel() { "$DMTOOL" game run "$GAME" --ticks "$1" --view 1000,600 --commands "$2" > "$3" || fail "selection run exited $?"; }
run_sel 3 sel.txt s3.txt
soldier=$(object_handle s3.txt GaulSoldier 0 1400,1300)
[ -n "$soldier" ] || fail "no soldier at 1400,1300"
squad=$(members s3.txt "$soldier")
[ -n "$squad" ] && [ "$squad" != "$soldier" ] || fail "the soldier's squad: \"$squad\""
[ "$(current s3.txt)" = "$squad" ] || fail "SelSquad selected \"$(current s3.txt)\", not its squad \"$squad\""
grep -qx 'console Mouse at 1400 : 1300' s3.txt || fail "GetMouseXY: $(grep '^console' s3.txt)"
run_sel 4 sel.txt s4.txt
[ "$(current s4.txt)" = "${squad%% *}" ] || fail "SelSquadLeader selected \"$(current s4.txt)\""
run_sel 6 sel.txt s6.txt
second=$(awk '$1 == "army" && $2 == 0 && $3 == "squad" && $4 == 2 { for (i = 1; i <= NF; ++i) if ($i == "members")
  { for (j = i + 1; j <= NF; ++j) printf "%s ", $j } }' s6.txt | xargs)
[ -n "$second" ] && [ "$(current s6.txt)" = "$second" ] || fail "SelSquad(1, 2) selected \"$(current s6.txt)\""
# vg(1) prints zone 1's line and centres the view on the zone's centre.
zx=$(sed -n 's/^console .* GAIKA 1 at (\([0-9]*\),[0-9]*): squads: [0-9]*$/\1/p' s6.txt)
[ -n "$zx" ] || fail "no zone line: $(grep '^console' s6.txt)"
vx=$(awk '$1 == "viewport" { print int(($2 + $4) / 2) }' s6.txt)
[ "$vx" -ge $((zx - 4)) ] && [ "$vx" -le "$zx" ] || fail "view centre x $vx, zone centre x $zx"
printf '2 input move 100 107\n2 input ldown 100 107\n2 input lup 100 107\n' > hall.txt
run_sel 2 hall.txt h2.txt
[ -n "$(current h2.txt)" ] || fail "the town hall was not selected"
printf '3 prompt SelSquad()\n' >> hall.txt
run_sel 3 hall.txt h3.txt
[ -z "$(current h3.txt)" ] || fail "SelSquad with a building selected left \"$(current h3.txt)\""
echo "dmtool game ai prompt passed"
