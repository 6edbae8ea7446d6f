// Every squad goes: a send order of weight 10 in the order queue.
{
  SetAIVar(sq.Player(), RunsSendSquad, AIVar(sq.Player(), RunsSendSquad) + 1);
  sq.SendTo(g, 10);
  return 1;
}
