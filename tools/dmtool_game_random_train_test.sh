#!/usr/bin/env bash
# A barracks' recruit joins the garrison of the barracks' own settlement on a
# generated map, where every settlement is nameless: on a Continent map of
# 8192 units for two players (1g,2r) the computer player 1 orders one
# swordsman at its barracks (UTrainCmd (0)); after the training its own
# settlements hold one unit more and no other player's do, so the recruit
# does not sit in another player's town (to come out there later).
# Usage: dmtool_game_random_train_test.sh PATH_TO_DMTOOL GAME_FOLDER
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"
cp -r "$GAME" "$dir/g" || fail "copy of the game folder"
G="$dir/g"
cd "$dir" || fail "no working folder"
cat > "$G/data/ai/Main.vs" <<'SCRIPT'
{
  int me;
  int i;
  int n;
  Settlement s;
  Barrack b;
  me = AIGetPlayer();
  Sleep(1000);
  n = MaxSetIdx();
  for (i = 0; i < n; i = i + 1) {
    s = IdxToSet(i);
    if (s.IsValid()) {
      if (s.IsOwn(me)) {
        b = s.BestBarrack(1000);
        if (b.IsValid()) {
          b.ExecCmd(UTrainCmd(0, b.IsRomeBarrack()), b.pos(), b, false);
        }
      }
    }
  }
  while (true) {
    Sleep(100000);
  }
}
SCRIPT
args=(--random Continent --mapsize 8192 --slots 1g,2r --newpf 2)
"$DMTOOL" game run "$G" "${args[@]}" --ticks 3 > start.txt || fail "first run exited $?"
"$DMTOOL" game run "$G" "${args[@]}" --ticks 60 > end.txt || fail "training run exited $?"
# The units in the garrisons of the settlements that player P owns.
garrison() { awk -v p="$2" '$1 == "settlement" && $4 == "owner" && $5 == p { n += $NF } END { print n + 0 }' "$1"; }
for p in $(awk '$1 == "settlement" && $4 == "owner" { print $5 }' end.txt | sort -un); do
  more=$(( $(garrison end.txt $p) - $(garrison start.txt $p) ))
  want=0
  [ "$p" = 1 ] && want=1
  [ "$more" = "$want" ] ||
    fail "player $p's garrisons hold $more more, not $want: $(grep '^settlement.* garrison [1-9]' end.txt)"
done
echo "dmtool game random train passed"
