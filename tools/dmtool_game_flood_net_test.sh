#!/usr/bin/env bash
# A hosted network game under a flood of hostile lock-step datagrams from
# addresses that are not its seats (headless peers over UDP on the loopback,
# on addresses of the run's own: $net.1-2 the seats, $net.11-14 the flood, "packs/skirmish4", ticks
# of 20 ms): the game neither ends, nor desynchronises, nor pauses, and its
# streams stay intact: both machines print, tick for tick, the hashes of the
# same game played without the flood.
# Usage: dmtool_game_flood_net_test.sh PATH_TO_DMTOOL GAME_FOLDER [COUNT]
# (COUNT datagrams, default 20000; tools/net_flood_full.sh sends more).
set -u
DMTOOL=$1
GAME=$2
count=${3:-20000}
. "$(dirname "$0")/e2e_lib.sh"
cd "$dir" || fail "no working folder"

own_net
port=$((44000 + $$ % 3000 * 2))
folder() {
  cp -r "$GAME" "$1" || fail "copy of $GAME"
  sed -i -e 's/^MinTickSize=.*/MinTickSize=20/' -e 's/^MaxTickSize=.*/MaxTickSize=20/' \
    -e "s/^TransPort=.*/TransPort=$2/" -e 's/^mSecondsBeforeQuitInitial=.*/mSecondsBeforeQuitInitial=30000/' \
    -e 's/^mSecondsBeforeQuitSubsequent=.*/mSecondsBeforeQuitSubsequent=10000/' "$1/Config.ini"
  grep -q "^TransPort=$2" "$1/Config.ini" || fail "Config.ini has no [NetWork] TransPort"
}
cat > two.xml <<SETTINGS
<settings_file>
  <game name="packs/skirmish4" type="multi"/>
  <settings decoranims="no" colorize="no" syncseed="111" normseed="22"/>
  <player id="1" red="40" green="96" blue="232" ip="$net.1"/>
  <player id="2" red="232" green="96" blue="40" ip="$net.2"/>
  <thisplayer id="1"/>
</settings_file>
SETTINGS
folder quiet "$port"
folder flooded $((port + 1))

run() {
  "$DMTOOL" game net "$1" --settings two.xml --ticks 250 --time-limit 120 --keep "$dir/$1.peers" > "$1.txt" 2> "$1.err"
  echo $? > "$1.rc"
}
run quiet &
run flooded &
# The flood starts with the peers and lasts longer than their play.
"$DMTOOL" net flood --to $net.1,$net.2 --port $((port + 1)) --from $net.11 --senders 4 \
  --count "$count" --for 12000 --seed 7 > flood.txt 2>&1 || fail "the flood: $(cat flood.txt)"
wait
grep -q '^flood sent [1-9]' flood.txt || fail "nothing was sent: $(cat flood.txt)"
for run in quiet flooded; do
  [ "$(cat $run.rc)" -eq 0 ] || fail "$run: exit $(cat $run.rc) ($(grep -v ' hash ' $run.txt | tail -5))"
  grep -qx "agree 25[0-9] ticks" $run.txt || fail "$run: $(tail -1 $run.txt)"
  grep -Eq '^peer [01]: (leave|dropped|desync)' $run.txt && fail "$run: $(grep -E 'leave|dropped|desync' $run.txt)"
  # The tool's peers keep no log file: what they print is what is checked
  # (each ends unpaused, none reports a desync).
  [ "$(grep -c '^peer [01]: paused = 0$' $run.txt)" = 2 ] || fail "$run: $(grep -i 'paused' $run.txt)"
  grep -iq '^peer [01]: .*desync' $run.txt && fail "$run: $(grep -i 'desync' $run.txt)"
done
hashes() { sed -n "s/^peer $2: \(tick [0-9]* hash .*\)/\1/p" "$1.txt" | head -250; }
for p in 0 1; do
  [ "$(hashes flooded $p | wc -l)" -eq 250 ] || fail "peer $p: $(hashes flooded $p | wc -l) hash lines"
  cmp -s <(hashes quiet $p) <(hashes flooded $p) || fail "peer $p: the flooded game differs from the quiet one"
done
echo ok
