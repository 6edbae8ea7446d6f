#!/usr/bin/env bash
# The global pathfinder of a game on m1 with --newpf 0, 1 and 2: 0 keeps the
# tile pathfinder; 2 builds the area graph at the start; 1 starts on the
# tiles while data/pathfinderinit.vs builds the graph in game time
# ("spfbuild" lines), then switches to the same graph as 2. Two runs print
# the same hashes.
# Usage: dmtool_game_spf_test.sh PATH_TO_DMTOOL GAME_FOLDER
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"

copy_game_without_assets "$GAME" "$dir/game"
run() { "$DMTOOL" game run "$dir/game" --map m1 "$@"; }

run --ticks 2 --newpf 0 > "$dir/p0.txt" || fail "newpf 0 exited $?"
grep -q "^pathfinder CZNTilePathfinder$" "$dir/p0.txt" || fail "newpf 0: $(grep ^pathfinder "$dir/p0.txt")"
grep -q "^spf" "$dir/p0.txt" && fail "newpf 0 has smart lines"

run --ticks 0 --newpf 2 > "$dir/p2.txt" || fail "newpf 2 exited $?"
grep -q "^pathfinder CZNSmartPathfinder$" "$dir/p2.txt" || fail "newpf 2: $(grep ^pathfinder "$dir/p2.txt")"
graph=$(grep "^spf areas" "$dir/p2.txt")
echo "$graph" | grep -Eq "^spf areas [1-9][0-9]* links [1-9][0-9]* complex [0-9]+ linkpoints [0-9]+ closed 0$" ||
  fail "newpf 2 graph: $graph"

run --ticks 1 --newpf 1 > "$dir/p1a.txt" || fail "newpf 1 exited $?"
grep -q "^pathfinder CZNTilePathfinder$" "$dir/p1a.txt" || fail "newpf 1 at first: $(grep ^pathfinder "$dir/p1a.txt")"
grep -Eq "^spfbuild areas [0-9]+ row [0-9]+ pairs [0-9]+/[0-9]+$" "$dir/p1a.txt" || fail "no spfbuild line"
run --ticks 60 --newpf 1 --hashes > "$dir/p1b.txt" || fail "newpf 1 (60) exited $?"
grep -q "^pathfinder CZNSmartPathfinder$" "$dir/p1b.txt" || fail "newpf 1 later: $(grep ^pathfinder "$dir/p1b.txt")"
[ "$(grep "^spf areas" "$dir/p1b.txt")" = "$graph" ] || fail "sliced graph $(grep "^spf areas" "$dir/p1b.txt") vs $graph"
grep -q "^spfbuild" "$dir/p1b.txt" && fail "the build still runs"
run --ticks 60 --newpf 1 --hashes > "$dir/p1c.txt" || fail "second run exited $?"
cmp -s <(grep -i "hash" "$dir/p1b.txt") <(grep -i "hash" "$dir/p1c.txt") || fail "two runs differ in their hashes"
"$DMTOOL" game --help | grep -q -- "--newpf N" || fail "help lacks --newpf"
echo PASS
