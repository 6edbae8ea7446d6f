#!/usr/bin/env bash
# End to end on the explorer's panels over the bundled adventure: two
# explorer windows; the second switches to map "b" from its maps page
# (0x2000001 = 33554433 the list, 0x2007003 = 33583107 the switch button),
# renames it (0x1007002 = 16805890), names player 2 (0x1002 = 4098) and
# gives player 0 share support with player 1, mutual (0x114 = 276,
# 0x116 = 278); Save As writes it all, and the reopened adventure carries
# it. The frame of a run shows the tree and the diplomacy panel; a new map,
# a settlement's row and a scenario's description follow.
# Usage: dmtool_editor_panels_test.sh PATH_TO_DMTOOL GAME_FOLDER
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"

cp -r "$GAME" "$dir/game" || fail "copy of $GAME"
rm -f "$dir/game/znSettings.ini"

cat > "$dir/edit.txt" <<'LINES'
explorer 0 0
explorer -1 -1
tree CurMap in 1
page 2
choose 33554433 b
click 33583107
page 1
type 16805890 Bramble
tree players/Player 2 in 1
type 4098 Cadoc
tree playersdiplomacy/Player 0 in 1
click 276
click 278
40 command 4117
type 4102 edited
click 4097
LINES
"$DMTOOL" editor run "$dir/game" --open adventures/vale --events "$dir/edit.txt" --tree > "$dir/r1.txt" ||
  fail "edit run exited $?"
grep -q '^saved adventures/edited$' "$dir/r1.txt" || fail "no save: $(grep -v '^item' "$dir/r1.txt" | head)"
grep -q '^game adventures/edited map b ' "$dir/r1.txt" || fail "not on map b: $(grep '^game' "$dir/r1.txt")"
# Both windows were rebuilt for map b; the second kept its selection path.
[ "$(grep -c '^item 1 CurMap "Current map" ' "$dir/r1.txt")" = 2 ] || fail "map items: $(grep CurMap "$dir/r1.txt")"
grep -q '^explorer 1 .* selected playersdiplomacy/Player 0 panel ' "$dir/r1.txt" ||
  fail "selection: $(grep '^explorer' "$dir/r1.txt")"
grep -q '^item 2 Player 2 "Cadoc" ' "$dir/r1.txt" || fail "player items not renamed: $(grep 'Player 2' "$dir/r1.txt")"
[ "$(grep -c '^item 2 Player 2 "Cadoc" ' "$dir/r1.txt")" = 4 ] || fail "renamed in both branches of both windows"
grep -q '^mapdata name "Bramble" ' "$dir/r1.txt" || fail "map name: $(grep '^mapdata' "$dir/r1.txt")"

# Reopened: the names and relations came through the block file.
printf 'explorer 0 0\ntree playersdiplomacy/Player 0\ndump 256\ndump 65786\n' > "$dir/look.txt"
"$DMTOOL" editor run "$dir/game" --open adventures/edited --events "$dir/look.txt" --out "$dir/shot.bmp" > "$dir/r2.txt" ||
  fail "reopen run exited $?"
grep -q '^map b "Bramble"$' "$dir/r2.txt" || fail "map list: $(grep '^map ' "$dir/r2.txt")"
grep -q '^player 2 "Cadoc" ' "$dir/r2.txt" || fail "player 2: $(grep '^player 2 ' "$dir/r2.txt")"
grep -q '^player 0 .* relations 53,5,0,' "$dir/r2.txt" || fail "player 0: $(grep '^player 0 ' "$dir/r2.txt")"
grep -q '^player 1 .* relations 5,53,0,' "$dir/r2.txt" || fail "player 1 (mutual): $(grep '^player 1 ' "$dir/r2.txt")"
"$DMTOOL" bfhp extract "$dir/game/adventures/edited.BFHP" "$dir/x" > /dev/null || fail "extract"
grep -q 'name="Bramble"' "$dir/x/Maps/b/map.xml" || fail "map.xml: $(grep name "$dir/x/Maps/b/map.xml")"
grep -q 'name="Cadoc"' "$dir/x/player2.xml" || fail "player2.xml: $(grep name "$dir/x/player2.xml")"
grep -q 'name="The Vale"' "$dir/x/game.xml" || fail "game.xml: $(grep name "$dir/x/game.xml")"

# The frame: player 0's colour swatch (0x100 = 256) in the panel, and a
# tree drawn with text and the selection's highlight.
color=$(awk '$1 == "player" && $2 == 0 { for (i = 1; i < NF; ++i) if ($i == "color") print $(i + 1) }' "$dir/r2.txt")
swatch=$(awk '$1 == "dump" && $2 == 256 { print $5 }' "$dir/r2.txt")
tree=$(awk '$1 == "dump" && $2 == 65786 { print $5 }' "$dir/r2.txt")
[ -n "$swatch" ] && [ -n "$tree" ] || fail "controls not shown: $(grep '^dump' "$dir/r2.txt")"
python3 - "$dir/shot.bmp" "$swatch" "$tree" "$color" <<'PY' || fail "frame pixels"
import struct, sys
b = open(sys.argv[1], 'rb').read()
off = struct.unpack('<I', b[10:14])[0]
w, h = struct.unpack('<ii', b[18:26])
pitch = (w * 2 + 3) // 4 * 4
def px(x, y):
    row = h - 1 - y if h > 0 else y
    return struct.unpack('<H', b[off + row * pitch + x * 2: off + row * pitch + x * 2 + 2])[0]
l, t, r, bt = map(int, sys.argv[2].split(','))
if px((l + r) // 2, (t + bt) // 2) != int(sys.argv[4]):
    sys.exit('swatch %x, player colour %x' % (px((l + r) // 2, (t + bt) // 2), int(sys.argv[4])))
l, t, r, bt = map(int, sys.argv[3].split(','))
colours = {px(x, y) for x in range(l, r, 2) for y in range(t, min(bt, t + 400), 2)}
if len(colours) < 3:
    sys.exit('tree of %d colours' % len(colours))
PY
# Selecting a settlement's row (list 5) centres the view on its town hall.
printf 'explorer 0 0\ntree CurMap/resources\nselect 5 1\n' > "$dir/centre.txt"
"$DMTOOL" editor run "$dir/game" --open adventures/vale --events "$dir/centre.txt" > "$dir/r3.txt" ||
  fail "centre run exited $?"
at=$(awk '$1 == "settlement" && $2 == 1 { for (i = 1; i < NF; ++i) if ($i == "at") print $(i + 1) }' "$dir/r3.txt")
view=$(awk '$1 == "view" { print $2 }' "$dir/r3.txt")
[ -n "$at" ] && [ -n "$view" ] || fail "no settlement or view: $(grep -E '^(settlement|view)' "$dir/r3.txt")"
IFS=, read -r x y <<< "$at"
IFS=, read -r l t r b <<< "$view"
cx=$(( (l + r) / 2 )); cy=$(( (t + b) / 2 )); sy=$(( y * 181 / 256 ))
[ $(( cx - x )) -ge -4 ] && [ $(( cx - x )) -le 4 ] && [ $(( sy - cy )) -ge 0 ] && [ $(( sy - cy )) -le 64 ] ||
  fail "view $view not centred on the town hall at $at"
# A new map (0x2007001 = 33583105) is made from the bundled template in the
# lowest free folder, and the editor switches to it.
printf 'explorer 0 0\ntree CurMap\npage 2\nclick 33583105\nchoose 33554433 map template\nclick 33583107\n' > "$dir/new.txt"
"$DMTOOL" editor run "$dir/game" --open adventures/vale --events "$dir/new.txt" --files > "$dir/r4.txt" ||
  fail "new map run exited $?"
grep -q '^game adventures/vale map 1 modified 1 ' "$dir/r4.txt" || fail "not on the new map: $(grep '^game' "$dir/r4.txt")"
grep -q '^map 1 "map template"$' "$dir/r4.txt" || fail "map list: $(grep '^map ' "$dir/r4.txt")"
grep -q '^file CurrentGame/Maps/1/terrain.height.grid ' "$dir/r4.txt" || fail "no grids in the new folder"
# A scenario's root item (the template packs/emptyscn): name (0x7002 = 28674),
# victory script (0x700B = 28683, its first threshold follows) and the
# single-player switch (0x700F = 28687), written by Save As.
printf 'explorer 0 0\ntree\ntype 28674 Duel two\nchoose 28683 Elimination\nclick 28687\n20 command 4117\ntype 4102 duel2\nclick 4097\n' > "$dir/scn.txt"
"$DMTOOL" editor run "$dir/game" --open packs/emptyscn --events "$dir/scn.txt" > "$dir/r5.txt" || fail "scenario run exited $?"
grep -q '^saved Scenarios/duel2$' "$dir/r5.txt" || fail "no scenario save: $(grep -E '^(saved|save|msgbox)' "$dir/r5.txt")"
"$DMTOOL" bfhp extract "$dir/game/Scenarios/duel2.BFHP" "$dir/s" > /dev/null || fail "extract the scenario"
for want in 'name="Duel two"' 'victory_condition="1 Elimination"' 'victory_threshold="all"' 'single_only="1"'; do
  grep -q "$want" "$dir/s/game.xml" || fail "scenario game.xml lacks $want"
done
echo PASS
