#!/usr/bin/env bash
# End to end on the game set-up of the built game folder: the main menu's
# single game button opens the set-up menu with the default summary; the
# settings dialog chooses the custom map "Duel" (player records Human and
# Both); a computer player is put into row 1 with the slot button; start
# produces the settings of "Scenarios/duel" with the own player 0 human and
# player 1 the computer with the bundled AI profile; with --ticks the game
# runs and two runs print identical hash lines. Back returns to the main
# menu.
# Usage: dmtool_game_setup_test.sh PATH_TO_DMTOOL GAME_FOLDER
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"

cp -r "$GAME" "$dir/game" || fail "copy of $GAME"
rm -f "$dir/game/znSettings.ini"

# Set-up, its summary and the first rows.
printf 'click 4112\ndump 36864\ndump 4098\ndump 8210\ndump 8194\nclick 36871\nclick 4103\n' > "$dir/open.txt"
"$DMTOOL" game menu "$dir/game" --events "$dir/open.txt" > "$dir/o.txt" || fail "set-up run exited $?"
grep -q '^menu CZNUIMultiplayerGame$' "$dir/o.txt" || fail "no set-up menu: $(cat "$dir/o.txt")"
grep -q '^dump 36864 CUITextW text "Random map: Continent' "$dir/o.txt" || fail "summary: $(grep '^dump 36864' "$dir/o.txt")"
grep -q '^Victory: Elimination$' "$dir/o.txt" || fail "summary: $(cat "$dir/o.txt")"
grep -q '^Wildlife: Enabled$' "$dir/o.txt" || fail "summary: $(cat "$dir/o.txt")"
# A new profile's saved player list brings a computer player back into row
# 1: its slot button shows the computer's picture and its name list offers
# every usable AI profile at three difficulties.
grep -q '^dump 8194 CUIComboBox items 9 .*"Standard(easy)" "Standard(medium)" "Standard(hard)" ' "$dir/o.txt" ||
  fail "row 1 names: $(grep '^dump 8194' "$dir/o.txt")"
grep -q '^dump 8210 CUIImgButton check 0 .* disabled 0 visible 1$' "$dir/o.txt" ||
  fail "row 1 slot button: $(grep '^dump 8210' "$dir/o.txt")"
grep -q '^menu CZNUIMainMenu$' <(sed -n '/CZNUIMultiplayerGame/,$p' "$dir/o.txt") || fail "back: $(cat "$dir/o.txt")"
grep -q '^result quit$' "$dir/o.txt" || fail "no quit: $(tail -2 "$dir/o.txt")"

# The rows' names are readable: light text on the field's dark ground, in
# each row's name field (the own row and the computer's).
printf 'click 4112\ndump 4098\ndump 8194\n' > "$dir/rows.txt"
"$DMTOOL" game menu "$dir/game" --events "$dir/rows.txt" --out "$dir/rows.bmp" > "$dir/r.txt" ||
  fail "rows frame exited $?"
for id in 4098 8194; do
  rect=$(grep "^dump $id " "$dir/r.txt" | sed 's/.* rect \([-0-9,]*\) .*/\1/')
  [ -n "$rect" ] || fail "no rect of $id: $(grep '^dump' "$dir/r.txt")"
  python3 - "$dir/rows.bmp" "$rect" <<'PY' || fail "row field $id is not light on dark"
import struct, sys
data = open(sys.argv[1], "rb").read()
off, = struct.unpack_from("<I", data, 10)
w, h, _, bpp = struct.unpack_from("<iiHH", data, 18)
l, t, r, b = map(int, sys.argv[2].split(","))
b = min(b, t + 17)  # the edit row of the combo box, not its list
row = ((w * bpp + 31) // 32) * 4
light = dark = 0
for y in range(t, b + 1):
    for x in range(l, r - 20):
        at = off + (h - 1 - y) * row + x * bpp // 8
        if bpp == 16:
            p, = struct.unpack_from("<H", data, at)
            c = ((p >> 10 & 31) * 255 // 31, (p >> 5 & 31) * 255 // 31, (p & 31) * 255 // 31)
        else:
            c = (data[at + 2], data[at + 1], data[at])
        s = sum(c)
        light += s > 560
        dark += s < 200
# Text of the light colour on a ground that is mostly dark.
sys.exit(0 if light >= 20 and dark > light else 1)
PY
done

# Settings: the custom map "Duel", OK; the slot button opens row 1 and puts a
# computer player back into it; "Standard" at medium difficulty; start.
cat > "$dir/duel.txt" <<'EVENTS'
click 4112
click 36869
choose 4096 Custom map
choose 33554434 Duel
click 4352
click 8210
click 8210
choose 8194 Standard(medium)
dump 8194
dump 8210
dump 8226
dump 12290
dump 4114
dump 36864
click 36870
wait 600
EVENTS
for run in 1 2; do
  "$DMTOOL" game menu "$dir/game" --events "$dir/duel.txt" --ticks 40 > "$dir/d$run.txt" ||
    fail "duel run $run exited $?"
done
d="$dir/d1.txt"
grep -q '^dump 8194 CUIComboBox items 9 .*"Standard(easy)" "Standard(medium)" "Standard(hard)" selection 7 ' "$d" ||
  fail "row 1 computer: $(grep '^dump 8194' "$d")"
# Row 1 shows the computer's picture and its race; row 2 lies beyond the
# duel's two players and is hidden; the own row's slot button is disabled.
grep -q '^dump 8210 CUIImgButton check 0 .* visible 1$' "$d" || fail "row 1 slot button: $(grep '^dump 8210' "$d")"
grep -q '^dump 8226 CUIComboBox items 3 .* selection 1 .* visible 1$' "$d" || fail "row 1 race: $(grep '^dump 8226' "$d")"
grep -q '^dump 12290 .* visible 0$' "$d" || fail "row 2 shown: $(grep '^dump 12290' "$d")"
grep -q '^dump 4114 CUIImgButton check 1 .* disabled 1 visible 1$' "$d" || fail "own slot button: $(grep '^dump 4114' "$d")"
grep -q '^dump 36864 CUITextW text "Map: Duel$' "$d" || fail "summary of the duel: $(grep -A3 '^dump 36864' "$d")"
grep -q '^result start Scenarios/duel$' "$d" || fail "start: $(grep -v '^tick' "$d" | head -20)"
grep -q '^settings class TZNGameSingleSettings .* startplayer 0$' "$d" || fail "settings: $(grep '^settings' "$d")"
grep -q '^player 0 name "[^"]*" control 0 .* inuse 1 ' "$d" || fail "player 0: $(grep '^player' "$d")"
grep -q '^player 1 name "" control 1 ai "STANDARD" difficulty 2 .* inuse 1 ' "$d" || fail "player 1: $(grep '^player' "$d")"
[ "$(grep -c '^tick [0-9]* gametime' "$d")" = 40 ] || fail "tick lines: $(grep -c '^tick' "$d")"
grep -q '^\[HASHES\]' "$d" || fail "no hash dump"
cmp -s "$dir/d1.txt" "$dir/d2.txt" || fail "two runs differ: $(diff "$dir/d1.txt" "$dir/d2.txt" | head -5)"
exit 0
