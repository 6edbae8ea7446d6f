// After the meeting the party has its goal: the road to the foot of the
// vale opens, where the Eagle waits. Its inn is now shown on the travel map
// beside the Boar, and the player is told where the road leaves the field.
if (GetInnState("b", "Eagle") == 3) {
  SetInnState("b", "Eagle", 1);
}
EnableArea("ToB");
UserNotification("vale_road", "Take the road east to the foot of the vale.", AreaCenter("ToB"), 1);
