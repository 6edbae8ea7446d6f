// void, Settlement set, int playerid
// A full treasury: the player's main settlement starts with 500 gold more.
{
  if (set) {
    set.SetGold(set.gold() + 500);
  }
}
