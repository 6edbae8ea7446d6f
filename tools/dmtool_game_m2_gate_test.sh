#!/usr/bin/env bash
# End to end on the walled-bay map m2: the Roman town's gate stands shut
# while nobody is near it; a Roman soldier ordered out of the town finds it
# opening before him and walks through, while a Gaul soldier ordered into
# the town stops outside the shut gate; once the gate is broken (its health
# taken by a console line) the Gaul walks in. The live pass grid written at
# the end of a run is the same before and after the gate moved, a game
# saved while the grille rises runs on alike after a load, and two runs
# print the same hashes.
# Usage: dmtool_game_m2_gate_test.sh PATH_TO_DMTOOL GAME_FOLDER
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"
S="$GAME/data/settings_m2.xml"

run() {  # OUT TICKS [COMMANDS] [more options]
  local out=$1 ticks=$2
  shift 2
  local cmds=()
  if [ $# -gt 0 ]; then
    [ -n "$1" ] && cmds=(--commands "$1")
    shift
  fi
  "$DMTOOL" game run "$GAME" --settings "$S" --ticks "$ticks" "${cmds[@]}" "$@" > "$out" ||
    fail "run of $ticks ticks exited $?"
}
line() { grep "^object [A-Za-z]* handle $1 " "$2"; }
pos() { line "$1" "$2" | awk '{ split($8, p, ","); print p[1], p[2] }'; }
# Whether X Y lies inside the town's wall ring (pass cells 26-77 x 114-181).
inside() { [ "$1" -ge 416 ] && [ "$1" -lt 1248 ] && [ "$2" -ge 1824 ] && [ "$2" -lt 2912 ]; }

run "$dir/s.txt" 2 "" --pass-out "$dir/before.grid"
gate=$(object_handle "$dir/s.txt" RomanGate)
roman=$(object_handle "$dir/s.txt" RomanSoldier 0 720,2560)
gaul=$(object_handle "$dir/s.txt" GaulSoldier 1 2500,1600)
[ -n "$gate" ] && [ -n "$roman" ] && [ -n "$gaul" ] || fail "objects missing: $(grep -c '^object' "$dir/s.txt") objects"
grep -qx "gate $gate state 0 grille 0 passable 0 enemies 0 friends 0" "$dir/s.txt" ||
  fail "the gate is not shut at the start: $(grep '^gate' "$dir/s.txt")"

# The Roman soldier walks out of the north gate to the bay's shore.
{ echo "2 0 CZNCmdSelAdd h=$roman"; echo "2 0 CZNCmdDefault modifiers=2 x=864 y=1500"; } > "$dir/out.txt"
run "$dir/out1.txt" 25 "$dir/out.txt"
grep -q "^gate $gate state 1 " "$dir/out1.txt" || fail "the gate did not open for its own soldier: $(grep '^gate' "$dir/out1.txt")"
run "$dir/out2.txt" 80 "$dir/out.txt" --pass-out "$dir/after.grid"
read -r x y <<< "$(pos "$roman" "$dir/out2.txt")"
[ "${y:-9999}" -lt 1700 ] || fail "the Roman soldier did not pass his gate: $(line "$roman" "$dir/out2.txt")"
cmp -s "$dir/before.grid" "$dir/after.grid" || fail "the pass grid changed as the gate moved"

# A game saved while the grille rises goes on alike after a load.
run "$dir/a.txt" 70 "$dir/out.txt" --hashes --save-at 28 "$dir/m.sav"
saved=$(grep -F "saved $dir/m.sav tick 28 gametime " "$dir/a.txt") || fail "no save line"
saved=${saved##* }
run "$dir/at28.txt" 28 "$dir/out.txt"
grep -q "^gate $gate state 1 grille 22 " "$dir/at28.txt" || fail "the grille is not half-way at the save: $(grep '^gate' "$dir/at28.txt")"
run "$dir/b.txt" 42 "" --load "$dir/m.sav" --hashes
awk -v s="$saved" '/^tick /{p=($4>s); if(p) print "gametime",$4; next}
  /^(records|ticks |game |map |object |saved )/{p=0} p' "$dir/a.txt" > "$dir/a2.txt"
awk '/^tick /{p=1; print "gametime",$4; next} /^(records|ticks |game |map |object )/{p=0} p' "$dir/b.txt" > "$dir/b2.txt"
[ "$(grep -c '^gametime' "$dir/b2.txt")" = 42 ] || fail "not 42 ticks after the load"
cmp -s "$dir/a2.txt" "$dir/b2.txt" || fail "hashes differ after the load: $(diff "$dir/a2.txt" "$dir/b2.txt" | head -5)"
[ "$(grep '^gate' "$dir/a.txt")" = "$(grep '^gate' "$dir/b.txt")" ] || fail "the gate differs after the load"

# The Gaul soldier is stopped by the shut gate.
{ echo "2 1 CZNCmdSelAdd h=$gaul"; echo "2 1 CZNCmdDefault modifiers=2 x=864 y=2300"; } > "$dir/in.txt"
run "$dir/in1.txt" 120 "$dir/in.txt"
read -r x y <<< "$(pos "$gaul" "$dir/in1.txt")"
[ -n "$y" ] && ! inside "$x" "$y" || fail "the Gaul soldier got past the shut gate: $(line "$gaul" "$dir/in1.txt")"
grep -q "^gate $gate state 0 grille 0 passable 0" "$dir/in1.txt" || fail "the gate is not shut: $(grep '^gate' "$dir/in1.txt")"

# Broken, the gate lets him in.
{ cat "$dir/in.txt"; echo "1 prompt ObjsInCircle(Point(864, 1792), 40, \"RomanGate\").Damage(100000)"; } > "$dir/broken.txt"
run "$dir/br1.txt" 150 "$dir/broken.txt" --hashes
grep -q "^gate $gate state 0 grille 0 passable 1" "$dir/br1.txt" || fail "the gate is not broken: $(grep '^gate' "$dir/br1.txt")"
read -r x y <<< "$(pos "$gaul" "$dir/br1.txt")"
[ -n "$y" ] && inside "$x" "$y" || fail "the Gaul soldier did not pass the broken gate: $(line "$gaul" "$dir/br1.txt")"
run "$dir/br2.txt" 150 "$dir/broken.txt" --hashes
cmp -s "$dir/br1.txt" "$dir/br2.txt" || fail "two runs differ: $(diff "$dir/br1.txt" "$dir/br2.txt" | head -5)"
echo "dmtool game m2 gate: ok"
