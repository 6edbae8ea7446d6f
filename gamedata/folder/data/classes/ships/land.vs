// void, Obj this, point pt
// Landing everyone: the ship sails toward the point and puts every
// passenger ashore on free ground around it; those for whom no ground is
// left stay aboard. The ship sails on across the two-second ends of its
// Goto until it is there or no path was found for half a minute.
{
  Ship s;
  s = this.AsShip();
  while (!s.Goto(pt, 200, 2000, true, 30000)) {
  }
  s.UnboardAllUnits();
}
