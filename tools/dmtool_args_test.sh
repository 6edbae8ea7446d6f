#!/usr/bin/env bash
# dmtool's arguments as a shell user gives them.
#  - A table of wrong arguments over every family: each exits 2, prints
#    nothing on standard output and names itself on the first line of
#    standard error, exactly.
#  - dmtool game's FILE arguments mean what they mean to the shell: relative
#    to the working folder or absolute, for every option alike, while the
#    names the game resolves itself (a map name) stay inside the game folder.
#  - Folders that are no game folder, an unknown map and failed saves say
#    what is wrong and name it; a run leaves the game folder as it was
#    unless --record-texts asks for the table of untranslated texts.
# Usage: dmtool_args_test.sh PATH_TO_DMTOOL GAME_FOLDER
set -u
DMTOOL=$(realpath "$1")
GAME=$(realpath "$2")
. "$(dirname "$0")/e2e_lib.sh"
W="$dir/work"
mkdir -p "$W" && cd "$W" || fail "no work folder"

# row STATUS FIRST-LINE -- ARGS: the status, the exact first line of
# standard error, and nothing on standard output.
row() {
  local status=$1 line=$2
  shift 3
  "$DMTOOL" "$@" > out.txt 2> err.txt
  local got=$?
  [ "$got" -eq "$status" ] || fail "dmtool $*: status $got, expected $status ($(cat err.txt))"
  [ "$(head -n 1 err.txt)" = "$line" ] || fail "dmtool $*: said '$(head -n 1 err.txt)', expected '$line'"
  [ ! -s out.txt ] || fail "dmtool $*: wrote to standard output: $(head -n 3 out.txt)"
}

G=$GAME
row 2 "dmtool: game run: --ticks: not a number of ticks"     -- game run "$G" --ticks -5
row 2 "dmtool: game run: --ticks: not a number of ticks"     -- game run "$G" --ticks abc
row 2 "dmtool: game run: --ticks: not a number of ticks"     -- game run "$G" --ticks 99999999999999999999
row 2 "dmtool: game run: --ticks: expects N"                 -- game run "$G" --ticks
row 2 "dmtool: game run: --bogus: unknown option"            -- game run "$G" --bogus
row 2 "dmtool: game run: expects FOLDER"                     -- game run
row 2 "dmtool: game run: unexpected argument 'extra'"        -- game run "$G" extra
row 2 "dmtool: game run: --save-at: not a number of ticks"   -- game run "$G" --save-at x a.sav
row 2 "dmtool: game run: --view: not a point X,Y"            -- game run "$G" --view 10
row 2 "dmtool: game run: --size: not a size WxH"             -- game run "$G" --size 100x5000
row 2 "dmtool: game run: --change-map: not in tick order"    -- game run "$G" --change-map 5 a --change-map 2 b
row 2 "dmtool: game frame: --map NAME is missing"            -- game frame "$G" --out o.bmp
row 2 "dmtool: pack list: expects PAK"                       -- pack list
row 2 "dmtool: pack create: --level: unknown option"         -- pack create --level 3 o.pak d
row 2 "dmtool: lz compress: --level: not a level (1 to 3, or a codec parameter byte)" \
                                                             -- lz compress --format lzis --level x a b
row 2 "dmtool: lz compress: --format: unknown format 'zip' (lzss or lzis)" \
                                                             -- lz compress --format zip a b
row 2 "dmtool: image show: --player: not a player from 1 to 8" -- image show a.rle b.bmp --player 9
row 2 "dmtool: image svg: --depth 24|16|8 is missing"        -- image svg a.svg b.bmp --size 3x3
row 2 "dmtool: grid create: unknown kind 'cube' (pass, height, light, terrain, trans or decor)" \
                                                             -- grid create cube 4 4 s.txt o.grid
row 2 "dmtool: grid show: --at: expects CX CY"               -- grid show f.grid --at 1
row 2 "dmtool: env list: MODE '2' is not 0 (keys starting with TEXT) or 1 (keys or values holding it)" \
                                                             -- env list f.42 x 2
row 2 "dmtool: map pass: --season: not a season (0 to 3)"    -- map pass r b --season 4
row 2 "dmtool: ui render: --out FILE.bmp is missing"         -- ui render f t.ini
# After "--" a word starting with '-' is a positional one.
row 1 "dmtool: env list: -x.42: FILENOTFOUND (no such file)" -- env list -- -x.42

# Folders that are no game folder, and a map the game does not have.
touch plain
mkdir empty
row 1 "dmtool: game run: nowhere: PATHNOTFOUND (no such folder)"                    -- game run nowhere
row 1 "dmtool: game run: plain: not a folder"                                       -- game run plain
row 1 "dmtool: game run: empty: not a game folder (no data/znConst.ini in it)"      -- game run empty
row 1 "dmtool: map pass: plain: not a folder"                      -- map pass plain b

# A copy of the game folder whose files are compared after the runs.
G="$dir/game"
cp -r "$GAME" "$G" || fail "copy of the game folder"
listing() { (cd "$G" && find . -type f -exec md5sum {} + | sort -k 2); }
listing > "$dir/before.txt"

# A map name is the game's own path: it stays inside the game folder.
row 1 "dmtool: game run: map ../outside: ACCESSDENIED (a folder, a device or a file without permission, or a stored name that would leave the target folder)" \
  -- game run "$G" --map ../outside --ticks 1

# Every FILE option relative to the working folder ...
cp "$G/data/settings.xml" here.xml
printf '1 0 CZNChatMessage message=hello playersmask=65535\n' > cmds.txt
"$DMTOOL" game run "$G" --settings here.xml --commands cmds.txt --ticks 4 --save-at 2 s.sav \
  --replay-out r.rpl > a.txt 2> err.txt || fail "relative run exited $?: $(cat err.txt)"
[ ! -s err.txt ] || fail "relative run complained: $(cat err.txt)"
grep -q '^saved s.sav tick 2 gametime ' a.txt || fail "no save line: $(grep -i sav a.txt)"
grep -q '^console .*hello' a.txt || fail "the command file was not read: $(grep '^console' a.txt)"
[ -s s.sav ] && [ -s r.rpl ] || fail "save or replay not in the working folder: $(ls)"
[ ! -e s.sav.tmp ] || fail "the save left its temporary file"
"$DMTOOL" game run "$G" --load s.sav --ticks 1 > /dev/null 2> err.txt || fail "relative load: $(cat err.txt)"
"$DMTOOL" game run "$G" --replay r.rpl > p.txt 2> err.txt || fail "relative replay: $(cat err.txt)"
grep -q '^replay 1 gametime [0-9]* ok$' p.txt || fail "the replay did not play: $(grep replay p.txt)"
# ... or absolute, the same.
"$DMTOOL" game run "$G" --ticks 3 --save-at 1 "$W/abs.sav" > b.txt 2> err.txt || fail "absolute save: $(cat err.txt)"
grep -q "^saved $W/abs.sav tick 1 " b.txt || fail "no absolute save line: $(grep -i sav b.txt)"
"$DMTOOL" game run "$G" --load "$W/abs.sav" --ticks 1 > /dev/null 2> err.txt || fail "absolute load: $(cat err.txt)"
# A file given on the command line is not looked for in the game folder.
cp cmds.txt "$G/only_in_game.txt"
row 1 "dmtool: game run: $W/only_in_game.txt: FILENOTFOUND (no such file)" \
  -- game run "$G" --commands only_in_game.txt
rm "$G/only_in_game.txt"

# A failed save names its file on standard error; the run goes on, prints
# its summary and exits 1.
"$DMTOOL" game run "$G" --ticks 3 --save-at 1 nodir/x.sav > c.txt 2> err.txt && fail "a failed save exited 0"
[ "$(cat err.txt)" = "dmtool: game run: $W/nodir/x.sav: PATHNOTFOUND (no such folder)" ] ||
  fail "failed save said: $(cat err.txt)"
grep -q '^ticks 3 ' c.txt || fail "the run stopped at the failed save"
grep -qi 'error' c.txt && fail "the save error went to standard output: $(grep -i error c.txt)"
mkdir folder.sav
"$DMTOOL" game run "$G" --ticks 2 --save-at 1 folder.sav > /dev/null 2> err.txt && fail "a save over a folder exited 0"
grep -q "^dmtool: game run: $W/folder.sav: ACCESSDENIED" err.txt || fail "save over a folder said: $(cat err.txt)"

# The runs above (one drew a frame, which loads the language's table) left
# the game folder as it was; --record-texts writes the table of
# untranslated texts.
"$DMTOOL" game run "$G" --ticks 2 --frame f.bmp > /dev/null 2> err.txt || fail "frame run: $(cat err.txt)"
[ -s f.bmp ] || fail "no frame in the working folder"
listing > "$dir/after.txt"
cmp -s "$dir/before.txt" "$dir/after.txt" ||
  fail "the runs changed the game folder: $(diff "$dir/before.txt" "$dir/after.txt" | head -5)"
"$DMTOOL" game run "$G" --ticks 2 --record-texts > /dev/null 2> err.txt || fail "recording run: $(cat err.txt)"
[ -f "$G/logs/game.loc.xml" ] || fail "--record-texts wrote no logs/game.loc.xml"
echo "dmtool arguments passed"
