// The view goes to the camp and stays there; later it follows the leader
// (the map's named object); a map with tents sends the party to the ford.
Sleep(300);
ExploreArea(1, "Camp");
View(Point(3000, 1000), true);
Sleep(3000);
StartViewFollow(Leader);
Sleep(3000);
if (!NoTents()) {
  ChangeMap("Ford", "Landing");
}
