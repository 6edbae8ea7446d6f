// A zone's priority: 1000 minus its index, so lower zones come first.
{
  SetAIVar(idPlayer, RunsPriority, AIVar(idPlayer, RunsPriority) + 1);
  return 1000 - g.ID();
}
