// void, Obj this
// A ship's idle order: a ship still in its shipyard's garrison launches
// first (it glides 100 units out from the water exit); then it fires at the
// best enemy in range and otherwise rides at anchor.
{
  Ship s;
  Obj t;
  s = this.AsShip();
  if (s.InHolder()) {
    s.ShowBuildAnimation(Point(0, 100));
  }
  while (true) {
    t = s.BestTargetForPos();
    if (t) {
      if (s.Attack(t)) {
        continue;
      }
    }
    s.Idle(1000);
  }
}
