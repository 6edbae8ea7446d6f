#!/usr/bin/env bash
# Ships end to end on a strait (a band of sea across a 4096 x 4096 map
# between two shores, each coast a blocked line of cells): a Gaul shipyard
# on the north shore builds a ship, which glides out of its water exit; the
# player moves it to the coast, four soldiers board it, it crosses and puts
# them ashore on the south side. The summary's ship line follows it; two
# runs print the same hashes. On the map m2 the bay's ship and the race
# shipyards are in place.
# Usage: dmtool_game_ships_test.sh PATH_TO_DMTOOL GAME_FOLDER
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"
G="$dir/g"
cp -r "$GAME" "$G" || fail "copy of $GAME"
cd "$dir" || fail "no working folder"

# The pack "strait": terrain 64-unit cells, sea in rows 24 to 27 (map y 1504
# to 1759 counts as water); pass cells of 16 units, the coasts blocked at
# rows 93-94 (y 1488-1519) and 110-111 (y 1760-1791).
S="$dir/stage"
mkdir -p "$S/Maps/st" || fail "stage"
cat > "$S/game.xml" <<'XML'
	<game>
		<properties adventure="0" name="Strait" author="Dunmarrow" description="Two shores and a sea."
			last_edited_map="st" start_map="st" victory_condition="" victory_threshold=""
			single_only="0" start_player="0" season="spring" user_interface="0"/>
	</game>
XML
cat > "$S/Maps/st/map.xml" <<'XML'
	<map name="st" displayname="Strait" descr="Two shores and a sea.">
		<size x="4096" y="4096"/>
		<user_art explored=""/>
		<expl NoFog="1" NoExplore="1"/>
		<start_pt x="2048" y="1024"/>
	</map>
XML
cat > "$S/Maps/st/map.obj.xml" <<'XML'
	<mapobject>
		<settlement id="0" player="1" classoffirstbuilding="GaulShipyard" name="Haven" population="-1" maxpopulation="-1" gold="500" food="-1" maxgold="-1" maxfood="-1" icon="">
		<scriptobj class="GaulShipyard" num="0" x="2048" y="1380" flags="0x80800000" dir.x="0" dir.y="1" player="1" healthperc="100" inventorysize="0"/>
		</settlement>
	</mapobject>
XML
awk 'BEGIN { for (r = 0; r < 64; r++) { s = ""; for (c = 0; c < 64; c++) s = s ((r >= 24 && r < 28) ? "d" : "0"); print s } }' > terrain.txt
awk 'BEGIN { for (r = 0; r < 256; r++) { s = ""; for (c = 0; c < 256; c++) s = s ((r == 93 || r == 94 || r == 110 || r == 111) ? "1" : "0"); print s } }' > pass.txt
printf '0\n' > flat.txt
t="$S/Maps/st/terrain"
"$DMTOOL" grid create terrain 4096 4096 terrain.txt "$t.terrain.grid" > /dev/null || fail "terrain grid"
"$DMTOOL" grid create pass 4096 4096 pass.txt "$t.pass.grid" --scale 255 > /dev/null || fail "pass grid"
for kind in height trans decor; do
  "$DMTOOL" grid create $kind 4096 4096 flat.txt "$t.$kind.grid" > /dev/null || fail "grid $kind"
done
"$DMTOOL" grid light "$t.height.grid" "$t.light.grid" > /dev/null || fail "light"
"$DMTOOL" bfhp create "$G/packs/strait.bfhp" "$S" > /dev/null || fail "pack"
cat > strait.xml <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<settings_file>
  <game name="packs/strait" type="single"/>
  <settings decoranims="no" colorize="no" syncseed="7" normseed="3"/>
  <player id="1" red="40" green="96" blue="232"/>
  <thisplayer id="1"/>
</settings_file>
XML

# The shipyard's and the soldiers' handles, from a run that only summons.
cat > summon.txt <<'CMDS'
2 0 CZNCmdSummonObject player=0 x=1900 y=1300 class=GaulSoldier
2 0 CZNCmdSummonObject player=0 x=2000 y=1300 class=GaulSoldier
2 0 CZNCmdSummonObject player=0 x=2100 y=1300 class=GaulSoldier
2 0 CZNCmdSummonObject player=0 x=2200 y=1300 class=GaulSoldier
CMDS
"$DMTOOL" game run "$G" --settings strait.xml --ticks 4 --commands summon.txt > s.txt || fail "summon run exited $?"
yard=$(object_handle s.txt GaulShipyard)
[ -n "$yard" ] || fail "no shipyard: $(grep '^object' s.txt)"
soldiers=$(object_handle s.txt GaulSoldier 0 | tr '\n' ' ')
[ "$(echo $soldiers | wc -w)" = 4 ] || fail "soldiers: $(grep '^object' s.txt)"

# Build the ship: it starts in the garrison and launches itself.
{
  cat summon.txt
  echo "3 0 CZNCmdSelAdd h=$yard"
  echo "3 0 CZNCmdUI cmd=buildship modifiers=2"
} > build.txt
"$DMTOOL" game run "$G" --settings strait.xml --ticks 40 --commands build.txt > b.txt || fail "build run exited $?"
ship=$(awk '$1 == "ship" { print $2 }' b.txt)
[ -n "$ship" ] || fail "no ship line: $(tail -5 b.txt)"
grep -q "^ship $ship passengers 0/8 toboard 0 volley [0-9]* building 0 aitrans - -1,-1$" b.txt ||
  fail "the launched ship: $(grep '^ship' b.txt)"
grep -q "^object ShipL handle $ship player 0 at 2048,1[5-7][0-9][0-9] " b.txt ||
  fail "the ship is not out on the water: $(grep '^object ShipL' b.txt)"

# To the coast, aboard, across, ashore.
{
  cat build.txt
  echo "41 0 CZNCmdSelAdd h=$ship"
  echo "41 0 CZNCmdDefault modifiers=2 x=2048 y=1545"
  echo "70 0 CZNCmdSelRemove h=$ship"
  for h in $soldiers; do echo "70 0 CZNCmdSelAdd h=$h"; done
  echo "70 0 CZNCmdUI cmd=boardship handle=$ship modifiers=2"
} > board.txt
"$DMTOOL" game run "$G" --settings strait.xml --ticks 200 --commands board.txt > c.txt || fail "board run exited $?"
grep -q "^ship $ship passengers 4/8 toboard 0 " c.txt || fail "not aboard: $(grep '^ship' c.txt)"
for h in $soldiers; do
  grep -q "^object GaulSoldier handle $h " c.txt && fail "soldier $h still on the map: $(grep "handle $h " c.txt)"
done
{
  cat board.txt
  for h in $soldiers; do echo "201 0 CZNCmdSelRemove h=$h"; done
  echo "201 0 CZNCmdSelAdd h=$ship"
  echo "201 0 CZNCmdUI cmd=land x=2048 y=1900 modifiers=2"
} > land.txt
"$DMTOOL" game run "$G" --settings strait.xml --ticks 420 --commands land.txt --hashes > d.txt ||
  fail "land run exited $?"
grep -q "^ship $ship passengers 0/8 " d.txt || fail "still aboard: $(grep '^ship' d.txt)"
for h in $soldiers; do
  y=$(awk -v h=$h '$1 == "object" && $2 == "GaulSoldier" && $4 == h { split($8, p, ","); print p[2] }' d.txt)
  [ -n "$y" ] && [ "$y" -ge 1792 ] || fail "soldier $h not ashore across: $(grep "handle $h " d.txt)"
done
"$DMTOOL" game run "$G" --settings strait.xml --ticks 420 --commands land.txt --hashes > e.txt ||
  fail "second land run exited $?"
cmp -s d.txt e.txt || fail "two runs differ: $(diff d.txt e.txt | head -5)"

# The map m2: the Roman ship in the bay, the two race shipyards.
"$DMTOOL" game run "$G" --settings "$G/data/settings_m2.xml" --ticks 4 > m2.txt || fail "m2 run exited $?"
bay=$(object_handle m2.txt RomanShip 0 2000,700)
[ -n "$bay" ] || fail "no ship in the bay: $(grep -c '^object' m2.txt) objects"
grep -q "^ship $bay passengers 0/8 toboard 0 volley [0-9]* building 0 aitrans - -1,-1$" m2.txt ||
  fail "the bay ship: $(grep '^ship' m2.txt)"
grep -q '^settlement [0-9]* "Portus" owner 0 central RomanShipyard ' m2.txt || fail "$(grep '^settlement' m2.txt)"
grep -q '^settlement [0-9]* "Aberlin" owner 1 central GaulShipyard ' m2.txt || fail "$(grep '^settlement' m2.txt)"

# Across m2's bay: the Roman ship comes to the west shore, four soldiers
# board it, and it puts them ashore on the east side.
{
  echo "2 0 CZNCmdSummonObject player=0 x=1150 y=750 class=RomanSoldier"
  echo "2 0 CZNCmdSummonObject player=0 x=1200 y=750 class=RomanSoldier"
  echo "2 0 CZNCmdSummonObject player=0 x=1150 y=850 class=RomanSoldier"
  echo "2 0 CZNCmdSummonObject player=0 x=1200 y=850 class=RomanSoldier"
  echo "3 0 CZNCmdSelAdd h=$bay"
  echo "3 0 CZNCmdDefault modifiers=2 x=1400 y=700"
} > bay.txt
"$DMTOOL" game run "$G" --settings "$G/data/settings_m2.xml" --ticks 4 --commands bay.txt > bs.txt || fail "m2 summon run exited $?"
romans=$(awk '$1 == "object" && $2 == "RomanSoldier" && $6 == 0 && $8 ~ /^1[12][05]0,[78]50$/ { print $4 }' bs.txt)
[ "$(echo $romans | wc -w)" = 4 ] || fail "m2 soldiers: $(grep '^object RomanSoldier' bs.txt)"
{
  cat bay.txt
  echo "80 0 CZNCmdSelRemove h=$bay"
  for h in $romans; do echo "80 0 CZNCmdSelAdd h=$h"; done
  echo "80 0 CZNCmdUI cmd=boardship handle=$bay modifiers=2"
  for h in $romans; do echo "201 0 CZNCmdSelRemove h=$h"; done
  echo "201 0 CZNCmdSelAdd h=$bay"
  echo "201 0 CZNCmdUI cmd=land x=2800 y=700 modifiers=2"
} > cross.txt
"$DMTOOL" game run "$G" --settings "$G/data/settings_m2.xml" --ticks 200 --commands cross.txt > m2b.txt || fail "m2 board run exited $?"
grep -q "^ship $bay passengers 4/8 " m2b.txt || fail "not aboard on m2: $(grep '^ship' m2b.txt)"
"$DMTOOL" game run "$G" --settings "$G/data/settings_m2.xml" --ticks 400 --commands cross.txt > m2c.txt || fail "m2 cross run exited $?"
grep -q "^ship $bay passengers 0/8 " m2c.txt || fail "still aboard on m2: $(grep '^ship' m2c.txt)"
for h in $romans; do
  x=$(awk -v h=$h '$1 == "object" && $2 == "RomanSoldier" && $4 == h { split($8, p, ","); print p[1] }' m2c.txt)
  [ -n "$x" ] && [ "$x" -ge 2700 ] || fail "soldier $h not ashore across the bay: $(grep "handle $h " m2c.txt)"
done
echo "dmtool game: a launched ship boards four units and puts them ashore across: ok"
