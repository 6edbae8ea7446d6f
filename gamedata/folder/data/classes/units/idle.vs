// void, Obj this
// A unit's idle order: it stands, now and then playing an idle animation,
// and a soldier attacks the best enemy that comes into its sight.
{
  Unit u;
  Obj t;
  u = this.AsUnit();
  while (true) {
    t = u.BestTargetForPos();
    if (t) {
      if (u.Attack(t)) {
        continue;
      }
    }
    u.Idle(1000);
  }
}
