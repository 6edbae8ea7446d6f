// void, Obj this, Obj other
// Attack from afar: the archer shoots while the target is in reach and,
// when it is not, walks until it is within 300 units of it, until the
// target dies or cannot be reached.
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
      u.Goto(other.pos(), 300, 500, false, 1500);
    }
  }
}
