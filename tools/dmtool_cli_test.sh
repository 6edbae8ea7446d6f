#!/usr/bin/env bash
# dmtool's command line as a user meets it: a table of invocations (help,
# unknown command, bad argument, missing file, folder or device as input,
# success) with the stream, text and exit status each must give; then the
# 24-bit BMP round trip through image create hicolor and image show, Write
# in script run, and pack extract refusing a bad name before writing.
# Usage: dmtool_cli_test.sh PATH_TO_DMTOOL
set -uo pipefail
DMTOOL=$1
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
cd "$W"

# Fixtures: a folder, a small pack, a script, a BMP.
mkdir -p tree/sub folder
printf 'alpha\n' >tree/aa.txt
printf 'omega\n' >tree/sub/zz.txt
"$DMTOOL" pack create good.pak tree >/dev/null || fail "pack create fixture"
printf '// int, int n\n{ Write("n is"); Write(n); return n * 2; }\n' >twice.vs
printf '{ return; }\n' >nosig.vs
printf 'not a compressed file\n' >plain.txt
truncate -s 17M big.vs  # sparse: refused before it is read

# 24-bit BMP writer: bmp24 FILE WIDTH HEIGHT then WIDTH*HEIGHT "R G B" triples,
# top row first.
bmp24() {
  local file=$1 w=$2 h=$3
  shift 3
  local pad=$(((4 - (w * 3) % 4) % 4)) row=$((w * 3 + (4 - (w * 3) % 4) % 4))
  local size=$((54 + row * h))
  le32() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))\\x$(printf %02x $((($1 >> 16) & 255)))\\x$(printf %02x $((($1 >> 24) & 255)))"; }
  {
    printf 'BM'; le32 $size; le32 0; le32 54
    le32 40; le32 $w; le32 $h; printf '\x01\x00\x18\x00'; le32 0; le32 $((row * h))
    le32 2835; le32 2835; le32 0; le32 0
    local pixels=("$@") y x
    for ((y = h - 1; y >= 0; y--)); do
      for ((x = 0; x < w; x++)); do
        set -- ${pixels[$((y * w + x))]}
        printf "\\x$(printf %02x $3)\\x$(printf %02x $2)\\x$(printf %02x $1)"
      done
      for ((x = 0; x < pad; x++)); do printf '\x00'; done
    done
  } >"$file"
}
bmp24 pic.bmp 4 2 "0 0 0" "200 30 60" "17 250 128" "255 255 255" \
                  "90 90 90" "10 20 30" "128 64 32" "250 5 140"

# The table: STATUS STREAM PATTERN -- ARGS. STREAM is out or err: PATTERN
# must appear there and the other stream must be empty (help and usage
# errors) or may hold anything (marked "-").
row() {
  local status=$1 stream=$2 pattern=$3
  shift 4
  "$DMTOOL" "$@" >out.txt 2>err.txt
  local got=$?
  [ "$got" -eq "$status" ] || fail "dmtool $*: status $got, expected $status ($(cat err.txt))"
  local file=out.txt other=err.txt
  [ "$stream" = err ] && file=err.txt other=out.txt
  grep -qF -- "$pattern" $file || fail "dmtool $*: $stream lacks '$pattern': $(cat $file)"
  if [ "$status" -ne 0 ] && [ "$stream" = err ]; then
    [ ! -s out.txt ] || fail "dmtool $*: failure wrote to stdout: $(cat out.txt)"
  fi
  if [ "$status" -eq 0 ] && [ "$stream" = out ] && [ "$1" != script ]; then
    [ ! -s err.txt ] || fail "dmtool $*: success wrote to stderr: $(cat err.txt)"
  fi
  return 0
}

# Help: standard output, status 0.
row 0 out "dmtool pack create OUT.pak DIR"                -- --help
row 0 out "dmtool image show IMAGE.rle OUT.bmp"           -- -h
row 0 out "hicolor (0)"                                   -- help
row 0 out "// int, int n, int OUT twice"                  -- --help
row 0 out "shadow  (4)"                                   -- image --help
row 0 out "signature comment"                             -- script run --help
row 0 out "dmtool lz decompress IN OUT"                   -- help lz
# Unknown command or argument: which one and why, status 2.
row 2 err "usage: dmtool"                                 -- 
row 2 err "dmtool: unknown command 'fancy'"               -- fancy
row 2 err "dmtool: image: unknown command 'paint'"        -- image paint
row 2 err "dmtool: image: a command is missing"           -- image
row 2 err "dmtool: image create: unknown kind 'fancy'"    -- image create fancy o.rle pic.bmp
row 2 err "dmtool: image create: unknown kind '3'"        -- image create 3 o.rle pic.bmp
row 2 err "dmtool: image create: --grid: not COLUMNSxROWS" -- image create hicolor o.rle pic.bmp --grid 2by1
row 2 err "dmtool: image show: --frame: not a frame number" -- image show o.rle o.bmp --frame x
row 2 err "dmtool: lz compress: --format: unknown format 'zip'" -- lz compress --format zip plain.txt o
row 2 err "dmtool: lz compress: --format lzss|lzis is missing" -- lz compress plain.txt o
row 2 err "dmtool: pack list: expects PAK"                -- pack list
row 2 err "dmtool: font build: pixel size 'big' is not"   -- font build x.ttf big o.apf
row 2 err "dmtool: script run: argument 1 'seven' is no int" -- script run twice.vs seven
row 2 err "twice.vs takes 1 arguments"                    -- script run twice.vs 1 2 3
row 2 err "Run 'dmtool pack --help'"                      -- pack extract good.pak
# Missing files: status 1, "dmtool: COMMAND: FILE: ERRORNAME (meaning)".
row 1 err "dmtool: pack list: missing.pak: FILENOTFOUND (no such file)" -- pack list missing.pak
row 1 err "dmtool: script run: missing.vs: FILENOTFOUND (no such file)" -- script run missing.vs
row 1 err "dmtool: image show: missing.rle: FILENOTFOUND"  -- image show missing.rle o.bmp
row 1 err "dmtool: lz decompress: plain.txt: INVALIDFORMAT (" -- lz decompress plain.txt o
row 1 err "dmtool: image show: pic.bmp: WHATAMESS ("       -- image show pic.bmp o.bmp
row 1 err "dmtool: pack create: missing: PATHNOTFOUND (no such folder)" -- pack create o.pak missing
# Bad files that need a word of explanation.
row 1 err "dmtool: script run: nosig.vs: BAD_PARAM_STRING (" -- script run nosig.vs
row 1 err "dmtool: script run: big.vs: CODE_LIMITS ("      -- script run big.vs
# A folder or a device as input: the error and status 1, never a crash.
for cmd in "script run" "script disasm" "lz decompress" "pack list" "pack extract" "bfhp list" \
           "bfhp extract" "font render" "image show" "font build"; do
  set -- $cmd
  case "$cmd" in
    "lz decompress"|"pack extract"|"bfhp extract"|"image show") extra=(out.bin) ;;
    "font render") extra=(text out.bmp) ;;
    "font build") extra=(12 out.apf) ;;
    *) extra=() ;;
  esac
  if [ "$cmd" = "font build" ]; then
    row 1 err "dmtool: $cmd: folder: ACCESSDENIED (" -- $1 $2 folder "${extra[@]}"
  else
    row 1 err "dmtool: $cmd: folder: ACCESSDENIED (" -- $1 $2 folder "${extra[@]}"
    row 1 err "dmtool: $cmd: /dev/zero: ACCESSDENIED (" -- $1 $2 /dev/zero "${extra[@]}"
  fi
done
row 1 err "dmtool: lz compress: folder: ACCESSDENIED ("    -- lz compress --format lzis folder o.lz
row 1 err "dmtool: lz compress: /dev/zero: ACCESSDENIED (" -- lz compress --format lzss /dev/zero o.lz
row 1 err "dmtool: image create: folder: ACCESSDENIED ("   -- image create hicolor o.rle folder
row 1 err "dmtool: lz compress: folder: ACCESSDENIED ("    -- lz compress --format lzis plain.txt folder
# A file that may not be read (meaningless for root, who reads everything).
if [ "$(id -u)" -ne 0 ]; then
  cp twice.vs locked.vs
  chmod 000 locked.vs
  row 1 err "dmtool: script run: locked.vs: ACCESSDENIED (" -- script run locked.vs
  row 1 err "dmtool: lz compress: locked.vs: ACCESSDENIED (" -- lz compress --format lzis locked.vs o.lz
fi
# Success: results on standard output, status 0.
row 0 out "AA.TXT"                                        -- pack list good.pak
row 0 out "o.rle: kind 0, 1 x 1 frames"                   -- image create hicolor o.rle pic.bmp

# Write prints on standard output, then the result.
out=$("$DMTOOL" script run twice.vs 21) || fail "script run twice.vs"
[ "$out" = "$(printf 'n is\n21\n42')" ] || fail "script run printed: $out"
# The file without a signature is named once on stderr, nothing on stdout.
"$DMTOOL" script run nosig.vs >out.txt 2>err.txt && fail "nosig.vs accepted"
[ "$(grep -c nosig.vs err.txt)" -eq 1 ] || fail "nosig.vs named $(grep -c nosig.vs err.txt) times"
[ ! -s out.txt ] || fail "nosig.vs wrote to stdout: $(cat out.txt)"

# 24-bit round trip: each colour comes back within the 5-5-5 rounding: a
# 5-bit step is 255 / 31 = 8.2, so a rounded channel lies within 4.1 of the
# source, and one more for the widening back to 8 bits (the top-left pixel
# is the transparent key and shows the grey background).
"$DMTOOL" image create hicolor rt.rle pic.bmp >/dev/null || fail "image create hicolor"
"$DMTOOL" image show rt.rle rt.bmp || fail "image show"
# The shown picture is a BMP of 5-5-5 or 24-bit pixels; read its header.
u16() { od -An -tu2 -j "$2" -N2 "$1" | tr -d ' '; }
u32() { od -An -tu4 -j "$2" -N4 "$1" | tr -d ' '; }
off=$(u32 rt.bmp 10); w=$(u32 rt.bmp 18); h=$(u32 rt.bmp 22); bpp=$(u16 rt.bmp 28)
[ "$w" -eq 4 ] && [ "$h" -eq 2 ] || fail "shown picture is $w x $h"
pixel() {  # X Y -> "R G B" (8-bit channels; 5-bit ones widened to 0..255)
  local x=$1 y=$2 row
  if [ "$bpp" -eq 16 ]; then
    row=$(((w * 2 + 3) / 4 * 4))
    local v=$(u16 rt.bmp $((off + (h - 1 - y) * row + x * 2)))
    echo "$(((v >> 10 & 31) * 255 / 31)) $(((v >> 5 & 31) * 255 / 31)) $(((v & 31) * 255 / 31))"
  else
    row=$(((w * 3 + 3) / 4 * 4))
    set -- $(od -An -tu1 -j $((off + (h - 1 - y) * row + x * 3)) -N3 rt.bmp)
    echo "$3 $2 $1"
  fi
}
i=0
for want in "0 0 0" "200 30 60" "17 250 128" "255 255 255" "90 90 90" "10 20 30" "128 64 32" "250 5 140"; do
  x=$((i % 4)) y=$((i / 4))
  i=$((i + 1))
  [ $x -eq 0 ] && [ $y -eq 0 ] && continue
  got=($(pixel $x $y)) exp=($want)
  for c in 0 1 2; do
    d=$((got[c] - exp[c]))
    [ ${d#-} -le 5 ] || fail "pixel ($x, $y): shown ${got[*]}, source $want"
  done
done

# pack extract: a pack whose second name would leave the folder is refused
# before the first entry is written.
LC_ALL=C sed 's/SUB\\ZZ\.TXT/SUB\\..\\ZZZ/' good.pak >evil.pak
cmp -s good.pak evil.pak && fail "could not make the evil pack"
"$DMTOOL" pack extract evil.pak evil >/dev/null 2>err.txt && fail "evil pack extracted"
grep -q "ACCESSDENIED" err.txt || fail "evil pack: $(cat err.txt)"
[ ! -e evil ] || fail "evil pack: entries were written: $(find evil)"
echo "dmtool command line passed"
