// Any strength may leave a zone.
{
  SetAIVar(idPlayer, RunsCalcMaxTake, AIVar(idPlayer, RunsCalcMaxTake) + 1);
  return 100000;
}
