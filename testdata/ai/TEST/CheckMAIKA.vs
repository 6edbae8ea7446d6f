// Every remembered route stays usable.
{
  SetAIVar(idPlayer, RunsCheckMAIKA, AIVar(idPlayer, RunsCheckMAIKA) + 1);
  return 1;
}
