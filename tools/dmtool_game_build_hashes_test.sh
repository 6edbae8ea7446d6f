#!/usr/bin/env bash
# Every build prints the same sync hashes: a game of four computer players
# on "packs/skirmish4" (their scripts train, expand and fight; all four still
# stand at tick 4000) is saved at tick 1000 and loaded into another run, which
# goes on to tick 1800. The loaded run's hashes equal those the saving run
# printed after the save, and the saving run's hashes equal the ones stored
# in testdata/hashes/skirmish4_ai_save_load.txt: ./test.sh checks them with
# the sanitizer build, scripts/bench.sh with the release build, so the two
# builds (and any machine) agree or one of them fails.
#
# The stored file has, for every tick, "GAMETIME HASH" (the hash of the
# hashes), the saved tick's line, and every 100th tick's whole hash set.
# After a change that is meant to change the game, write it anew from the
# release build and run this test in the sanitizer build:
#   tools/dmtool_game_build_hashes_test.sh build/release/tools/dmtool build/release/game . --write
# Usage: dmtool_game_build_hashes_test.sh DMTOOL GAME_FOLDER SOURCE_DIR [--write]
set -u
DMTOOL=$(realpath "$1")
GAME=$(realpath "$2")
SRC=$(realpath "$3")
WRITE=${4:-}
. "$(dirname "$0")/e2e_lib.sh"
expected=$SRC/testdata/hashes/skirmish4_ai_save_load.txt
cd "$dir" || fail "no working folder"
[ "$WRITE" = "" ] || [ "$WRITE" = --write ] || fail "unknown option $WRITE"

cat > four.xml <<'SETTINGS'
<settings_file>
  <game name="packs/skirmish4" type="single"/>
  <settings decoranims="no" colorize="no" syncseed="111" normseed="22"/>
  <player id="1" red="200" green="40" blue="40" ai="STANDARD" difficulty="2"/>
  <player id="2" red="40" green="96" blue="232" ai="AGGRESSIVE" difficulty="3"/>
  <player id="3" red="40" green="200" blue="40" ai="DEFENSIVE" difficulty="1"/>
  <player id="4" red="200" green="200" blue="40" ai="_TEUTON" difficulty="2"/>
  <thisplayer id="1"/>
</settings_file>
SETTINGS

save=1000
last=1800
"$DMTOOL" game run "$GAME" --settings four.xml --ticks "$last" --save-at "$save" mid.sav --hashes > a.txt ||
  fail "saving run exited $?"
saved=$(grep "^saved mid.sav tick $save gametime " a.txt) || fail "no save line: $(grep '^saved' a.txt)"
saved_time=${saved##* }
"$DMTOOL" game run "$GAME" --settings four.xml --load mid.sav --ticks $((last - save)) --hashes > b.txt ||
  fail "loading run exited $?"

# hashes RUN FROM: "GAMETIME HASH" for each tick of the run after game time
# FROM, and every 100th tick's whole set as "GAMETIME NAME = VALUE" lines.
hashes() {
  awk -v from="$2" '
    /^tick / { t = $4; n++; next }
    /^(records|ticks |game |map |object |saved )/ { t = "" }
    t != "" && t > from && / = / {
      if ($1 == "hashofthehashes") print t, $3
      else if (n % 100 == 0) print t, $0
    }' "$1"
}
hashes a.txt "$saved_time" > a_after.txt
hashes b.txt "$saved_time" > b_after.txt
[ "$(awk 'NF == 2' b_after.txt | wc -l)" = $((last - save)) ] ||
  fail "the loaded run has not $((last - save)) ticks: $(awk 'NF == 2' b_after.txt | wc -l)"
# The loaded run counts its ticks from the load: compare the tick hashes.
cmp -s <(awk 'NF == 2' a_after.txt) <(awk 'NF == 2' b_after.txt) ||
  fail "hashes differ after the load: $(diff <(awk 'NF == 2' a_after.txt) <(awk 'NF == 2' b_after.txt) | head -4)"

{
  echo "saved tick $save gametime $saved_time"
  hashes a.txt -1
} > actual.txt
[ "$(awk 'NF == 2' actual.txt | wc -l)" = "$last" ] || fail "the saving run has not $last ticks"
if [ "$WRITE" = --write ]; then
  mkdir -p "$(dirname "$expected")"
  cp actual.txt "$expected"
  echo "wrote $expected"
  exit 0
fi
[ -f "$expected" ] || fail "no $expected"
diff -u "$expected" actual.txt > diff.txt ||
  fail "this build's hashes differ from $expected (first differences below; after a change meant to
change the game, write the file anew as this script's head says):
$(head -12 diff.txt)"
echo "dmtool game build hashes passed"
