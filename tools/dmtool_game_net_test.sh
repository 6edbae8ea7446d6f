#!/usr/bin/env bash
# Network games headless over UDP on the loopback (127.0.0.1 to 127.0.0.4
# only), "packs/skirmish4", ticks of 50 ms (MinTickSize = MaxTickSize = 50),
# quitting limits of 30 seconds during the first ticks (peer processes
# start at their own pace, and a peer split off by one machine only would
# leave the others apart) and 2 seconds afterwards:
# - two peers agree over 300 ticks, and a second run prints the same hashes;
# - four peers over a lossy link (10% loss, 30 +- 20 ms, 2% duplicates)
#   agree with each other and with the lossless run;
# - player 2's peer vanishes at tick 100: the others print one "dropped
#   player 2 tick T" and agree to 300 ticks;
# - a peer that folds 1 into its extra hash at tick 50: "desync tick 50" on
#   both machines, and the report "logs/TAG/desync.txt".
# Usage: dmtool_game_net_test.sh PATH_TO_DMTOOL GAME_FOLDER
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"
cd "$dir" || fail "no working folder"

# A port of this run's own, so that runs side by side do not meet.
port=$((41000 + $$ % 20000))
copy_game_without_assets "$GAME" game
sed -i -e 's/^MinTickSize=.*/MinTickSize=50/' -e 's/^MaxTickSize=.*/MaxTickSize=50/' \
  -e "s/^TransPort=.*/TransPort=$port/" -e 's/^mSecondsBeforeQuitInitial=.*/mSecondsBeforeQuitInitial=30000/' \
  -e 's/^mSecondsBeforeQuitSubsequent=.*/mSecondsBeforeQuitSubsequent=2000/' game/Config.ini
grep -q "^TransPort=$port" game/Config.ini || fail "Config.ini has no [NetWork] TransPort"

# settings FILE N: a multiplayer game of N human players on 127.0.0.1-N.
settings() {
  {
    echo '<settings_file>'
    echo '  <game name="packs/skirmish4" type="multi"/>'
    echo '  <settings decoranims="no" colorize="no" syncseed="111" normseed="22"/>'
    for id in $(seq 1 "$2"); do
      echo "  <player id=\"$id\" red=\"40\" green=\"96\" blue=\"232\" ip=\"127.0.0.$id\"/>"
    done
    echo '  <thisplayer id="1"/>'
    echo '</settings_file>'
  } > "$1"
}
settings two.xml 2
settings four.xml 4

hashes() { sed -n "s/^peer $2: \(tick [0-9]* hash .*\)/\1/p" "$1"; }

"$DMTOOL" game net game --settings two.xml --ticks 300 --time-limit 120 > two1.txt 2> two1.err ||
  fail "two peers: exit $? ($(tail -3 two1.txt))"
grep -qx "agree 30[0-9] ticks" two1.txt || fail "two peers: $(tail -1 two1.txt)"
[ "$(hashes two1.txt 0 | wc -l)" -ge 300 ] || fail "two peers: fewer than 300 hash lines"
"$DMTOOL" game net game --settings two.xml --ticks 300 --time-limit 120 > two2.txt 2> two2.err ||
  fail "two peers, second run: exit $?"
cmp -s <(hashes two1.txt 0 | head -300) <(hashes two2.txt 0 | head -300) || fail "two runs printed other hashes"
grep -q "^peer 1: transport nacks" two1.txt || fail "no transport line"

"$DMTOOL" game net game --settings four.xml --ticks 200 --time-limit 120 > clean.txt 2> clean.err ||
  fail "four peers: exit $?"
grep -qx "agree 20[0-9] ticks" clean.txt || fail "four peers: $(tail -1 clean.txt)"
"$DMTOOL" game net game --settings four.xml --ticks 200 --time-limit 150 --loss 10 --delay 30 --jitter 20 \
  --dup 2 --loss-seed 5 > lossy.txt 2> lossy.err || fail "lossy: exit $? ($(tail -3 lossy.txt))"
grep -qx "agree 20[0-9] ticks" lossy.txt || fail "lossy: $(tail -1 lossy.txt)"
cmp -s <(hashes clean.txt 3 | head -200) <(hashes lossy.txt 3 | head -200) ||
  fail "the lossy run differs from the lossless one"
nacks=$(sed -n 's/^peer 0: transport nacks \([0-9]*\) .*/\1/p' lossy.txt)
[ "${nacks:-0}" -gt 0 ] || fail "lossy: no NACK was sent"

"$DMTOOL" game net game --settings four.xml --ticks 300 --time-limit 150 --peer 2 --exit-after 100 \
  > gone.txt 2> gone.err || fail "gone: exit $? ($(tail -3 gone.txt))"
grep -qx "agree 30[0-9] ticks" gone.txt || fail "gone: $(tail -1 gone.txt)"
drops=$(grep -c "^peer [013]: dropped player 2 tick " gone.txt)
[ "$drops" -eq 3 ] || fail "gone: $drops drop lines"
[ "$(sed -n 's/^peer [013]: dropped player 2 tick //p' gone.txt | sort -u | wc -l)" -eq 1 ] ||
  fail "gone: the drop came at different ticks"
grep -q "^peer [013]: dropped player [^2]" gone.txt && fail "gone: another player was dropped"

"$DMTOOL" game net game --settings two.xml --ticks 100 --time-limit 60 --peer 1 --fold-at 50 --keep kept \
  > fold.txt 2> fold.err && fail "fold: the run did not fail"
grep -qx "peer 0: desync tick 50" fold.txt || fail "fold: peer 0 found no desync at tick 50"
grep -qx "peer 1: desync tick 50" fold.txt || fail "fold: peer 1 found no desync at tick 50"
report=$(find kept/peer0 -name desync.txt -path "*logs/*" | head -1)
[ -n "$report" ] || fail "fold: no desync.txt"
[ "$(head -c 25 "$report")" = "$(printf '[DESYNC]\nTick=0x00000032\n')" ] || fail "fold: report opens $(head -2 "$report")"
exit 0
