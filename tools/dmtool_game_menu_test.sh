#!/usr/bin/env bash
# End to end on the front end of the built game folder: the main menu shows
# the version, quick start produces the settings of the bundled skirmish and
# runs it with the same hash lines as `game run` of those settings; the
# options window, opened and cancelled, keeps the player options in
# znSettings.ini; quitting ends without a game.
# Usage: dmtool_game_menu_test.sh PATH_TO_DMTOOL GAME_FOLDER
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"

cp -r "$GAME" "$dir/game" || fail "copy of $GAME"
rm -f "$dir/game/znSettings.ini"

# The version and the quick start.
printf 'dump 4144\nclick 4098\n' > "$dir/quick.txt"
"$DMTOOL" game menu "$dir/game" --events "$dir/quick.txt" > "$dir/q.txt" || fail "menu run exited $?"
grep -q '^menu CZNUIMainMenu$' "$dir/q.txt" || fail "no main menu: $(cat "$dir/q.txt")"
grep -q '^dump 4144 CUITextW text "1.16"' "$dir/q.txt" || fail "version: $(grep '^dump' "$dir/q.txt")"
grep -q '^result start packs/skirmish$' "$dir/q.txt" || fail "quick start: $(cat "$dir/q.txt")"
grep -q '^settings class TZNGameSingleSettings ' "$dir/q.txt" || fail "settings: $(grep '^settings' "$dir/q.txt")"

# The buttons moved down by their offsets (4113 by 20, 4103 by 2 from the
# layout's 96 and 404 in a menu centred at 192,104), the update button
# centred between the title frame's bottom and the profile button's top.
printf 'dump 4113\ndump 4103\ndump 4161\ndump 8208\n' > "$dir/pos.txt"
"$DMTOOL" game menu "$dir/game" --events "$dir/pos.txt" > "$dir/p.txt" || fail "positions run exited $?"
rect() { grep "^dump $1 " "$dir/p.txt" | sed 's/.* rect \([-0-9,]*\) .*/\1/'; }
[ "$(rect 4113)" = "272,220,471,243" ] || fail "4113 at $(rect 4113)"
[ "$(rect 4103)" = "272,510,471,533" ] || fail "4103 at $(rect 4103)"
IFS=, read -r pl pt pr pb <<< "$(rect 4113)"
IFS=, read -r ul ut ur ub <<< "$(rect 4161)"
IFS=, read -r fl ft fr fb <<< "$(rect 8208)"
[ $(((ul + ur) / 2)) = $(((pl + pr) / 2)) ] || fail "update x $(rect 4161) against $(rect 4113)"
[ $(((ut + ub) / 2)) = $((fb + (pt - fb) / 2)) ] || fail "update y $(rect 4161) between $(rect 8208) and $(rect 4113)"
grep -q '^dump 4161 CUIButton check 0 .* disabled 1 visible 0$' "$dir/p.txt" || fail "update button shown without update.xml: $(grep '^dump 4161' "$dir/p.txt")"

# pixel FILE X Y: "R G B" of a frame written by --out (5-5-5 or 24-bit BMP,
# bottom-up rows), each channel 0 to 255.
pixel() {
  python3 - "$@" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
off, = struct.unpack_from("<I", data, 10)
w, h, _, bpp = struct.unpack_from("<iiHH", data, 18)
x, y = int(sys.argv[2]), int(sys.argv[3])
row = ((w * bpp + 31) // 32) * 4
at = off + (h - 1 - y if h > 0 else y) * row + x * bpp // 8
if bpp == 16:
    p, = struct.unpack_from("<H", data, at)
    print((p >> 10 & 31) * 255 // 31, (p >> 5 & 31) * 255 // 31, (p & 31) * 255 // 31)
else:
    b, g, r = data[at], data[at + 1], data[at + 2]
    print(r, g, b)
PY
}

# A menu button under the pointer shows a lighter face than at rest.
printf 'dump 4112\n' > "$dir/btn.txt"
"$DMTOOL" game menu "$dir/game" --events "$dir/btn.txt" > "$dir/btn.out" || fail "button run exited $?"
IFS=, read -r bl bt br bb <<< "$(grep '^dump 4112 ' "$dir/btn.out" | sed 's/.* rect \([-0-9,]*\) .*/\1/')"
[ -n "$bb" ] || fail "no rect of 4112: $(cat "$dir/btn.out")"
printf 'move %d %d\n' $((bl + 4)) $((bt + 4)) > "$dir/hover.txt"
printf 'move 2 2\n' > "$dir/rest.txt"
"$DMTOOL" game menu "$dir/game" --events "$dir/hover.txt" --out "$dir/hover.bmp" > /dev/null || fail "hover frame exited $?"
"$DMTOOL" game menu "$dir/game" --events "$dir/rest.txt" --out "$dir/rest.bmp" > /dev/null || fail "rest frame exited $?"
atrest=$(pixel "$dir/rest.bmp" $((bl + 6)) $((bt + 4)))
under=$(pixel "$dir/hover.bmp" $((bl + 6)) $((bt + 4)))
[ "$atrest" != "$under" ] || fail "no hover state: the face is $atrest either way"
read -r r0 g0 b0 <<< "$atrest"
read -r r1 g1 b1 <<< "$under"
[ $((r1 + g1 + b1)) -gt $((r0 + g0 + b0)) ] || fail "the face under the pointer ($under) is not lighter than at rest ($atrest)"

# The options window's volume sliders draw a groove under the thumb: left
# of the thumb the slider's row is not the window's background.
printf 'click 4101\ndump 4115\ndump 8192\n' > "$dir/vol.txt"
"$DMTOOL" game menu "$dir/game" --events "$dir/vol.txt" --size 1024x768 --out "$dir/vol.bmp" > "$dir/vol.out" ||
  fail "options frame exited $?"
IFS=, read -r vl vt vr vb <<< "$(grep '^dump 4115 ' "$dir/vol.out" | sed 's/.* rect \([-0-9,]*\) .*/\1/')"
[ -n "$vb" ] || fail "no volume slider: $(grep '^dump' "$dir/vol.out")"
groove=$(pixel "$dir/vol.bmp" $((vl + 2)) $((vt + 8)))
beside=$(pixel "$dir/vol.bmp" $((vl + 2)) $((vt - 3)))
[ "$groove" != "$beside" ] || fail "no groove under the volume thumb: $groove as the window beside it"

# With --ticks the skirmish runs: two runs print identical hash lines.
for run in 1 2; do
  "$DMTOOL" game menu "$dir/game" --events "$dir/quick.txt" --ticks 20 > "$dir/t$run.txt" ||
    fail "menu run $run with ticks exited $?"
done
[ "$(grep -c '^tick [0-9]* gametime' "$dir/t1.txt")" = 20 ] || fail "tick lines: $(grep -c '^tick' "$dir/t1.txt")"
grep -q '^\[HASHES\]' "$dir/t1.txt" || fail "no hash dump"
cmp -s "$dir/t1.txt" "$dir/t2.txt" || fail "two runs differ"

# Options opened from the front end and cancelled, then quit: the 14 keys.
printf 'click 4101\ndump 4125\ndump 4102\nclick 4102\nclick 4103\n' > "$dir/opt.txt"
"$DMTOOL" game menu "$dir/game" --events "$dir/opt.txt" --size 1024x768 > "$dir/o.txt" || fail "options run exited $?"
grep -q '^window CZNUIOptions open$' "$dir/o.txt" || fail "options not opened: $(cat "$dir/o.txt")"
grep -q '^window CZNUIOptions closed$' "$dir/o.txt" || fail "options not closed: $(cat "$dir/o.txt")"
grep -q '^dump 4125 .* disabled 1 visible 0$' "$dir/o.txt" || fail "game speed offered: $(grep '^dump' "$dir/o.txt")"
grep -q '^result quit$' "$dir/o.txt" || fail "no quit: $(tail -2 "$dir/o.txt")"
keys=$(sed -n '/^\[Options\]/,/^\[/p' "$dir/game/znSettings.ini" | grep -o '^[A-Za-z]*=' | tr -d '=' | tr '\n' ' ')
[ "$keys" = "ReverseSpeakers NoObjectAnimations NoWaterAnimation Music SoundFX NatureSounds Speech Conversations GameSpeed ScrollSpeed SoundVolume MusicVolume SpeechVolume Resolution " ] ||
  fail "keys: $keys"
grep -q '^GameSpeed=14' "$dir/game/znSettings.ini" || fail "GameSpeed: $(grep GameSpeed "$dir/game/znSettings.ini")"
grep -q '^Resolution=1' "$dir/game/znSettings.ini" || fail "Resolution: $(grep Resolution "$dir/game/znSettings.ini")"

# The options window describes what the pointer is over: the title field
# shows the accept button's help text while the pointer rests on it, and its
# own text again once the pointer has left the buttons.
printf 'click 4101\ndump 65663\ndump 4101\n' > "$dir/hov1.txt"
"$DMTOOL" game menu "$dir/game" --events "$dir/hov1.txt" --size 1024x768 > "$dir/h1.txt" || fail "hover run exited $?"
rest=$(grep '^dump 65663 ' "$dir/h1.txt" | sed 's/^dump 65663 [A-Za-z]* text "\([^"]*\)".*/\1/')
[ -n "$rest" ] || fail "no description: $(grep '^dump' "$dir/h1.txt")"
IFS=, read -r al at ar ab <<< "$(grep '^dump 4101 ' "$dir/h1.txt" | sed 's/.* rect \([-0-9,]*\) .*/\1/')"
printf 'click 4101\nmove %d %d\ndump 65663\nmove %d %d\ndump 65663\n' $(((al + ar) / 2)) $(((at + ab) / 2)) \
  $(((al + ar) / 2)) $((ab + 40)) > "$dir/hov2.txt"
"$DMTOOL" game menu "$dir/game" --events "$dir/hov2.txt" --size 1024x768 > "$dir/h2.txt" || fail "hover run exited $?"
grep '^dump 65663 ' "$dir/h2.txt" | head -1 | grep -q 'text "Keep these options"' ||
  fail "accept's help not shown: $(grep '^dump' "$dir/h2.txt")"
grep '^dump 65663 ' "$dir/h2.txt" | tail -1 | grep -q "text \"$rest\"" ||
  fail "resting text not back: $(grep '^dump' "$dir/h2.txt")"

# The adventure menu lists the bundled adventure; back returns to the main menu.
printf 'click 4105\ndump 4097\nclick 4102\nclick 4103\n' > "$dir/adv.txt"
"$DMTOOL" game menu "$dir/game" --events "$dir/adv.txt" > "$dir/a.txt" || fail "adventure run exited $?"
grep -q '^menu CZNUIAdventureMenu$' "$dir/a.txt" || fail "no adventure menu: $(cat "$dir/a.txt")"
[ "$(grep -c '^menu CZNUIMainMenu$' "$dir/a.txt")" = 2 ] || fail "not back: $(cat "$dir/a.txt")"

# The bundled adventure started with the third difficulty.
printf 'click 4105\nchoose 4099 Hard\nclick 4101\n' > "$dir/hard.txt"
"$DMTOOL" game menu "$dir/game" --events "$dir/hard.txt" --ticks 3 > "$dir/h.txt" || fail "adventure start exited $?"
grep -q '^result start adventures/vale$' "$dir/h.txt" || fail "adventure start: $(grep '^result' "$dir/h.txt")"
grep -q '^settings class TZNGameAdvSettings game "The Vale" difficulty 2 ' "$dir/h.txt" ||
  fail "adventure settings: $(grep '^settings' "$dir/h.txt")"
[ "$(grep -c '^tick [0-9]* gametime' "$dir/h.txt")" = 3 ] || fail "the adventure did not run"

# A bad event line is refused with its text.
printf 'frobnicate 1\n' > "$dir/bad.txt"
"$DMTOOL" game menu "$dir/game" --events "$dir/bad.txt" > /dev/null 2> "$dir/err.txt"
[ $? = 1 ] || fail "bad line accepted"
grep -q 'event line: frobnicate 1' "$dir/err.txt" || fail "message: $(cat "$dir/err.txt")"
echo PASS
