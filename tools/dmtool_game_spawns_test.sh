#!/usr/bin/env bash
# End to end on the object-set functions: a copy of the built game folder
# gets the test map "spawns" (testdata/scriptapi/map: two unit templates in
# group "T", the first also the template "Scout", six units in group "R")
# and a "Director" whose idle script spawns T twice, reduces R by the game's
# difficulty, spawns "Scout" and stands at a point that tells the counts.
# The summary's objects and registry lines are checked; handles are read
# from the summary, never assumed. Two runs print the same lines.
# Usage: dmtool_game_spawns_test.sh PATH_TO_DMTOOL GAME_FOLDER TESTDATA_MAP_FOLDER
set -u
DMTOOL=$1
GAME=$2
SRC=$3
. "$(dirname "$0")/e2e_lib.sh"

copy_game_without_assets "$GAME" "$dir/game"
cp "$SRC"/classes/* "$dir/game/data/classes/" || fail "classes"

# The map goes into a rebuilt copy of the skirmish pack.
"$DMTOOL" bfhp extract "$GAME/packs/skirmish.bfhp" "$dir/unpacked" > /dev/null || fail "extract"
m="$dir/unpacked/Maps/spawns"
mkdir -p "$m"
cp "$SRC/spawns/map.xml" "$SRC/spawns/map.obj.xml" "$m/" || fail "map files"
flat="$SRC/spawns/flat.txt"
for kind in terrain height trans decor pass; do
  "$DMTOOL" grid create $kind 4096 4096 "$flat" "$m/terrain.$kind.grid" > /dev/null || fail "grid $kind"
done
"$DMTOOL" grid light "$m/terrain.height.grid" "$m/terrain.light.grid" > /dev/null || fail "light grid"
rm -f "$dir/game/packs/skirmish.bfhp"
"$DMTOOL" bfhp create "$dir/game/packs/skirmish.bfhp" "$dir/unpacked" > /dev/null || fail "repack"

for run in 1 2; do
  "$DMTOOL" game run "$dir/game" --map spawns --ticks 6 > "$dir/run$run.txt" || fail "run $run exited $?"
done
cmp -s "$dir/run1.txt" "$dir/run2.txt" || fail "two runs differ: $(diff "$dir/run1.txt" "$dir/run2.txt" | head -5)"
out="$dir/run1.txt"
grep -q "^map 4096 x 4096$" "$out" || fail "no map line: $(head -5 "$out")"

# The group sizes give the difficulty's share of R that is left: difficulty
# 0 leaves 2 of 6, 1 leaves 4, 2 leaves 6.
line=$(grep "^object Director " "$out") || fail "no director: $(grep ^object "$out")"
read -r x y <<< "$(echo "$line" | sed 's/.* at \([0-9]*\),\([0-9]*\) .*/\1 \2/')"
[ "$x" = 221 ] || fail "spawn counts (2 and 2 units, the named spawn 1): x = $x in: $line"
t=$(( y / 100 ))
r=$(( (y % 100) / 10 ))
[ "$t" = 5 ] || fail "group T: 2 + 2 + 1 members expected, y = $y"
case "$r" in 2|4|6) ;; *) fail "group R: $r members left" ;; esac

# The summary: two templates, five spawned units, the units of R left.
n=$(grep -c "^object Recruit " "$out")
[ "$n" = $(( 2 + 5 + r )) ] || fail "Recruit objects: $n, expected $(( 2 + 5 + r ))"
tline=$(grep "^registry groups T query " "$out") || fail "no group T: $(grep ^registry "$out")"
members=$(echo "$tline" | sed 's/.* members //')
[ "$(echo "$members" | tr ',' '\n' | wc -l)" = 5 ] || fail "group T members: $tline"
rline=$(grep "^registry groups R query " "$out") || fail "no group R"
[ "$(echo "$rline" | sed 's/.* members //' | tr ',' '\n' | wc -l)" = "$r" ] || fail "group R members: $rline"
grep -q "^registry templates Scout query [0-9]* members [0-9]*$" "$out" ||
  fail "no template Scout: $(grep ^registry "$out")"
# The named object "Scout" is the first unit spawned from the template: the
# first member of T, and the position of template 1.
first=$(echo "$members" | cut -d, -f1)
nline=$(grep "^registry named Scout query " "$out" | head -1) || fail "no named Scout: $(grep ^registry "$out")"
[ "$(echo "$nline" | sed 's/.* members //')" = "$first" ] || fail "named Scout is not $first: $nline"
grep -q "^object Recruit handle $first player 0 at 1000,1000 " "$out" ||
  fail "the first spawned unit is not at the template's place: $(grep "handle $first " "$out")"
echo "dmtool game spawns passed"
