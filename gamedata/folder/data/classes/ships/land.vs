// void, Obj this, point pt
// Landing everyone: the ship sails toward the point and puts every
// passenger ashore on free ground around it; those for whom no ground is
// left stay aboard.
{
  Ship s;
  s = this.AsShip();
  s.Goto(pt, 200, 2000, true, 30000);
  s.UnboardAllUnits();
}
