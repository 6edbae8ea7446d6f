// void, Obj this
// A catapult's own order: while unbuilt its crew raises it, 10 health a
// second per crew member, the build frame following the health; once whole
// it is built and fires at will (as "autofire").
{
  Catapult c;
  Settlement s;
  Obj t;
  point p;
  int crew;
  c = this.AsCatapult();
  s = c.settlement();
  while (!c.IsBuilt()) {
    crew = s.UnitsCount();
    if (crew > 0) {
      c.Heal(10 * crew);
    }
    if (c.health() >= c.maxhealth()) {
      c.SetBuilt();
    } else {
      c.SetBuildFrame(c.maxhealth() - c.health());
      Sleep(1000);
    }
  }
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
