#!/bin/sh
# The full hostile flood of the lock-step transport: 1,000,000 datagrams
# handed to it in process and 100,000 sent over UDP on the loopback
# (127.0.0.1-3 only). Not part of ctest, which runs the same test with
# smaller counts.
#   tools/net_flood_full.sh [path/to/dm_net_tests]
set -eu
tests=${1:-build/test/src/net/dm_net_tests}
if [ ! -x "$tests" ]; then
  echo "no test program at $tests (build the dm_net_tests target)" >&2
  exit 2
fi
DM_HEADLESS=1 DM_NET_FLOOD_DATAGRAMS=${DM_NET_FLOOD_DATAGRAMS:-1000000} DM_NET_FLOOD_UDP=${DM_NET_FLOOD_UDP:-100000} \
  exec "$tests" --gtest_filter='TransportFlood.*'
