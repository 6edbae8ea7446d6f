// The economy script of a settlement: a stronghold with barracks trains
// and researches, any other own settlement keeps itself repaired.
{
  Barrack b;
  if (!s.IsOwn(idPlayer)) {
    return ES_NONE;
  }
  b = s.BestBarrack(1000);
  if (b.IsValid()) {
    return ES_STRONGHOLD;
  }
  return ES_VILLAGE;
}
