// void, Obj this
// Holding the place in the army's formation: the formation class's
// bonuses count while this order runs.
{
  Unit u;
  u = this.AsUnit();
  while (true) {
    u.Idle(2000);
  }
}
