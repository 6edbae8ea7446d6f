// void, Obj this, Obj other
// Attach: the unit joins the army of the hero it is sent to. A hero takes
// only units it sees and while its army has room: a unit out of its sight
// walks up to it first (giving up after half a minute without a path), then
// asks once more.
{
  Unit u;
  Hero h;
  u = this.AsUnit();
  h = other.AsHero();
  if (!other.IsValid() || u.AttachTo(h)) {
    return;
  }
  while (!u.Goto(other.pos, 200, 2000, true, 30000)) {
    if (!other.IsValid()) {
      return;
    }
  }
  u.AttachTo(h);
}
