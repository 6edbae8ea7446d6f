#!/usr/bin/env bash
# End to end on the editor of the built game folder: a new scenario saved
# as "t1" through the save dialog (the template pack untouched, LastMap
# set), t1 saved as t2 with the same tree, two runs writing identical
# packs; a test play of a skirmish copy's map "tiny" that returns to the
# editor with its unsaved change, which a save then writes; Quit without
# changes asks nothing.
# Usage: dmtool_editor_test.sh PATH_TO_DMTOOL GAME_FOLDER
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"

fresh_copy() {
  rm -rf "$1"
  cp -r "$GAME" "$1" || fail "copy of $GAME"
  rm -f "$1/znSettings.ini" "$1/Scenarios/t1.BFHP" "$1/Scenarios/t2.BFHP"
}
fresh_copy "$dir/game"

# A new scenario (no LastMap: packs/emptyscn) saved as t1.
printf 'command 4117\ntype 4102 t1\nclick 4097\n' > "$dir/saveas1.txt"
"$DMTOOL" editor run "$dir/game" --events "$dir/saveas1.txt" > "$dir/r1.txt" || fail "save as t1 exited $?"
grep -q '^editor start packs/emptyscn map 1 readonly 0$' "$dir/r1.txt" || fail "start: $(head -3 "$dir/r1.txt")"
grep -q '^saved Scenarios/t1$' "$dir/r1.txt" || fail "no save: $(cat "$dir/r1.txt")"
# The command bar over the top 80 rows, the info bar over the bottom 54.
grep -q '^window CUIDialog 0,0,1023,79 shown 1$' "$dir/r1.txt" || fail "command bar: $(grep '^window' "$dir/r1.txt")"
grep -q '^window CUIDialog 0,714,1023,767 shown 1$' "$dir/r1.txt" || fail "info bar: $(grep '^window' "$dir/r1.txt")"
# The template's texts, and its players named and set up.
grep -q '^player 0 "Player 1" Gaul Human "" 1 start 4096,4096 color 27688 allied 0 relations 53,0,' "$dir/r1.txt" ||
  fail "player 0: $(grep '^player 0' "$dir/r1.txt")"
grep -q '^game Scenarios/t1 map 1 modified 0 season 1$' "$dir/r1.txt" || fail "summary: $(grep '^game' "$dir/r1.txt")"
[ "$(head -c 4 "$dir/game/Scenarios/t1.BFHP")" = "HPFS" ] || fail "t1 is not a block file"
cmp -s "$GAME/packs/emptyscn.bfhp" "$dir/game/packs/emptyscn.bfhp" || fail "the template pack changed"
grep -q '^LastMap=Scenarios/t1' "$dir/game/znSettings.ini" || fail "LastMap: $(cat "$dir/game/znSettings.ini")"
[ -z "$(find "$dir/game" -name '*.tmp')" ] || fail "temporary files left: $(find "$dir/game" -name '*.tmp')"

# The editor starts on LastMap; t1 saved as t2 holds the same tree.
printf 'command 4117\ntype 4102 t2\nclick 4097\n' > "$dir/saveas2.txt"
"$DMTOOL" editor run "$dir/game" --events "$dir/saveas2.txt" > "$dir/r2.txt" || fail "save as t2 exited $?"
grep -q '^editor start Scenarios/t1 map 1 readonly 0$' "$dir/r2.txt" || fail "start on LastMap: $(head -3 "$dir/r2.txt")"
grep -q '^saved Scenarios/t2$' "$dir/r2.txt" || fail "no save of t2: $(cat "$dir/r2.txt")"
"$DMTOOL" bfhp extract "$dir/game/Scenarios/t1.BFHP" "$dir/t1" > /dev/null || fail "extract t1"
"$DMTOOL" bfhp extract "$dir/game/Scenarios/t2.BFHP" "$dir/t2" > /dev/null || fail "extract t2"
diff -r "$dir/t1" "$dir/t2" > /dev/null || fail "t1 and t2 differ: $(diff -rq "$dir/t1" "$dir/t2")"
[ -f "$dir/t1/game.xml" ] && [ -f "$dir/t1/player15.xml" ] && [ -f "$dir/t1/env.42" ] || fail "t1 lacks files: $(ls "$dir/t1")"

# The open dialog lists the scenarios by name; Enter in the name field
# accepts as OK does, and the dialog goes.
printf 'command 4115\ndump 4100\ntype 4102 nothere\nkey down 13\nkey up 13\ntype 4102 t2\nkey down 13\nkey up 13\n' > "$dir/open.txt"
"$DMTOOL" editor run "$dir/game" --events "$dir/open.txt" > "$dir/o.txt" || fail "open exited $?"
grep -q '^dump 4100 CUISList items 3 "duel" "t1" "t2" ' "$dir/o.txt" || fail "listing: $(grep '^dump' "$dir/o.txt")"
grep -q '^editor start Scenarios/t2 map 1 readonly 0$' "$dir/o.txt" || fail "t2 not opened: $(grep -v '^player' "$dir/o.txt")"
grep -q '^msgbox EditorIni/OkMsgBox.ini "There is no such file."$' "$dir/o.txt" || fail "a missing name was accepted"
! grep -q '^window CUIDialog 312,200' "$dir/o.txt" || fail "the open dialog stayed"

# Saving over an existing pack asks first: No keeps the dialog and the
# file, Yes replaces it.
cp "$dir/game/Scenarios/t1.BFHP" "$dir/t1.before"
printf 'command 4117\ntype 4102 t1\nanswer no\nclick 4097\ndump 4102\nanswer yes\nclick 4097\n' > "$dir/replace.txt"
"$DMTOOL" editor run "$dir/game" --open Scenarios/t2 --events "$dir/replace.txt" > "$dir/rp.txt" || fail "replace exited $?"
[ "$(grep -c "^msgbox EditorIni/yesnomsgbox.ini \"Do you want to replace the existing file 't1'?\"$" "$dir/rp.txt")" = 2 ] ||
  fail "replace question: $(grep '^msgbox' "$dir/rp.txt")"
grep -q '^dump 4102 CUITextW text "t1" ' "$dir/rp.txt" || fail "the dialog closed on No: $(grep '^dump' "$dir/rp.txt")"
[ "$(grep -c '^saved Scenarios/t1$' "$dir/rp.txt")" = 1 ] || fail "saves: $(grep '^saved' "$dir/rp.txt")"

# Closing the window with unsaved changes asks: Cancel stays, No leaves.
printf 'command 262\nanswer cancel\nclose\ndump 4097\nanswer no\nclose\nT 80 command 4117\n' > "$dir/close.txt"
"$DMTOOL" editor run "$dir/game" --open Scenarios/t2 --events "$dir/close.txt" > "$dir/c.txt" || fail "close exited $?"
[ "$(grep -c '^msgbox EditorIni/yesnocancelmsgbox.ini "Do you want to save the changes?"$' "$dir/c.txt")" = 2 ] ||
  fail "close questions: $(grep '^msgbox' "$dir/c.txt")"
grep -q '^dump 4097 ' "$dir/c.txt" || fail "Cancel did not keep the editor"
grep -q '^game Scenarios/t2 map 1 modified 1 ' "$dir/c.txt" || fail "summary after close: $(grep '^game' "$dir/c.txt")"
! grep -q '^window CUIDialog 312,200' "$dir/c.txt" || fail "lines ran after No"

# A second run from scratch writes the same pack.
fresh_copy "$dir/again"
"$DMTOOL" editor run "$dir/again" --events "$dir/saveas1.txt" > "$dir/r3.txt" || fail "second run exited $?"
cmp -s "$dir/t1.before" "$dir/again/Scenarios/t1.BFHP" || fail "two runs wrote different packs"

# Test play of the skirmish's map "tiny" after an unsaved change (the zoom
# map file), answering No to saving first: the test runs on packs/temp000,
# "close" ends it, the editor comes back still modified, and a save then
# writes the change into the pack.
mkdir -p "$dir/sk"
"$DMTOOL" bfhp extract "$dir/game/packs/skirmish.bfhp" "$dir/sk/x" > /dev/null || fail "extract skirmish"
sed -i 's/start_map="[^"]*"/start_map="tiny"/; s/last_edited_map="[^"]*"/last_edited_map="tiny"/' "$dir/sk/x/game.xml"
"$DMTOOL" bfhp create "$dir/game/packs/sktiny.bfhp" "$dir/sk/x" > /dev/null || fail "pack the copy"
cp "$dir/game/packs/sktiny.bfhp" "$dir/sktiny.before"
printf 'command 262\nanswer no\ncommand 4118\n20 close\n' > "$dir/test.txt"
"$DMTOOL" editor run "$dir/game" --open packs/sktiny --events "$dir/test.txt" > "$dir/t.txt" || fail "test play exited $?"
grep -q '^msgbox EditorIni/yesnocancelmsgbox.ini "Before testing, the map must be saved. Do you want to save the map?"$' \
  "$dir/t.txt" || fail "no question before the test: $(cat "$dir/t.txt")"
grep -q '^test start packs/temp000 map tiny$' "$dir/t.txt" || fail "no test start: $(cat "$dir/t.txt")"
grep -q '^summary ticks [1-9]' "$dir/t.txt" || fail "no test summary: $(cat "$dir/t.txt")"
grep -q '^test end$' "$dir/t.txt" || fail "no test end"
[ "$(grep -c '^editor start packs/sktiny map tiny readonly 0$' "$dir/t.txt")" = 2 ] || fail "editor not back: $(cat "$dir/t.txt")"
grep -q '^game packs/sktiny map tiny modified 1 ' "$dir/t.txt" || fail "the change was lost: $(grep '^game' "$dir/t.txt")"
cmp -s "$dir/sktiny.before" "$dir/game/packs/sktiny.bfhp" || fail "the pack changed before a save"
grep -q '^window CUIDialog 751,80,1023,371 shown 1$' "$dir/t.txt" || fail "the minimap did not come back: $(grep '^window' "$dir/t.txt")"
[ "$(head -c 4 "$dir/game/packs/temp000.BFHP")" = "HPFS" ] || fail "no test copy"

printf 'command 262\nanswer no\ncommand 4118\n20 close\ncommand 4116\n' > "$dir/testsave.txt"
"$DMTOOL" editor run "$dir/game" --open packs/sktiny --events "$dir/testsave.txt" --files > "$dir/ts.txt" ||
  fail "test and save exited $?"
grep -q '^saved packs/sktiny$' "$dir/ts.txt" || fail "no save after the test: $(grep -v '^file' "$dir/ts.txt")"
grep -Eq '^file CurrentGame/Maps/tiny/zoommap\.bmp [1-9][0-9]* [0-9a-f]{8}$' "$dir/ts.txt" ||
  fail "file lines: $(grep '^file' "$dir/ts.txt" | head -3)"
grep -q '^game packs/sktiny map tiny modified 0 ' "$dir/ts.txt" || fail "still modified: $(grep '^game' "$dir/ts.txt")"
"$DMTOOL" bfhp extract "$dir/game/packs/sktiny.bfhp" "$dir/saved" > /dev/null || fail "extract the saved pack"
[ -s "$dir/saved/Maps/tiny/zoommap.bmp" ] || fail "the change is not in the saved pack"

# Cancel to the question before a test play starts no test; Yes saves first.
cp "$dir/game/packs/sktiny.bfhp" "$dir/sktiny.saved"
printf 'command 262\nanswer cancel\ncommand 4118\ndump 4097\nanswer yes\ncommand 4118\n20 close\n' > "$dir/cancel.txt"
"$DMTOOL" editor run "$dir/game" --open packs/sktiny --events "$dir/cancel.txt" > "$dir/cn.txt" || fail "cancel exited $?"
[ "$(grep -c '^test start' "$dir/cn.txt")" = 1 ] || fail "test starts: $(grep -v '^player' "$dir/cn.txt")"
[ "$(grep -n '^saved packs/sktiny$' "$dir/cn.txt" | cut -d: -f1)" -lt "$(grep -n '^test start' "$dir/cn.txt" | cut -d: -f1)" ] ||
  fail "Yes did not save before the test"
grep -q '^game packs/sktiny map tiny modified 0 ' "$dir/cn.txt" || fail "after Yes: $(grep '^game' "$dir/cn.txt")"
cmp -s "$dir/sktiny.saved" "$dir/game/packs/sktiny.bfhp" && fail "Yes wrote nothing"

# A new adventure's test play first saves it as packs/temp000 (never over
# the template) and runs on that.
fresh_copy "$dir/adv"
printf 'command 4113\ncommand 4118\n20 close\n' > "$dir/newadv.txt"
"$DMTOOL" editor run "$dir/adv" --events "$dir/newadv.txt" > "$dir/a.txt" || fail "new adventure exited $?"
grep -q '^editor start packs/emptyadv map 1 readonly 0$' "$dir/a.txt" || fail "no new adventure: $(cat "$dir/a.txt")"
[ "$(grep -n '^saved packs/temp000$' "$dir/a.txt" | cut -d: -f1)" -lt "$(grep -n '^test start' "$dir/a.txt" | cut -d: -f1)" ] ||
  fail "not saved before the test: $(grep -v '^player' "$dir/a.txt")"
grep -q '^test start packs/temp000 map 1$' "$dir/a.txt" || fail "test not on temp000"
cmp -s "$GAME/packs/emptyadv.bfhp" "$dir/adv/packs/emptyadv.bfhp" || fail "the adventure template changed"

# Quit without changes asks nothing and ends the run.
printf 'command 4119\nT 50 command 4117\n' > "$dir/quit.txt"
"$DMTOOL" editor run "$dir/game" --open packs/sktiny --events "$dir/quit.txt" > "$dir/q.txt" || fail "quit exited $?"
! grep -q '^msgbox' "$dir/q.txt" || fail "quit asked: $(grep '^msgbox' "$dir/q.txt")"
grep -q '^game packs/sktiny ' "$dir/q.txt" || fail "no summary after quit"
! grep -q '^window CUIDialog 312,200' "$dir/q.txt" || fail "lines ran after the quit"

# A malformed line fails the run.
printf 'command nonsense\n' > "$dir/bad.txt"
"$DMTOOL" editor run "$dir/game" --events "$dir/bad.txt" > /dev/null 2>&1 && fail "a bad line passed"
echo "PASS"
