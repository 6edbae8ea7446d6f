// void, Obj this
// An animal grazes: it idles and taunts now and then, and a wolf bites what
// comes near.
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
    u.Idle(2000);
    u.Taunt(400);
  }
}
