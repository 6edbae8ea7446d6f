#!/usr/bin/env bash
# Round trip of dmtool bfhp over a temporary folder: create a block file from
# a tree, list it, extract it and compare; the same container built twice is
# byte-identical; damaged and foreign files are refused with error names.
# Usage: test_bfhp.sh PATH_TO_DMTOOL
set -euo pipefail
DMTOOL=$1
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

SRC=$WORK/src
mkdir -p "$SRC/maps/desert" "$SRC/maps/empty" "$SRC/saves"
printf 'hello\n' >"$SRC/readme.txt"
: >"$SRC/saves/zero.bin"
awk 'BEGIN { for (i = 0; i < 300000; i++) printf "%c", (i * 7 + int(i / 300)) % 256 }' >"$SRC/maps/big.map"
for i in 1 2 3 4 5; do
  awk -v n="$i" 'BEGIN { for (i = 0; i < n * 1500; i++) printf "%c", 65 + (i * n) % 26 }' \
    >"$SRC/maps/desert/tile$i.dat"
done

"$DMTOOL" bfhp create "$WORK/a.bfhp" "$SRC" || fail "create"
[ "$(head -c 4 "$WORK/a.bfhp")" = "HPFS" ] || fail "magic"
"$DMTOOL" bfhp list "$WORK/a.bfhp" >"$WORK/list.txt" || fail "list"
printf '%s\n' maps/ maps/big.map maps/desert/ maps/desert/tile1.dat maps/desert/tile2.dat \
  maps/desert/tile3.dat maps/desert/tile4.dat maps/desert/tile5.dat maps/empty/ readme.txt \
  saves/ saves/zero.bin >"$WORK/expected.txt"
diff "$WORK/expected.txt" "$WORK/list.txt" || fail "list contents"
"$DMTOOL" bfhp extract "$WORK/a.bfhp" "$WORK/out" || fail "extract"
diff -r "$SRC" "$WORK/out" || fail "extracted tree differs"
"$DMTOOL" bfhp create "$WORK/b.bfhp" "$SRC" || fail "second create"
cmp "$WORK/a.bfhp" "$WORK/b.bfhp" || fail "two builds differ"

expect_error() {  # NAME COMMAND...
  local name=$1
  shift
  if "$@" >/dev/null 2>"$WORK/err.txt"; then fail "accepted: $*"; fi
  grep -q -- "$name" "$WORK/err.txt" || fail "no $name from: $* ($(cat "$WORK/err.txt"))"
}
expect_error INVALIDFORMAT "$DMTOOL" bfhp list "$SRC/readme.txt"
expect_error FILENOTFOUND "$DMTOOL" bfhp list "$WORK/missing.bfhp"
expect_error PATHNOTFOUND "$DMTOOL" bfhp create "$WORK/c.bfhp" "$WORK/missing"
head -c 20 "$WORK/a.bfhp" >"$WORK/cut.bfhp"
expect_error EOF "$DMTOOL" bfhp list "$WORK/cut.bfhp"
# Block size 0 in the header.
{ head -c 4 "$WORK/a.bfhp"; printf '\000\000\000\000'; tail -c +9 "$WORK/a.bfhp"; } >"$WORK/bs0.bfhp"
expect_error INVALIDFORMAT "$DMTOOL" bfhp list "$WORK/bs0.bfhp"
# A copy cut after its first blocks: the listing or the extraction fails
# with an error name, or reads what is left; it never crashes.
head -c 20000 "$WORK/a.bfhp" >"$WORK/short.bfhp"
set +e
"$DMTOOL" bfhp extract "$WORK/short.bfhp" "$WORK/short" 2>"$WORK/err.txt"
status=$?
set -e
[ $status -le 1 ] || fail "damaged copy: exit $status"
echo "bfhp round trip passed"
