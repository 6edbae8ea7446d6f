#!/usr/bin/env bash
# dmtool game run on the built game folder: the help text, repeatable hashes,
# the tick at which queued commands execute and the errors of a bad command
# file.
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"

help=$("$DMTOOL" game --help) || fail "--help exited $?"
for word in --ticks --commands --hashes "T PLAYER CLASS key=value"; do
  case "$help" in *"$word"*) ;; *) fail "help lacks $word" ;; esac
done

cat > "$dir/cmds.txt" <<'CMDS'
# players 3, 1, 3 queued before tick 2: submitted by tick 2, executed by tick 3
2 3 CZNCmdDefault modifiers=3 x=100 y=200
2 1 CZNCmdDefault handle=7
2 3 CZNCmdDefault
CMDS
"$DMTOOL" game run "$GAME" --ticks 5 --commands "$dir/cmds.txt" --hashes > "$dir/a.txt" ||
  fail "run exited $?"
"$DMTOOL" game run "$GAME" --ticks 5 --commands "$dir/cmds.txt" --hashes > "$dir/b.txt" ||
  fail "second run exited $?"
cmp -s "$dir/a.txt" "$dir/b.txt" || fail "two runs differ"
# netcmds stays 0 through tick 2 and is 0x701 from tick 3 on.
awk '/^tick /{t=$2} /^netcmds = /{print t, $3}' "$dir/a.txt" > "$dir/net.txt"
expected=$(printf '1 00000000\n2 00000000\n3 00000701\n4 00000701\n5 00000701\n5 00000701')
[ "$(cat "$dir/net.txt")" = "$expected" ] || fail "netcmds per tick: $(cat "$dir/net.txt")"
grep -q "^tick 3 gametime 300$" "$dir/a.txt" || fail "no line for tick 3: $(grep '^tick' "$dir/a.txt")"
grep -q "^ticks 5 gametime " "$dir/a.txt" || fail "no summary"
grep -q "^records 1$" "$dir/a.txt" || fail "not one recorded tick"
grep -q "^cmdsprocessed = 00000003$" "$dir/a.txt" || fail "cmdsprocessed"
grep -q "^\[GAMETIME\]$" "$dir/a.txt" || fail "no game-time dump"

printf '1 16 CZNCmdDefault\n' > "$dir/bad1.txt"
printf '1 0 CZNCmdNothing\n' > "$dir/bad2.txt"
printf '1 0 CZNCmdDefault colour=3\n' > "$dir/bad3.txt"
printf '1 0 CZNCmdUI x=1\n' > "$dir/bad4.txt"
for f in bad1 bad2 bad3 bad4; do
  err=$("$DMTOOL" game run "$GAME" --commands "$dir/$f.txt" 2>&1 >/dev/null) && fail "$f exited 0"
  case "$err" in "dmtool: game run: $dir/$f.txt:1: "*": BADPARAMS"*) ;; *) fail "$f printed: $err" ;; esac
done
"$DMTOOL" game run "$dir/none" >/dev/null 2>&1 && fail "a missing folder exited 0"
"$DMTOOL" game run "$GAME" --ticks >/dev/null 2>&1 && fail "--ticks without a number exited 0"
# A bad rules file fails InitGame, and the tool names the error.
cp -r "$GAME" "$dir/broken"
cat > "$dir/broken/data/formations.xml" <<'XML'
<formations><Default Name="Flat"/><FormationClass Name="Flat" Width="0"/></formations>
XML
err=$("$DMTOOL" game run "$dir/broken" 2>&1 >/dev/null) && fail "a bad formations file exited 0"
case "$err" in *"FORM_BADXML"*) ;; *) fail "bad formations printed: $err" ;; esac
echo "dmtool game passed"
