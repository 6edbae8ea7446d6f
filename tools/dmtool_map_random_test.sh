#!/usr/bin/env bash
# "dmtool map random": the maps of testdata/randommap/golden.txt come out
# byte for byte (so this build agrees with the build that wrote them), the
# empty template's picture is one colour, and bad arguments and templates
# fail with the tool's messages.
#   dmtool_map_random_test.sh DMTOOL GAME_DIR SOURCE_DIR
set -euo pipefail
source "$(dirname "$0")/e2e_lib.sh"
dmtool=$1
game=$2
src=$3
golden=$src/testdata/randommap/golden.txt
[ -f "$golden" ] || fail "no $golden"

# Every case of the golden file, in its order.
actual=$dir/actual.txt
: > "$actual"
while read -r templ size slots seed; do
  [ -z "$templ" ] && continue
  echo "case $templ $size $slots $seed" >> "$actual"
  rm -rf "$dir/map"
  (cd "$game" && "$dmtool" map random . "$templ" "$dir/map" --mapsize "$size" --slots "$slots" --seed "$seed") \
    >> "$actual" || fail "map random $templ $size $slots $seed"
done < "$src/testdata/randommap/cases.txt"
diff -u "$golden" "$actual" || fail "maps differ from $golden"

# Two runs of one case give equal files.
(cd "$game" && "$dmtool" map random . Continent "$dir/a" --slots 0g,0r --seed 5) > "$dir/a.txt"
(cd "$game" && "$dmtool" map random . Continent "$dir/b" --slots 0g,0r --seed 5) > "$dir/b.txt"
cmp -s "$dir/a.txt" "$dir/b.txt" || fail "two runs differ"
grep -q '^file terrain.height.grid 262164 ' "$dir/a.txt" || fail "no height grid line"
[ "$(grep -c '^stronghold ' "$dir/a.txt")" = 2 ] || fail "not a stronghold per slot"

# The map is the one a game of the same settings starts on.
"$dmtool" game run "$game" --random Continent --slots 0g,0r --seed 5 --ticks 0 --pass-out "$dir/g.pass" > /dev/null ||
  fail "game run --random"
cmp -s "$dir/g.pass" "$dir/a/terrain.pass.grid" || fail "map random and the game's start differ"

# --no leaves a kind out; "-" is a slot without a player.
(cd "$game" && "$dmtool" map random . Continent "$dir/d" --no decorations,trees --slots 0g,-,0r) > "$dir/d.txt" ||
  fail "run without decorations"
grep -q '^decors 0$' "$dir/d.txt" || fail "decorations placed: $(grep '^decors' "$dir/d.txt")"
grep -q '^randommap Continent size 16384 slots 2 seed 111$' "$dir/d.txt" || fail "slots: $(head -1 "$dir/d.txt")"
grep -q '^stronghold 1 ' "$dir/d.txt" && fail "a stronghold for the empty slot"
grep -q '^stronghold 2 ' "$dir/d.txt" || fail "no stronghold for slot 2"

# --trace prints the generator's lines.
(cd "$game" && "$dmtool" map random . Continent "$dir/t" --trace) > "$dir/t.txt" || fail "traced run"
grep -q '^Attempting generation based on template data/RandomMap/Continent/' "$dir/t.txt" || fail "no trace"
grep -q '^Stronghold at ' "$dir/t.txt" || fail "no stronghold trace"
grep -q '^Attempting' "$dir/a.txt" && fail "trace without --trace"

# The empty map: one terrain type, and its picture one colour.
(cd "$game" && "$dmtool" map random . empty "$dir/e" --picture "$dir/e.bmp") > "$dir/e.txt"
[ "$(grep -c '^terrain ' "$dir/e.txt")" = 1 ] || fail "empty map of more than one type"
grep -q '^terrain 3 65536$' "$dir/e.txt" || fail "empty map not of type 3"
colours=$(python3 - "$dir/e.bmp" <<'PY'
import struct, sys
d = open(sys.argv[1], 'rb').read()
w, h = struct.unpack('<ii', d[18:26]); off = struct.unpack('<I', d[10:14])[0]
pitch = (w * 3 + 3) & ~3
print(len({d[off + y * pitch + x * 3: off + y * pitch + x * 3 + 3] for y in range(h) for x in range(w)}), w, h)
PY
)
[ "$colours" = "1 512 512" ] || fail "empty picture: $colours"

# Errors.
set +e
out=$(cd "$game" && "$dmtool" map random . Nowhere "$dir/n" 2>&1); rc=$?
[ $rc = 1 ] || fail "missing template: exit $rc"
echo "$out" | grep -q '^dmtool: map random: Nowhere: ' || fail "missing template: $out"
out=$(cd "$game" && "$dmtool" map random . ../../x.rm.xml "$dir/n" 2>&1); rc=$?
[ $rc = 1 ] && echo "$out" | grep -q 'ACCESSDENIED' || fail "path outside the folder: $rc $out"
out=$(cd "$game" && "$dmtool" map random . Continent "$dir/n" --mapsize 12288 2>&1); rc=$?
[ $rc = 1 ] && echo "$out" | grep -q 'BADPARAMS' || fail "size 12288: $rc $out"
out=$(cd "$game" && "$dmtool" map random . Continent "$dir/n" --slots 0q 2>&1); rc=$?
[ $rc = 2 ] || fail "bad slot list: exit $rc $out"
out=$(cd "$game" && "$dmtool" map random . Continent "$dir/n" --no dragons 2>&1); rc=$?
[ $rc = 2 ] || fail "bad kind: exit $rc $out"
set -e
echo "ok"
