// void, Obj this
// The train order of a barracks (paid when it was queued): the recruit of
// the class the order names trains for three seconds, then joins the
// garrison of the barracks' settlement. The recruit is made off the map and
// put into that settlement itself: settlements of a generated map have no
// names, so a lookup by name would find the first nameless one, another
// player's town, and the recruit would later come out there.
{
  Building b;
  Settlement s;
  Obj recruit;
  b = this.AsBuilding();
  s = b.settlement();
  Sleep(3000);
  recruit = Place(cmdparam(), Point(-1, -1), this.player());
  if (recruit.IsValid()) {
    s.ForceAddUnit(recruit.AsUnit());
  }
}
