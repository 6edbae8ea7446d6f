// void, Obj this, Obj target
// A pack mule's unload order: it walks to the building it is sent to and
// empties its load into that building's settlement, which ends it.
{
  Unit u;
  Wagon w;
  Building b;
  Settlement s;
  u = this.AsUnit();
  w = this.AsWagon();
  b = target.AsBuilding();
  s = b.settlement();
  if (u.Goto(b.GetEnterPoint(u), 64, 2000, true, 60000)) {
    s.UnloadWagon(w);
  }
}
