#!/usr/bin/env bash
# Network games headless over UDP on the loopback (four addresses of the
# run's own, $net.1 to $net.4), "packs/skirmish4", ticks of 20 ms (MinTickSize = MaxTickSize = 20;
# the first ten ticks keep their fixed durations), quitting limits of 30
# seconds during the first ticks (peer processes start at their own pace,
# and a peer split off by one machine only would leave the others apart) and
# afterwards 2 seconds in the run where a peer vanishes, 10 in the others (a
# peer slowed down by a busy machine is not taken for gone). The runs below
# are independent: each has its own copy of the folder with a port of its
# own, and they run side by side.
# - two peers agree over 200 ticks, and a second run prints the same hashes;
# - four peers, each ordering two of its own soldiers across the map at
#   ticks 12 and 30, agree with each other; over a lossy link (10% loss,
#   30 +- 20 ms, 2% duplicates) they agree too, print the hashes of the
#   lossless run, and the soldiers have walked;
# - player 2's peer vanishes at tick 60: the others print one "dropped
#   player 2 tick T" and agree to 120 ticks;
# - a peer that folds 1 into its extra hash at tick 20: "desync tick 20" on
#   both machines, and the report "logs/TAG/desync.txt".
# - settings that name players only inside a comment, or do not parse, are
#   refused before any peer starts.
# Usage: dmtool_game_net_test.sh PATH_TO_DMTOOL GAME_FOLDER
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"
cd "$dir" || fail "no working folder"

# Addresses and six ports of this run's own, so that runs side by side do
# not meet.
own_net
port=$((41000 + $$ % 3000 * 6))

# folder NAME PORT [LIMIT]: a copy of the game (with its terrain types, so
# that soldiers walk) whose transport uses PORT, and drops a silent peer
# after LIMIT ms (default 10000) once the first ticks are over.
folder() {
  cp -r "$GAME" "$1" || fail "copy of $GAME"
  sed -i -e 's/^MinTickSize=.*/MinTickSize=20/' -e 's/^MaxTickSize=.*/MaxTickSize=20/' \
    -e "s/^TransPort=.*/TransPort=$2/" -e 's/^mSecondsBeforeQuitInitial=.*/mSecondsBeforeQuitInitial=30000/' \
    -e "s/^mSecondsBeforeQuitSubsequent=.*/mSecondsBeforeQuitSubsequent=${3:-10000}/" "$1/Config.ini"
  grep -q "^TransPort=$2" "$1/Config.ini" || fail "Config.ini has no [NetWork] TransPort"
  grep -q "^MinTickSize=20" "$1/Config.ini" || fail "Config.ini has no [NetWork] MinTickSize"
}

# settings FILE N: a multiplayer game of N human players on $net.1-N.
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
settings four.xml 4

# The settings are read as XML: a player inside a comment is no player (one
# address is too few for a game), and a document that does not parse is
# refused with the parser's error, before any peer starts.
{
  echo '<settings_file>'
  echo '  <game name="packs/skirmish4" type="multi"/>'
  echo '  <player id="1" red="40" green="96" blue="232" ip="127.0.0.1"/>'
  echo '  <!-- <player id="2" red="40" green="96" blue="232" ip="127.0.0.2"/> -->'
  echo '</settings_file>'
} > commented.xml
"$DMTOOL" game net "$GAME" --settings commented.xml > commented.out 2> commented.err
status=$?
[ "$status" = 2 ] && grep -q 'fewer than two player addresses' commented.err ||
  fail "a commented-out player: exit $status, $(cat commented.err)"
printf '<settings_file>\n  <player id="1" ip="127.0.0.1"/>\n  <player id="2" ip="127.0.0.2"/>\n' > broken.xml
"$DMTOOL" game net "$GAME" --settings broken.xml > broken.out 2> broken.err
status=$?
[ "$status" = 2 ] && grep -q -- '--settings broken.xml: EXPAT_' broken.err ||
  fail "an unclosed settings document: exit $status, $(cat broken.err)"

hashes() { sed -n "s/^peer $2: \(tick [0-9]* hash .*\)/\1/p" "$1"; }

# The orders: each player's first two soldiers (handles read from the start
# of the game), the first sent towards the centre at tick 12, both to a point
# of their own at tick 30. Peer K queues player K's lines only.
folder g0 "$port"
"$DMTOOL" game run g0 --settings four.xml --ticks 1 > start.txt || fail "start run exited $?"
orders=()
for k in 0 1 2 3; do
  class=GaulSoldier
  [ $((k % 2)) -eq 1 ] && class=RomanSoldier
  soldiers=($(object_handle start.txt "$class" "$k" | sort -n | head -2))
  [ "${#soldiers[@]}" -eq 2 ] || fail "player $k has no two soldiers: $(grep '^object' start.txt)"
  first[$k]=${soldiers[0]}
  from[$k]=$(awk -v h="${soldiers[0]}" '$1 == "object" && $4 == h { print $8 }' start.txt)
  {
    echo "12 $k CZNCmdSelAdd h=${soldiers[0]}"
    echo "12 $k CZNCmdDefault modifiers=2 x=4096 y=4096"
    echo "30 $k CZNCmdSelAdd h=${soldiers[1]}"
    echo "30 $k CZNCmdDefault modifiers=2 x=$((3000 + 600 * k)) y=$((3400 + 400 * k))"
  } > "orders$k.txt"
  orders+=(--peer "$k" --commands "$dir/orders$k.txt")
done
for n in 1 2 3 5; do folder "g$n" $((port + n)); done
folder g4 $((port + 4)) 2000

# All runs at once; each writes NAME.txt and its exit status to NAME.rc, and
# keeps its peers' folders in NAME.peers (a folder of its own: runs started
# in the same millisecond would share a temporary one).
run() {
  local name=$1
  shift
  "$DMTOOL" game net "$@" --keep "$dir/$name.peers" > "$name.txt" 2> "$name.err"
  echo $? > "$name.rc"
}
run two1 g0 --settings two.xml --ticks 200 --time-limit 120 &
run two2 g1 --settings two.xml --ticks 200 --time-limit 120 &
run clean g2 --settings four.xml --ticks 150 --time-limit 120 "${orders[@]}" &
run lossy g3 --settings four.xml --ticks 150 --time-limit 150 --loss 10 --delay 30 --jitter 20 --dup 2 \
  --loss-seed 5 "${orders[@]}" &
run gone g4 --settings four.xml --ticks 120 --time-limit 150 --peer 2 --exit-after 60 &
run fold g5 --settings two.xml --ticks 40 --time-limit 60 --peer 1 --fold-at 20 &
wait
status() { cat "$1.rc"; }

[ "$(status two1)" -eq 0 ] || fail "two peers: exit $(status two1) ($(tail -3 two1.txt))"
grep -qx "agree 20[0-9] ticks" two1.txt || fail "two peers: $(tail -1 two1.txt)"
[ "$(hashes two1.txt 0 | wc -l)" -ge 200 ] || fail "two peers: fewer than 200 hash lines"
[ "$(status two2)" -eq 0 ] || fail "two peers, second run: exit $(status two2)"
cmp -s <(hashes two1.txt 0 | head -200) <(hashes two2.txt 0 | head -200) || fail "two runs printed other hashes"
grep -q "^peer 1: transport nacks" two1.txt || fail "no transport line"

[ "$(status clean)" -eq 0 ] || fail "four peers: exit $(status clean) ($(tail -3 clean.txt))"
grep -qx "agree 15[0-9] ticks" clean.txt || fail "four peers: $(tail -1 clean.txt)"
[ "$(status lossy)" -eq 0 ] || fail "lossy: exit $(status lossy) ($(tail -3 lossy.txt))"
grep -qx "agree 15[0-9] ticks" lossy.txt || fail "lossy: $(tail -1 lossy.txt)"
[ "$(hashes clean.txt 3 | wc -l)" -ge 150 ] || fail "four peers: fewer than 150 hash lines"
cmp -s <(hashes clean.txt 3 | head -150) <(hashes lossy.txt 3 | head -150) ||
  fail "the lossy run differs from the lossless one"
nacks=$(sed -n 's/^peer 0: transport nacks \([0-9]*\) .*/\1/p' lossy.txt)
[ "${nacks:-0}" -gt 0 ] || fail "lossy: no NACK was sent"
# The orders reached every machine: each player's first soldier has left its
# place in every peer's summary.
for k in 0 1 2 3; do
  for p in 0 1 2 3; do
    at=$(sed -n "s/^peer $p: object [A-Za-z]* handle ${first[$k]} player $k at \([-0-9,]*\) .*/\1/p" lossy.txt)
    [ -n "$at" ] || fail "lossy: peer $p has no soldier ${first[$k]} of player $k"
    [ "$at" != "${from[$k]}" ] || fail "lossy: soldier ${first[$k]} of player $k still at $at on peer $p"
  done
done

[ "$(status gone)" -eq 0 ] || fail "gone: exit $(status gone) ($(tail -3 gone.txt))"
grep -qx "agree 12[0-9] ticks" gone.txt || fail "gone: $(tail -1 gone.txt)"
drops=$(grep -c "^peer [013]: dropped player 2 tick " gone.txt)
[ "$drops" -eq 3 ] || fail "gone: $drops drop lines"
[ "$(sed -n 's/^peer [013]: dropped player 2 tick //p' gone.txt | sort -u | wc -l)" -eq 1 ] ||
  fail "gone: the drop came at different ticks"
grep -q "^peer [013]: dropped player [^2]" gone.txt && fail "gone: another player was dropped"

[ "$(status fold)" -ne 0 ] || fail "fold: the run did not fail"
grep -qx "peer 0: desync tick 20" fold.txt || fail "fold: peer 0 found no desync at tick 20"
grep -qx "peer 1: desync tick 20" fold.txt || fail "fold: peer 1 found no desync at tick 20"
report=$(find fold.peers/peer0 -name desync.txt -path "*logs/*" | head -1)
[ -n "$report" ] || fail "fold: no desync.txt"
[ "$(head -c 25 "$report")" = "$(printf '[DESYNC]\nTick=0x00000014\n')" ] || fail "fold: report opens $(head -2 "$report")"
exit 0
