#!/usr/bin/env bash
# dmtool image svg and dmtool ui render on the fixture testdata/ui: a drag of
# the right resize zone and of the title zone, a toggle click, Esc on a
# close button, a missing template; the printed rectangles and notifications
# and pixels of the written frame.
set -u
DMTOOL=$1
FIXTURE=$2
GAME=${3:-}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cp -r "$FIXTURE/menuini" "$dir/"
"$DMTOOL" image svg "$FIXTURE/button.svg" "$dir/button.bmp" --size 120x32 --depth 16 ||
  fail "image svg exited $?"
"$DMTOOL" image svg "$FIXTURE/button.svg" "$dir/x.bmp" --size 0x32 --depth 16 2>/dev/null &&
  fail "a zero size was accepted"

# The 16-bit value of pixel (x, y) of a bottom-up 16-bit BMP.
pixel() {
  local file=$1 x=$2 y=$3 off w h pitch
  off=$(od -An -tu4 -j10 -N4 "$file" | tr -d ' ')
  w=$(od -An -td4 -j18 -N4 "$file" | tr -d ' ')
  h=$(od -An -td4 -j22 -N4 "$file" | tr -d ' ')
  pitch=$(( (w * 2 + 3) / 4 * 4 ))
  printf '0x%04X' "$(od -An -tu2 -j$(( off + (h - 1 - y) * pitch + x * 2 )) -N2 "$file" | tr -d ' ')"
}

cat > "$dir/drag.txt" <<'EV'
# the right edge 40 pixels out, the title 10 right and 5 down, a click on Ok
ldown 217 60
move 257 60
lup 257 60
ldown 100 25
move 110 30
lup 110 30
ldown 190 120
lup 190 120
wait 10
EV
out=$("$DMTOOL" ui render "$dir" menuini/drag.ini --size 320x240 --events "$dir/drag.txt" \
      --out "$dir/frame.bmp") || fail "render exited $?"
want='notify 0x12345606 0x1 0x0
notify 0x12345606 0x3 0x1
notify 0x12345604 0x1 0x1
notify 0x12345606 0x1 0x3
root 30,25,269,144
control 0x0 CUIBkgnd 30,25,269,144
control 0x10015 CUIControl 30,25,269,36
control 0x1 CUIButton 180,115,219,130
control 0x10083 CUIButton 225,115,264,130
control 0x10002 CUIControl 265,37,269,144'
[ "$out" = "$want" ] || fail "render printed:
$out"
[ "$(od -An -tu2 -j28 -N2 "$dir/frame.bmp" | tr -d ' ')" = 16 ] || fail "not a 16-bit BMP"
[ "$(pixel "$dir/frame.bmp" 29 25)" = 0x0000 ] || fail "left of the dialog: $(pixel "$dir/frame.bmp" 29 25)"
[ "$(pixel "$dir/frame.bmp" 30 25)" = 0x7C00 ] || fail "background: $(pixel "$dir/frame.bmp" 30 25)"
[ "$(pixel "$dir/frame.bmp" 269 144)" = 0x7C00 ] || fail "resized corner: $(pixel "$dir/frame.bmp" 269 144)"
[ "$(pixel "$dir/frame.bmp" 181 120)" = 0x7C00 ] || fail "key colour shows the background"
[ "$(pixel "$dir/frame.bmp" 190 120)" = 0x7FE0 ] || fail "toggled button row 1: $(pixel "$dir/frame.bmp" 190 120)"
[ "$(pixel "$dir/frame.bmp" 240 120)" = 0x03E0 ] || fail "close button: $(pixel "$dir/frame.bmp" 240 120)"

printf 'ldown 100 100\nlup 100 100\nkdown 27\nkup 27\n' > "$dir/esc.txt"
out=$("$DMTOOL" ui render "$dir" menuini/drag.ini --events "$dir/esc.txt" --out "$dir/esc.bmp") ||
  fail "render exited $?"
[ "$out" = "$(printf 'notify 0x12345604 0x10083 0x0\nclosed 3')" ] || fail "Esc printed: $out"

err=$("$DMTOOL" ui render "$dir" menuini/none.ini --out "$dir/none.bmp" 2>&1) &&
  fail "a missing template exited 0"
case "$err" in
  "dmtool: ui render: "*FILENOTFOUND*) ;;
  *) fail "a missing template printed: $err" ;;
esac
printf 'jump 1 2\n' > "$dir/bad.txt"
"$DMTOOL" ui render "$dir" menuini/drag.ini --events "$dir/bad.txt" --out "$dir/bad.bmp" \
  >/dev/null 2>&1 && fail "a bad event line exited 0"
# --game: the game's control types. An Icon is one of them (the basic
# registry answers NOTFOUND); without a running game it shows nothing, and
# an Icon without its image is reported and kept.
cat > "$dir/menuini/hud.ini" <<'INI'
[hud]
Type=Dialog
RectWH=0, 0, 200, 40
[hud Objects]
Gem=
Bare=
[Gem]
Type=Icon
Id=5
Image=button.bmp, 0, 0
RectWH=10, 4, 120, 32
ShowAll=yes
[Bare]
Type=Icon
Id=6
INI
err=$("$DMTOOL" ui render "$dir" menuini/hud.ini --out "$dir/hud.bmp" 2>&1) &&
  fail "an Icon rendered without --game"
case "$err" in *NOTFOUND*) ;; *) fail "an Icon without --game printed: $err" ;; esac
sed -i '/^\[Bare\]/,$d; /^Bare=/d' "$dir/menuini/hud.ini"
out=$("$DMTOOL" ui render "$dir" menuini/hud.ini --game --size 320x240 --out "$dir/hud.bmp") ||
  fail "--game render exited $?"
[ "$out" = "$(printf 'root 0,0,199,39\ncontrol 0x5 CUIControl 10,4,129,35')" ] ||
  fail "--game printed: $out"
[ "$(pixel "$dir/hud.bmp" 60 20)" = 0x0000 ] || fail "a HUD icon drew without a game"
# The bundled message box in the built game folder: Enter clicks OK (id 1);
# without input the application quits and the answer is -1.
if [ -n "$GAME" ]; then
  [ -f "$GAME/menuini/okmsgbox.ini" ] || fail "no okmsgbox.ini in $GAME"
  printf 'kdown 13\nkup 13\n' > "$dir/enter.txt"
  out=$("$DMTOOL" ui render "$GAME" menuini/okmsgbox.ini --msgbox 4098 Saved \
        --events "$dir/enter.txt" --out "$dir/box.bmp") || fail "msgbox exited $?"
  [ "$out" = "result 1" ] || fail "msgbox printed: $out"
  out=$("$DMTOOL" ui render "$GAME" menuini/okmsgbox.ini --msgbox 4098 Saved --out "$dir/box.bmp") ||
    fail "msgbox exited $?"
  [ "$out" = "result -1" ] || fail "msgbox without input printed: $out"
  out=$("$DMTOOL" ui render "$GAME" MenuIni/TransErr.ini --out "$dir/err.bmp") || fail "TransErr: $?"
  case "$out" in
    *'text 0x1007F "Error"'*) ;;
    *) fail "TransErr printed: $out" ;;
  esac
  # The pause window as the game builds it.
  "$DMTOOL" ui render "$GAME" menuini/Paused.ini --game --out "$dir/paused.bmp" >/dev/null ||
    fail "Paused.ini with --game exited $?"
fi
echo "dmtool ui: ok"
