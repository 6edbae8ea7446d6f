// The hero and the scout talk once the vale has settled: the greeting of the
// adventure (a choice; its answer is the conversation's return value), then
// a word on the field, whose line changes with each run.
Sleep(2000);
str answer;
answer = RunConv("vale_greeting");
Conversation talk;
talk.Init("field_talk");
talk.SetDefActor("The Vale", "");
talk.Run();
