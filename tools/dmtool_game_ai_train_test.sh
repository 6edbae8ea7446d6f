#!/usr/bin/env bash
# The computer player trains through the unit types' training commands: on
# the skirmish map m1 the Roman computer player's Main.vs orders one
# swordsman at its barracks by UTrainCmd (0) and one archer through the
# order script "data/ai/AIOTrain.vs" (AIO_Train with UType (1)); after 200
# ticks its army counts one more of each, paid from the settlement's store.
# Usage: dmtool_game_ai_train_test.sh PATH_TO_DMTOOL GAME_FOLDER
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
          AIO_Train(i, UType(1, b.IsRomeBarrack()), 1, 20);
        }
      }
    }
  }
  while (true) {
    Sleep(100000);
  }
}
SCRIPT
"$DMTOOL" game run "$G" --ticks 3 > start.txt || fail "first run exited $?"
"$DMTOOL" game run "$G" --ticks 200 > end.txt || fail "training run exited $?"
count() { awk -v c="$2" '$1 == "army" && $2 == 1 && $3 == "class" && $4 == c { print $5 }' "$1"; }
for c in RomanSoldier RomanArcher; do
  before=$(count start.txt $c)
  after=$(count end.txt $c)
  [ -n "$before" ] && [ "${after:-0}" = $((before + 1)) ] || fail "$c: ${before:-none} before, ${after:-none} after: $(grep '^army 1' end.txt)"
done
grep -q '^settlement 1 .* garrison 2$' end.txt || fail "the recruits are not in the garrison: $(grep '^settlement 1' end.txt)"
echo "dmtool game ai train passed"
