#!/usr/bin/env bash
# `dmtool editor test`, the adventure integrity test from the command line:
# the bundled scenario has nothing to report; the broken adventure of
# testdata (packed here, and also read as a folder) gives the expected
# report byte for byte and exit 1, and with --codes and --trace the same
# findings in their other forms. The packs are read, never written.
# Usage: dmtool_editor_test_test.sh PATH_TO_DMTOOL GAME_FOLDER SOURCE_DIR
set -u
DMTOOL=$1
GAME=$2
SRC=$3
. "$(dirname "$0")/e2e_lib.sh"

# The bundled scenario and adventure.
before=$(md5sum "$GAME/Scenarios/duel.bfhp" "$GAME/adventures/vale.bfhp")
"$DMTOOL" editor test "$GAME" Scenarios/duel > "$dir/duel.txt" 2> "$dir/err.txt" ||
  fail "duel exited $?: $(cat "$dir/err.txt") $(cat "$dir/duel.txt")"
[ "$(head -1 "$dir/duel.txt")" = "Testing adventure integrity..." ] || fail "duel: $(cat "$dir/duel.txt")"
[ "$(tail -1 "$dir/duel.txt")" = "    0 error(s) found" ] || fail "duel: $(cat "$dir/duel.txt")"
grep -q '^Error: \|^Warning: ' "$dir/duel.txt" && fail "duel findings: $(cat "$dir/duel.txt")"
# The bundled adventure: its exits lead to its entry areas, nothing found.
"$DMTOOL" editor test "$GAME" adventures/vale > "$dir/vale.txt" 2> "$dir/err.txt"
status=$?
cat > "$dir/vale_expected.txt" <<'LINES'
Testing adventure integrity...
Testing map 'a'
Testing map 'b'
    0 error(s) found
LINES
diff "$dir/vale_expected.txt" "$dir/vale.txt" > "$dir/vale.diff" || fail "vale report: $(cat "$dir/vale.diff")"
[ "$status" = 0 ] || fail "vale exit $status"
# The console command during play: the same lines on the console, and the
# game goes on on its map. The game runs on a copy of the game folder (an
# adventure stores its progress there).
cp -r "$GAME" "$dir/full" || fail "copy of the game folder"
rm -f "$dir/full/znSettings.ini"
vale_settings "$dir/vale.xml"
printf '1 prompt TestAdventure\n' > "$dir/prompt.txt"
"$DMTOOL" game run "$dir/full" --settings "$dir/vale.xml" --commands "$dir/prompt.txt" --ticks 4 > "$dir/play.txt" 2> "$dir/err.txt" ||
  fail "play exited $?: $(cat "$dir/err.txt")"
grep -Fxq "console Testing map 'b'" "$dir/play.txt" || fail "console: $(grep '^console' "$dir/play.txt")"
grep -Fxq 'console     0 error(s) found' "$dir/play.txt" || fail "console: $(grep '^console' "$dir/play.txt")"
grep -q '^console NOTIFY_NOTE_ADDED' "$dir/play.txt" || fail "the map's sequences did not go on: $(grep '^console' "$dir/play.txt")"
[ "$(md5sum "$GAME/Scenarios/duel.bfhp" "$GAME/adventures/vale.bfhp")" = "$before" ] || fail "a bundled pack changed"

# In the editor: test play of the bundled adventure starts at once; on a
# copy whose note names a missing map the test window stays open with the
# report's lines, "test anyway" (0x5001) starts the test play and close
# (0x5002) goes back to editing.
"$DMTOOL" bfhp extract "$GAME/adventures/vale.bfhp" "$dir/lost" > /dev/null || fail "extract vale"
sed -i 's|</notes>|<note id="lost" text="x" icon="" map="Nowhere" locationx="-1" locationy="-1"/></notes>|' \
  "$dir/lost/Notes.xml"
"$DMTOOL" bfhp create "$dir/full/adventures/lost.bfhp" "$dir/lost" > /dev/null || fail "pack the copy"
editor_test_play() {  # GAME EVENTS OUT
  printf "$2" > "$dir/events.txt"
  "$DMTOOL" editor run "$dir/full" --open "$1" --events "$dir/events.txt" > "$3" 2> "$dir/err.txt" ||
    fail "editor run $1 exited $?: $(cat "$dir/err.txt")"
}
editor_test_play adventures/vale 'command 4118\n' "$dir/ed_vale.txt"
grep -q '^test start packs/temp000 map a$' "$dir/ed_vale.txt" || fail "vale: no test play: $(cat "$dir/ed_vale.txt")"
grep -q '^testwnd' "$dir/ed_vale.txt" && fail "vale: a test window stayed"
editor_test_play adventures/lost 'command 4118\n' "$dir/ed_lost.txt"
cat > "$dir/lost_expected.txt" <<'LINES'
testwnd open 5
testwnd Testing adventure integrity...
testwnd Error: [Note] note 'lost' refered to not existing map 'Nowhere'
testwnd Testing map 'a'
testwnd Testing map 'b'
testwnd     1 error(s) found
LINES
grep '^testwnd' "$dir/ed_lost.txt" | diff "$dir/lost_expected.txt" - > "$dir/lost.diff" || fail "test window: $(cat "$dir/lost.diff")"
grep -q '^test start' "$dir/ed_lost.txt" && fail "test play started despite the error"
editor_test_play adventures/lost 'command 4118\nclick 0x5001\n' "$dir/ed_anyway.txt"
grep -q '^test start packs/temp000 map a$' "$dir/ed_anyway.txt" || fail "test anyway: $(head -5 "$dir/ed_anyway.txt")"
editor_test_play adventures/lost 'command 4118\nclick 0x5002\n' "$dir/ed_close.txt"
grep -q '^testwnd\|^test start' "$dir/ed_close.txt" && fail "close: $(grep '^testwnd\|^test start' "$dir/ed_close.txt")"
grep -q '^game adventures/lost map a ' "$dir/ed_close.txt" || fail "close: not back to editing"

# The broken adventure in a game folder of its own (the bundled data: script
# classes and the standard item types).
mkdir -p "$dir/game/adventures" "$dir/stage" || fail "folders"
ln -s "$GAME/data" "$dir/game/data" || fail "data link"
cp -r "$SRC/testdata/editor/integrity/adv/." "$dir/stage/" || fail "copy of the adventure"
rm "$dir/stage/env.txt"
"$DMTOOL" env build "$SRC/testdata/editor/integrity/adv/env.txt" "$dir/stage/env.42" > /dev/null || fail "env build"
"$DMTOOL" bfhp create "$dir/game/adventures/broken.bfhp" "$dir/stage" > /dev/null || fail "bfhp create"
packed=$(md5sum < "$dir/game/adventures/broken.bfhp")
"$DMTOOL" editor test "$dir/game" adventures/broken > "$dir/broken.txt" 2> "$dir/err.txt"
status=$?
[ "$status" = 1 ] || fail "broken exit $status: $(cat "$dir/err.txt")"
cmp "$SRC/testdata/editor/integrity/expected_report.txt" "$dir/broken.txt" ||
  fail "report: $(diff "$SRC/testdata/editor/integrity/expected_report.txt" "$dir/broken.txt")"
[ "$(md5sum < "$dir/game/adventures/broken.bfhp")" = "$packed" ] || fail "the pack changed"
# The same tree as a folder.
mv "$dir/stage" "$dir/game/adventures/folder"
"$DMTOOL" editor test "$dir/game" adventures/folder > "$dir/folder.txt"
[ $? = 1 ] || fail "folder form exit"
cmp "$dir/broken.txt" "$dir/folder.txt" || fail "folder form: $(diff "$dir/broken.txt" "$dir/folder.txt")"

# --codes: code, severity, counted, then the line; --trace: bare messages.
"$DMTOOL" editor test "$dir/game" adventures/broken --codes > "$dir/codes.txt"
sed -E 's/^[^ ]+ [012] [+.] //' "$dir/codes.txt" | cmp - "$dir/broken.txt" || fail "codes: $(head -3 "$dir/codes.txt")"
grep -qx -- '- 2 \. Testing adventure integrity\.\.\.' "$dir/codes.txt" || fail "codes: information line"
grep -qx "BAD_NAME 0 \. Error: There are two maps named 'Meadow'!" "$dir/codes.txt" || fail "codes: uncounted error"
grep -qx "GROUP_REF_TO_BAD_HANDLE 0 + Error: \[Group\] group '9th legion' refered to non-existing map object (handle: 99)" \
  "$dir/codes.txt" || fail "codes: counted error"
"$DMTOOL" editor test "$dir/game" adventures/broken --trace > "$dir/trace.txt"
sed -E 's/^(Error|Warning): //' "$dir/broken.txt" | cmp - "$dir/trace.txt" || fail "trace: $(head -3 "$dir/trace.txt")"

# Errors of the command itself.
"$DMTOOL" editor test "$dir/game" adventures/none 2> "$dir/err.txt"
[ $? = 1 ] || fail "missing game exit"
grep -q '^dmtool: editor test: adventures/none: FILENOTFOUND' "$dir/err.txt" || fail "missing game: $(cat "$dir/err.txt")"
"$DMTOOL" editor test "$dir/game" 2> /dev/null
[ $? = 2 ] || fail "missing argument exit"
"$DMTOOL" editor test "$dir/game" adventures/broken --bogus 2> /dev/null
[ $? = 2 ] || fail "unknown option exit"
echo "ok"
