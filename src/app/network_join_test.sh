#!/usr/bin/env bash
# The program joins a hosted network game from its command line:
# "-name Dan -join A -bind B" finds the session that `dmtool net host` keeps
# on A and takes a seat in it, where the host sees the player "Dan" (A and
# B addresses of the run's own: the session's ports are fixed).
# Usage: network_join_test.sh DUNMARROW DMTOOL GAME_FOLDER
set -u
prog=$1
dmtool=$2
folder=$3
. "$(dirname "$0")/../../tools/e2e_lib.sh"
export XDG_CONFIG_HOME=$dir/config
own_net
cp -r "$folder" "$dir/game" || fail "copy of $folder"
sed -i 's/^NoSplash=0/NoSplash=1/' "$dir/game/Config.ini"
# wait_for FILE PATTERN: until a line of FILE matches (20 s at most).
wait_for() {
  for _ in $(seq 200); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
  return 1
}

"$dmtool" net host --bind $net.6 --name Ann --for 30000 > "$dir/host.out" 2>&1 &
host=$!
wait_for "$dir/host.out" '^hosting' || { kill $host 2>/dev/null; fail "no host: $(cat "$dir/host.out")"; }

(cd "$dir/game" && DM_HEADLESS=1 timeout 60 "$prog" -name Dan -join $net.6 -bind $net.7 \
  > "$dir/prog.out" 2> "$dir/prog.err") &
program=$!
joined=0
wait_for "$dir/host.out" '^joined [0-9]* Dan$' && joined=1
kill $program 2>/dev/null
kill $host 2>/dev/null
wait $program 2>/dev/null
wait $host 2>/dev/null
[ "$joined" = 1 ] || fail "the host saw no Dan: $(cat "$dir/host.out") / $(tail -5 "$dir/prog.err")"
echo ok
