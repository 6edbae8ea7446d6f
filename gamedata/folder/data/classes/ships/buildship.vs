// void, Obj this
// A shipyard's order: its settlement builds a ship in the garrison, which
// launches itself.
{
  Building b;
  Settlement st;
  b = this.AsBuilding();
  st = b.settlement();
  st.CreateShip();
}
