// void, Obj this, Obj other
// Attack: the unit strikes while the target is in reach and walks up to it
// when it is not, until the target dies or cannot be reached.
{
  Unit u;
  int misses;
  u = this.AsUnit();
  misses = 0;
  while (other.IsValid() && other.IsAlive() && misses < 20) {
    if (u.Attack(other)) {
      misses = 0;
    } else {
      misses = misses + 1;
      u.Goto(other.pos(), 16, 500, false, 1500);
    }
  }
}
