#!/bin/bash
# dmtool image vq on a small 24-bit BMP: three red 4 x 1 blocks and one blue
# give two codebook entries and four 8-bit indices.
set -e
DMTOOL="$1"
DIR=$(mktemp -d)
trap 'rm -rf "$DIR"' EXIT
le32() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))\\x$(printf %02x $((($1 >> 16) & 255)))\\x$(printf %02x $((($1 >> 24) & 255)))"; }
{
  printf 'BM'; le32 102; le32 0; le32 54
  le32 40; le32 8; le32 2; printf '\x01\x00\x18\x00'; le32 0; le32 48; le32 0; le32 0; le32 0; le32 0
  # Bottom row first: red, red, red, red, blue x 4; top row: red x 8.
  for i in 1 2 3 4; do printf '\x00\x00\xff'; done
  for i in 1 2 3 4; do printf '\xff\x00\x00'; done
  for i in 1 2 3 4 5 6 7 8; do printf '\x00\x00\xff'; done
} > "$DIR/in.bmp"
"$DMTOOL" image vq "$DIR/in.bmp" "$DIR/out.vq"
size=$(stat -c %s "$DIR/out.vq")
[ "$size" = 64 ] || { echo "size $size, expected 64"; exit 1; }
[ "$(head -c 4 "$DIR/out.vq")" = "mbqv" ] || { echo "bad magic"; exit 1; }
# A missing input fails with a message.
if "$DMTOOL" image vq "$DIR/none.bmp" "$DIR/x.vq" 2>/dev/null; then echo "missing input accepted"; exit 1; fi
echo ok
