#!/bin/bash
# dmtool game frame: the flat fixture's pixels, and a 1024 x 634 frame of
# the bundled game folder.
# Usage: dmtool_frame_test.sh DMTOOL GAMEDATA_SOURCE GAME_FOLDER
set -e
DMTOOL="$1"
SRC="$2"
GAME="$3"
DIR=$(mktemp -d)
trap 'rm -rf "$DIR"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

num() { od -An -t "$2" -j "$3" -N "$4" "$1" | tr -s ' ' | sed 's/^ //'; }
# 16-bit pixel (x, y) of a BMP written top-down or bottom-up, as 0xNNNN.
pixel() {
  local off w h row
  off=$(num "$1" u4 10 4)
  read -r w h <<< "$(num "$1" d4 18 8)"
  if [ "$h" -lt 0 ]; then row=$3; else row=$((h - 1 - $3)); fi
  printf '0x%04X' "$(num "$1" u2 $((off + row * ((w * 2 + 3) / 4 * 4) + $2 * 2)) 2)"
}
# "WxH BITS" of a BMP.
size() {
  local w h
  read -r w h <<< "$(num "$1" d4 18 8)"
  echo "${w}x${h#-} $(num "$1" u2 28 2)"
}

# The flat fixture: heights 0, light 16; type 0 pure blue, type 1 pure red in
# terrain cell (1, 0); mask c1011 all 128, c0111 all 255, the others 0.
F="$DIR/flat"
mkdir -p "$F/data" "$F/assets/terrain/transitions" "$F/packs" "$DIR/stage/Maps/flat"
cp "$SRC/folder/data/znConst.ini" "$SRC/folder/data/zbins.xml" "$F/data/"
sed 's#packs/skirmish#packs/flat#' "$SRC/folder/data/settings.xml" > "$F/data/settings.xml"
cat > "$F/assets/terrain/terrains.xml" <<'XML'
<terrains><layer image="blue.bmp"/><layer image="red.bmp"/></terrains>
XML
solid() {
  printf '<svg xmlns="http://www.w3.org/2000/svg" width="%s" height="%s"><rect width="100%%" height="100%%" fill="%s"/></svg>\n' \
    "${3%%x*}" "${3##*x}" "$1" > "$DIR/solid.svg"
  "$DMTOOL" image svg "$DIR/solid.svg" "$2" --size "$3" --depth "$4" > /dev/null
}
# A texture of two frames stacked (red over blue) drawn with --frames 2:
# the first frame alone fills the picture, without key-colour margins.
printf '<svg xmlns="http://www.w3.org/2000/svg" width="16" height="32"><rect width="16" height="16" fill="#ff0000"/><rect y="16" width="16" height="16" fill="#0000ff"/></svg>\n' \
  > "$DIR/stacked.svg"
"$DMTOOL" image svg "$DIR/stacked.svg" "$DIR/first.bmp" --size 8x8 --depth 16 --frames 2 > /dev/null ||
  fail "image svg --frames"
first_off=$(od -An -t u4 -j 10 -N 4 "$DIR/first.bmp" | tr -d ' ')
[ "$(od -An -v -t x2 -j "$first_off" -N 128 "$DIR/first.bmp" | tr -s ' ' '\n' | sed '/^$/d' | sort -u)" = 7c00 ] ||
  fail "the first frame is not all red: $(od -An -v -t x2 -j "$first_off" -N 128 "$DIR/first.bmp" | head -2)"
solid "#0000ff" "$F/assets/terrain/blue.bmp" 64x64 16
solid "#ff0000" "$F/assets/terrain/red.bmp" 64x64 16
for row in a b c d; do
  for code in 0001 0010 0011 0100 0101 0110 0111 1000 1001 1010 1011 1100 1101 1110; do
    grey="#000000"
    [ "$row$code" = c1011 ] && grey="#808080"
    [ "$row$code" = c0111 ] && grey="#ffffff"
    solid "$grey" "$F/assets/terrain/transitions/$row$code.bmp" 64x48 8
  done
done
sed 's/"m1"/"flat"/g' "$SRC/packs/skirmish/game.xml" > "$DIR/stage/game.xml"
cp "$SRC/packs/skirmish/player0.xml" "$SRC/packs/skirmish/player1.xml" "$DIR/stage/"
cat > "$DIR/stage/Maps/flat/map.xml" <<'XML'
<map name="flat"><size x="4096" y="4096"/></map>
XML
zeros=$(printf '0%.0s' $(seq 64))
{ echo "01${zeros:2}"; for i in $(seq 63); do echo "$zeros"; done; } > "$DIR/terrain.txt"
for i in $(seq 64); do echo "$zeros"; done > "$DIR/zero.txt"
M="$DIR/stage/Maps/flat/terrain"
"$DMTOOL" grid create terrain 4096 4096 "$DIR/terrain.txt" "$M.terrain.grid" > /dev/null
"$DMTOOL" grid create height 4096 4096 "$DIR/zero.txt" "$M.height.grid" > /dev/null
"$DMTOOL" grid light "$M.height.grid" "$M.light.grid" > /dev/null
# Decor 0x0001 in decor cell (4, 4): an opaque 8 x 8 green sprite (inside a
# 9 x 9 picture whose first row and column are the transparent key) drawn
# 9 up and 5 left of the point, i.e. the 8 x 8 block at (-4, -8).
mkdir -p "$F/assets/decors"
printf '[Dot]\nEntity=assets/decors/dot.ent.xml\ntype=1\nName=Dot\n' > "$F/assets/decors/decors.ini"
cat > "$F/assets/decors/dot.ent.xml" <<'XML'
<entity name="dot" variations="1"><images><image idx="1" file="dot.bmp"/></images>
<layer idx="1" image="1" offsetx="-5" offsety="-9"/><state idx="1"/></entity>
XML
cat > "$DIR/dot.svg" <<'SVG'
<svg xmlns="http://www.w3.org/2000/svg" width="9" height="9"><rect width="9" height="9" fill="#ff00ff"/><rect x="1" y="1" width="8" height="8" fill="#00ff00"/></svg>
SVG
"$DMTOOL" image svg "$DIR/dot.svg" "$F/assets/decors/dot.bmp" --size 9x9 --depth 16 > /dev/null
{ for i in 1 2 3 4; do echo "$zeros"; done; echo "00001${zeros:5}"; for i in $(seq 59); do echo "$zeros"; done; } > "$DIR/decor.txt"
"$DMTOOL" grid create decor 4096 4096 "$DIR/decor.txt" "$M.decor.grid" > /dev/null
for kind in trans:trans pass:pass; do
  "$DMTOOL" grid create "${kind%%:*}" 4096 4096 "$DIR/zero.txt" "$M.${kind##*:}.grid" > /dev/null
done
"$DMTOOL" bfhp create "$F/packs/flat.bfhp" "$DIR/stage" > /dev/null

out=$("$DMTOOL" game frame "$F" --map flat --view 0,0 --out "$DIR/flat.bmp") || fail "frame: $out"
[ "$out" = "viewport 0 0 1023 633" ] || fail "flat viewport: $out"
[ "$(size "$DIR/flat.bmp")" = "1024x634 16" ] || fail "flat size $(size "$DIR/flat.bmp")"
[ "$(pixel "$DIR/flat.bmp" 10 10)" = 0x400F ] || fail "(10, 10) is $(pixel "$DIR/flat.bmp" 10 10)"
[ "$(pixel "$DIR/flat.bmp" 70 10)" = 0x7C00 ] || fail "(70, 10) is $(pixel "$DIR/flat.bmp" 70 10)"
[ "$(pixel "$DIR/flat.bmp" 130 10)" = 0x001F ] || fail "(130, 10) is $(pixel "$DIR/flat.bmp" 130 10)"
# The decoration: inside (252..259, 173..180) and nothing beside it.
for xy in "252 173" "259 180" "255 176"; do
  [ "$(pixel "$DIR/flat.bmp" $xy)" = 0x03E0 ] || fail "decor pixel ($xy) is $(pixel "$DIR/flat.bmp" $xy)"
done
for xy in "251 176" "260 176" "255 172" "255 181"; do
  [ "$(pixel "$DIR/flat.bmp" $xy)" != 0x03E0 ] || fail "decor spills to ($xy)"
done
# The view's clocks run on: the same frame after some ticks.
out=$("$DMTOOL" game frame "$F" --map flat --view 0,0 --ticks 3 --out "$DIR/t.bmp") || fail "ticks: $out"
[ "$(pixel "$DIR/t.bmp" 255 176)" = 0x03E0 ] || fail "decor after ticks"
if "$DMTOOL" game frame "$F" --map flat --view 0,0 --ticks x --out "$DIR/x.bmp" 2>/dev/null; then fail "bad --ticks accepted"; fi
# Alignment and bounds apply to the requested viewport.
out=$("$DMTOOL" game frame "$F" --map flat --view 101,5000 --out "$DIR/b.bmp") || fail "bounds: $out"
[ "$out" = "viewport 100 1975 1123 2608" ] || fail "bounded viewport: $out"

# The bundled folder's map.
out=$("$DMTOOL" game frame "$GAME" --map m1 --view 1200,900 --out "$DIR/m1.bmp") || fail "m1: $out"
[ "$(size "$DIR/m1.bmp")" = "1024x634 16" ] || fail "m1 size $(size "$DIR/m1.bmp")"

# Errors: a missing map, a bad view.
if "$DMTOOL" game frame "$F" --map none --view 0,0 --out "$DIR/x.bmp" 2>/dev/null; then fail "missing map accepted"; fi
if "$DMTOOL" game frame "$F" --map flat --view 0 --out "$DIR/x.bmp" 2>/dev/null; then fail "bad --view accepted"; fi
if "$DMTOOL" game frame "$F" --map ../flat --view 0,0 --out "$DIR/x.bmp" 2>/dev/null; then fail "path in map name accepted"; fi
echo ok
