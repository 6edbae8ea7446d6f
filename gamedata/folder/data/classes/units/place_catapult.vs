// void, Obj this, point pt
// The end of placing a catapult: an unbuilt catapult of the unit's player
// goes down at the chosen point and the unit walks over to build and man it.
{
  Unit u;
  Catapult c;
  u = this.AsUnit();
  c = PlaceCatapult(pt.x, pt.y, u.player());
  if (c.IsValid()) {
    if (u.Goto(c.GetEnterPoint(u), 64, 2000, true, 60000)) {
      if (c.IsValid()) {
        c.settlement().AddUnit(u);
      }
    }
  }
}
