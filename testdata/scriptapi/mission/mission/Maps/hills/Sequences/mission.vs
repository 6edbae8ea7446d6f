// The mission keeps each step it sees in the environment (a sequence's
// relative keys are absolute): the scout stands in the camp, the town is
// the player's, nobody comes (a timeout), the stage reads back; then it
// waits for the player to send the scout to talk to the elder, and plays
// their talk.
{
  Obj scout;
  Obj elder;
  Conversation talk;
  Sleep(200);
  EnvWriteInt("Stage", 1);
  if (WaitUnitsInArea(Group("Scouts"), "Camp", 3000)) {
    EnvWriteString("Camp", "reached");
  }
  if (WaitSettlementCapture("Town", 1, 0)) {
    EnvWriteString("Town", "ours");
  }
  if (!WaitNonEmptyQuery(Group("Nobody"), 500)) {
    EnvWriteString("Nobody", "timed out");
  }
  if (WaitEnvIntBetween("Stage", 1, 1, 0)) {
    EnvWriteInt("Stage", 2);
  }
  EnvWriteString(1, "maxtrainlevel", "3");
  EnvWriteString(GetSettlement("Town"), "Tower", "planned");
  if (WaitConvRequest(Group("Scouts"), Group("Elders"), 60000, scout, elder)) {
    EnvWriteString("Talk", "requested");
    talk.Init("mission_talk");
    talk.SetActor("Scout", scout.AsUnit());
    talk.SetActor("Elder", elder.AsUnit());
    talk.Run();
    EnvWriteString("Talk", "done");
  }
}
