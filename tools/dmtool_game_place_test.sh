#!/usr/bin/env bash
# End to end on placing from a script, on a copy of the built game folder
# (with its assets: a block stops at a class without entity). A "Director",
# summoned by the command file, runs an idle script that places a block of
# 3 x 2 Gaul swordsmen 64 and 32 apart into the group "Block", queues for
# the group with Query::AddCommandOffset a walk that moves its centre to
# (3000, 3600) (ending the idle order so it starts), and summons a Roman
# swordsman with _Summon.
# Checked: the block arrives in shape (each soldier at its own offset from
# the new centre); the summoned soldier is made by its command, at the tick
# after the command was submitted, and not at once; two runs and the replay
# of a run agree, and the replay makes the summoned soldier once.
# Usage: dmtool_game_place_test.sh PATH_TO_DMTOOL GAME_FOLDER
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"

cp -r "$GAME" "$dir/game" || fail "copy"
G="$dir/game"
# The computer opponent would send player 1's summoned soldier off at once;
# this run is about where things are placed.
sed -i 's/^AIEnabled=1/AIEnabled=0/' "$G/Config.ini"
cat > "$G/data/classes/director.sc.xml" <<'CLASS'
<class id="Director" parent="ScriptObj" cpp_class="CZNScriptObj">
  <method sig="idle" vs="data/classes/director_idle.vs"/>
</class>
CLASS
cat > "$G/data/classes/director_idle.vs" <<'SCRIPT'
// void, Obj this
{
  Query q;
  _PlaceBlockEx("GaulSoldier", 1, 2000, 3000, 3, 2, 64, 32, "Block");
  q = Group("Block");
  q.AddCommandOffset(false, "Move", Point(3000, 3600));
  // The queued walk starts once the running idle order ends.
  q.KillCommand();
  _Summon("RomanSoldier", 5000, 5000, 2);
  while (true) { Sleep(100000); }
}
SCRIPT
echo "2 0 CZNCmdSummonObject player=0 x=500 y=500 class=Director" > "$dir/cmds.txt"

ticks=150
for run in 1 2; do
  "$DMTOOL" game run "$G" --ticks $ticks --hashes --commands "$dir/cmds.txt" --replay-out "$dir/r$run.rpl" \
    > "$dir/run$run.txt" || fail "run $run exited $?"
done
cmp -s "$dir/run1.txt" "$dir/run2.txt" || fail "two runs differ: $(diff "$dir/run1.txt" "$dir/run2.txt" | head -5)"
cmp -s "$dir/r1.rpl" "$dir/r2.rpl" || fail "two runs wrote different replays"
out="$dir/run1.txt"

# The block: the six members of group "Block", Gaul swordsmen of player 0,
# each at the target plus its offset from the block's centre (2064, 3016),
# within a few units.
# block_positions SUMMARY: "X Y" of each member, sorted.
block_positions() {
  local members h
  members=$(awk '/^registry groups Block query [0-9]* members /{print $7}' "$1" | tr ',' ' ')
  for h in $members; do
    awk -v h="$h" '$1 == "object" && $2 == "GaulSoldier" && $4 == h && $6 == 0 { split($8, p, ","); print p[1], p[2] }' "$1"
  done | sort -n -k1,1 -k2,2
}
block_positions "$out" > "$dir/pos.txt"
[ "$(wc -l < "$dir/pos.txt")" = 6 ] || fail "not six soldiers in the block: $(grep '^registry groups Block' "$out")"
expected="2936 3584
2936 3616
3000 3584
3000 3616
3064 3584
3064 3616"
paste -d' ' "$dir/pos.txt" <(echo "$expected") | awk '
  { dx = $1 - $3; dy = $2 - $4; if (dx < 0) dx = -dx; if (dy < 0) dy = -dy; if (dx > 4 || dy > 4) bad = 1 }
  END { exit bad }' || fail "the block did not arrive in shape: $(tr '\n' ';' < "$dir/pos.txt")"

# The summoned soldier: once, of player 1, where it was summoned.
[ "$(object_handle "$out" RomanSoldier 1 5000,5000 | wc -l)" = 1 ] ||
  fail "summoned: $(grep '^object RomanSoldier' "$out")"

# The summon's command executes at e2, where netcmds changes the second
# time (the first is the Director's): the tick after the one that submitted
# it. The script ran by the start of tick e2 - 1 (its block stands, placed
# at once) while its summoned soldier does not exist yet; it does from e2 on.
e2=$(awk '/^tick /{t=$2} /^netcmds = /{print t, $3}' "$out" | uniq -f1 | awk 'NR == 3 {print $1}')
[ -n "$e2" ] || fail "netcmds changed fewer than twice: $(awk '/^netcmds/' "$out" | uniq | head)"
for t in $((e2 - 1)) "$e2"; do
  "$DMTOOL" game run "$G" --ticks "$t" --commands "$dir/cmds.txt" > "$dir/t$t.txt" || fail "run to $t exited $?"
done
[ "$(block_positions "$dir/t$((e2 - 1)).txt" | wc -l)" = 6 ] || fail "no block by tick $((e2 - 1))"
grep -q '^object RomanSoldier [a-z]* [0-9]* player 1 at 5000,5000 ' "$dir/t$((e2 - 1)).txt" &&
  fail "the soldier exists before its command's tick $e2"
grep -q '^object RomanSoldier [a-z]* [0-9]* player 1 at 5000,5000 ' "$dir/t$e2.txt" ||
  fail "no soldier at its command's tick $e2"

# The replay plays back at every record and ends as the run did.
records=$(awk '/^records /{print $2}' "$out")
"$DMTOOL" game run "$G" --replay "$dir/r1.rpl" > "$dir/p.txt" || fail "replay exited $?: $(grep DESYNC "$dir/p.txt")"
[ "$(grep -c '^replay [0-9]* gametime [0-9]* ok$' "$dir/p.txt")" = "$records" ] ||
  fail "not $records records played: $(grep '^replay' "$dir/p.txt" | tail -3)"
[ "$(object_handle "$dir/p.txt" RomanSoldier 1 5000,5000 | wc -l)" = 1 ] ||
  fail "replay: $(grep '^object RomanSoldier' "$dir/p.txt")"
cmp -s <(grep '^object ' "$out") <(grep '^object ' "$dir/p.txt") ||
  fail "the replay ends elsewhere: $(diff <(grep '^object ' "$out") <(grep '^object ' "$dir/p.txt") | head -4)"
echo "dmtool game place passed"
