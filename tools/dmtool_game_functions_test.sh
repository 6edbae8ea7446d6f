#!/usr/bin/env bash
# The game-level script functions in a running adventure
# (testdata/scriptapi/gamefuncs): map "one" (the Meadow) has two
# settlements, one of them of tents, the area "Camp", the named leader and
# the group "Guards"; its sequence moves the view to the camp with the lock
# on, then follows the leader, then (the map has tents) changes to the map
# named "Ford", which the adventure's table keeps in folder "two". The
# frame drawn without --view shows the view where the script put it.
# Usage: dmtool_game_functions_test.sh PATH_TO_DMTOOL GAME_FOLDER TESTDATA
set -u
DMTOOL=$1
GAME=$2
DATA=$3
. "$(dirname "$0")/e2e_lib.sh"

G="$dir/g"
cp -r "$GAME" "$G" || fail "copy of the game folder"
cp "$DATA/classes/"*.sc.xml "$G/data/classes/" || fail "classes"
cp "$DATA/settings.xml" "$G/data/settings_gf.xml" || fail "settings"
S="$dir/stage"
cp -r "$DATA/gfadv" "$S" || fail "stage"
for m in one two; do
  t="$S/Maps/$m/terrain"
  for kind in terrain height trans decor pass; do
    "$DMTOOL" grid create $kind 4096 4096 "$S/flat.txt" "$t.$kind.grid" > /dev/null || fail "grid $kind of $m"
  done
  "$DMTOOL" grid light "$t.height.grid" "$t.light.grid" > /dev/null || fail "light of $m"
done
rm -f "$S/flat.txt"
"$DMTOOL" bfhp create "$G/packs/gfadv.bfhp" "$S" > /dev/null || fail "pack"

cd "$dir" || fail "no working folder"
run() { "$DMTOOL" game run "$G" --settings "$G/data/settings_gf.xml" "$@"; }

# After the View: locked, nothing followed, the frame centred on the camp
# (map 3000,1000 is screen 3000,707 on flat ground).
run --ticks 10 --frame "$dir/camp.bmp" > "$dir/view.txt" || fail "view run exited $?"
grep -q '^viewlock 1$' "$dir/view.txt" || fail "the view is not locked: $(grep '^viewlock' "$dir/view.txt")"
grep -q '^followed none$' "$dir/view.txt" || fail "a unit is followed too early"
read -r l t r b <<< "$(awk '$1 == "viewport" { print $2, $3, $4, $5 }' "$dir/view.txt")"
[ -n "$b" ] || fail "no viewport line"
cx=$(( (l + r) / 2 )); cy=$(( (t + b) / 2 ))
[ $(( cx - 3000 )) -le 4 ] && [ $(( 3000 - cx )) -le 4 ] && [ $(( cy - 707 )) -le 2 ] && [ $(( 707 - cy )) -le 2 ] ||
  fail "the frame is not centred on the camp: viewport $l $t $r $b"
[ -s "$dir/camp.bmp" ] || fail "no frame"

# Later the view follows the leader (the named object's unit).
run --ticks 30 > "$dir/follow.txt" || fail "follow run exited $?"
leader=$(awk '$1 == "registry" && $2 == "named" && $3 == "Leader" { print $7 }' "$dir/follow.txt")
[ -n "$leader" ] || fail "no leader: $(grep '^registry' "$dir/follow.txt")"
grep -q "^followed $leader\$" "$dir/follow.txt" || fail "the leader $leader is not followed: $(grep '^followed' "$dir/follow.txt")"
grep -q '^viewlock 1$' "$dir/follow.txt" || fail "following does not lock the view"
grep -q '^settlement 1 "Tents" ' "$dir/follow.txt" || fail "no tent settlement: $(grep '^settlement' "$dir/follow.txt")"

# A map with tents sends the party to the Ford, folder "two".
run --ticks 60 > "$dir/ford.txt" || fail "ford run exited $?"
run --ticks 60 > "$dir/ford2.txt" || fail "second ford run exited $?"
cmp -s "$dir/ford.txt" "$dir/ford2.txt" || fail "two runs differ: $(diff "$dir/ford.txt" "$dir/ford2.txt" | head -5)"
grep -q '^changed map two tick [0-9]*$' "$dir/ford.txt" || fail "no change to the Ford: $(grep -i 'map' "$dir/ford.txt" | head -3)"
grep -q '^registry named Landing ' "$dir/ford.txt" || fail "not on the Ford: $(grep '^registry' "$dir/ford.txt")"
# The leader (a party member) came along under its name; the guards and
# the settlements stayed on the Meadow.
moved=$(awk '$1 == "registry" && $2 == "named" && $3 == "Leader" { print $7 }' "$dir/ford.txt")
grep -q "^object GaulSoldier handle $moved " "$dir/ford.txt" || fail "the leader did not travel"
[ "$(grep -c '^object GaulSoldier ' "$dir/ford.txt")" = 1 ] || fail "the guards travelled"
grep -q '^settlement' "$dir/ford.txt" && fail "the Meadow's settlements on the Ford"
echo "dmtool game functions passed"
