// void, int player, str param
// The skirmish's victory condition: a player left with no unit and no
// building has lost. The game runs this for players 1 to 8 every 3333 ms;
// ending the game for a player that does not take part, or no longer
// plays, changes nothing.
{
  Query units;
  Query buildings;
  units = ClassPlayerObjs("Unit", player);
  buildings = ClassPlayerObjs("Building", player);
  if (units.IsEmpty() && buildings.IsEmpty()) {
    EndGame(player, true, Translate("ELIMINATION_LOST"));
  }
}
