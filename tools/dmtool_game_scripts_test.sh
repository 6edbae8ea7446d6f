#!/usr/bin/env bash
# dmtool game run loads the game folder's class tree at InitGame and its
# starting environment at Start: the built folder runs; a class tree with an
# orphan class, or a cut environment file, ends the run non-zero with the
# error's name.
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"

[ -f "$GAME/data/classes/scriptobj.sc.xml" ] || fail "the built folder has no class tree"
[ -f "$GAME/CurrentGame/env.42" ] || fail "the built folder has no starting environment"
"$DMTOOL" game run "$GAME" --ticks 2 > /dev/null || fail "the built folder exited $?"

cp -r "$GAME" "$dir/orphan"
cat > "$dir/orphan/data/classes/orphan.sc.xml" <<'XML'
<class id="Orphan" parent="Missing" cpp_class="CZNScriptObj"/>
XML
err=$("$DMTOOL" game run "$dir/orphan" --ticks 2 2>&1 >/dev/null) && fail "an orphan class exited 0"
case "$err" in *'"Invalid parent"'*) ;; *) fail "orphan class printed: $err" ;; esac

# The running game reads "CurrentGame/" from its pack: the environment is
# cut (or removed) inside a rebuilt copy of the pack.
repack() {  # FOLDER EDIT-COMMAND...
  local folder=$1; shift
  rm -rf "$dir/unpacked"
  "$DMTOOL" bfhp extract "$folder/packs/skirmish.bfhp" "$dir/unpacked" > /dev/null || fail "extract"
  "$@"
  rm -f "$folder/packs/skirmish.bfhp"
  "$DMTOOL" bfhp create "$folder/packs/skirmish.bfhp" "$dir/unpacked" > /dev/null || fail "repack"
}
cp -r "$GAME" "$dir/cut"
repack "$dir/cut" sh -c "head -c 6 '$GAME/CurrentGame/env.42' > '$dir/unpacked/env.42'"
"$DMTOOL" game run "$dir/cut" --ticks 2 >/dev/null 2>&1 && fail "a cut environment exited 0"

cp -r "$GAME" "$dir/noenv"
repack "$dir/noenv" rm "$dir/unpacked/env.42"
"$DMTOOL" game run "$dir/noenv" --ticks 2 > /dev/null || fail "a folder without env.42 exited $?"
echo "dmtool game scripts passed"
