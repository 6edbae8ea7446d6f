// void, Obj this
// Fire at will: turn toward the best enemy building in range and shoot a
// stone near the aim point on it, then wait as long as the crew needs to
// load again.
{
  Catapult c;
  Obj t;
  point p;
  c = this.AsCatapult();
  while (true) {
    t = c.BestTarget();
    if (t) {
      c.SetTarget(t);
      p = c.GetPointOnTarget(t);
      c.RotateTo(p);
      c.Attack(GetCatapultAttackPoint(p));
      Sleep(c.AttackWait());
    } else {
      c.ClearTarget();
      Sleep(500);
    }
  }
}
