// void, Obj this
// A crow of a flock. On the ground it pecks a while and takes off; in the
// air it flies toward a point its flock agrees on (a mate in flight lends
// its direction), turned away from the map's edges, at a height of its own,
// and lands near a mate that is down, or straight ahead, when a landing
// point turns up after a few legs.
{
  Flying f;
  point p;
  point d;
  int legs;
  f = this.AsFlying();
  while (true) {
    if (!f.IsInAir()) {
      f.Idle(1200 + 400 * (RandomOffset(2).x + 2));
      p = this.pos + RandomOffset(60);
      f.PlayAnim(1, p, 50 + 10 * (RandomOffset(2).x + 2));
      legs = 0;
    }
    p = f.PickFlyingPoint(360);
    d = p - this.pos;
    f.AdjustFlyDir(d);
    f.PlayAnim(2, this.pos + d, 90 + 15 * (RandomOffset(2).x + 2));
    legs = legs + 1;
    if (legs > 3) {
      p = f.PickLandingPoint(240);
      if (p.x != -1) {
        f.PlayAnim(3, p, -1);
      }
    }
  }
}
