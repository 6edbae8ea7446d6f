#!/bin/sh
# The full hostile flood of the lock-step transport: 1,000,000 datagrams
# handed to it in process and 100,000 sent over UDP on the loopback
# (127.0.0.1-3 only), then, with dmtool and a game folder, 200,000 sent from
# addresses that are not seats to a hosted two-player game (127.0.0.11-14 to
# 127.0.0.1-2), which must play on as it does without them. Not part of
# ctest, which runs the same tests with smaller counts.
#   tools/net_flood_full.sh [path/to/dm_net_tests [path/to/dmtool GAME_FOLDER]]
set -eu
tests=${1:-build/test/src/net/dm_net_tests}
dmtool=${2:-build/test/tools/dmtool}
game=${3:-build/test/game}
if [ ! -x "$tests" ]; then
  echo "no test program at $tests (build the dm_net_tests target)" >&2
  exit 2
fi
DM_HEADLESS=1 DM_NET_FLOOD_DATAGRAMS=${DM_NET_FLOOD_DATAGRAMS:-1000000} DM_NET_FLOOD_UDP=${DM_NET_FLOOD_UDP:-100000} \
  "$tests" --gtest_filter='TransportFlood.*'
if [ ! -x "$dmtool" ] || [ ! -d "$game" ]; then
  echo "no dmtool at $dmtool or no game folder at $game: the hosted game's flood is skipped" >&2
  exit 2
fi
exec bash "$(dirname "$0")/dmtool_game_flood_net_test.sh" "$dmtool" "$game" "${DM_NET_FLOOD_GAME:-200000}"
