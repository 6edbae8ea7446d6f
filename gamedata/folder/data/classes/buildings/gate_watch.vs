// void, Obj This
// A gate's watch: every 200 ms it looks around within 400 map units; the
// grille comes down while an enemy unit is near, rises while only friends
// are near and comes down again when nobody is. A broken gate keeps still.
{
  Gate g;
  g = This.AsGate();
  while (true) {
    if (g.IsBroken()) {
      Sleep(1000);
      continue;
    }
    g.LookAround(400);
    if (g.AreEnemiesAround()) {
      g.CloseNow();
    } else {
      if (g.AreFriendsAround()) {
        g.OpenNow();
      } else {
        g.CloseNow();
      }
    }
    Sleep(200);
  }
}
