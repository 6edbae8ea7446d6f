// The most strength that may leave a zone: from a zone of an own
// settlement with enemies in it what stands there beyond one and a half
// times their strength (a lone scout beside a village must not hold its
// whole guard there); from any other own zone all but the share the
// difficulty keeps home (as a whole squad, below); everything from
// elsewhere.
{
  Settlement s;
  int own;
  int ally;
  int enemy;
  int keep;
  int guard;
  int n;
  int i;
  int e;
  Squad sq;
  s = g.settlement();
  if (!s.IsValid()) {
    return 1000000;
  }
  if (!s.IsOwn(idPlayer)) {
    return 1000000;
  }
  g.Eval(AI_ALL, idPlayer, own, ally, enemy);
  enemy = AIIRun(idPlayer, "ZoneEnemy.vs", idPlayer, g.ID());
  if (enemy > 0) {
    if (own > enemy * 3 / 2) {
      return own - enemy * 3 / 2;
    }
    return 0;
  }
  // The guard stays as a whole squad: the smallest squad standing in the
  // zone that makes up the kept share. Squads go whole, so a bare share
  // held back every squad that did not fit beside the first ones taken
  // (an army of two squads left the second one idle at home).
  keep = own * AIVar(idPlayer, ai_KeepHome) / 100;
  if (keep <= 0) {
    return own;
  }
  guard = -1;
  n = NumSquads(idPlayer);
  for (i = 1; i < n; i = i + 1) {
    sq = GetSquad(idPlayer, i);
    if (sq.Size() > 0 && sq.Count("Military") > 0 && sq.GAIKAIn() == g) {
      e = sq.Eval();
      if (e >= keep && (guard < 0 || e < guard)) {
        guard = e;
      }
    }
  }
  if (guard >= 0 && guard < own) {
    return own - guard;
  }
  return own - keep;
}
