// The most strength that may leave a zone: from a zone of an own
// settlement with enemies in it what stands there beyond one and a half
// times their strength (a lone scout beside a village must not hold its
// whole guard there); from any other own zone all but the share the
// difficulty keeps home; everything from elsewhere.
{
  Settlement s;
  int own;
  int ally;
  int enemy;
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
  return own - own * AIVar(idPlayer, ai_KeepHome) / 100;
}
