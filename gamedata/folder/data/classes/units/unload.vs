// void, Obj this, Obj target
// A pack mule's unload order: it walks to the building it is sent to and
// empties its load into that building's settlement, which ends it. The
// walk goes on across the two-second ends of its Goto until the mule is
// there, the building is gone or no path was found for a minute.
{
  Unit u;
  Wagon w;
  Building b;
  Settlement s;
  u = this.AsUnit();
  w = this.AsWagon();
  b = target.AsBuilding();
  s = b.settlement();
  while (!u.Goto(b.GetEnterPoint(u), 64, 2000, true, 60000)) {
    if (!b.IsValid()) {
      return;
    }
  }
  if (b.IsValid()) {
    s.UnloadWagon(w);
  }
}
