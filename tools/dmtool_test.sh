#!/usr/bin/env bash
# Round trips of dmtool over a temporary folder: pack create/list/extract and
# lz compress/decompress in every format and level, plus refusals of bad input.
# Usage: dmtool_test.sh PATH_TO_DMTOOL
set -euo pipefail
DMTOOL=$1
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# A small tree with text, binary and empty files.
SRC=$WORK/src
mkdir -p "$SRC/data/units" "$SRC/data/empty_dir" "$SRC/maps"
printf '<unit name="axe"/>\n' >"$SRC/data/units/axe.xml"
printf 'bow' >"$SRC/data/units/Bow.xml"
: >"$SRC/data/zero.bin"
awk 'BEGIN { for (i = 0; i < 40000; i++) printf "%c", (i * 7 + int(i / 300)) % 256 }' >"$SRC/maps/map.bin"
printf 'top\n' >"$SRC/readme.txt"

"$DMTOOL" pack create "$WORK/test.pak" "$SRC" || fail "pack create"
"$DMTOOL" pack list "$WORK/test.pak" >"$WORK/list.txt" || fail "pack list"
printf '%s\n' 'DATA\UNITS\AXE.XML' 'DATA\UNITS\BOW.XML' 'DATA\ZERO.BIN' 'MAPS\MAP.BIN' 'README.TXT' \
  >"$WORK/expected.txt"
diff "$WORK/expected.txt" "$WORK/list.txt" || fail "pack list order"
"$DMTOOL" pack extract "$WORK/test.pak" "$WORK/out" || fail "pack extract"
for rel in data/units/axe.xml data/units/Bow.xml data/zero.bin maps/map.bin readme.txt; do
  upper=$(printf '%s' "$rel" | tr '[:lower:]' '[:upper:]')
  cmp "$SRC/$rel" "$WORK/out/$upper" || fail "extracted $rel differs"
done

for variant in "lzis 1" "lzis 2" "lzis 3" "lzss 1" "lzss 2" "lzss 3" "lzss 0xA1" "lzss 0xC5"; do
  set -- $variant
  for input in "$SRC/maps/map.bin" "$SRC/data/zero.bin" "$WORK/test.pak"; do
    "$DMTOOL" lz compress --format "$1" --level "$2" --block 4096 "$input" "$WORK/c.bin" ||
      fail "compress $variant"
    "$DMTOOL" lz decompress "$WORK/c.bin" "$WORK/d.bin" || fail "decompress $variant"
    cmp "$input" "$WORK/d.bin" || fail "round trip $variant of $input"
  done
done
"$DMTOOL" lz compress --format lzis "$SRC/maps/map.bin" "$WORK/c.bin" || fail "default level"
[ "$(head -c 4 "$WORK/c.bin")" = "LZIS" ] || fail "LZIS magic"
[ "$(stat -c %s "$WORK/c.bin")" -lt 40000 ] || fail "no compression"

# Refusals: each prints an error name and exits non-zero.
expect_error() {  # NAME COMMAND...
  local name=$1
  shift
  if "$@" 2>"$WORK/err.txt"; then fail "accepted: $*"; fi
  grep -q -- "$name" "$WORK/err.txt" || fail "no $name from: $* ($(cat "$WORK/err.txt"))"
}
expect_error INVALIDFORMAT "$DMTOOL" lz decompress "$SRC/readme.txt" "$WORK/x.bin"
printf 'LZIS\001\000\000\000\000\000\000\000\002\000' >"$WORK/bad.bin"
expect_error INVALIDFORMAT "$DMTOOL" lz decompress "$WORK/bad.bin" "$WORK/x.bin"
expect_error "Unknown error" "$DMTOOL" pack list "$SRC/maps/map.bin"
expect_error FILENOTFOUND "$DMTOOL" pack list "$WORK/missing.pak"
expect_error NOSUCHBITLENGTHS "$DMTOOL" lz compress --format lzss --level 0xD1 "$SRC/readme.txt" "$WORK/x.bin"
head -c 60 "$WORK/test.pak" >"$WORK/cut.pak"
expect_error INVALIDFORMAT "$DMTOOL" pack list "$WORK/cut.pak"
# A pack whose entry would be written outside the target folder.
{
  printf 'BRKSYS PackFile\n\032'
  head -c 15 /dev/zero
  printf '\001\000\000\000\016\000\000\000\004\000..\\X\066\000\000\000\001\000\000\000Z'
} >"$WORK/evil.pak"
expect_error ACCESSDENIED "$DMTOOL" pack extract "$WORK/evil.pak" "$WORK/evil"
[ ! -e "$WORK/X" ] || fail "wrote outside the target folder"
mkdir -p "$WORK/none"
expect_error BADPARAMS "$DMTOOL" pack create "$WORK/none.pak" "$WORK/none"
if "$DMTOOL" pack 2>/dev/null; then fail "usage accepted"; fi
echo "dmtool round trips passed"
