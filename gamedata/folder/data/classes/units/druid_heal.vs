// void, Obj This
// A druid's care: every two seconds it heals the friend within its sight
// that needs it most (Druid::FindUnit2HTL, mode 1) by 10, the game's
// "HealAmount".
{
  Druid d;
  Unit u;
  d = This.AsDruid();
  while (true) {
    Sleep(2000);
    u = d.FindUnit2HTL(1);
    if (u) {
      u.Heal(10);
    }
  }
}
