#!/usr/bin/env bash
# dmtool game run on the two-map test adventure (testdata/adventure): the
# party goes from "a" to "b" and back; "a" comes back with its objects, the
# named party unit with its old handle, the unnamed one with a new one; two
# runs are identical; an unlisted map is refused; the adventure saves
# (game type 1) and loads.
# Usage: dmtool_game_adventure_test.sh PATH_TO_DMTOOL GAME_FOLDER TESTDATA
set -u
DMTOOL=$1
GAME=$2
DATA=$3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export DM_HEADLESS=1
cp -r "$GAME" "$dir/g" || fail "copy of the game folder"
G="$dir/g"
cp "$DATA/classes/"*.sc.xml "$G/data/classes/" || fail "classes"
cp "$DATA/settings_adv.xml" "$G/data/settings_adv.xml" || fail "settings"
# The pack: description files, then flat grids for each map.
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
"$DMTOOL" bfhp create "$G/packs/tinyadv.bfhp" "$S" > /dev/null || fail "pack"

# File arguments are named from the working folder, as a shell names them.
cd "$dir" || fail "no working folder"
run() { "$DMTOOL" game run "$G" --settings "$G/data/settings_adv.xml" "$@"; }
# Where the party and the stone stand at the start.
run --ticks 2 > "$dir/start.txt" || fail "start run exited $?"
hero=$(awk '/^object Wanderer handle /{print $4; exit}' "$dir/start.txt")
other=$(awk '/^object Wanderer handle /{n++; if (n == 2) print $4}' "$dir/start.txt")
stone=$(awk '/^object Stone handle /{print $4}' "$dir/start.txt")
[ -n "$hero" ] && [ -n "$other" ] && [ -n "$stone" ] || fail "objects: $(grep '^object' "$dir/start.txt")"

# a -> b -> a.
args=(--ticks 40 --hashes --change-map 10 b EntryB --change-map 25 a EntryA)
run "${args[@]}" > "$dir/r1.txt" || fail "travel run exited $?"
run "${args[@]}" > "$dir/r2.txt" || fail "second travel run exited $?"
cmp -s "$dir/r1.txt" "$dir/r2.txt" || fail "two runs differ: $(diff "$dir/r1.txt" "$dir/r2.txt" | head -5)"
grep -q '^changed map b tick 10$' "$dir/r1.txt" || fail "no change to b: $(grep -A1 -i 'map' "$dir/r1.txt" | head)"
grep -q '^changed map a tick 25$' "$dir/r1.txt" || fail "no change back to a"
grep -q "^object Stone handle $stone " "$dir/r1.txt" || fail "the stone of a is gone: $(grep '^object' "$dir/r1.txt")"
grep -q "^object Wanderer handle $hero player 0 " "$dir/r1.txt" ||
  fail "the named unit lost its handle: $(grep '^object' "$dir/r1.txt")"
[ "$(grep -c '^object Wanderer ' "$dir/r1.txt")" = 2 ] || fail "party: $(grep '^object' "$dir/r1.txt")"
grep -q "^object Wanderer handle $other " "$dir/r1.txt" && fail "the unnamed unit kept its handle"
# The party stands in the arrival area of a (centre 1024,1024, radius 300).
awk '/^object Wanderer /{split($8, p, ","); dx = p[1] - 1024; dy = p[2] - 1024;
  if (dx * dx + dy * dy > 300 * 300) { print "outside: " $0; bad = 1 } } END { exit bad }' "$dir/r1.txt" ||
  fail "the party is not at EntryA"

# An unlisted map is refused; the party stays.
run --ticks 4 --change-map 2 nowhere > "$dir/n.txt" || fail "refusal run exited $?"
grep -q '^Error changing map$' "$dir/n.txt" || fail "an unlisted map was not refused"
[ "$(grep -c '^object Wanderer ' "$dir/n.txt")" = 2 ] || fail "the party left on a refused change"

# An adventure saved on b loads and goes back to a.
run --ticks 20 --change-map 5 b EntryB --save-at 12 adv.sav > "$dir/s.txt" || fail "saving run exited $?"
grep -q '^saved adv.sav tick 12 ' "$dir/s.txt" || fail "no save: $(grep -i -A1 'sav' "$dir/s.txt" | head)"
"$DMTOOL" game run "$G" --load adv.sav --ticks 10 --change-map 3 a EntryA > "$dir/l.txt" ||
  fail "loading run exited $?"
grep -q '^changed map a tick 3$' "$dir/l.txt" || fail "the loaded adventure did not go back to a"
grep -q "^object Stone handle $stone " "$dir/l.txt" || fail "the loaded adventure lost a's stone"
echo "dmtool game adventure passed"
