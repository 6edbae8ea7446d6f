#!/usr/bin/env bash
# dmtool game run --ai-map on a map of two islands in a sea (testdata/ai's
# text grids, 4096 x 4096, no settlements): one sea area and two land areas,
# the sea touching both, each island two coast crossings from the other,
# every zone in an area, and the same analysis on a second run.
# Usage: dmtool_game_ai_islands_test.sh PATH_TO_DMTOOL GAME_FOLDER TESTDATA_AI
set -u
DMTOOL=$1
GAME=$2
DATA=$3
. "$(dirname "$0")/e2e_lib.sh"
copy_game_without_assets "$GAME" "$dir/g"
G="$dir/g"
cd "$dir" || fail "no working folder"

# The pack "islands": one map "isl" of the two text grids, flat otherwise.
S="$dir/stage"
mkdir -p "$S/Maps/isl" || fail "stage"
cat > "$S/game.xml" <<'XML'
	<game>
		<properties adventure="0" name="Islands" author="Dunmarrow" description="Two islands in a sea."
			last_edited_map="isl" start_map="isl" victory_condition="" victory_threshold=""
			single_only="0" start_player="0" season="spring" user_interface="0"/>
	</game>
XML
cat > "$S/Maps/isl/map.xml" <<'XML'
	<map name="isl" displayname="Islands" descr="Two islands in a sea.">
		<size x="4096" y="4096"/>
		<user_art explored=""/>
		<expl NoFog="1" NoExplore="1"/>
		<start_pt x="1024" y="1024"/>
	</map>
XML
printf '\t<mapobject>\n\t</mapobject>\n' > "$S/Maps/isl/map.obj.xml"
printf '0\n' > flat.txt
t="$S/Maps/isl/terrain"
"$DMTOOL" grid create terrain 4096 4096 "$DATA/two_islands.terrain.txt" "$t.terrain.grid" > /dev/null || fail "terrain grid"
"$DMTOOL" grid create pass 4096 4096 "$DATA/two_islands.pass.txt" "$t.pass.grid" --scale 255 > /dev/null ||
  fail "pass grid"
for kind in height trans decor; do
  "$DMTOOL" grid create $kind 4096 4096 flat.txt "$t.$kind.grid" > /dev/null || fail "grid $kind"
done
"$DMTOOL" grid light "$t.height.grid" "$t.light.grid" > /dev/null || fail "light"
"$DMTOOL" bfhp create "$G/packs/islands.bfhp" "$S" > /dev/null || fail "pack"
sed 's#packs/skirmish#packs/islands#' "$G/data/settings.xml" > islands.xml
grep -q 'packs/islands' islands.xml || fail "settings"

map_part() { sed -n '/^\[AI map\]/,$p' "$1"; }
"$DMTOOL" game run "$G" --settings islands.xml --ticks 2 --ai-map > a.txt || fail "run exited $?"
map_part a.txt > m.txt
grep -qx 'slots 32 x 32 areas 3 zones [1-9][0-9]* settlements [0-9]*' m.txt || fail "header: $(sed -n 2p m.txt)"
grep -q '^lsa 1 type 1 coverage [0-9]* adj 2,3 dists 65535,0,1,1$' m.txt || fail "the sea: $(grep '^lsa 1 ' m.txt)"
grep -q '^lsa 2 type 2 coverage [0-9]* adj 1 dists 65535,1,0,2$' m.txt || fail "island 2: $(grep '^lsa 2 ' m.txt)"
grep -q '^lsa 3 type 2 coverage [0-9]* adj 1 dists 65535,1,2,0$' m.txt || fail "island 3: $(grep '^lsa 3 ' m.txt)"
[ "$(grep -c '^row ' m.txt)" = 32 ] || fail "grid rows"
# The map has no settlements: every entry of the table is 0.
grep -q '^setgaika [0-9]* [^0]' m.txt && fail "a settlement zone: $(grep '^setgaika' m.txt)"
# Every zone lies in one of the three areas; each island holds a zone.
awk '$1 == "gaika" && ($11 < 1 || $11 > 3) { print; bad = 1 } END { exit bad }' m.txt > bad.txt ||
  fail "zones outside the areas: $(cat bad.txt)"
for a in 1 2 3; do
  awk -v a=$a '$1 == "gaika" && $11 == a { n++ } END { exit n == 0 }' m.txt || fail "no zone in area $a"
done
"$DMTOOL" game run "$G" --settings islands.xml --ticks 2 --ai-map > b.txt || fail "second run exited $?"
cmp -s m.txt <(map_part b.txt) || fail "runs differ: $(diff m.txt <(map_part b.txt) | head -5)"
echo "dmtool game --ai-map on two islands: ok"
