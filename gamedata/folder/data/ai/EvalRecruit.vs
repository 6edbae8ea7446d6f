// The recruit value of a squad for a zone (above 0: a candidate, highest
// first) and, through nSrc, the zone it would leave. Squads without a
// soldier (workers, priests, pack mules) stay out of fights; a squad already in the zone or
// bound for it is not taken again. A zone without settlement is only
// looked at: small squads go there, the smallest first. A hero stays out
// of an attack while the enemy settlement has soldiers: with the archers he
// is the one who can beat its buildings down afterwards.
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
  if (s.IsValid()) {
    if (s.IsEnemy(sq.Player())) {
      if (sq.Count("Hero") > 0) {
        if (!ClassPlayerObjs("Military", s.player()).IsEmpty()) {
          return 0;
        }
      }
    }
  } else {
    if (e > 30) {
      return 0;
    }
    return 1000 - e;
  }
  return e;
}
