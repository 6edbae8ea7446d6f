// Every squad is worth 50 and leaves from the zone it stands in.
{
  SetAIVar(sq.Player(), RunsEvalRecruit, AIVar(sq.Player(), RunsEvalRecruit) + 1);
  nSrc = sq.GAIKAIn().ID();
  return 50;
}
