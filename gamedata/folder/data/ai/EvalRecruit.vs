// The recruit value of a squad for a zone (above 0: a candidate, highest
// first) and, through nSrc, the zone it would leave. Squads without a
// soldier (workers, priests, pack mules) stay out of fights; a squad already in the zone or
// bound for it is not taken again. A zone without settlement is only
// looked at: small squads go there, the smallest first. A hero lost is
// never won back: it waits in its home garrison (TacDruids.vs) and leads
// the army only against an enemy settlement whose defence (seen and
// garrison) is at most a quarter of the army's strength, once the druids
// have healed it (nine tenths of its health); there it beats buildings
// down with the bowmen. It never walks out to look at a zone or into the
// scramble for neutral villages.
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
  lead = sq.Leader();
  if (lead.IsValid() && lead.IsHeirOf("Hero")) {
    if (!s.IsValid() || s.IsIndependent() || lead.health() * 10 < lead.maxhealth() * 9) {
      return 0;
    }
    g.Eval(AI_ALL, sq.Player(), own, ally, enemy);
    enemy = enemy + s.UnitsInHolderEval();
    if (enemy * 4 > MilEval(sq.Player())) {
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
