// void, int player, str param
// The skirmish's victory condition: a player left with no unit and no
// building has lost. The game starts this for players 1 to 8; it checks at
// once and then every 3333 ms until the player is beaten (a script that
// ends is not started again). Ending the game for a player that does not
// take part, or no longer plays, changes nothing.
{
  Query units;
  Query buildings;
  while (true) {
    units = ClassPlayerObjs("Unit", player);
    buildings = ClassPlayerObjs("Building", player);
    if (units.IsEmpty() && buildings.IsEmpty()) {
      EndGame(player, true, Translate("ELIMINATION_LOST"));
      return;
    }
    Sleep(3333);
  }
}
