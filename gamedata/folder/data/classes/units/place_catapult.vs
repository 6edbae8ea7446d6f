// void, Obj this, point pt
// The end of placing a catapult: an unbuilt catapult of the unit's player
// goes down at the chosen point and the unit walks over to build and man it
// (a walk ends its Goto every two seconds: the unit goes on until it is
// there, the catapult is gone or no path was found for a minute).
{
  Unit u;
  Catapult c;
  u = this.AsUnit();
  c = PlaceCatapult(pt.x, pt.y, u.player());
  if (c.IsValid()) {
    while (!u.Goto(c.GetEnterPoint(u), 64, 2000, true, 60000)) {
      if (!c.IsValid()) {
        return;
      }
    }
    if (c.IsValid()) {
      c.settlement().AddUnit(u);
    }
  }
}
