#!/usr/bin/env bash
# An adventure's own script saves and changes the map: a sequence of map "a"
# of the test adventure (testdata/adventure/tinyadv, built as the adventure
# test builds it) waits, calls SaveAdventure("Save1") and, once the save
# was served, ChangeMap("b", "EntryB"). The run prints both, the save lands
# in the player profile's folder inside the game folder and loads, and the
# loaded game goes on from inside SaveAdventure to the change of map.
# Names a script may not save under are refused and save nothing.
# Usage: dmtool_game_adventure_script_test.sh PATH_TO_DMTOOL GAME_FOLDER TESTDATA
set -u
DMTOOL=$1
GAME=$2
DATA=$3
. "$(dirname "$0")/e2e_lib.sh"

G="$dir/g"
cp -r "$GAME" "$G" || fail "copy of the game folder"
cp "$DATA/classes/"*.sc.xml "$G/data/classes/" || fail "classes"
cp "$DATA/settings_adv.xml" "$G/data/settings_adv.xml" || fail "settings"
mkdir -p "$G/profiles/default" || fail "profile folder"

# The stage: the adventure's description files and flat grids for each map.
S="$dir/stage"
cp -r "$DATA/tinyadv" "$S" || fail "stage"
for m in a b; do
  t="$S/Maps/$m/terrain"
  for kind in terrain height trans decor pass; do
    "$DMTOOL" grid create $kind 4096 4096 "$S/flat.txt" "$t.$kind.grid" > /dev/null || fail "grid $kind of $m"
  done
  "$DMTOOL" grid light "$t.height.grid" "$t.light.grid" > /dev/null || fail "light of $m"
done
rm -f "$S/flat.txt"
# A sequence declares a variable per named object: "Hero" names a script
# type, so the party's leader goes by another name here.
sed -i 's/group name="Hero"/group name="Leader"/' "$S/Maps/a/map.obj.xml"
mkdir -p "$S/Maps/a/Sequences"
cat > "$S/Maps/a/Sequences/sequences.xml" <<'XML'
<?xml version="1.0"?>
<sequences>
	<sequence name="Travel" script="CurrentMap/Sequences/travel.vs"/>
</sequences>
XML

# pack SCRIPT: the adventure with map a's sequence running SCRIPT.
pack() {
  printf '%s\n' "$1" > "$S/Maps/a/Sequences/travel.vs"
  rm -f "$G/packs/tinyadv.bfhp"
  "$DMTOOL" bfhp create "$G/packs/tinyadv.bfhp" "$S" > /dev/null || fail "pack"
}

cd "$dir" || fail "no working folder"
run() { "$DMTOOL" game run "$G" --settings "$G/data/settings_adv.xml" "$@"; }

pack 'Sleep(1000); SaveAdventure("Save1"); ChangeMap("b", "EntryB");'
run --ticks 40 > "$dir/r1.txt" || fail "travel run exited $?"
run --ticks 40 > "$dir/r2.txt" || fail "second travel run exited $?"
cmp -s "$dir/r1.txt" "$dir/r2.txt" || fail "two runs differ: $(diff "$dir/r1.txt" "$dir/r2.txt" | head -5)"
grep -q '^saved profiles/default/Save1.adv tick [0-9]* gametime [0-9]*$' "$dir/r1.txt" ||
  fail "no save: $(grep -i 'sav\|error' "$dir/r1.txt" | head -3)"
grep -q '^changed map b tick [0-9]*$' "$dir/r1.txt" || fail "no change to b: $(grep -i 'map' "$dir/r1.txt" | head -3)"
save_tick=$(awk '$1 == "saved" { print $4 }' "$dir/r1.txt")
change_tick=$(awk '$1 == "changed" { print $5 }' "$dir/r1.txt")
[ "$save_tick" -lt "$change_tick" ] || fail "the map changed (tick $change_tick) before the save (tick $save_tick)"
[ -s "$G/profiles/default/Save1.adv" ] || fail "no file Save1.adv in the profile folder"
# The party stands in b's arrival area (centre 3000,3000, radius 300).
[ "$(grep -c '^object Wanderer ' "$dir/r1.txt")" = 2 ] || fail "party: $(grep '^object' "$dir/r1.txt")"
awk '/^object Wanderer /{split($8, p, ","); dx = p[1] - 3000; dy = p[2] - 3000;
  if (dx * dx + dy * dy > 300 * 300) { print "outside: " $0; bad = 1 } } END { exit bad }' "$dir/r1.txt" ||
  fail "the party is not at EntryB"

# The save loads on map a; its script resumes after the save and changes map.
cp "$G/profiles/default/Save1.adv" "$dir/Save1.adv"
"$DMTOOL" game run "$G" --load "$dir/Save1.adv" --ticks 30 > "$dir/l.txt" || fail "loading run exited $?"
grep -q '^changed map b tick [0-9]*$' "$dir/l.txt" || fail "the loaded script did not change the map"
grep -q '^saved ' "$dir/l.txt" && fail "the loaded script saved again"

# Names that would leave the profile folder are refused: nothing is saved
# and the script goes on.
rm -f "$G/profiles/default/"*
pack 'SaveAdventure("../Save2"); SaveAdventure("a/b"); SaveAdventure(""); ChangeMap("nosuch", ""); ChangeMap("b", "EntryB");'
run --ticks 40 > "$dir/bad.txt" || fail "refusing run exited $?"
grep -q '^saved ' "$dir/bad.txt" && fail "a refused name saved: $(grep '^saved' "$dir/bad.txt")"
[ -z "$(ls "$G/profiles/default")" ] || fail "files in the profile folder: $(ls "$G/profiles/default")"
[ ! -e "$G/profiles/Save2.adv" ] || fail "a save left the profile folder"
grep -q '^changed map b tick [0-9]*$' "$dir/bad.txt" || fail "the script did not go on to the change of map"
echo "dmtool game adventure script passed"
