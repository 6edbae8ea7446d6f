// void, Obj this, Obj other
// Attack: the unit strikes while the target is in reach and follows it when
// it is not, however far it has to walk (the walk plans its route again
// each time a stretch ends and whenever the target moves away), until the
// target dies. It gives up when no way to the target has been found for
// a second and a half, or when it stands in reach twenty times without
// being able to strike.
{
  Unit u;
  int misses;
  u = this.AsUnit();
  misses = 0;
  while (other.IsValid() && other.IsAlive() && misses < 20) {
    if (u.Attack(other)) {
      misses = 0;
    } else if (u.GotoAttack(other, 500, false, 1500)) {
      misses = misses + 1;
    }
  }
}
