#!/usr/bin/env bash
# Prompt lines of a command file run console text in a game with a computer
# player: DbgAI names player 2's AI profile and difficulty, a player without
# an AI says so, and a line that does not compile is reported while the run
# goes on. Two runs print the same summary.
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
echo "dmtool game ai prompt passed"
