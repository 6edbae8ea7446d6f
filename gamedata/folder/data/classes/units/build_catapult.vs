// void, Obj this, Obj target
// Man a catapult: walk to it and join its crew (its settlement's garrison);
// a full crew or a catapult gone ends the order. The walk goes on across
// the two-second ends of its Goto until the unit is there, the catapult is
// gone or no path was found for a minute.
{
  Unit u;
  Building b;
  u = this.AsUnit();
  b = target.AsBuilding();
  if (b.IsValid()) {
    while (!u.Goto(b.GetEnterPoint(u), 64, 2000, true, 60000)) {
      if (!b.IsValid()) {
        return;
      }
    }
    if (b.IsValid()) {
      b.settlement().AddUnit(u);
    }
  }
}
