// The strategy a zone needs: defend an own settlement with enemies in its
// zone, attack an enemy stronghold once the army is large enough and the
// first attack's time has come (at once after a loss), look at zones nobody
// has explored yet; none otherwise.
{
  Settlement s;
  int own;
  int ally;
  int enemy;
  g.Eval(AI_ALL, idPlayer, own, ally, enemy);
  s = g.settlement();
  if (s.IsValid()) {
    if (s.IsOwn(idPlayer)) {
      if (enemy > 0) {
        return GS_DEFEND;
      }
      return GS_NONE;
    }
    if (s.IsEnemy(idPlayer)) {
      if (s.IsIndependent()) {
        return GS_NONE;
      }
      if (AIVar(idPlayer, ai_Revenge) == 0) {
        if (GetTime() < AIVar(idPlayer, ai_FirstAttack) * 1000) {
          return GS_NONE;
        }
      }
      if (MilUnits(idPlayer) >= AIVar(idPlayer, ai_AttackAt)) {
        return GS_ATTACK;
      }
      return GS_NONE;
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
