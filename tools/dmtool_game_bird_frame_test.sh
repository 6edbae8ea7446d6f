#!/usr/bin/env bash
# dmtool game run --frame draws a flying bird lifted over its shadow: on the
# walled-bay map m2 (fog off) the five crows stand on the bay's shore with
# their bodies a few pixels above their shadows; a little later they fly,
# and every crow drawn whole in the frame has its body higher above its
# shadow by exactly the height the summary prints for one of the crows in
# the air ("z Z air"), while the shadow stays on the ground.
# A small reader of the 16-bit BMP finds the crows by the exact colours of
# their body and of their shadow (RGB 555 of the crow's SVG colours).
# Usage: dmtool_game_bird_frame_test.sh PATH_TO_DMTOOL GAME_FOLDER
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"
S="$GAME/data/settings_m2.xml"

cat > "$dir/birds.py" <<'PY'
import struct, sys


def load(path):
    d = open(path, 'rb').read()
    if len(d) < 54 or d[:2] != b'BM':
        sys.exit('not a BMP: ' + path)
    off = struct.unpack('<I', d[10:14])[0]
    w, h = struct.unpack('<ii', d[18:26])
    if struct.unpack('<H', d[28:30])[0] != 16:
        sys.exit('not a 16-bit BMP: ' + path)
    top = h < 0
    h = abs(h)
    stride = (w * 2 + 3) & ~3
    if off + stride * h > len(d):
        sys.exit('cut BMP: ' + path)
    rows = []
    for r in range(h):
        b = off + (r if top else h - 1 - r) * stride
        rows.append([((v >> 10) & 31, (v >> 5) & 31, v & 31)
                     for v in struct.unpack('<%dH' % w, d[b:b + w * 2])])
    return w, h, rows


# The crow's body (#1a1a1e, #141418, #2c2c38) and its shadow (#24301a).
BODY = {(3, 3, 3), (2, 2, 3), (5, 5, 7)}
SHADOW = (4, 6, 3)

w, h, px = load(sys.argv[1])
todo = {(x, y) for y in range(h) for x in range(w) if px[y][x] in BODY}
while todo:
    stack = [todo.pop()]
    body = []
    while stack:
        x, y = stack.pop()
        body.append((x, y))
        for dx in (-2, -1, 0, 1, 2):
            for dy in (-2, -1, 0, 1, 2):
                q = (x + dx, y + dy)
                if q in todo:
                    todo.remove(q)
                    stack.append(q)
    if len(body) < 40:
        continue
    x0 = min(p[0] for p in body)
    x1 = max(p[0] for p in body)
    y0 = min(p[1] for p in body)
    y1 = max(p[1] for p in body)
    if x0 == 0 or y0 == 0 or x1 == w - 1:
        continue  # cut by the frame's edge
    # The shadow: the first row below the body with six or more shadow
    # pixels under the body's columns; "none" when there is none.
    gap = 'none'
    for y in range(y1 + 1, h):
        if sum(1 for x in range(max(0, x0 - 4), min(w, x1 + 5)) if px[y][x] == SHADOW) >= 6:
            gap = y - y1
            break
    print('bird', x0, y0, x1, y1, 'gap', gap)
PY

frame() {  # TICKS VIEW OUT: the summary in OUT.txt, the frame in OUT.bmp
  "$DMTOOL" game run "$GAME" --settings "$S" --commands "$dir/nofog.txt" --ticks "$1" \
    --frame "$dir/$3.bmp" --view "$2" --size 1024x634 > "$dir/$3.txt" || fail "run of $1 ticks exited $?"
  python3 "$dir/birds.py" "$dir/$3.bmp" > "$dir/$3.birds" || fail "the reader refused $3.bmp"
}
printf '0 0 CZNCmdToggleFog\n' > "$dir/nofog.txt"

# On the ground: five crows, every body the same few pixels over its shadow.
frame 2 1600,1000 ground
[ "$(grep -c '^object Crow .* z 0 ground$' "$dir/ground.txt")" = 5 ] ||
  fail "the crows are not all down at tick 2: $(grep '^object Crow' "$dir/ground.txt")"
[ "$(grep -c '^bird ' "$dir/ground.birds")" = 5 ] || fail "not five crows drawn on the ground: $(cat "$dir/ground.birds")"
g0=$(awk '{ print $NF }' "$dir/ground.birds" | sort -u)
case "$g0" in
  [0-9] | 1[0-5]) ;;
  *) fail "crows on the ground stand apart from their shadows: $(cat "$dir/ground.birds")" ;;
esac

# In the air: each whole crow is lifted by a height of a flying crow.
frame 20 1900,900 air
heights=$(grep '^object Crow ' "$dir/air.txt" | awk '$NF == "air" { print $(NF - 1) }')
[ "$(echo "$heights" | grep -c '[1-9]')" -ge 3 ] || fail "too few crows in the air: $(grep '^object Crow' "$dir/air.txt")"
[ "$(grep -c '^bird ' "$dir/air.birds")" -ge 3 ] || fail "too few crows drawn in the air: $(cat "$dir/air.birds")"
lifts=""
while read -r _ _ _ _ _ _ gap; do
  [ "$gap" != none ] || fail "a flying crow has no shadow below it: $(cat "$dir/air.birds")"
  lift=$((gap - g0))
  [ "$lift" -gt 0 ] || fail "a flying crow drawn on the ground: $(cat "$dir/air.birds")"
  echo "$heights" | grep -qx "$lift" ||
    fail "a crow lifted by $lift, not by a flying crow's height ($(echo $heights)): $(cat "$dir/air.birds")"
  lifts="$lifts $lift"
done < "$dir/air.birds"
# Different crows, not one crow found twice.
[ "$(echo $lifts | tr ' ' '\n' | sort | uniq -d)" = "" ] || fail "one height drawn twice:$lifts"

# The reader refuses what is not a 16-bit BMP.
printf 'BMnot a bitmap' > "$dir/bad.bmp"
python3 "$dir/birds.py" "$dir/bad.bmp" 2> /dev/null && fail "the reader took a broken file"
echo "dmtool game bird frame: ok"
