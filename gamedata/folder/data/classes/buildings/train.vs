// void, Obj this
// The train order of a barracks (paid when it was queued): the recruit of
// the class the order names trains for three seconds, then joins the
// garrison of the barracks' settlement.
{
  Building b;
  Settlement s;
  Obj recruit;
  b = this.AsBuilding();
  s = b.settlement();
  Sleep(3000);
  recruit = PlaceInHolder(cmdparam(), s.name(), this.player());
}
