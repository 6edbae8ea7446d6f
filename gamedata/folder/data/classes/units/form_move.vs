// void, Obj this
// The march in a hero's army: the unit follows its slot of the formation,
// stretching its steps to the army's speed, until the army has arrived.
{
  Unit u;
  u = this.AsUnit();
  u.FormAcceptMove();
  while (u.HasPath()) {
    u.FormKeepMoving(1000);
  }
}
