// void, Obj this, Obj target
// The capture order: the soldier walks up to the central building of the
// target building's settlement and, as soon as the settlement can be taken
// (its garrison empty, no soldier of its owner near the central building,
// the central building beaten down far enough), makes it its own player's.
// While it cannot be taken yet the soldier waits at the door, asking again
// every second; it gives up after two minutes of waiting or of finding no
// way there, and at once when the settlement is its player's already.
// Being attacked near the building also ends the order (the unit's own
// rule for a capture under attack).
{
  Unit u;
  Building b;
  Building hall;
  Settlement s;
  int tries;
  u = this.AsUnit();
  b = target.AsBuilding();
  if (!b.IsValid()) {
    return;
  }
  s = b.settlement();
  if (!s.IsValid()) {
    return;
  }
  tries = 0;
  while (tries < 120 && s.player() != this.player()) {
    hall = s.GetCentralBuilding();
    if (!hall.IsValid()) {
      hall = b;
    }
    if (u.DistTo(hall) > 96) {
      if (!u.Goto(hall.GetEnterPoint(u), 64, 2000, true, 10000)) {
        tries = tries + 10;
        continue;
      }
    }
    if (s.CanBeCaptured(u)) {
      s.SetPlayer(this.player());
    } else {
      u.Idle(1000);
      tries = tries + 1;
    }
  }
}
