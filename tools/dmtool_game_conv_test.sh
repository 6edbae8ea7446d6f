#!/usr/bin/env bash
# The bundled adventure's conversation in `dmtool game run`: the map's
# sequence opens the adventure's greeting two seconds in; the window is
# shown and current on its first phrase with the two valid choices offered
# (the third choice's condition fails), the game is paused and input blocked
# so game time stands still; the registries list both conversations; two
# runs print the same summary. Then the greeting is played through with
# desktop lines.
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"
cd "$dir" || fail "no working folder"
GAME=$(own_game_copy "$GAME") || exit 1
vale_settings vale.xml
"$DMTOOL" game run "$GAME" --settings vale.xml --ticks 40 > one.txt 2> err.txt || fail "run exited $?: $(cat err.txt)"
grep -q '^conversation vale_greeting shown 1 current 1 phrase 0 candidates 1,2 finished 0$' one.txt ||
  fail "greeting: $(grep '^conversation' one.txt)"
[ "$(grep -c '^conversation ' one.txt)" = 1 ] || fail "windows: $(grep '^conversation' one.txt)"
grep -q '^viewlock 1$' one.txt || fail "view lock: $(grep '^viewlock' one.txt)"
# Paused from the opening on: game time stopped just past two seconds
# (40 ticks would reach six).
gt=$(awk '$1 == "ticks" && $3 == "gametime" { print $4 }' one.txt)
[ -n "$gt" ] && [ "$gt" -lt 3000 ] || fail "game time ran on while paused: $gt"
"$DMTOOL" game run "$GAME" --settings vale.xml --ticks 40 > two.txt 2> /dev/null || fail "second run exited $?"
cmp -s one.txt two.txt || fail "two runs differ: $(diff one.txt two.txt | head -5)"

# Played through on the stepped clock while paused: the first phrase, a
# click on the first choice, the space bar twice; the greeting ends with its
# return value and cycle position kept, and the map's own conversation
# opens after it.
cat > ui.txt <<'LINES'
@3000 ui dump 15000
@3100 ui click 1
@3200 ui dump 15000
@3300 ui kdown 32
@3350 ui kup 32
@3400 ui dump 15000
@3500 ui kdown 32
@3550 ui kup 32
@3600 ui dump 15000
LINES
"$DMTOOL" game run "$GAME" --settings vale.xml --ticks 80 --commands ui.txt > play.txt 2> err.txt ||
  fail "played run exited $?: $(cat err.txt)"
[ "$(grep '^dump 15000 ' play.txt | sed 's/^dump 15000 CUITextW text "\([^"]*\)".*/\1/' | tr '\n' '|')" = \
  'Scout! Have you walked the far field?|Not yet. I will go and look.|Then let us move on.|The grass is tall this spring.|' ] ||
  fail "phrases: $(grep '^dump 15000' play.txt)"
for line in 'convenv /vale_greeting/IsFinished 1' 'convenv /vale_greeting/Phrase 2 1' \
            'convenv /vale_greeting/Return Value look' \
            'conversation field_talk shown 1 current 1 phrase 0 candidates - finished 0'; do
  grep -qx "$line" play.txt || fail "missing \"$line\": $(grep '^conv' play.txt)"
done
"$DMTOOL" game run "$GAME" --settings vale.xml --ticks 80 --commands ui.txt > play2.txt 2> /dev/null ||
  fail "second played run exited $?"
cmp -s play.txt play2.txt || fail "two played runs differ: $(diff play.txt play2.txt | head -5)"
echo PASS
