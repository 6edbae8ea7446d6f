// void, Obj this, ObjList ol, point pt
// Landing chosen passengers (the order their selection gives when they are
// sent ashore): the ship sails toward the point and puts the listed
// passengers on free ground around it; those for whom no ground is left
// stay aboard. The ship sails on across the two-second ends of its Goto
// until it is there or no path was found for half a minute.
{
  Ship s;
  s = this.AsShip();
  while (!s.Goto(pt, 200, 2000, true, 30000)) {
  }
  s.UnboardUnits(ol);
}
