#!/usr/bin/env bash
# The in-game chat between two network peers over UDP on the loopback
# (two addresses of the run's own, $net.1 and $net.2), "packs/skirmish4": player 1 opens the chat
# with Enter and sends a line to everybody; both machines print it on their
# consoles under player 1's name and stay in step. A line to the allies
# (Tab steps the recipient), with player 2 an enemy, is printed by player
# 1's machine only.
# Usage: dmtool_game_chat_net_test.sh PATH_TO_DMTOOL GAME_FOLDER
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"
cd "$dir" || fail "no working folder"

own_net
port=$((41000 + ($$ + 7919) % 20000))
cp -r "$GAME" game || fail "copy of $GAME"
sed -i -e 's/^MinTickSize=.*/MinTickSize=50/' -e 's/^MaxTickSize=.*/MaxTickSize=50/' \
  -e "s/^TransPort=.*/TransPort=$port/" -e 's/^mSecondsBeforeQuitInitial=.*/mSecondsBeforeQuitInitial=30000/' \
  -e 's/^mSecondsBeforeQuitSubsequent=.*/mSecondsBeforeQuitSubsequent=2000/' game/Config.ini
grep -q "^TransPort=$port" game/Config.ini || fail "Config.ini has no [NetWork] TransPort"
cat > two.xml <<SETTINGS
<settings_file>
  <game name="packs/skirmish4" type="multi"/>
  <settings decoranims="no" colorize="no" syncseed="111" normseed="22"/>
  <player id="1" red="40" green="96" blue="232" ip="$net.1"/>
  <player id="2" red="232" green="40" blue="40" ip="$net.2"/>
  <thisplayer id="1"/>
SETTINGS
echo '</settings_file>' >> two.xml
# say FILE [tab] WORD: Enter at tick 10, the word (Tab first when asked),
# Enter at tick 12.
say() {
  {
    echo "10 key down 13"; echo "10 key up 13"
    [ "$2" = tab ] && { echo "11 key down 9"; echo "11 key up 9"; shift; }
    local w=$2 i
    for ((i = 0; i < ${#w}; i++)); do echo "11 key down 65 char ${w:i:1}"; echo "11 key up 65"; done
    echo "12 key down 13"; echo "12 key up 13"
  } > "$1"
}
net() {
  "$DMTOOL" game net game --settings two.xml --ticks 60 --time-limit 120 --peer 0 --commands "$dir/$1" \
    --peer 0 --frame f.bmp --peer 0 --screen
}

say all.txt hello
net all.txt > all.out 2> all.err || fail "everybody: exit $? ($(tail -3 all.out))"
grep -qx "agree 6[0-9] ticks" all.out || fail "everybody: $(tail -1 all.out)"
name=$(sed -n 's/^peer 0: console \(.*\): hello$/\1/p' all.out)
[ -n "$name" ] || fail "player 1's console: $(grep 'console' all.out)"
grep -qxF "peer 1: console $name: hello" all.out || fail "player 2's console: $(grep '^peer 1: console' all.out)"

say allies.txt tab psst
net allies.txt > allies.out 2> allies.err || fail "allies: exit $? ($(tail -3 allies.out))"
grep -qx "agree 6[0-9] ticks" allies.out || fail "allies: $(tail -1 allies.out)"
grep -qxF "peer 0: console $name: psst" allies.out || fail "the sender's console: $(grep 'console' allies.out)"
grep -q '^peer 1: console .*psst' allies.out && fail "an enemy read the allies' line"
grep -qx 'peer 0: chat-history 0 "psst"' allies.out || fail "history: $(grep 'chat-history' allies.out)"
echo PASS
