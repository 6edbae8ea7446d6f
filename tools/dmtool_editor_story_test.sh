#!/usr/bin/env bash
# End to end on the explorer's conversations, sequences and notes: on a copy
# of the bundled adventure the editor adds a conversation of two phrases, a
# map sequence that writes an environment key, gives a note and runs the
# conversation, and a note located from the view; Save As writes them, the
# editor's summary lists them, and `dmtool game run` on the saved adventure
# loads the conversation, runs the sequence and gives the note. Then
# `dmtool conv rewrite` and its refusals.
# Usage: dmtool_editor_story_test.sh PATH_TO_DMTOOL GAME_FOLDER
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"
cd "$dir" || fail "no working folder"
cp -r "$GAME" game || fail "copy of $GAME"
rm -f game/znSettings.ini

# Control ids (decimal): conversation name 0x300701D, add phrase 0x1007001,
# phrase text 0x200700C, insert 0x2008002; sequence name 0x1000603, script
# 0x2000609, check status 0x200060C; note id 0x6001, text 0x6002, location from the view 0x6006.
cat > story.txt <<'LINES'
explorer 0 0
tree CurMap/Conversations/New conversation
type 50360349 e2e_talk
page 1
click 16805889
type 33583116 Hello there
page 2
click 33587202
type 33583116 Goodbye
tree CurMap/Sequences/New sequence
type 16778755 e2e_seq
page 2
type 33555977 { Conversation c; EnvWriteString("e2e/seq", "ran"); GiveNote("e2e_note"); c.Init("e2e_talk"); c.Run(); }
action compilescript
dump 33555980
tree CurMap/notes/New note
type 24577 e2e_note
type 24578 Find the well
click 24582
40 command 4117
type 4102 storied
click 4097
LINES
"$DMTOOL" editor run game --open adventures/vale --events story.txt > edit.txt 2> err.txt ||
  fail "editor run exited $?: $(cat err.txt)"
grep -q '^saved adventures/storied$' edit.txt || fail "no save: $(grep -v '^item' edit.txt | head -20)"
grep -q '^dump 33555980 CUITextW text "Compiled successfully" ' edit.txt ||
  fail "script check: $(grep '^dump\|^action' edit.txt)"
grep -q '^conversation CurrentMap/Conversations/cnv0.conv.xml "e2e_talk" startup first actors 0 phrases 2$' edit.txt ||
  fail "conversation line: $(grep '^conversation' edit.txt)"
grep -q '^conversation CurrentGame/Conversations/1.conv.xml "vale_greeting" startup first actors 2 phrases 6$' edit.txt ||
  fail "the adventure's conversation: $(grep '^conversation' edit.txt)"
grep -q '^sequence map "e2e_seq" script "CurrentMap/sequences/seq0.vs" autorun 1 prereq ""$' edit.txt ||
  fail "sequence line: $(grep '^sequence' edit.txt)"
grep -q '^note l 3 "e2e_note" map "a" at [0-9]*,[0-9]* icon ""$' edit.txt || fail "note line: $(grep '^note' edit.txt)"
grep -q ' at -1,-1 icon ""$' <(grep '"e2e_note"' edit.txt) && fail "the note took no location"

"$DMTOOL" bfhp extract game/adventures/storied.BFHP storied > /dev/null || fail "extract the saved adventure"
printf '\t<conversation\r\n\t\tname="e2e_talk"\r\n\t\tstartup="first"\r\n\t\trestore_view="0">\r\n' > head.txt
head -c "$(wc -c < head.txt)" storied/Maps/a/conversations/cnv0.conv.xml | cmp -s - head.txt ||
  fail "conversation file: $(od -c storied/Maps/a/conversations/cnv0.conv.xml | head -5)"

cat > storied.xml <<'SETTINGS'
<?xml version="1.0" encoding="UTF-8"?>
<settings_file>
  <game name="adventures/storied" type="adventure"/>
  <settings decoranims="no" colorize="no" syncseed="5" normseed="6"/>
  <player id="1" red="40" green="96" blue="232"/>
  <thisplayer id="1"/>
</settings_file>
SETTINGS
"$DMTOOL" game run game --settings storied.xml --ticks 40 --env /e2e > run.txt 2> err.txt ||
  fail "game run exited $?: $(cat err.txt)"
grep -q '^conversation e2e_talk shown 1 ' run.txt || fail "conversation not run: $(grep '^conversation' run.txt)"
grep -q '^env /e2e/seq = "ran"$' run.txt || fail "sequence did not run: $(grep '^env' run.txt)"
grep -q '^note e2e_note map a at ' run.txt || fail "note not given: $(grep '^note' run.txt)"

# conv rewrite: the game's reader, the editor's writer.
printf '<conversation name="x" startup="cycle"><actor name="A"/><phrase actor="A" text="a&#10;b"/></conversation>' > in.conv.xml
"$DMTOOL" conv rewrite in.conv.xml out.conv.xml || fail "conv rewrite"
printf '\t<conversation\r\n\t\tname="x"\r\n\t\tstartup="cycle"\r\n\t\trestore_view="0">\r\n\t\t<actor\r\n\t\t\tname="A"/>\r\n\t\t<phrase\r\n\t\t\tactor="A"\r\n\t\t\ttext="a\\nb"\r\n\t\t\tfollowup="first"/>\r\n\t</conversation>\r\n' |
  cmp - out.conv.xml || fail "rewritten bytes: $(od -c out.conv.xml | head -12)"
"$DMTOOL" conv rewrite out.conv.xml again.conv.xml && cmp -s out.conv.xml again.conv.xml || fail "rewrite is not stable"
printf '<conversation name="x" startup="First"/>' > bad.conv.xml
echo keep > kept.conv.xml
if "$DMTOOL" conv rewrite bad.conv.xml kept.conv.xml 2> err.txt; then fail "a bad startup word was accepted"; fi
[ "$(cat kept.conv.xml)" = keep ] || fail "the old file was replaced"
if "$DMTOOL" conv rewrite missing.conv.xml o.conv.xml 2> err.txt; then fail "a missing file was accepted"; fi
if "$DMTOOL" conv rewrite in.conv.xml no/such/dir.conv.xml 2> err.txt; then fail "a missing folder was accepted"; fi
if "$DMTOOL" conv rewrite in.conv.xml 2> err.txt; then fail "a missing argument was accepted"; fi
echo PASS
