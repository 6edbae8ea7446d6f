// void, Obj this
// Stop: the unit stands still for a moment; the idle order follows.
{
  Unit u;
  u = this.AsUnit();
  u.Idle(500);
}
