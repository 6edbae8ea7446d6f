// void, Obj this
// The repair order of a broken building (paid when it was queued): the
// building is raised out of its ruins to heavy damage, and its
// settlement's garrison heals the rest.
{
  Building b;
  b = this.AsBuilding();
  if (b.IsBroken()) {
    b.RRepair();
  }
}
