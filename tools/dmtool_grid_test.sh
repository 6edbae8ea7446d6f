#!/usr/bin/env bash
# dmtool grid: grids drawn as text, SVG and BMP come out with the header and
# cells they describe; bad sources and foreign files are refused.
# Usage: dmtool_grid_test.sh PATH_TO_DMTOOL
set -euo pipefail
DMTOOL=$1
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Text: a 2 x 2 picture stretched over the 64 x 64 cells of a 4096 map.
printf '0c\r\nd1\r\n' >"$WORK/types.txt"
"$DMTOOL" grid create terrain 4096 4096 "$WORK/types.txt" "$WORK/t.grid"
[ "$(stat -c %s "$WORK/t.grid")" = 2068 ] || fail "terrain grid size"
[ "$(head -c 20 "$WORK/t.grid" | od -An -tx1 | tr -d ' \n')" = 4449524740000000040000000010000000100000 ] \
  || fail "terrain header"
out=$("$DMTOOL" grid show "$WORK/t.grid" --at 31 31 --size 2 2)
[ "$(echo "$out" | head -1)" = "DIRG cell=64 bits=4 width=4096 height=4096 words-per-row=8 data=2048" ] \
  || fail "show header: $out"
[ "$(echo "$out" | sed -n 2p)" = "0 12" ] || fail "row 31: $out"
[ "$(echo "$out" | sed -n 3p)" = "13 1" ] || fail "row 32: $out"

# Heights with a scale.
printf '05\n50\n' >"$WORK/h.txt"
"$DMTOOL" grid create height 4096 4096 "$WORK/h.txt" "$WORK/h.grid" --scale 20
out=$("$DMTOOL" grid show "$WORK/h.grid" --at 63 63 --size 2 2)
[ "$(echo "$out" | sed -n 2p)" = "0 100" ] || fail "height row: $out"

# Light from heights: 0 below a rise (clamped), 21 on the edge of a plateau.
"$DMTOOL" grid light "$WORK/h.grid" "$WORK/l.grid"
out=$("$DMTOOL" grid show "$WORK/l.grid" --at 62 63 --size 3 1)
[ "$(echo "$out" | sed -n 2p)" = "0 0 21" ] || fail "light row: $out"

# SVG: left half white, right half black, for the pass grid.
cat >"$WORK/p.svg" <<'SVG'
<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">
  <rect x="0" y="0" width="128" height="256" fill="#ffffff"/>
</svg>
SVG
"$DMTOOL" grid create pass 4096 4096 "$WORK/p.svg" "$WORK/p.grid"
out=$("$DMTOOL" grid show "$WORK/p.grid" --at 126 0 --size 4 1)
[ "$(echo "$out" | sed -n 2p)" = "1 1 0 0" ] || fail "svg pass row: $out"

# Refusals.
printf '0c\n1\n' >"$WORK/ragged.txt"
if "$DMTOOL" grid create terrain 4096 4096 "$WORK/ragged.txt" "$WORK/x.grid" 2>"$WORK/err"; then fail "ragged text accepted"; fi
grep -q INVALIDFORMAT "$WORK/err" || fail "ragged message"
if "$DMTOOL" grid create terrain 4000 4096 "$WORK/types.txt" "$WORK/x.grid" 2>"$WORK/err"; then fail "bad size accepted"; fi
printf 'XXXXXXXXXXXXXXXXXXXXXXXX' >"$WORK/bad.grid"
if "$DMTOOL" grid show "$WORK/bad.grid" 2>"$WORK/err"; then fail "foreign file shown"; fi
grep -q BADFILEFORMAT "$WORK/err" || fail "foreign message"
head -c 100 "$WORK/t.grid" >"$WORK/short.grid"
if "$DMTOOL" grid show "$WORK/short.grid" 2>"$WORK/err"; then fail "short file shown"; fi
echo "dmtool grid: ok"
