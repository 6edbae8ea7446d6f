// The priority of a zone: an own settlement under attack first, then enemy
// strongholds, other own settlements, unexplored zones, the rest.
{
  Settlement s;
  int own;
  int ally;
  int enemy;
  g.Eval(AI_ALL, idPlayer, own, ally, enemy);
  enemy = AIIRun(idPlayer, "ZoneEnemy.vs", idPlayer, g.ID());
  s = g.settlement();
  if (s.IsValid()) {
    if (s.IsOwn(idPlayer)) {
      if (enemy > 0) {
        return 1000 + enemy;
      }
      return 300;
    }
    if (s.IsEnemy(idPlayer)) {
      if (!s.IsIndependent()) {
        return 500;
      }
    }
    return 100;
  }
  if (!g.Explored(idPlayer)) {
    return 50;
  }
  return 1;
}
