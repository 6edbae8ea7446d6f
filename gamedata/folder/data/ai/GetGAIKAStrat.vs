// The strategy a zone needs: defend an own settlement with enemies in its
// zone, attack an enemy settlement once the army is large enough (or twice
// as strong as all enemies' armies) and the first attack's time has come (at once after a loss), look at zones nobody
// has explored yet; none otherwise. One attack at a time: while one runs
// no other zone is attacked, and the zone attacked is the enemy settlement
// with the fewest enemy strength in its zone (the first such zone on a
// tie), so the army is not split and the weakest falls first.
{
  Settlement s;
  Settlement t;
  GAIKA z;
  int i;
  int n;
  int best;
  int least;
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
      if (MilUnits(idPlayer) < AIVar(idPlayer, ai_AttackAt)) {
        // A smaller army still attacks enemies it outnumbers twice over
        // (late in a game nobody has the people to train a full one).
        if (MilUnits(idPlayer) < 4 || MilEval(idPlayer) <= EnemyMilEval(idPlayer) * 2) {
          return GS_NONE;
        }
      }
      best = 0;
      least = -1;
      n = GAIKACount();
      for (i = 1; i < n; i = i + 1) {
        z = GetGAIKA(i);
        if (z.StratRunning(idPlayer) == GS_ATTACK) {
          if (z != g) {
            return GS_NONE;
          }
        }
        t = z.settlement();
        if (t.IsValid()) {
          if (t.IsEnemy(idPlayer) && !t.IsIndependent()) {
            z.Eval(AI_ALL, idPlayer, own, ally, enemy);
            if (least < 0 || enemy < least) {
              best = i;
              least = enemy;
            }
          }
        }
      }
      if (best > 0) {
        if (GetGAIKA(best) == g) {
          return GS_ATTACK;
        }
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
