#!/usr/bin/env bash
# Two players on one machine (loopback only, addresses of the run's own, as
# the lobby's ports are fixed): Ann hosts through the lobby (`dmtool game
# menu`, its menus driven by menu lines, $net.1), Bob is the real program
# joining from its command line ("-name Bob -join $net.1 -bind $net.2", its
# own configuration folder), gets ready with a click
# and plays. SIGTERM to Bob during the game ends his program in order with
# status 1 within 2 s, and Ann, told by his leave notice, plays on: her
# peer hands Bob's player to the computer and reaches her last tick long
# before the 30 s a silent player is waited for. Both machines start the
# game with the two seats in the two different colours of the set-up.
# Usage: network_leave_test.sh DUNMARROW DMTOOL GAME_FOLDER
set -u
prog=$1
dmtool=$2
folder=$3
. "$(dirname "$0")/../../tools/e2e_lib.sh"
own_net
for m in ann bob; do
  cp -r "$folder" "$dir/$m" || fail "copy of $folder"
  rm -f "$dir/$m/znSettings.ini"
  sed -i -e 's/^NoSplash=0/NoSplash=1/' -e 's/^BroadcastAddress=.*/BroadcastAddress=127.255.255.255/' \
    -e 's/^MinTickSize=.*/MinTickSize=50/' -e 's/^MaxTickSize=.*/MaxTickSize=50/' -e 's/^Log=0/Log=1/' \
    -e 's/^mSecondsBeforeQuitInitial=.*/mSecondsBeforeQuitInitial=30000/' \
    -e 's/^mSecondsBeforeQuitSubsequent=.*/mSecondsBeforeQuitSubsequent=30000/' "$dir/$m/Config.ini"
  mkdir -p "$dir/config-$m"
done
# wait_for SECONDS COMMAND...: true once COMMAND succeeds.
wait_for() {
  local n=$(($1 * 10))
  shift
  for _ in $(seq "$n"); do "$@" && return 0; sleep 0.1; done
  return 1
}

cat > "$dir/ann.txt" <<'LINES'
click 4099
until menu CZNUIMultiplayerLobby 5000
click 4099
until menu CZNUIMultiplayerGame 5000
until 8194 text Bob 60000
click 36865
until 36870 enabled 60000
click 36870
wait 5000
LINES
# Bob's ready button (the set-up menu of 620 x 470 centred on 1024 x 768),
# clicked once he surely sits in the set-up menu.
cat > "$dir/bob.txt" <<'LINES'
900 move 648 489
901 down 648 489
902 up 648 489
LINES
(cd "$dir/ann" && XDG_CONFIG_HOME="$dir/config-ann" timeout 150 "$dmtool" game menu "$dir/ann" --real-clock \
   --bind $net.1 --name Ann --events "$dir/ann.txt" --ticks 700 > "$dir/ann.out" 2>&1) &
ann=$!
sleep 1
(cd "$dir/bob" && XDG_CONFIG_HOME="$dir/config-bob" DM_INPUT_SCRIPT="$dir/bob.txt" exec timeout 150 \
   "$prog" -name Bob -join $net.1 -bind $net.2 > "$dir/bob.out" 2> "$dir/bob.err") &
bob=$!
played() { grep -qs 'AdvanceTick - tick 60 ' "$dir/bob/user/logs/transport.log"; }
if ! wait_for 90 played; then
  kill $bob $ann 2>/dev/null
  fail "Bob's game did not reach tick 60: $(tail -5 "$dir/ann.out") / $(tail -5 "$dir/bob.err")"
fi
kill -TERM $bob
ended() { ! kill -0 $bob 2>/dev/null; }
wait_for 2 ended || { kill -KILL $bob; kill $ann; fail "Bob still runs 2 s after SIGTERM"; }
status=0
wait $bob || status=$?
[ "$status" -eq 1 ] || fail "Bob's program ended with status $status"
grep -q 'Shutdown: ended by SIGTERM' "$dir/bob/logs/dunmarrow.log" || fail "Bob's log does not say why it ended"
wait $ann || fail "Ann's run ended with $?: $(grep -v hash "$dir/ann.out" | tail -5)"
grep -q '^leave player 1 tick ' "$dir/ann.out" || fail "Ann was not told Bob left: $(grep -v hash "$dir/ann.out" | tail -5)"
grep -q '^dropped player 1 tick ' "$dir/ann.out" || fail "Bob's player was not handed to the computer"
grep -q '^tick 700 hash' "$dir/ann.out" || fail "Ann did not play on to tick 700: $(grep -v hash "$dir/ann.out" | tail -3)"
# A loaded machine may keep Ann waiting while Bob starts or plays; once he
# left (he is stopped right after his tick 60) she waits for him no more.
awk '/^tick 60 hash/ { late = 1 } late && /^waiting player 1 / { found = 1 } END { exit !found }' "$dir/ann.out" &&
  fail "Ann waited for Bob after he left: $(grep '^waiting' "$dir/ann.out")"
# Each seat keeps the colour chosen in the set-up, the two seats' colours
# differ, and both machines started the game with the same colours.
seat_colour() { sed -n "s/.*Seat $1: \"$2\" colour 0x\([0-9a-f]*\).*/\1/p" "$dir/bob/logs/dunmarrow.log" | head -1; }
bob0=$(seat_colour 0 Ann)
bob1=$(seat_colour 1 Bob)
[ -n "$bob0" ] && [ -n "$bob1" ] || fail "Bob's log names no seat colours: $(grep Seat "$dir/bob/logs/dunmarrow.log")"
[ "$bob0" != "$bob1" ] || fail "Ann and Bob share the colour 0x$bob0"
ann_colour() { sed -n "s/^player $1 name \"$2\" .* color \([0-9]*\) .*/\1/p" "$dir/ann.out" | head -1; }
ann0=$(ann_colour 0 Ann)
ann1=$(ann_colour 1 Bob)
[ "$ann0" = "$((16#$bob0))" ] && [ "$ann1" = "$((16#$bob1))" ] ||
  fail "the machines disagree on the colours: Ann's game $ann0 $ann1, Bob's 0x$bob0 0x$bob1"
echo ok
