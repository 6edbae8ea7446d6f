// The strategy a zone needs: defend an own settlement with enemies in its
// zone; attack the zone Main.vs chose as the next target (ChooseTarget.vs:
// neutral villages early, enemy settlements when the army can beat their
// defence), one attack at a time so that the army is not split; look at
// zones nobody has explored yet; none otherwise.
{
  Settlement s;
  GAIKA z;
  int i;
  int n;
  int own;
  int ally;
  int enemy;
  g.Eval(AI_ALL, idPlayer, own, ally, enemy);
  enemy = AIIRun(idPlayer, "ZoneEnemy.vs", idPlayer, g.ID());
  s = g.settlement();
  if (s.IsValid()) {
    if (s.IsOwn(idPlayer)) {
      if (enemy > 0) {
        return GS_DEFEND;
      }
      return GS_NONE;
    }
    if (s.IsEnemy(idPlayer)) {
      if (g.ID() != AIVar(idPlayer, ai_zTarget)) {
        return GS_NONE;
      }
      n = GAIKACount();
      for (i = 1; i < n; i = i + 1) {
        z = GetGAIKA(i);
        if (z != g && z.StratRunning(idPlayer) == GS_ATTACK) {
          return GS_NONE;
        }
      }
      return GS_ATTACK;
    }
    return GS_NONE;
  }
  if (AIVar(idPlayer, ai_Explore) != 0) {
    if (!g.Explored(idPlayer)) {
      if (g.CanExplore(idPlayer)) {
        return GS_EXPLORE;
      }
    }
  }
  return GS_NONE;
}
