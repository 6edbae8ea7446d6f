// The zone strategy "explore": one small squad walks into a zone nobody of
// this player has seen; the zone counts as explored from then on.
{
  int me;
  int avail;
  me = AIGetPlayer();
  avail = MilEval(me);
  if (gaika.Recruit(me, 1, 60, avail) > 0) {
    gaika.Explore(me, true);
  }
  Sleep(20000);
}
