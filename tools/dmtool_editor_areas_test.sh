#!/usr/bin/env bash
# End to end on the explorer's Areas branch: the bundled adventure's map a
# lists its two areas under "Area properties", sorted by name; choosing the
# rectangle shape in the panel of "ToB" (a circle of radius 200 at
# (1800, 1200), an exit to map b at "FromA") turns it into the 400 x 400
# square around its centre, and Save As writes the square with the exit
# kept (the summary's area lines show it too). Two runs write the same
# objects file.
# Usage: dmtool_editor_areas_test.sh PATH_TO_DMTOOL GAME_FOLDER
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"

cp -r "$GAME" "$dir/game" || fail "copy of $GAME"
rm -f "$dir/game/znSettings.ini"

printf 'explorer 0 0\ntree\n' > "$dir/list.txt"
"$DMTOOL" editor run "$dir/game" --open adventures/vale --events "$dir/list.txt" --tree > "$dir/r1.txt" ||
  fail "listing run exited $?"
grep -q '^item 2 Areas "Area properties" ' "$dir/r1.txt" || fail "no Areas branch: $(grep '^item' "$dir/r1.txt")"
# The rows under the Areas item, up to the next item of its depth.
area_rows() { awk '$1 == "item" && $2 == 2 { in_areas = ($3 == "Areas") } in_areas && $1 == "item" && $2 == 3' "$1"; }
[ "$(area_rows "$dir/r1.txt" | sed 's/^item 3 [0-9]* //; s/ [0-9]*$//' | tr '\n' ' ')" = '"FromB" "ToB" ' ] ||
  fail "areas not listed by name: $(area_rows "$dir/r1.txt")"
id=$(grep '^item 3 [0-9]* "ToB" ' "$dir/r1.txt" | awk '{print $3}')
[ -n "$id" ] || fail "no item of ToB"

# 0x21002 = 135170: the rectangle radio button; 4117 Save As, 4102 its name
# field, 4097 its OK button.
for run in 1 2; do
  rm -f "$dir/game/adventures/square$run.BFHP"
  printf 'explorer 0 0\ntree CurMap/Areas/%s\nclick 135170\n20 command 4117\ntype 4102 square%s\nclick 4097\n' \
    "$id" "$run" > "$dir/square$run.txt"
  "$DMTOOL" editor run "$dir/game" --open adventures/vale --events "$dir/square$run.txt" > "$dir/s$run.txt" ||
    fail "square run $run exited $?"
  grep -q "^saved adventures/square$run\$" "$dir/s$run.txt" || fail "no save in run $run: $(grep -v '^player' "$dir/s$run.txt")"
  "$DMTOOL" bfhp extract "$dir/game/adventures/square$run.BFHP" "$dir/x$run" > /dev/null || fail "extract run $run"
done
objs="$dir/x1/Maps/a/map.obj.xml"
# The object of the group "ToB", as one line per scriptobj element.
num=$(grep -A1 '<group name="ToB"' "$objs" | sed -n 's/.*<obj num="\([0-9]*\)".*/\1/p')
[ -n "$num" ] || fail "ToB lost its name: $(grep '<group' "$objs")"
tr -d '\r\n\t' < "$objs" | sed 's/<scriptobj/\n<scriptobj/g' | grep "num=\"$num\"" > "$dir/tob.txt"
for want in 'class="AdvArea"' 'type="0"' 'left="1601"' 'top="1001"' 'right="2000"' 'bottom="1400"' \
            'nextmap="b"' 'targetarea="FromA"'; do
  grep -q "$want" "$dir/tob.txt" || fail "ToB lacks $want: $(cat "$dir/tob.txt")"
done
cmp -s "$objs" "$dir/x2/Maps/a/map.obj.xml" || fail "two runs wrote different objects files"
# The summary's area lines show the square at once.
grep -q "^area ToB $id rect 1601 1001 2000 1400 next b FromA enabled 1\$" "$dir/s1.txt" ||
  fail "area line: $(grep '^area' "$dir/s1.txt")"
grep -q '^area FromB [0-9]* circle ' "$dir/s1.txt" || fail "the other area: $(grep '^area' "$dir/s1.txt")"
echo PASS
