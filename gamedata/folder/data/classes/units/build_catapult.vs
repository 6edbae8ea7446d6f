// void, Obj this, Obj target
// Man a catapult: walk to it and join its crew (its settlement's garrison);
// a full crew or a catapult gone ends the order.
{
  Unit u;
  Building b;
  u = this.AsUnit();
  b = target.AsBuilding();
  if (b.IsValid()) {
    if (u.Goto(b.GetEnterPoint(u), 64, 2000, true, 60000)) {
      if (b.IsValid()) {
        b.settlement().AddUnit(u);
      }
    }
  }
}
