// The zone strategy "defend": enemies stand in a zone of an own
// settlement; squads from elsewhere come to help until the zone holds the
// strength it needs.
{
  int me;
  int own;
  int ally;
  int enemy;
  int need;
  int most;
  int avail;
  me = AIGetPlayer();
  gaika.Eval(AI_ALL, me, own, ally, enemy);
  enemy = AIIRun(me, "ZoneEnemy.vs", me, gaika.ID());
  need = gaika.MinNeed(me, own, ally, enemy) - own;
  most = gaika.MaxNeed(me, own, ally, enemy) - own;
  if (need > 0) {
    if (most < need) {
      most = need;
    }
    avail = MilEval(me);
    gaika.Recruit(me, need, most, avail);
  }
  Sleep(10000);
}
