#!/usr/bin/env bash
# A computer player whose Main.vs sends its squads every five seconds: after
# 200 ticks the "[AI]" block shows its squads and the order slots that
# "data/ai/AIOSendSquad.vs" ran; saved at tick 50 and loaded beside, the run
# goes on 200 ticks with the same hashes at every game time and ends in the
# same state.
set -u
DMTOOL=$1
GAME=$2
. "$(dirname "$0")/e2e_lib.sh"
cp -r "$GAME" "$dir/g" || fail "copy of the game folder"
G="$dir/g"
cd "$dir" || fail "no working folder"
grep -q '^AIEnabled=1' "$G/Config.ini" || fail "the bundled game runs without AI"
cat > "$G/data/ai/Main.vs" <<'SCRIPT'
{
  int p;
  int i;
  Squad sq;
  p = AIGetPlayer();
  while (true) {
    Sleep(5000);
    i = 1;
    while (i < NumSquads(p)) {
      sq = GetSquad(p, i);
      if (sq.Size() > 0) {
        sq.SendTo(sq.GAIKAIn(), 10);
      }
      i = i + 1;
    }
  }
}
SCRIPT
# The order script of this test: each squad advances to the zone's centre
# and keeps its state (the bundled one marches and attacks).
cat > "$G/data/ai/AIOSendSquad.vs" <<'SCRIPT'
{
  bool more;
  Squad sq;
  more = l.Rewind();
  while (more) {
    sq = l.Cur();
    sq.SetCmd(sq.State(), 0, 0, "advance", g.Center());
    more = l.Next();
  }
}
SCRIPT

ai_part() { sed -n '/^\[AI\]/,/^$/p' "$1"; }
# "GAMETIME HASH" for every tick of a run.
hashes() { awk '/^tick /{t=$4} /^hashofthehashes/{print t, $3}' "$1"; }

"$DMTOOL" game run "$G" --ticks 250 --save-at 50 ai.sav --hashes > s.txt || fail "saving run exited $?"
grep -q '^saved ai.sav tick 50 ' s.txt || fail "no save line"
grep -q '^army 1 squad [0-9]* eval [1-9][0-9]* state 0 flags 0 src [0-9]* in [0-9]* dest [0-9]* order [0-9]' s.txt ||
  fail "no squad of player 2 has an order: $(ai_part s.txt)"
grep -qE '^ai 1 orders [1-9][0-9]* FirstFree -?[0-9]+$' s.txt || fail "no order slots: $(ai_part s.txt)"
grep -qE '^ai 1 order [0-9]+ send squad [0-9]+ dest [0-9]+ weight 0$' s.txt ||
  fail "the send order did not run: $(ai_part s.txt)"

"$DMTOOL" game run "$G" --load ai.sav --ticks 200 --hashes > l.txt || fail "loading run exited $?"
hashes s.txt > s.h
hashes l.txt > l.h
[ "$(wc -l < l.h)" -ge 200 ] || fail "the loaded run printed $(wc -l < l.h) hashes"
missing=$(grep -Fxvf s.h l.h | head -3)
[ -z "$missing" ] || fail "hashes after the load differ: $missing"
diff <(ai_part s.txt) <(ai_part l.txt) > /dev/null || fail "AI differs after the load: $(diff <(ai_part s.txt) <(ai_part l.txt) | head -5)"
sed -n '/^\[GAMETIME\]/,$p' s.txt > s3.txt
sed -n '/^\[GAMETIME\]/,$p' l.txt > l3.txt
cmp -s s3.txt l3.txt || fail "final dumps differ: $(diff s3.txt l3.txt | head -5)"
echo "dmtool game ai orders passed"
