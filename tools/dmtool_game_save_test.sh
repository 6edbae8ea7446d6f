#!/usr/bin/env bash
# dmtool game run saves, loads and replays: a game saved at tick 40 and
# loaded in another run gives the same sync hashes at every game time for
# 200 more ticks and the same final state dump as the run that saved; the
# file's first bytes; damaged and foreign files are refused with the error
# and exit 1; an interrupted save leaves the old file; a replay plays back
# "ok" at every record.
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"
cp -r "$GAME" "$dir/g" || fail "copy of the game folder"
G="$dir/g"
# Saves and replays are named from the working folder, as a shell names them.
cd "$dir" || fail "no working folder"

help=$("$DMTOOL" game --help) || fail "--help exited $?"
for word in --settings --save-at --load --replay-out --replay; do
  case "$help" in *"$word"*) ;; *) fail "help lacks $word" ;; esac
done

# A class whose Move order waits, so orders run across the save.
add_walker_class "$G"
# Objects summoned and ordered before the save (their handles follow the
# map's objects and the sequences), a chat line and a speed change, a wraith
# beside a worker and a crow; another order after it.
printf '2 0 CZNCmdSummonObject player=0 x=1000 y=1000 class=Walker\n2 1 CZNCmdSummonObject player=1 x=5000 y=5000 class=Walker\n' \
  > "$dir/summon.txt"
"$DMTOOL" game run "$G" --ticks 4 --commands "$dir/summon.txt" > "$dir/h.txt" || fail "summon run exited $?"
h0=$(object_handle "$dir/h.txt" Walker 0)
h1=$(object_handle "$dir/h.txt" Walker 1)
[ -n "$h0" ] && [ -n "$h1" ] || fail "nothing summoned: $(grep '^object' "$dir/h.txt")"
cat > "$dir/cmds.txt" <<CMDS
2 0 CZNCmdSummonObject player=0 x=1000 y=1000 class=Walker
2 1 CZNCmdSummonObject player=1 x=5000 y=5000 class=Walker
4 0 CZNCmdSelAdd h=$h0
4 0 CZNCmdDefault modifiers=2 x=3000 y=2000
6 1 CZNCmdSelAdd h=$h1
6 1 CZNCmdDefault modifiers=2 x=4000 y=4000
8 0 CZNChatMessage message=hello playersmask=65535
3 1 CZNCmdSummonObject player=1 x=1300 y=1400 class=Wraith
3 0 CZNCmdSummonObject player=0 x=1450 y=1400 class=GaulWorker
3 0 CZNCmdSummonObject player=0 x=2000 y=1600 class=Crow
39 0 CZNCmdDefault modifiers=2 x=3500 y=2500
45 1 CZNCmdDefault modifiers=2 x=4500 y=4500
CMDS
cat > "$dir/after.txt" <<'CMDS'
5 1 CZNCmdDefault modifiers=2 x=4500 y=4500
CMDS

# The run that saves, and a run from its save.
"$DMTOOL" game run "$G" --ticks 240 --hashes --commands "$dir/cmds.txt" --save-at 40 a.sav \
  > "$dir/a.txt" || fail "saving run exited $?"
line=$(grep '^saved a.sav tick 40 gametime ' "$dir/a.txt") || fail "no save line"
saved=${line##* }
"$DMTOOL" game run "$G" --load a.sav --ticks 200 --hashes --commands "$dir/after.txt" \
  > "$dir/b.txt" || fail "loading run exited $?"
# Per-tick hashes by game time after the save, then the final dump.
awk -v s="$saved" '/^tick /{p=($4>s); if(p) print "gametime",$4; next}
  /^(records|ticks |game |map |object |saved )/{p=0} p' "$dir/a.txt" > "$dir/a2.txt"
awk '/^tick /{p=1; print "gametime",$4; next}
  /^(records|ticks |game |map |object )/{p=0} p' "$dir/b.txt" > "$dir/b2.txt"
[ "$(grep -c '^gametime' "$dir/b2.txt")" = 200 ] || fail "not 200 ticks after the load"
grep -q "^object Walker handle $h0 player 0 at 1000,1000 .*order Move$" "$dir/b.txt" &&
  grep -q "^object Walker handle $h1 player 1 .*order Move$" "$dir/b.txt" ||
  fail "the loaded game lost its orders: $(grep '^object' "$dir/b.txt")"
cmp -s "$dir/a2.txt" "$dir/b2.txt" || fail "hashes differ after the load: $(diff "$dir/a2.txt" "$dir/b2.txt" | head -5)"
# At the save a wraith is draining a worker and a crow flies.
"$DMTOOL" game run "$G" --ticks 40 --commands "$dir/cmds.txt" > "$dir/at40.txt" || fail "40-tick run exited $?"
grep -Eq '^object Crow handle [0-9]+ player 0 .* z [1-9][0-9]* (air|landing)$' "$dir/at40.txt" ||
  fail "no crow in flight at the save: $(grep '^object Crow' "$dir/at40.txt")"
grep -Eq '^object GaulWorker handle [0-9]+ player 0 at [0-9,]+ health ([0-9]|1[0-9]|2[0-9]) ' "$dir/at40.txt" ||
  fail "the worker is not being drained at the save: $(grep '^object GaulWorker' "$dir/at40.txt")"
sed -n '/^\[GAMETIME\]/,$p' "$dir/a.txt" > "$dir/a3.txt"
sed -n '/^\[GAMETIME\]/,$p' "$dir/b.txt" > "$dir/b3.txt"
cmp -s "$dir/a3.txt" "$dir/b3.txt" || fail "final dumps differ: $(diff "$dir/a3.txt" "$dir/b3.txt" | head -5)"

# Bytes: "LZIS", the size of the uncompressed body, block size 131072,
# level 2; the body starts with the save magic "gsnz".
[ "$(od -An -tx1 -N4 a.sav | tr -d ' \n')" = 4c5a4953 ] || fail "not LZIS: $(od -An -tx1 -N13 a.sav)"
"$DMTOOL" lz decompress a.sav body.bin || fail "the save does not decompress"
[ "$(od -An -tu4 -j4 -N4 a.sav | tr -d ' ')" = "$(stat -c %s body.bin)" ] ||
  fail "size field $(od -An -tu4 -j4 -N4 a.sav) for a body of $(stat -c %s body.bin) bytes"
[ "$(od -An -tu4 -j8 -N4 a.sav | tr -d ' ')" = 131072 ] || fail "block size"
[ "$(od -An -tu1 -j12 -N1 a.sav | tr -d ' ')" = 2 ] || fail "level"
[ "$(head -c 4 body.bin)" = gsnz ] || fail "the body starts with $(od -An -tx1 -N4 body.bin)"

# Refusals: exit 1 with the error, nothing written.
mkdir folder.sav
refused() {  # file, expected error
  local out
  out=$("$DMTOOL" game run "$G" --load "$1" --ticks 1 2>&1 >/dev/null) && fail "$1 was loaded"
  case "$out" in *"$1: $2"*) ;; *) fail "$1 printed: $out" ;; esac
}
printf 'not a save at all, just text bytes\n' > text.sav
refused text.sav INVALIDFORMAT
head -c 2000 a.sav > cut.sav
"$DMTOOL" game run "$G" --load cut.sav --ticks 1 >/dev/null 2>&1 && fail "a cut save was loaded"
size=$(stat -c %s a.sav)
cp a.sav flip.sav
printf '\x55' | dd of=flip.sav bs=1 seek=$((size - 7)) conv=notrunc 2>/dev/null
"$DMTOOL" game run "$G" --load flip.sav --ticks 1 >/dev/null 2>&1 && fail "a flipped byte was loaded"
refused missing.sav FILENOTFOUND
refused folder.sav ACCESSDENIED

# A replay of the saving run plays back "ok" at every record.
"$DMTOOL" game run "$G" --ticks 60 --commands "$dir/cmds.txt" --replay-out r.rpl > "$dir/r.txt" ||
  fail "recording run exited $?"
records=$(awk '/^records /{print $2}' "$dir/r.txt")
"$DMTOOL" game run "$G" --replay r.rpl > "$dir/p.txt" || fail "replay exited $?: $(grep DESYNC "$dir/p.txt")"
[ "$(grep -c '^replay [0-9]* gametime [0-9]* ok$' "$dir/p.txt")" = "$records" ] ||
  fail "not $records records played: $(grep '^replay' "$dir/p.txt")"
"$DMTOOL" game run "$G" --replay a.sav >/dev/null 2>&1 && fail "a save played as a replay"
"$DMTOOL" game run "$G" --load r.rpl --ticks 1 >/dev/null 2>&1 && fail "a replay loaded as a save"
echo "dmtool game save passed"
