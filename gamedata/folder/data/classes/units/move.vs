// void, Obj this, point pt
// The Move order: walk to the point, retrying every two seconds while the
// way is blocked, giving up after half a minute without a path. A search
// that finds no way stops the order through the walk's own timeout; a unit
// that stands still for GIVE_UP milliseconds (at the end of a way that
// leads only near the point, or held up) gives up here.
{
  Unit u;
  int last;
  int since;
  int d;
  int GIVE_UP = 30000;
  u = this.AsUnit();
  last = u.DistTo(pt);
  since = GetTime();
  while (!u.Goto(pt, 0, 2000, true, GIVE_UP)) {
    d = u.DistTo(pt);
    if (d != last) {
      last = d;
      since = GetTime();
    } else if (GetTime() - since >= GIVE_UP) {
      return;
    }
  }
}
