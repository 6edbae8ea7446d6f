#!/usr/bin/env bash
# A save asked for during a conversation waits for it: in the bundled
# adventure the greeting opens two seconds in and pauses the game; a save
# asked for from the console while it shows is not written as long as a
# conversation stays open (the map's own talk follows the greeting), and is
# written once the last one closes. The saved game loads with both
# conversations finished and none open.
# Usage: dmtool_game_conv_save_test.sh PATH_TO_DMTOOL GAME_FOLDER
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"
cd "$dir" || fail "no working folder"
cp -r "$GAME" g || fail "copy of the game folder"
vale_settings vale.xml

# Asked for while the greeting shows; the run ends with it still open.
cat > open.txt <<'LINES'
@2600 prompt Save("mid")
@3000 ui dump 15000
LINES
"$DMTOOL" game run g --settings vale.xml --ticks 80 --commands open.txt > open.out 2> err.txt ||
  fail "run exited $?: $(cat err.txt)"
grep -q '^conversation vale_greeting shown 1 current 1 ' open.out || fail "greeting: $(grep '^conversation' open.out)"
grep -q '^saved ' open.out && fail "saved during the conversation: $(grep '^saved' open.out)"
[ -e g/mid.svg ] && fail "a save file was written during the conversation"

# Played through: the greeting, then the map's talk; the save comes after
# the last phrase, once no conversation is open.
cat > play.txt <<'LINES'
@2600 prompt Save("mid")
@3000 ui dump 15000
@3100 ui click 1
@3200 ui dump 15000
@3300 ui kdown 32
@3350 ui kup 32
@3400 ui dump 15000
@3500 ui kdown 32
@3550 ui kup 32
@3600 ui dump 15000
@3700 ui kdown 32
@3750 ui kup 32
@3800 ui dump 15000
LINES
"$DMTOOL" game run g --settings vale.xml --ticks 80 --commands play.txt > play.out 2> err.txt ||
  fail "played run exited $?: $(cat err.txt)"
order=$(grep -E '^(saved |dump 15000 )' play.out | sed 's/^dump 15000 CUITextW text "\([^"]*\)".*/\1/; s/^\(saved mid.svg\) tick .*/\1/' | tr '\n' '|')
[ "$order" = 'Scout! Have you walked the far field?|Not yet. I will go and look.|Then let us move on.|The grass is tall this spring.|saved mid.svg|dump 15000 none|' ] ||
  fail "the save is not written after the conversations: $order"
[ -f g/mid.svg ] || fail "no save file"
grep -qx 'convenv /field_talk/IsFinished 1' play.out || fail "the map's talk did not finish: $(grep '^conv' play.out)"

"$DMTOOL" game run g --load g/mid.svg --ticks 2 > load.out 2> err.txt || fail "loading run exited $?: $(cat err.txt)"
grep -q '^conversation .* shown 1 ' load.out && fail "a conversation is open in the save: $(grep '^conversation' load.out)"
for line in 'convenv /vale_greeting/IsFinished 1' 'convenv /field_talk/IsFinished 1'; do
  grep -qx "$line" load.out || fail "missing \"$line\" after the load: $(grep '^conv' load.out)"
done
echo PASS
