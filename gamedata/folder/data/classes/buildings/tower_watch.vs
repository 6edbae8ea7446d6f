// void, Obj This
// A tower's watch: while it stands it shoots at the best enemy unit in
// sight, as often as its settlement's garrison allows; a broken tower
// keeps still.
{
  Building b;
  Obj t;
  b = This.AsBuilding();
  while (true) {
    if (b.IsBroken()) {
      Sleep(1000);
      continue;
    }
    t = b.BestTarget();
    if (t) {
      if (b.Attack(t)) {
        continue;
      }
    }
    Sleep(400);
  }
}
