# The common start of the end-to-end test scripts, sourced right after their
# `set` line: a temporary folder $dir, removed at exit unless KEEP is set (to
# look at a failed run's files), fail MESSAGE (prints "FAIL: MESSAGE" on
# stderr and exits 1), and headless runs. Helpers for the game folder and
# the summary of "dmtool game run" follow.
dir=$(mktemp -d) || { echo "FAIL: no temporary folder" >&2; exit 1; }
trap '[ -n "${KEEP:-}" ] || rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export DM_HEADLESS=1

# copy_game_without_assets GAME DEST: a copy of the built game folder that
# reads an empty terrain type table from a loose file in place of the assets
# pack, so its runs need none of the view's textures.
copy_game_without_assets() {
  cp -r "$1" "$2" || fail "copy of $1"
  rm -f "$2/assets.pak"
  mkdir -p "$2/assets/terrain"
  echo "<terrains/>" > "$2/assets/terrain/terrains.xml"
}

# add_walker_class GAME: the test class "Walker" in a game folder, a unit
# whose Move order waits, so the order is still running in the summary.
add_walker_class() {
  cat > "$1/data/classes/walker.sc.xml" <<'CLASS'
<class id="Walker" parent="ScriptObj" cpp_class="CZNUnit">
  <method sig="Move" vs="data/classes/walk.vs"/>
  <defaultcmd><cmd name="Move" target=""/></defaultcmd>
</class>
CLASS
  printf '// void, Obj this, point pt\n{ Sleep(100000); }\n' > "$1/data/classes/walk.vs"
}

# object_handle SUMMARY CLASS [PLAYER [X,Y]]: the handles of the summary's
# object lines ("object CLASS handle H player P at X,Y ...") of that class,
# and of that player and at that point when given; one a line, none when
# there is no such object. Handles are read, never assumed.
object_handle() {
  awk -v c="$2" -v p="${3:-}" -v at="${4:-}" \
    '$1 == "object" && $2 == c && $3 == "handle" && (p == "" || ($5 == "player" && $6 == p)) &&
     (at == "" || ($7 == "at" && $8 == at)) { print $4 }' "$1"
}

# own_game_copy GAME: prints the path of a copy of the built game folder in
# $dir. A run of an adventure keeps its store ("currentadv.bfhp", written
# through a temporary file and renamed) in the game folder: run on the
# shared folder, it made the copy of another test running meanwhile fail
# on the temporary file that vanished under it.
own_game_copy() {
  cp -r "$1" "$dir/game" || fail "copy of $1"
  echo "$dir/game"
}

# vale_settings FILE: settings that start the bundled adventure "vale" with
# one local player and fixed seeds.
vale_settings() {
  cat > "$1" <<'SETTINGS'
<?xml version="1.0" encoding="UTF-8"?>
<settings_file>
  <game name="adventures/vale" type="adventure"/>
  <settings decoranims="no" colorize="no" syncseed="5" normseed="6"/>
  <player id="1" red="40" green="96" blue="232"/>
  <thisplayer id="1"/>
</settings_file>
SETTINGS
}

# own_net: a network of this run's own on the loopback, 127.X.Y.0/24 with X
# and Y random, set in $net ("127.X.Y"); the run's machines are $net.1,
# $net.2, ... The game's ports are fixed, so a run must share its addresses
# with no other run (another checkout's tests) and no game a player has
# started (which binds 127.0.0.1 or every address). X starts from 1, so no
# address of 127.0.0.0/24 is one of the run's.
own_net() { net="127.$(( RANDOM % 254 + 1 )).$(( RANDOM % 256 ))"; }

# continent2_minute3 DMTOOL GAME: the random Continent map of seed 2 (8192,
# the Gaul computer player 0 against the Roman player 1, both normal) run
# to minute 3 in the working folder, saved in m3.sav with its summary in
# start.txt; fails unless player 0's town hall stands at 1152,3456 and it
# has its hero (the opponent's hero tests start there).
continent2_minute3() {
  "$1" game run "$2" --random Continent --mapsize 8192 --seed 2 --slots "1g:normal:STANDARD,2r:normal:STANDARD" \
    --ticks 1200 --save-at 1200 m3.sav > start.txt || fail "start run exited $?"
  grep -q '^settlement 1 "" owner 0 central GaulTownHall at 1152,3456 ' start.txt ||
    fail "the Continent map of seed 2 changed: $(grep '^settlement 1 ' start.txt)"
  grep -qx 'army 0 class GaulHero 1' start.txt || fail "player 0 has no hero at minute 3: $(grep '^army 0 class' start.txt)"
}

# random_game_ends DMTOOL GAME NAME TICKS TEMPLATE SEED SLOTS WINNER: a
# computer-only game on the random TEMPLATE map (8192) of SEED with SLOTS
# ends within TICKS (150 ms each) with player WINNER (0 or 1, or a bracket
# of both) the one standing; NAME is the game in the failure's message.
random_game_ends() {
  "$1" game run "$2" --random "$5" --mapsize 8192 --seed "$6" --slots "$7" \
    --ticks "$4" > ends.txt 2> ends.err || fail "$3: the game failed: $(tail -3 ends.err)"
  grep -qx 'gameover 1' ends.txt && grep -qx "player $8 status 3" ends.txt ||
    fail "$3: no end within $4 ticks: $(grep '^gameover\|^player [01] \|^army [0-9]* mil' ends.txt)"
}
