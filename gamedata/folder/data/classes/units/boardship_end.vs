// void, Obj This, bool bCanceled
// A boarding order that is cancelled takes back its notice.
{
  Unit u;
  Ship s;
  if (bCanceled) {
    u = This.AsUnit();
    s = u.GetShipToBoard();
    if (s) {
      s.NotifyBoardUnitCancel(u);
    }
  }
}
