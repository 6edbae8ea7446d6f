#!/usr/bin/env bash
# Two program processes play one network game over UDP on the loopback:
# each plays the multiplayer settings of its folder (MainMenu=0) as the
# player whose address it binds ($net.1 and $net.2, of the run's own), with the
# transport's log on. Both logs pass "AdvanceTick - tick 40" and neither
# reports a desync.
# Usage: network_play_test.sh DUNMARROW GAME_FOLDER
set -u
prog=$1
folder=$2
. "$(dirname "$0")/../../tools/e2e_lib.sh"
# Addresses and a port range of its own (the other network runs draw
# their ports below 60000).
own_net
port=$((60000 + $$ % 1000 * 4))
for i in 1 2; do
  cp -r "$folder" "$dir/g$i" || fail "copy of $folder"
  sed -i -e 's/^MainMenu=1/MainMenu=0/' -e 's/^NoSplash=0/NoSplash=1/' -e 's/^Log=0/Log=1/' \
    -e 's/^MinTickSize=.*/MinTickSize=50/' -e 's/^MaxTickSize=.*/MaxTickSize=50/' \
    -e "s/^TransPort=.*/TransPort=$port/" "$dir/g$i/Config.ini"
  grep -q '^Log=1' "$dir/g$i/Config.ini" || fail "Config.ini has no [NetWork] Log"
  cat > "$dir/g$i/data/settings.xml" <<XML
<settings_file>
  <game name="packs/skirmish4" type="multi"/>
  <settings decoranims="no" colorize="no" syncseed="111" normseed="22"/>
  <player id="1" red="40" green="96" blue="232" ip="$net.1"/>
  <player id="2" red="232" green="96" blue="40" ip="$net.2"/>
  <thisplayer id="1"/>
</settings_file>
XML
done
# About ten seconds of play each: the first ticks wait for both machines.
play() {
  (cd "$dir/g$1" && XDG_CONFIG_HOME="$dir/config$1" DM_HEADLESS=1 DM_CLOSE_AFTER_FRAMES=600 timeout 120 \
     "$prog" -bind "$net.$1" > "$dir/out$1" 2> "$dir/err$1")
}
play 1 & first=$!
play 2 & second=$!
wait $first || fail "the first program exited with $?: $(tail -3 "$dir/err1")"
wait $second || fail "the second program exited with $?: $(tail -3 "$dir/err2")"
for i in 1 2; do
  log=$dir/g$i/user/logs/transport.log
  [ -f "$log" ] || fail "machine $i wrote no transport log"
  grep -q 'AdvanceTick - tick 40 -' "$log" || fail "machine $i did not reach tick 40: $(grep -c AdvanceTick "$log") ticks"
  grep -qi 'desync' "$log" "$dir/g$i/logs/dunmarrow.log" && fail "machine $i reports a desync"
  grep -q 'Game ended at game time' "$dir/g$i/logs/dunmarrow.log" || fail "machine $i's game did not end in order"
done
echo ok
