// Vercan and the scout talk once the vale has settled: the greeting of the
// adventure (a choice; its answer is the conversation's return value), then
// a word on the field, whose line changes with each run. (A block of its
// own: the map's named objects are declared and set before this text.)
{
  str answer;
  Conversation talk;
  Sleep(2000);
  answer = RunConv("vale_greeting");
  talk.Init("field_talk");
  talk.SetDefActor("The Vale", "data/portraits/vale.bmp");
  talk.Run();
}
