// void, Settlement set, int playerid
// Veterans: every unit of the player's main settlement fights a little
// harder and lasts longer for the whole game.
{
  ObjList units;
  int i;
  Unit u;
  if (set) {
    units = set.Units();
    i = 0;
    while (i < units.count()) {
      u = units[i].AsUnit();
      if (u) {
        u.AddBonus(1, 2, 1, 1, 20);
      }
      i = i + 1;
    }
  }
}
