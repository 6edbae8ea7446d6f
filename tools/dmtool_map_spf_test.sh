#!/usr/bin/env bash
# dmtool map spf on the test map "tiny" (4096 x 4096, a wall down the middle
# with one gap), made from its sources: the graph is printed, its counts
# agree with its area and link lines, a route across the wall goes through
# the gap where the tile search gives up, the area picture has a pixel a
# cell, and two runs print the same.
# Usage: dmtool_map_spf_test.sh PATH_TO_DMTOOL SOURCE_ROOT
set -u
DMTOOL=$1
SRC=$2/gamedata/packs/skirmish/Maps/tiny
. "$(dirname "$0")/e2e_lib.sh"

mkdir -p "$dir/root/m"
for k in terrain height trans decor; do
  "$DMTOOL" grid create $k 4096 4096 "$SRC/flat.txt" "$dir/root/m/t.$k.grid" > /dev/null || fail "grid $k"
done
"$DMTOOL" grid light "$dir/root/m/t.height.grid" "$dir/root/m/t.light.grid" > /dev/null || fail "light"
"$DMTOOL" grid create pass 4096 4096 "$SRC/wall.txt" "$dir/root/m/t.pass.grid" --scale 255 > /dev/null ||
  fail "pass"

"$DMTOOL" map spf "$dir/root" m/t --route 100,200 4000,200 --route 100,200 300,260 --areas "$dir/a.bmp" \
  > "$dir/a.txt" || fail "map spf exited $?"
head -1 "$dir/a.txt" |
  grep -Eq "^spf W 256 areas [0-9]+ links [0-9]+ complex [0-9]+ linkpoints [0-9]+ unreached 0 memory [0-9]+$" ||
  fail "graph line: $(head -1 "$dir/a.txt")"
read -r _ _ _ _ areas _ links _ < "$dir/a.txt"
[ "$areas" -gt 1 ] || fail "areas $areas"
[ "$(grep -c '^area [0-9]* center [0-9]*,[0-9]* cells [0-9]*$' "$dir/a.txt")" = "$areas" ] || fail "area lines"
[ "$(grep -c '^link [0-9]* [0-9]* length [0-9]* points [0-9]*$' "$dir/a.txt")" = "$links" ] || fail "link lines"
# Every link joins a lower area to a higher one.
awk '/^link / && $2 >= $3 { exit 1 }' "$dir/a.txt" || fail "link order: $(grep ^link "$dir/a.txt" | head -3)"
# The gap lies at rows 7 and 8 of 256-unit cells: the graph goes through it,
# the bounded tile search does not reach the far side.
grep -Eq "^route 100,200 4000,200 success 0 length [0-9]+ points [0-9]+$" "$dir/a.txt" ||
  fail "route: $(grep ^route "$dir/a.txt")"
grep -Eq "^tileroute 100,200 4000,200 success 2 " "$dir/a.txt" || fail "tileroute: $(grep ^tileroute "$dir/a.txt")"
grep -q "^route 100,200 300,260 success 0 length 208 points 2$" "$dir/a.txt" ||
  fail "short route: $(grep '^route 100,200 300' "$dir/a.txt")"
[ "$(stat -c %s "$dir/a.bmp")" = $((54 + 256 * 256 * 3)) ] || fail "bmp size $(stat -c %s "$dir/a.bmp")"

"$DMTOOL" map spf "$dir/root" m/t --route 100,200 4000,200 --route 100,200 300,260 > "$dir/b.txt" ||
  fail "second run exited $?"
cmp -s "$dir/a.txt" "$dir/b.txt" || fail "two runs differ"

# The test window's statistics: on an open map both searches go straight,
# so every short sample deviates by exactly 100; behind the wall some long
# routes are unreached and count 10^9 each in the average (64-bit sums).
for k in terrain height trans decor light; do cp "$dir/root/m/t.$k.grid" "$dir/root/m/f.$k.grid"; done
"$DMTOOL" grid create pass 4096 4096 "$SRC/flat.txt" "$dir/root/m/f.pass.grid" --scale 255 > /dev/null ||
  fail "flat pass"
"$DMTOOL" map spf "$dir/root" m/f --stats > "$dir/s.txt" || fail "map spf --stats exited $?"
grep -v '^area \|^link \|^spf ' "$dir/s.txt" > "$dir/s4.txt"
printf '%s\n' "*** Short (<500) path stats ***" "Deviation (avg/max): 100/100" "*** Long (>500) path stats ***" \
  > "$dir/s3.txt"
head -3 "$dir/s4.txt" | cmp -s - "$dir/s3.txt" || fail "stats lines: $(cat "$dir/s4.txt")"
[ "$(wc -l < "$dir/s4.txt")" = 4 ] || fail "stats line count: $(cat "$dir/s4.txt")"
tail -1 "$dir/s4.txt" | grep -Eq "^Deviation \(avg/max\): [0-9]{5,}/[0-9]{5,}$" || fail "long line: $(tail -1 "$dir/s4.txt")"
"$DMTOOL" map spf "$dir/root" m/t --stats | tail -1 | grep -Eq "^Deviation \(avg/max\): [0-9]{10,}/[0-9]+$" ||
  fail "walled long line"

"$DMTOOL" map spf "$dir/root" m/none > "$dir/c.txt" 2> "$dir/c.err" && fail "a missing map succeeded"
grep -q "FILENOTFOUND\|PATHNOTFOUND" "$dir/c.err" || fail "missing map message: $(cat "$dir/c.err")"
"$DMTOOL" map spf "$dir/root" m/t --route 1,2 2> "$dir/d.err" && fail "half a route succeeded"
grep -q "^dmtool: map spf: --route" "$dir/d.err" || fail "route message: $(cat "$dir/d.err")"
"$DMTOOL" map --help | grep -q "^  dmtool map spf ROOT MAPBASE" || fail "help lacks map spf: $("$DMTOOL" map --help)"
echo PASS
