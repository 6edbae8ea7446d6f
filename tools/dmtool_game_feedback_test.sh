#!/usr/bin/env bash
# dmtool game run with feedback objects and desktop lines on the built game
# folder: a right-click on the ground leaves the click marker (an object of
# the class "Feedback" on this machine only, in the summary's "feedback"
# lines and in no "object" line), a script's CreateFeedback at a point makes
# another that repeats for its duration, both are gone once they have
# played; "@MS ui" lines reach the game screen's desktop at their time,
# --real-ms ends a run before its ticks, and two runs print the same.
# Usage: dmtool_game_feedback_test.sh PATH_TO_DMTOOL GAME_FOLDER
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"

# View at (0, 400): the soldier at the map point (1000, 1000) is the window
# point (1000, 1000 * 181 / 256 - 400) = (1000, 307); the window point
# (1500, 500) is open ground.
cat > "$dir/click.txt" <<'CMDS'
2 0 CZNCmdSummonObject player=0 x=1000 y=1000 class=RomanSoldier
4 input ldown 1000 307
4 input lup 1000 307
5 input rdown 1500 500
5 prompt CreateFeedback("Feedback", Point(600, 700), 3000)
@300 ui dump 424242
CMDS
"$DMTOOL" game run "$GAME" --ticks 6 --view 0,400 --commands "$dir/click.txt" > "$dir/a.txt" ||
  fail "run exited $?"
grep -q '^dump 424242 none$' "$dir/a.txt" || fail "the ui line did not run: $(grep '^dump\|^ui' "$dir/a.txt")"
grep -q '^feedback Feedback handle [0-9]* at 600,700 follows -1$' "$dir/a.txt" ||
  fail "no script feedback: $(grep '^feedback\|^prompt' "$dir/a.txt")"
click=$(awk '$1 == "feedback" && $6 != "600,700" { print $4 " " $8 }' "$dir/a.txt")
[ -n "$click" ] || fail "no click marker: $(grep '^feedback' "$dir/a.txt")"
set -- $click
[ "$1" -ge 50000 ] || fail "the click marker has a game-state handle $1"
[ "$2" = -1 ] || fail "the click marker follows $2"
grep -q '^object Feedback' "$dir/a.txt" && fail "a feedback object stands on the map"

# Two runs print the same.
"$DMTOOL" game run "$GAME" --ticks 6 --view 0,400 --commands "$dir/click.txt" > "$dir/b.txt" ||
  fail "second run exited $?"
cmp -s "$dir/a.txt" "$dir/b.txt" || fail "two runs differ: $(diff "$dir/a.txt" "$dir/b.txt" | head -5)"

# The click marker plays once; the script's object repeats for 3000 ms.
"$DMTOOL" game run "$GAME" --ticks 20 --view 0,400 --commands "$dir/click.txt" > "$dir/c.txt" ||
  fail "longer run exited $?"
[ "$(grep -c '^feedback ' "$dir/c.txt")" = 1 ] || fail "after 2 s: $(grep '^feedback' "$dir/c.txt")"
"$DMTOOL" game run "$GAME" --ticks 30 --view 0,400 --commands "$dir/click.txt" > "$dir/d.txt" ||
  fail "longest run exited $?"
grep -q '^feedback ' "$dir/d.txt" && fail "still there after 4 s: $(grep '^feedback' "$dir/d.txt")"

# --real-ms ends the run at that time of the stepped clock.
"$DMTOOL" game run "$GAME" --ticks 1000 --real-ms 1500 > "$dir/r.txt" || fail "real-ms run exited $?"
grep -q '^ticks 10 ' "$dir/r.txt" || fail "real-ms: $(grep '^ticks' "$dir/r.txt")"

printf 'x ui move 1 1\n' > "$dir/bad.txt"
"$DMTOOL" game run "$GAME" --ticks 2 --commands "$dir/bad.txt" > /dev/null 2> "$dir/err.txt" &&
  fail "a bad ui line was accepted"
grep -q 'bad.txt:1: bad tick "x"' "$dir/err.txt" || fail "message: $(cat "$dir/err.txt")"
printf '@5 ui\n' > "$dir/bad2.txt"
"$DMTOOL" game run "$GAME" --ticks 2 --commands "$dir/bad2.txt" > /dev/null 2> "$dir/err2.txt" &&
  fail "an empty ui line was accepted"
grep -q 'bad2.txt:1: expected' "$dir/err2.txt" || fail "message: $(cat "$dir/err2.txt")"
"$DMTOOL" game --help | grep -q -- '--real-ms MS' || fail "help lacks --real-ms"
"$DMTOOL" game --help | grep -q '@MS ui EVENT' || fail "help lacks ui lines"
echo ok
