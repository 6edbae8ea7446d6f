#!/usr/bin/env bash
# dmtool game run with the fog of war and the screen's input on the built
# game folder: the mouse resting on the left border scrolls the view 64
# units a 50 ms frame until the scroll bound; an arrow key scrolls while
# held; the same run with the fog on or toggled off gives equal hashes at
# every tick; a save made after ToggleFog loads with the fog off; bad key
# and mouse lines are refused with their line numbers.
# Usage: dmtool_game_fog_test.sh PATH_TO_DMTOOL GAME_FOLDER
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"

viewport_left() { awk '$1 == "viewport" { v = $2 } END { print v }' "$1"; }

# The pointer rests at x 0 from before tick 1. Ticks are 150 ms, three
# 50 ms frames each; the queue is served once a frame, so every frame after
# the first timed message moves the view by the largest step, 64 units.
printf '1 mouse move 0 300\n' > "$dir/left.txt"
for t in 2 3; do
  "$DMTOOL" game run "$GAME" --ticks $t --view 2000,400 --commands "$dir/left.txt" > "$dir/left$t.txt" ||
    fail "left border run of $t ticks exited $?"
done
a=$(viewport_left "$dir/left2.txt")
b=$(viewport_left "$dir/left3.txt")
[ -n "$a" ] && [ -n "$b" ] || fail "no viewport line: $(grep '^viewport' "$dir/left2.txt")"
[ $((a - b)) -eq 192 ] || fail "three frames moved $((a - b)) units (viewports $a, $b), not 3 x 64"
[ "$a" -lt 2000 ] || fail "the view did not move: $a"
"$DMTOOL" game run "$GAME" --ticks 40 --view 2000,400 --commands "$dir/left.txt" > "$dir/bound.txt" ||
  fail "long left run exited $?"
[ "$(viewport_left "$dir/bound.txt")" -eq 0 ] || fail "the view stops at the bound: $(grep '^viewport' "$dir/bound.txt")"
grep -q "^viewport 0 400 1023 1033$" "$dir/bound.txt" || fail "only x changes: $(grep '^viewport' "$dir/bound.txt")"

# The right arrow held over the map window from tick 1 to tick 3.
printf '1 key down 39\n3 key up 39\n' > "$dir/arrow.txt"
"$DMTOOL" game run "$GAME" --ticks 6 --view 1000,400 --commands "$dir/arrow.txt" > "$dir/arrow6.txt" ||
  fail "arrow run exited $?"
"$DMTOOL" game run "$GAME" --ticks 9 --view 1000,400 --commands "$dir/arrow.txt" > "$dir/arrow9.txt" ||
  fail "long arrow run exited $?"
r6=$(viewport_left "$dir/arrow6.txt")
[ "$r6" -gt 1000 ] || fail "the arrow did not scroll right: $r6"
[ "$r6" -eq "$(viewport_left "$dir/arrow9.txt")" ] || fail "the scroll did not stop when the key went up"

# Fog on, or toggled off at tick 1: equal hashes every tick. The screen and
# the pointer make the fog compute, draw and hide while the game runs.
hashes() { awk '$1 == "game" { exit } { print }' "$1"; }
printf '1 mouse move 500 300\n' > "$dir/on.txt"
printf '1 mouse move 500 300\n1 0 CZNCmdToggleFog\n' > "$dir/off.txt"
"$DMTOOL" game run "$GAME" --ticks 30 --hashes --view 0,0 --commands "$dir/on.txt" --frame "$dir/on.bmp" --screen \
  > "$dir/fogon.txt" || fail "fog run exited $?"
"$DMTOOL" game run "$GAME" --ticks 30 --hashes --view 0,0 --commands "$dir/off.txt" --frame "$dir/off.bmp" --screen \
  > "$dir/fogoff.txt" || fail "no-fog run exited $?"
grep -q "^fog visible 1 explvisible 1$" "$dir/fogon.txt" || fail "fog on: $(grep '^fog' "$dir/fogon.txt")"
grep -q "^fog visible 0 explvisible 0$" "$dir/fogoff.txt" || fail "fog off: $(grep '^fog' "$dir/fogoff.txt")"
grep -q "^screen 1024 768$" "$dir/fogon.txt" || fail "screen line: $(grep '^screen' "$dir/fogon.txt")"
[ "$(grep -c '^tick ' "$dir/fogon.txt")" -eq 30 ] || fail "hash lines missing"
[ "$(hashes "$dir/fogon.txt")" = "$(hashes "$dir/fogoff.txt")" ] || fail "the fog changed the game's hashes"
cmp -s "$dir/on.bmp" "$dir/off.bmp" && fail "the fog is not drawn"

# A save after ToggleFog loads with the fog off.
printf '1 0 CZNCmdToggleFog\n' > "$dir/toggle.txt"
"$DMTOOL" game run "$GAME" --ticks 4 --commands "$dir/toggle.txt" --save-at 3 "$dir/nofog.sav" > /dev/null ||
  fail "save run exited $?"
"$DMTOOL" game run "$GAME" --load "$dir/nofog.sav" --ticks 2 > "$dir/loaded.txt" || fail "load run exited $?"
grep -q "^fog visible 0 explvisible 0$" "$dir/loaded.txt" || fail "loaded fog: $(grep '^fog' "$dir/loaded.txt")"
"$DMTOOL" game run "$GAME" --ticks 4 --save-at 3 "$dir/fog.sav" > /dev/null || fail "fog save run exited $?"
"$DMTOOL" game run "$GAME" --load "$dir/fog.sav" --ticks 2 > "$dir/loaded2.txt" || fail "fog load run exited $?"
grep -q "^fog visible 1 explvisible 1$" "$dir/loaded2.txt" || fail "loaded fog on: $(grep '^fog' "$dir/loaded2.txt")"

# Bad lines and options.
while IFS='|' read -r line message; do
  printf '%s\n' "$line" > "$dir/bad.txt"
  "$DMTOOL" game run "$GAME" --ticks 2 --commands "$dir/bad.txt" > /dev/null 2> "$dir/err.txt" &&
    fail "accepted: $line"
  grep -qF "bad.txt:1: $message" "$dir/err.txt" || fail "$line: $(cat "$dir/err.txt")"
done <<'ROWS'
2 key sideways 39|expected down or up, not "sideways"
2 key down 0|bad key "0"
2 key down 65536|bad key "65536"
2 key down 65 char ab|bad character "ab"
2 key down 65 char|"char" needs a character
2 key down 65 meta|bad key word "meta"
2 mouse jump 1 2|unknown mouse event "jump"
2 mouse move 40000 2|bad point "40000 2"
2 mouse wheel 1 2 2000|bad mouse word "2000"
2 mouse move 1|expected "mouse EVENT X Y"
ROWS
"$DMTOOL" game run "$GAME" --ticks 1 --screen > /dev/null 2> "$dir/err.txt" && fail "--screen without --frame"
grep -q "screen needs --frame" "$dir/err.txt" || fail "--screen message: $(cat "$dir/err.txt")"
"$DMTOOL" game --help | grep -q "T key down|up VK" || fail "help lacks key lines"
echo ok
