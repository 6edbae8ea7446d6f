// void, Obj this, point pt
// Move: the unit walks to the point around what blocks it.
{
  Unit u;
  u = this.AsUnit();
  u.Goto(pt, 0, 100000, false, -1);
}
