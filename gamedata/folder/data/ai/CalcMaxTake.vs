// The most strength that may leave a zone: nothing from a zone of an own
// settlement with enemies in it; from any other own zone all but the share
// the difficulty keeps home; everything from elsewhere.
{
  Settlement s;
  int own;
  int ally;
  int enemy;
  s = g.settlement();
  if (!s.IsValid()) {
    return 1000000;
  }
  if (!s.IsOwn(idPlayer)) {
    return 1000000;
  }
  g.Eval(AI_ALL, idPlayer, own, ally, enemy);
  if (enemy > 0) {
    return 0;
  }
  return own - own * AIVar(idPlayer, ai_KeepHome) / 100;
}
