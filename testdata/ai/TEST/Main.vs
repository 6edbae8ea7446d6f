// The test profile's main script: after two seconds it ranks every zone
// by its priority script, then recruits the player's squads for the zones
// in priority order until one recruit sends a squad, and notes the zone in
// "Sent". The order queue then runs the send orders.
{
  int p;
  int i;
  int avail;
  int sent;
  GAIKA g;
  p = AIGetPlayer();
  Sleep(2000);
  i = 1;
  while (i < GAIKACount()) {
    g = GetGAIKA(i);
    g.SetPriority(p, g.CalcPriority(p));
    i = i + 1;
  }
  i = 1;
  sent = 0;
  while (i < GAIKACount() && sent == 0) {
    g = LAIKA(p, i);
    avail = 100000;
    sent = g.Recruit(p, 1, 100000, avail);
    if (sent > 0) {
      SetAIVar(p, Sent, g.ID());
    }
    i = i + 1;
  }
  while (true) {
    Sleep(1000);
  }
}
