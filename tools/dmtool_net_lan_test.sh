#!/bin/bash
# Network set-up between processes on the loopback: a hosted session is
# found by a typed-address search and by the LAN listing, two machines join
# (a chat line reaches the host and the other client once), a wrong password
# is refused, the host's end reaches the client that stays, and an unbound
# host is found by a broadcast search on 127.255.255.255. The bound
# machines have addresses of the run's own ($net.1 to .5). The joins look
# for the game up to 5 s (they stop at the first answer), so a busy machine
# that answers late is not taken for one without a game.
set -u
DMTOOL=$1
. "$(dirname "$0")/e2e_lib.sh"
export XDG_CONFIG_HOME="$dir/config"
own_net
base=$((42000 + (RANDOM % 1000) * 4))
# wait_for FILE PATTERN: until a line of FILE matches (20 s at most: a
# sanitizer build on a busy machine starts slowly).
wait_for() {
  for _ in $(seq 200); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
  fail "no \"$2\" in $1: $(cat "$1")"
}
port=$base
listing=$((base + 2))

"$DMTOOL" net host --bind $net.1 --name Ann --password pw --for 24000 --port $port --listing-port $listing \
  > "$dir/host.out" 2>&1 &
host=$!
wait_for "$dir/host.out" '^hosting'

"$DMTOOL" net search $net.1 --bind $net.2 --timeout 2000 --port $port > "$dir/search.out" 2>&1 ||
  fail "search: $(cat "$dir/search.out")"
grep -Eq "^game [0-9]+ \"Ann's game\" joined 1/4 humans 1 free 3 check ok at ${net//./\\.}\\.1$" "$dir/search.out" ||
  fail "search line: $(cat "$dir/search.out")"

"$DMTOOL" net list $net.1 --bind $net.2 --listing-port $listing > "$dir/list.out" 2>&1 ||
  fail "list: $(cat "$dir/list.out")"
grep -qx "game \"Ann's game\" 1/4 at $net.1:$listing" "$dir/list.out" || fail "list line: $(cat "$dir/list.out")"
grep -qx "  Exploration: Yes Fog of war: Yes Shared control: No Shared support: Yes" "$dir/list.out" ||
  fail "list details: $(cat "$dir/list.out")"

"$DMTOOL" net join $net.1 --bind $net.5 --name Eve --password px --timeout 5000 --port $port \
  > "$dir/eve.out" 2>&1 && fail "a wrong password joined: $(cat "$dir/eve.out")"
grep -q "join failed" "$dir/eve.out" || fail "wrong password: $(cat "$dir/eve.out")"

"$DMTOOL" net join $net.1 --bind $net.4 --name Cid --password pw --timeout 5000 --for 26000 --port $port \
  > "$dir/cid.out" 2>&1 &
cid=$!
wait_for "$dir/host.out" '^joined 1 Cid'
"$DMTOOL" net join $net.1 --bind $net.3 --name Bob --password pw --timeout 5000 --say hi --for 700 --port $port \
  > "$dir/bob.out" 2>&1 || fail "bob: $(cat "$dir/bob.out")"
wait $host || fail "host: $(cat "$dir/host.out")"
wait $cid || fail "cid: $(cat "$dir/cid.out")"

grep -qx "slot 1" "$dir/cid.out" || fail "cid slot: $(cat "$dir/cid.out")"
grep -qx "slot 2" "$dir/bob.out" || fail "bob slot: $(cat "$dir/bob.out")"
grep -qx "synced" "$dir/bob.out" || fail "bob synced: $(cat "$dir/bob.out")"
grep -qx "player 1 Cid" "$dir/bob.out" || fail "bob sees cid: $(cat "$dir/bob.out")"
grep -qx "joined 1 Cid" "$dir/host.out" || fail "host sees cid: $(cat "$dir/host.out")"
grep -qx "joined 2 Bob" "$dir/host.out" || fail "host sees bob: $(cat "$dir/host.out")"
[ "$(grep -cx '2: hi' "$dir/host.out")" = 1 ] || fail "host chat: $(cat "$dir/host.out")"
[ "$(grep -cx '2: hi' "$dir/cid.out")" = 1 ] || fail "cid chat: $(cat "$dir/cid.out")"
grep -qx "left 2" "$dir/cid.out" || fail "cid sees bob leave: $(cat "$dir/cid.out")"
grep -qx "lost" "$dir/cid.out" || fail "cid sees the host end: $(cat "$dir/cid.out")"

# An unbound host answers a broadcast search.
port2=$((base + 100))
"$DMTOOL" net host --name Dan --for 5000 --port $port2 --listing-port $((port2 + 2)) > "$dir/host2.out" 2>&1 &
host2=$!
wait_for "$dir/host2.out" '^hosting'
"$DMTOOL" net search 127.255.255.255 --bind $net.2 --timeout 1000 --port $port2 > "$dir/bcast.out" 2>&1 ||
  fail "broadcast search: $(cat "$dir/bcast.out")"
grep -Eq "^game [0-9]+ \"Dan's game\" joined 1/4 humans 1 free 3 check ok at 127\.0\.0\.1$" "$dir/bcast.out" ||
  fail "broadcast search line: $(cat "$dir/bcast.out")"
wait $host2
echo ok
