// The recruit value of a squad for a zone (above 0: a candidate, highest
// first) and, through nSrc, the zone it would leave. Squads without a
// soldier (workers, priests, pack mules) stay out of fights; a squad
// already in the zone or bound for it is not taken again; a squad of the
// running attack defends an own settlement only against an enemy soldier
// near it. A zone without settlement is only looked at: small squads go
// there, the smallest first. A hero is precious (a lost one costs gold to
// hire anew, ES_STRONGHOLD.vs): it waits in its home garrison
// (TacDruids.vs) and leads the army only against an enemy settlement whose
// defence (seen and garrison) is at most a quarter of the army's strength,
// once the druids have healed it (nine tenths of its health); there it
// beats buildings down with the bowmen. From the pressing time on, a
// difficulty that lets it lead (ai_zzzzLead) sends it against any defence
// weaker than the whole army: in a long war each side sent a handful of
// soldiers at a time while the hero, a third of its strength, waited at
// home. It never walks out to look at a zone or into the scramble for
// neutral villages.
{
  int e;
  Settlement s;
  Unit lead;
  int own;
  int ally;
  int enemy;
  e = sq.Eval();
  nSrc = sq.GAIKAIn();
  if (e < 5) {
    return 0;
  }
  if (sq.Count("Military") == 0) {
    return 0;
  }
  if (sq.GAIKAIn() == g) {
    return 0;
  }
  if (sq.OrderDest() == g) {
    return 0;
  }
  s = g.settlement();
  // A squad of the running attack is called back to defend an own
  // settlement only when an enemy soldier stands near it: enemies merely
  // bound for it, or remembered there, called the army home from halfway
  // at every turn, and the attack never arrived.
  if (s.IsValid() && s.IsOwn(sq.Player()) && AIVar(sq.Player(), ai_zTarget) > 0) {
    if (sq.OrderDest() == GetGAIKA(AIVar(sq.Player(), ai_zTarget)) || sq.DestGAIKA() == GetGAIKA(AIVar(sq.Player(), ai_zTarget))) {
      if (Intersect(EnemyObjs(sq.Player(), "Military"), ObjsInCircle(g.Center(), 3000, "Military")).IsEmpty()) {
        return 0;
      }
    }
  }
  lead = sq.Leader();
  if (lead.IsValid() && lead.IsHeirOf("Hero")) {
    if (!s.IsValid() || s.IsIndependent() || lead.health() * 10 < lead.maxhealth() * 9) {
      return 0;
    }
    g.Eval(AI_ALL, sq.Player(), own, ally, enemy);
    enemy = enemy + s.UnitsInHolderEval();
    if (enemy * 4 > MilEval(sq.Player()) && (AIVar(sq.Player(), ai_zzzzLead) == 0 || GetTime() < AIVar(sq.Player(), ai_zzPressOn) * 1000 || enemy > MilEval(sq.Player()))) {
      return 0;
    }
  }
  if (!s.IsValid()) {
    if (e > 30) {
      return 0;
    }
    return 1000 - e;
  }
  return e;
}
