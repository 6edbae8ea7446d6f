// The recruit value of a squad for a zone (above 0: a candidate, highest
// first) and, through nSrc, the zone it would leave. Squads without a
// soldier (workers, priests, pack mules) stay out of fights; a squad already in the zone or
// bound for it is not taken again. A zone without settlement is only
// looked at: small squads go there, the smallest first. Heroes go with
// the army: they lead it and, with the bowmen, beat buildings down.
{
  int e;
  Settlement s;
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
  if (!s.IsValid()) {
    if (e > 30) {
      return 0;
    }
    return 1000 - e;
  }
  return e;
}
