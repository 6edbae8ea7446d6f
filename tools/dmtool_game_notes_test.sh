#!/usr/bin/env bash
# The bundled adventure's notes in `dmtool game run`: map a's sequence gives
# a game note and two map notes at the start; the summary lists them with
# their maps and places, the console shows their texts; F8 opens the notes
# window (the game pauses), which lists them by title in id order with the
# first selected and its text under its map's name. A game saved with the
# notes active and loaded again lists the same notes, as does a run on
# beside the saving one.
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"
cd "$dir" || fail "no working folder"
GAME=$(own_game_copy "$GAME") || exit 1
vale_settings vale.xml
"$DMTOOL" game run "$GAME" --settings vale.xml --ticks 8 > run.txt 2> err.txt || fail "run exited $?: $(cat err.txt)"
[ "$(grep '^note ' run.txt | tr '\n' '|')" = \
  'note a_path map a at 3600,2000 key 0|note a_well map a at 1500,1300 key 0|note vale_journey map - at -1,-1 key 0|' ] ||
  fail "notes: $(grep '^note ' run.txt)"
for text in 'An old well stands near the head of the field. Someone waits beside it.' \
            'Lead Vercan and the scout across the vale, from the first field to the second.'; do
  grep -qxF "console $text" run.txt || fail "console lacks \"$text\": $(grep '^console' run.txt)"
done
grep -q '^window ' run.txt && fail "a window without asking: $(grep '^window' run.txt)"

# F8 on the game screen: the notes window, the game held paused.
printf '3 key down 119\n3 key up 119\n' > keys.txt
# (--frame and --screen give the run the fonts and pictures its windows use.)
"$DMTOOL" game run "$GAME" --settings vale.xml --ticks 12 --commands keys.txt --frame win.bmp --screen \
  > win.txt 2> err.txt ||
  fail "window run exited $?: $(cat err.txt)"
grep -qx 'window CZNNotesDlg' win.txt || fail "no notes window: $(grep '^window' win.txt)"
[ "$(grep '^notes-item ' win.txt | tr '\n' '|')" = \
  'notes-item 0 "The east path" other 0 selected 1|notes-item 1 "The old well" other 0 selected 0|notes-item 2 "The journey across the vale" other 0 selected 0|' ] ||
  fail "items: $(grep '^notes-item' win.txt)"
grep -qxF 'notes-details "First Field\n\nThe path to the second field leaves the first by its eastern edge."' win.txt ||
  fail "details: $(grep '^notes-details' win.txt)"
gt=$(awk '$1 == "ticks" && $3 == "gametime" { print $4 }' win.txt)
[ -n "$gt" ] && [ "$gt" -lt 1000 ] || fail "game time ran on under the notes window: $gt"

# Saved with the notes active, loaded again: the same notes; a run on beside
# the saving one agrees.
"$DMTOOL" game run "$GAME" --settings vale.xml --ticks 10 --save-at 5 s.sav > saved.txt 2> err.txt ||
  fail "saving run exited $?: $(cat err.txt)"
grep -q '^saved s.sav tick 5' saved.txt || fail "not saved: $(grep '^saved' saved.txt)"
"$DMTOOL" game run "$GAME" --load s.sav --ticks 5 > loaded.txt 2> err.txt || fail "loading run exited $?: $(cat err.txt)"
[ "$(grep '^note ' loaded.txt)" = "$(grep '^note ' saved.txt)" ] ||
  fail "notes after loading: $(grep '^note ' loaded.txt)"
echo PASS
