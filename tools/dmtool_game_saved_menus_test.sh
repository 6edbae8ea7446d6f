#!/usr/bin/env bash
# The save and load menus end to end: F2 in a running game opens the save
# menu over the player profile's folder (the game holds still meanwhile), a
# typed name saves the game and its picture; a pasted name with "/" is
# refused with its sentence and nothing is written; the main menu's Load
# opens the load menu on that game, and the game it loads runs with the
# same sync hashes, game time for game time, as the run that saved it.
# Usage: dmtool_game_saved_menus_test.sh PATH_TO_DMTOOL GAME_FOLDER
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"
cp -r "$GAME" "$dir/g" || fail "copy of the game folder"
G="$dir/g"
rm -rf "$G/profiles"

# --hud gives the run the fonts the menus are drawn with. Tick 20 (3,000 ms): F2. While the game is held the stepped clock runs on:
# the name is typed and saved; at 8,000 ms F2 again, a pasted "/" refused,
# Cancel (the paste goes in at the caret, before the offered name).
cat > "$dir/save.txt" <<'CMDS'
20 key down 113
20 key up 113
@3500 ui char first
@3600 ui click 4097
@8000 ui kdown 113
@8000 ui kup 113
@8500 ui paste /up
@8600 ui click 4097
@8700 ui dump 4100
@8800 ui click 4099
CMDS
"$DMTOOL" game run "$G" --ticks 120 --hashes --hud --commands "$dir/save.txt" > "$dir/a.txt" \
  || fail "saving run exited $?: $(tail -5 "$dir/a.txt")"
save=$(ls "$G"/profiles/*/first.snr 2>/dev/null | head -1)
[ -n "$save" ] || fail "no first.snr in $(ls -R "$G/profiles" 2>&1 | head -20)"
[ -f "$save.bmp" ] || fail "no picture beside $save"
grep -q '^message The specified file name and/or path is invalid\.$' "$dir/a.txt" \
  || fail "no sentence for the pasted name: $(grep -v '^tick' "$dir/a.txt" | head -20)"
grep -q '^dump 4100 CUITextW text "/upfirst"' "$dir/a.txt" || fail "name field: $(grep '^dump' "$dir/a.txt")"
[ -z "$(ls "$G"/profiles/*/ | grep -v '^first\.snr')" ] || [ "$(ls "$G"/profiles/*/ | grep -c 'up')" = 0 ] \
  || fail "a refused name was written: $(ls "$G"/profiles/*/)"
[ "$(grep -c '^tick ' "$dir/a.txt")" = 120 ] || fail "not 120 ticks: $(grep -c '^tick ' "$dir/a.txt")"

# The main menu's Load (4100) opens the load menu; its newest game is chosen.
printf 'click 4100\ndump 4117\nclick 4097\n' > "$dir/load.txt"
"$DMTOOL" game menu "$G" --events "$dir/load.txt" --ticks 60 > "$dir/b.txt" \
  || fail "loading run exited $?: $(tail -5 "$dir/b.txt")"
grep -q '^window CZNUILoadGameMenu open$' "$dir/b.txt" || fail "no load menu: $(grep -v '^tick' "$dir/b.txt" | head)"
grep -q '^dump 4117 CUISList items 1 "first|' "$dir/b.txt" || fail "list: $(grep '^dump' "$dir/b.txt")"
grep -q '^result load profiles/[^/]*/first\.snr$' "$dir/b.txt" || fail "result: $(grep '^result' "$dir/b.txt")"

# The hashes of the loaded game against the saving run's at the same game
# times (the saving run's lines from the first game time the loaded one has).
skip='/^(message |dump |window |profile|menu |result )/{next}'
awk "$skip"' /^tick /{p=1; print "gametime",$4; next} /^(records|ticks |game |map |object )/{p=0} p' \
  "$dir/b.txt" > "$dir/b2.txt"
first=$(awk '/^gametime/{print $2; exit}' "$dir/b2.txt")
[ -n "$first" ] || fail "the loaded game ran no tick: $(head -20 "$dir/b.txt")"
# While a menu holds the game, ticks repeat its game time (or stop between
# two): the saving run's blocks are compared at the loaded run's game times.
awk -v s="$first" "$skip"' /^tick /{p=($4>=s && $4!=last); last=$4; if(p) print "gametime",$4; next}
  /^(records|ticks |game |map |object )/{p=0} p' "$dir/a.txt" > "$dir/a1.txt"
awk 'NR==FNR{if($1=="gametime") want[$2]=1; next} /^gametime/{p=($2 in want)} p' "$dir/b2.txt" "$dir/a1.txt" \
  | head -n "$(wc -l < "$dir/b2.txt")" > "$dir/a2.txt"
[ "$(grep -c '^gametime' "$dir/b2.txt")" = 60 ] || fail "not 60 ticks after the load"
cmp -s "$dir/a2.txt" "$dir/b2.txt" || fail "hashes differ after the load: $(diff "$dir/a2.txt" "$dir/b2.txt" | head -8)"
echo "ok"
