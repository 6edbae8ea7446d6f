#!/usr/bin/env bash
# The in-game chat of the bundled adventure in `dmtool game run`: Enter on
# the game screen opens the chat window (everybody chosen; no other human
# player to choose); the typed line goes out on Enter as a chat command,
# which prints it on the console under the sender's name, and, this being no
# network game, also runs as a script line (here it opens the Eagle inn); Up
# in a new chat brings the line back; Esc closes the chat without sending.
# Two runs print the same.
# Usage: dmtool_game_chat_test.sh PATH_TO_DMTOOL GAME_FOLDER
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"
cd "$dir" || fail "no working folder"
# A copy of the game folder: an adventure keeps its store beside the game's
# files, so runs of other tests on the same folder would meet it.
cp -r "$GAME" game || fail "copy of $GAME"
vale_settings vale.xml
run() { "$DMTOOL" game run game --settings vale.xml --frame f.bmp --screen --env /Inns/1/state "$@"; }
line='SetInnState("b","Eagle",1);'
# type T TEXT: the text (no blanks) as key presses with characters before
# tick T.
type_text() {
  local t=$1 text=$2 i
  for ((i = 0; i < ${#text}; i++)); do
    echo "$t key down 65 char ${text:i:1}"
    echo "$t key up 65"
  done
}

# Enter opens the chat; the line is typed but not sent.
{ echo "3 key down 13"; echo "3 key up 13"; type_text 4 "$line"; } > open.txt
run --ticks 8 --commands open.txt > open.out 2> err.txt || fail "opening run exited $?: $(cat err.txt)"
grep -qx 'window CZNUIIngameChat' open.out || fail "no chat window: $(grep '^window' open.out)"
grep -qx 'chat-recipient 1 entry -1' open.out || fail "recipient: $(grep '^chat-recipient' open.out)"
grep -qxF "chat-line \"${line//\"/\\\"}\"" open.out || fail "typed line: $(grep '^chat-line' open.out)"
grep -q '^chat-history' open.out && fail "sent without Enter"
grep -qx 'env /Inns/1/state = "3"' open.out || fail "the Eagle was not hidden before: $(grep '^env /Inns/1/state' open.out)"

# Enter in the chat sends: the console shows the line, the script ran, the
# window is gone.
{ cat open.txt; echo "5 key down 13"; echo "5 key up 13"; } > send.txt
run --ticks 10 --commands send.txt > send.out 2> err.txt || fail "sending run exited $?: $(cat err.txt)"
grep -q '^window CZNUIIngameChat' send.out && fail "the chat stayed open"
grep -qxF "chat-history 0 \"${line//\"/\\\"}\"" send.out || fail "history: $(grep '^chat-history' send.out)"
grep -qF ": $line" <(grep '^console ' send.out) || fail "console: $(grep '^console' send.out)"
grep -qx 'env /Inns/1/state = "1"' send.out || fail "the line did not run: $(grep '^env /Inns/1/state' send.out)"
run --ticks 10 --commands send.txt > send2.out 2> /dev/null || fail "second sending run exited $?"
cmp -s send.out send2.out || fail "two runs differ: $(diff send.out send2.out | head -5)"

# A new chat: Up brings the sent line back; Esc closes without sending.
{ cat send.txt; echo "7 key down 13"; echo "7 key up 13"; echo "8 key down 38"; echo "8 key up 38"; } > up.txt
run --ticks 10 --commands up.txt > up.out 2> err.txt || fail "recall run exited $?: $(cat err.txt)"
grep -qxF "chat-line \"${line//\"/\\\"}\"" up.out || fail "Up: $(grep '^chat-line' up.out)"
{ cat up.txt; echo "9 key down 27"; echo "9 key up 27"; } > esc.txt
run --ticks 11 --commands esc.txt > esc.out 2> err.txt || fail "Esc run exited $?: $(cat err.txt)"
grep -q '^window CZNUIIngameChat' esc.out && fail "Esc left the chat open"
[ "$(grep -c '^chat-history' esc.out)" = 1 ] || fail "Esc sent: $(grep '^chat-history' esc.out)"
echo PASS
