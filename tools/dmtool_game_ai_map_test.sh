#!/usr/bin/env bash
# dmtool game run --ai-map on the bundled skirmish map: the computer
# opponent's areas and zones agree with themselves (every grid cell names a
# zone, a zone's coverage is its number of cells, adjacency is symmetric,
# every zone lies in an area, each settlement's zone names it back), two runs
# and a save loaded beside the run print the same analysis, and without the
# AI there is none.
# Usage: dmtool_game_ai_map_test.sh PATH_TO_DMTOOL GAME_FOLDER
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"
copy_game_without_assets "$GAME" "$dir/g"
G="$dir/g"
cd "$dir" || fail "no working folder"

map_part() { sed -n '/^\[AI map\]/,$p' "$1"; }

"$DMTOOL" game run "$G" --ticks 3 --ai-map > a.txt || fail "run exited $?"
map_part a.txt > m.txt
[ "$(head -1 m.txt)" = "[AI map]" ] || fail "no [AI map] part: $(tail -3 a.txt)"
grep -qx 'slots 64 x 64 areas [1-9][0-9]* zones [1-9][0-9]* settlements 10' m.txt ||
  fail "header: $(sed -n 2p m.txt)"
[ "$(grep -c '^row ' m.txt)" = 64 ] || fail "grid rows: $(grep -c '^row ' m.txt)"
awk '
  $1 == "slots" { areas = $6; zones = $8 }
  $1 == "lsa" { type[$2] = $4; if ($4 != 1 && $4 != 2) bad = bad " lsa " $2 " type " $4 }
  $1 == "gaika" {
    z = $2; lsa[z] = $11; set[z] = $13; cov[z] = $15; adj[z] = $17
    if ($11 < 1 || $11 > areas) bad = bad " gaika " z " area " $11
  }
  $1 == "row" {
    if (NF != 66) bad = bad " row " $2 " width " NF - 2
    for (i = 3; i <= NF; ++i) { if ($i > zones) bad = bad " cell " $i; cells[$i]++ }
  }
  $1 == "setgaika" && $3 != 0 { if (set[$3] != $2) bad = bad " settlement " $2 " zone " $3 " names " set[$3] }
  END {
    for (z = 1; z <= zones; ++z) {
      if (cells[z] + 0 != cov[z]) bad = bad " zone " z " coverage " cov[z] " cells " cells[z] + 0
      if (adj[z] == "-") continue
      n = split(adj[z], list, ",")
      for (i = 1; i <= n; ++i) if (index("," adj[list[i]] ",", "," z ",") == 0) bad = bad " adj " z "-" list[i]
    }
    if (bad != "") { print bad; exit 1 }
  }' m.txt > check.txt || fail "analysis inconsistent:$(cat check.txt)"
# The three settlements of the map that own land have zones.
[ "$(grep -c '^setgaika [0-9]* [1-9]' m.txt)" -ge 3 ] || fail "settlement zones: $(grep ^setgaika m.txt)"

# The same analysis on a second run and after a save loaded beside the run.
"$DMTOOL" game run "$G" --ticks 3 --ai-map > b.txt || fail "second run exited $?"
cmp -s m.txt <(map_part b.txt) || fail "runs differ: $(diff m.txt <(map_part b.txt) | head -5)"
"$DMTOOL" game run "$G" --ticks 6 --save-at 2 map.sav --ai-map > s.txt || fail "saving run exited $?"
"$DMTOOL" game run "$G" --load map.sav --ticks 4 --ai-map > l.txt || fail "loading run exited $?"
cmp -s <(map_part s.txt) <(map_part l.txt) || fail "the load differs: $(diff <(map_part s.txt) <(map_part l.txt) | head -5)"
# Without the option the summary ends as before; without the AI, none.
"$DMTOOL" game run "$G" --ticks 3 > n.txt || fail "plain run exited $?"
grep -q '^\[AI map\]' n.txt && fail "the analysis without --ai-map"
sed -i 's/^AIEnabled=1/AIEnabled=0/' "$G/Config.ini"
"$DMTOOL" game run "$G" --ticks 3 --ai-map > o.txt || fail "run without AI exited $?"
[ "$(map_part o.txt)" = "$(printf '[AI map]\nnone')" ] || fail "analysis without AI: $(map_part o.txt | head -3)"
"$DMTOOL" game --help | grep -q -- "--ai-map" || fail "help lacks --ai-map"
echo "dmtool game --ai-map: ok"
