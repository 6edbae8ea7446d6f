#!/usr/bin/env bash
# dmtool game run --map on a copy of the built game folder: the skirmish
# pack's map m1 is loaded and listed in the summary; an unknown map fails.
# The copy reads an empty terrain type table from a loose file in place of
# the assets pack, so the run needs none of the view's textures.
# Usage: dmtool_game_map_test.sh PATH_TO_DMTOOL GAME_FOLDER
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"

copy_game_without_assets "$GAME" "$dir/game"

"$DMTOOL" game run "$dir/game" --ticks 3 --map m1 > "$dir/a.txt" || fail "run --map m1 exited $?"
grep -q "^game packs/skirmish$" "$dir/a.txt" || fail "no game line: $(head -3 "$dir/a.txt")"
grep -q "^map 8192 x 8192$" "$dir/a.txt" || fail "no map line: $(head -5 "$dir/a.txt")"
# Its scripted objects are listed, and --dump adds their dumps.
grep -q "^object ScriptObj handle [0-9]* player 0 at 1200,1400 health 100 order idle$" "$dir/a.txt" ||
  fail "first object: $(grep ^object "$dir/a.txt")"
grep -q "^object ScriptObj handle [0-9]* player 1 at 6900,6700 health 50 order idle$" "$dir/a.txt" ||
  fail "second object: $(grep ^object "$dir/a.txt")"
# The map's groups (one per player) and its named object follow the dumps
# of the game state, in name order.
grep -q "^registry groups Player1 query [0-9]* members [0-9]*$" "$dir/a.txt" ||
  fail "no group Player1: $(grep ^registry "$dir/a.txt")"
grep -q "^registry groups Player2 query [0-9]* members [0-9]*$" "$dir/a.txt" || fail "no group Player2"
grep -q "^registry named Keeper query [0-9]* members [0-9]*$" "$dir/a.txt" || fail "no named object Keeper"
[ "$(grep -c "^registry " "$dir/a.txt")" = 3 ] || fail "registry lines: $(grep ^registry "$dir/a.txt")"
"$DMTOOL" game --help | grep -q "registry groups" || fail "help lacks the registry lines"
"$DMTOOL" game run "$dir/game" --ticks 3 --map m1 --dump > "$dir/d.txt" || fail "run --dump exited $?"
sed -n '/^dumps$/,$p' "$dir/d.txt" > "$dir/dumps.txt"
[ "$(grep -c "^ScriptClass = ScriptObj$" "$dir/dumps.txt")" = 2 ] || fail "dumps: $(cat "$dir/dumps.txt")"
# The two keepers, each side's seven units (workers, soldiers, archers, a
# hero), two druids, its sacrifice site and four buildings, and the neutral
# village: 35 objects, all idle but the computer player's hero, who walks to
# the garrison of its home at once.
[ "$(grep -c "^method=idle$" "$dir/dumps.txt")" = 34 ] || fail "dumps lack the idle order"
[ "$(grep -c "^method=Move$" "$dir/dumps.txt")" = 1 ] || fail "dumps: not one walking hero: $(grep ^method= "$dir/dumps.txt" | sort | uniq -c)"
for class in Worker Archer Hero TownHall Barracks House; do
  [ "$(grep -c "^object Gaul$class handle [0-9]* player 0 " "$dir/a.txt")" -ge 1 ] || fail "no Gaul$class"
  [ "$(grep -c "^object Roman$class handle [0-9]* player 1 " "$dir/a.txt")" -ge 1 ] || fail "no Roman$class"
done
[ "$(grep -c "^object GaulSoldier handle [0-9]* player 0 " "$dir/a.txt")" = 4 ] || fail "Gaulish soldiers"
[ "$(grep -c "^object RomanSoldier handle [0-9]* player 1 " "$dir/a.txt")" = 4 ] || fail "Roman soldiers"
grep -q "^x = 1200, y = 1400$" "$dir/dumps.txt" || fail "dumps lack the first position"
"$DMTOOL" game --help | grep -q -- "--dump" || fail "help lacks --dump"
# The start map of game.xml is m1 too.
"$DMTOOL" game run "$dir/game" --ticks 3 > "$dir/b.txt" || fail "run exited $?"
grep -q "^map 8192 x 8192$" "$dir/b.txt" || fail "start map not loaded"
if "$DMTOOL" game run "$dir/game" --ticks 3 --map nothere > "$dir/c.txt" 2> "$dir/c.err"; then
  fail "an unknown map ran"
fi
[ "$(cat "$dir/c.err")" = "dmtool: game run: map nothere: NOTFOUND (a name or entry is missing)" ] ||
  fail "an unknown map is not named: $(cat "$dir/c.err")"
"$DMTOOL" game --help | grep -q -- "--map NAME" || fail "help lacks --map"
echo "dmtool game --map: ok"
