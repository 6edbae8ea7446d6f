#!/usr/bin/env bash
# End to end on the editor's object properties: on a copy of the bundled
# scenario "duel", "props" opens the dialog of the Gaul hero; its pages name
# it, set its level, put it into a new group "g1" and give it a whetstone;
# Save As writes "rnd". The editor opened again on "rnd" shows the name, the
# item and the group in its summary, and `dmtool game run` of "rnd" shows
# the level and the registries. Malformed "props" lines are refused and
# handles of nothing open no dialog.
# Usage: dmtool_editor_objprops_test.sh PATH_TO_DMTOOL GAME_FOLDER
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"

cp -r "$GAME" "$dir/game" || fail "copy of $GAME"
rm -f "$dir/game/znSettings.ini"

# The hero's handle from the summary, never assumed.
printf '\n' > "$dir/none.txt"
"$DMTOOL" editor run "$dir/game" --open Scenarios/duel --events "$dir/none.txt" > "$dir/r0.txt" || fail "first run exited $?"
hero=$(awk '$1 == "eobject" && $3 == "GaulHero" { print $2; exit }' "$dir/r0.txt")
[ -n "$hero" ] || fail "no Gaul hero: $(grep '^eobject' "$dir/r0.txt" | head -5)"
grep -q "^eobject $hero GaulHero \"\" owner 0 at [0-9]*,[0-9]* health 120/120 items -$" "$dir/r0.txt" ||
  fail "hero line: $(grep "^eobject $hero " "$dir/r0.txt")"

# Name 0x1000007, tab 0x30004, level 0x400000B, tab 0x30002, group name
# 0x2000001 and add 0x2000002, tab 0x30006, slot 0x6000001 row 2 (the
# whetstone after "<None>" and the draught); then the explorer's item types
# panel customizes the whetstone (bonus attack 0x2000608); the apply ticks
# pass before Save As (0x1015).
cat > "$dir/props.txt" <<EVENTS
props $hero
type 16777223 Garrick
click 196612
type 67108875 3
click 196610
type 33554433 g1
click 33554434
click 196614
select 100663297 2
20 explorer 0 0
tree items/sitemtype2
type 33555976 5
40 command 4117
type 4102 rnd
click 4097
EVENTS
"$DMTOOL" editor run "$dir/game" --open Scenarios/duel --events "$dir/props.txt" > "$dir/r1.txt" || fail "props run exited $?"
grep -q '^saved Scenarios/rnd$' "$dir/r1.txt" || fail "not saved: $(grep -v '^eobject\|^player' "$dir/r1.txt")"
grep -q '^window CObjPropsFrame 10,80,489,549 shown 1$' "$dir/r1.txt" || fail "frame: $(grep '^window' "$dir/r1.txt")"
grep -q "^eobject $hero GaulHero \"Garrick\" owner 0 .* items whetstone/c1$" "$dir/r1.txt" ||
  fail "edited hero: $(grep "^eobject $hero " "$dir/r1.txt")"
grep -q "^group [0-9]* \"g1\" members $hero$" "$dir/r1.txt" || fail "group: $(grep '^group' "$dir/r1.txt")"
grep -q '^itemtype c 1 "whetstone" replaces 1 attack 5 ' "$dir/r1.txt" || fail "customized: $(grep '^itemtype' "$dir/r1.txt")"
grep -q '^itemtype s 2 "whetstone" replaces 0 attack [0-4] ' "$dir/r1.txt" || fail "standard changed: $(grep '^itemtype' "$dir/r1.txt")"

# Opened again: the saved adventure keeps them (handles may differ).
"$DMTOOL" editor run "$dir/game" --open Scenarios/rnd --events "$dir/none.txt" > "$dir/r2.txt" || fail "reopen exited $?"
again=$(awk '$1 == "eobject" && $4 == "\"Garrick\"" { print $2; exit }' "$dir/r2.txt")
[ -n "$again" ] || fail "no Garrick after reopening: $(grep GaulHero "$dir/r2.txt")"
grep -q "^eobject $again GaulHero \"Garrick\" .* items whetstone/c1$" "$dir/r2.txt" || fail "reopened hero"
grep -q '^itemtype c 1 "whetstone" replaces 1 attack 5 ' "$dir/r2.txt" || fail "reopened types: $(grep '^itemtype' "$dir/r2.txt")"
grep -q "^group [0-9]* \"g1\" members $again$" "$dir/r2.txt" || fail "reopened group: $(grep '^group' "$dir/r2.txt")"

# The game runs it: level 3, the group and the name in the registries.
sed 's|name="packs/skirmish"|name="Scenarios/rnd"|' "$dir/game/data/settings.xml" > "$dir/rnd.xml"
grep -q 'Scenarios/rnd' "$dir/rnd.xml" || fail "settings: $(cat "$dir/rnd.xml")"
"$DMTOOL" game run "$dir/game" --settings "$dir/rnd.xml" --ticks 2 --dump > "$dir/g.txt" || fail "game run exited $?"
grep -q "^object GaulHero handle [0-9]* player 0 at [0-9]*,[0-9]* health [0-9]* level 3 " "$dir/g.txt" ||
  fail "level: $(grep 'object GaulHero' "$dir/g.txt")"
grep -q '^registry groups g1 query [0-9]* members [0-9]*$' "$dir/g.txt" || fail "group in the game: $(grep '^registry' "$dir/g.txt")"
grep -q '^registry named Garrick query [0-9]* members [0-9]*$' "$dir/g.txt" || fail "name in the game"

# Malformed lines are refused with the tool's error; a handle of nothing
# opens nothing and changes nothing.
for bad in 'props' 'props 1,x' 'props 70000' "props $hero 9" 'props ,'; do
  printf '%s\n' "$bad" > "$dir/bad.txt"
  "$DMTOOL" editor run "$dir/game" --open Scenarios/duel --events "$dir/bad.txt" > "$dir/r3.txt" 2> "$dir/e3.txt" &&
    fail "\"$bad\" was accepted"
  grep -q 'event line: props.*: INVALIDFORMAT' "$dir/e3.txt" || fail "\"$bad\": $(cat "$dir/e3.txt")"
done
printf 'props 65000\n' > "$dir/nothing.txt"
"$DMTOOL" editor run "$dir/game" --open Scenarios/duel --events "$dir/nothing.txt" > "$dir/r4.txt" || fail "nothing run exited $?"
grep -q '^window CObjPropsFrame' "$dir/r4.txt" && fail "a dialog opened for no object"
grep -q '^game Scenarios/duel map m1 modified 0 ' "$dir/r4.txt" || fail "no-object run: $(grep '^game' "$dir/r4.txt")"
echo "PASS"
