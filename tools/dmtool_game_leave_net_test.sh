#!/usr/bin/env bash
# A player leaves a network game and the others go on (headless peers over
# UDP on the loopback, three addresses of the run's own, "packs/skirmish4", ticks
# of 20 ms, quitting limits of 30 s, so that only the leave notice can end
# the wait in time):
# - two players: player 2 leaves in order at tick 40; player 1 hears the
#   notice, hands player 2 to the computer opponent and plays on to tick 150
#   within 25 s;
# - three players: player 3 leaves at tick 40; the two others drop it at the
#   same tick and stay in step to tick 120.
# Usage: dmtool_game_leave_net_test.sh PATH_TO_DMTOOL GAME_FOLDER
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"
cd "$dir" || fail "no working folder"

own_net
port=$((47000 + $$ % 3000 * 2))
folder() {
  cp -r "$GAME" "$1" || fail "copy of $GAME"
  sed -i -e 's/^MinTickSize=.*/MinTickSize=20/' -e 's/^MaxTickSize=.*/MaxTickSize=20/' \
    -e "s/^TransPort=.*/TransPort=$2/" -e 's/^mSecondsBeforeQuitInitial=.*/mSecondsBeforeQuitInitial=30000/' \
    -e 's/^mSecondsBeforeQuitSubsequent=.*/mSecondsBeforeQuitSubsequent=30000/' "$1/Config.ini"
  grep -q "^TransPort=$2" "$1/Config.ini" || fail "Config.ini has no [NetWork] TransPort"
}
settings() {
  {
    echo '<settings_file>'
    echo '  <game name="packs/skirmish4" type="multi"/>'
    echo '  <settings decoranims="no" colorize="no" syncseed="111" normseed="22"/>'
    for id in $(seq 1 "$2"); do
      echo "  <player id=\"$id\" red=\"40\" green=\"96\" blue=\"232\" ip=\"$net.$id\"/>"
    done
    echo '  <thisplayer id="1"/>'
    echo '</settings_file>'
  } > "$1"
}
settings two.xml 2
settings three.xml 3
folder g2 "$port"
folder g3 $((port + 1))

run() {
  local name=$1
  shift
  local start=$SECONDS
  "$DMTOOL" game net "$@" --keep "$dir/$name.peers" > "$name.txt" 2> "$name.err"
  echo $? > "$name.rc"
  echo $((SECONDS - start)) > "$name.time"
}
run two g2 --settings two.xml --ticks 150 --time-limit 25 --peer 1 --leave-after 40 &
run three g3 --settings three.xml --ticks 120 --time-limit 25 --peer 2 --leave-after 40 &
wait

[ "$(cat two.rc)" -eq 0 ] || fail "two: exit $(cat two.rc) ($(grep -v ' hash ' two.txt | tail -5))"
grep -q '^peer 0: tick 150 hash' two.txt || fail "two: player 1 did not reach tick 150: $(grep -v ' hash ' two.txt | tail -3)"
left=$(sed -n 's/^peer 0: leave player 1 tick \([0-9]*\)$/\1/p' two.txt)
[ -n "$left" ] || fail "two: player 1 did not hear the leave: $(grep -v ' hash ' two.txt | tail -5)"
[ "$left" -ge 40 ] && [ "$left" -le 42 ] || fail "two: the seat left at tick $left"
grep -q '^peer 0: dropped player 1 tick ' two.txt || fail "two: player 2 was not handed to the computer"
# A wait for player 2 before its leave (a slow start on a loaded machine) is
# no fault; one after the notice is.
awk '/^peer 0: leave player 1 tick /{ left = 1 } left && /^peer 0: waiting player 1 seconds/{ found = 1 } END { exit !found }' two.txt &&
  fail "two: player 1 waited for the leaver"
grep -q '^peer 0: desync' two.txt && fail "two: a desync"

[ "$(cat three.rc)" -eq 0 ] || fail "three: exit $(cat three.rc) ($(grep -v ' hash ' three.txt | tail -5))"
grep -qx "agree 12[0-9] ticks" three.txt || fail "three: $(tail -1 three.txt)"
for p in 0 1; do
  grep -q "^peer $p: leave player 2 tick " three.txt || fail "three: peer $p did not hear the leave"
done
[ "$(sed -n 's/^peer [01]: dropped player 2 tick //p' three.txt | sort -u | wc -l)" -eq 1 ] ||
  fail "three: the drop came at different ticks: $(grep 'dropped' three.txt)"
[ "$(grep -c '^peer [01]: dropped player 2 tick ' three.txt)" -eq 2 ] || fail "three: $(grep dropped three.txt)"
echo ok
