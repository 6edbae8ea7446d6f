// void, Obj this, point pt
// The Move order: walk to the point, retrying every two seconds while the
// way is blocked, giving up after half a minute without a path.
{
  Unit u;
  u = this.AsUnit();
  while (!u.Goto(pt, 0, 2000, true, 30000)) {
  }
}
