#!/usr/bin/env bash
# "dmtool map random", the terrain lines: forests are planted, shipyards
# line the shores of the islands, and the players of continents reach each
# other by land whatever the seed; leaving trees or shipyards out shows.
#   dmtool_map_random_terrain_test.sh DMTOOL GAME_DIR
set -euo pipefail
source "$(dirname "$0")/e2e_lib.sh"
dmtool=$1
game=$2

run() {  # OUT TEMPLATE ARGS...: one map, its lines in $dir/OUT.txt
  local out=$1
  shift
  (cd "$game" && "$dmtool" map random . "$@" "$dir/$out") > "$dir/$out.txt" || fail "map random $*"
}

# Continents of every size: one land, so every pair reaches by land.
for seed in 1 2 3; do
  for case in "8192 0g,0r" "16384 1g,2r,1g,2r" "32768 0g,0r,0g,0r,0g,0r,0g,0r"; do
    set -- $case
    run "c$1-$seed" Continent --mapsize "$1" --slots "$2" --seed "$seed"
    f=$dir/c$1-$seed.txt
    grep -q '^reach ok$' "$f" || fail "Continent $1 seed $seed: $(grep '^reach' "$f" | tr '\n' ' ')"
    players=$(grep -c '^stronghold ' "$f")
    pairs=$((players * (players - 1) / 2))
    [ "$(grep -c '^reach land [0-7] [0-7]$' "$f")" = "$pairs" ] || fail "Continent $1 seed $seed: not all by land"
    trees=$(sed -n 's/^trees //p' "$f")
    [ "${trees:-0}" -gt 100 ] || fail "Continent $1 seed $seed: trees '$trees'"
  done
done

# Islands: shipyards on shores, away from the edge; a reach line per pair.
run isl Islands --mapsize 16384 --slots 0g,0r,0g,0r --seed 7
f=$dir/isl.txt
grep -q '^shipyard [GR][A-Za-z]* at [0-9]*,[0-9]*' "$f" || fail "no shipyard on the islands"
# Shores facing south, east and west each get theirs.
for way in '' East West; do
  grep -q "^shipyard [GR][a-z]*Shipyard$way at " "$f" || fail "no shipyard facing '${way:-South}'"
done
while read -r _ cls _ at _; do
  c=${at%,*} r=${at#*,}
  [ "$c" -ge 12 ] && [ "$r" -ge 12 ] && [ "$c" -le 243 ] && [ "$r" -le 243 ] || fail "shipyard $cls at $at by the edge"
done < <(grep '^shipyard ' "$f")
[ "$(grep -c '^reach \(land\|water\|none\) [0-7] [0-7]$' "$f")" = 6 ] || fail "reach lines: $(grep -c '^reach' "$f")"
grep -q '^reach \(ok\|FAILED\)$' "$f" || fail "no reach result"

# Kinds left out.
run bare Islands --mapsize 16384 --slots 0g,0r --seed 7 --no trees,shipyards
grep -q '^trees 0$' "$dir/bare.txt" || fail "trees without trees: $(grep '^trees' "$dir/bare.txt")"
grep -q '^shipyard ' "$dir/bare.txt" && fail "shipyards without shipyards"

# The lines come before the files, and a second run prints the same.
run again Islands --mapsize 16384 --slots 0g,0r,0g,0r --seed 7
cmp -s <(grep -v '^file ' "$f") <(grep -v '^file ' "$dir/again.txt") || fail "two runs differ"
[ "$(grep -n '^reach \(ok\|FAILED\)$' "$f" | cut -d: -f1)" -lt "$(grep -n '^file ' "$f" | head -1 | cut -d: -f1)" ] ||
  fail "reach lines after the files"
echo "map random terrain lines ok"
