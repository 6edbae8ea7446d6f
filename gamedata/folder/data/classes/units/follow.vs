// void, Obj this, Obj target
// Follow: a food wagon keeps near the unit it feeds, walking after it (out
// of its settlement first) while that unit lives; the order ends with it.
{
  Unit u;
  u = this.AsUnit();
  while (target.IsAlive()) {
    if (!u.Goto(target, 120, 1000, true, 3000)) {
      Sleep(1000);
    }
    Sleep(500);
  }
}
