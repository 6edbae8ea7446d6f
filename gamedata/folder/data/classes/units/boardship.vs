// void, Obj this, Obj target
// Boarding a ship: the unit tells the ship it wants to come aboard, then
// walks to it until the ship takes it (or forgets it).
{
  Unit u;
  Ship s;
  u = this.AsUnit();
  s = target.AsShip();
  if (s) {
    s.NotifyBoardUnit(u);
    while (!u.InShip() && u.GetShipToBoard() == s) {
      u.Goto(s, 40, 1000, true, 2000);
      Sleep(200);
    }
  }
}
