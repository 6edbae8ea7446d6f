// void, Obj this, Obj target
// The Attack order: blow after blow on the target while it lives and stays
// in reach; then the order ends and the unit stands again.
{
  Unit u;
  u = this.AsUnit();
  while (u.Attack(target)) {
  }
}
