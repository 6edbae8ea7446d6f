// The enemy strength in a zone as the computer player idPlayer weighs it
// for its own settlements: the enemies standing in the zone or bound for it
// (those last seen there where the zone is out of sight). At a village the
// enemies bound for it count only once one of their soldiers is near: an
// army gathering at home for an attack on it (or keeping an old order for
// it) held the whole army of the village's owner idle beside it, defending
// it, while the enemy's home stood open.
{
  int own;
  int ally;
  int enemy;
  GAIKA g;
  Settlement s;
  g = GetGAIKA(nZone);
  g.Eval(AI_ALL, idPlayer, own, ally, enemy);
  s = g.settlement();
  if (s.IsValid() && s.IsVillage()) {
    if (Intersect(EnemyObjs(idPlayer, "Military"), ObjsInCircle(g.Center(), 3000, "Military")).IsEmpty()) {
      g.Eval(AI_STAYING + AI_LEAVING, idPlayer, own, ally, enemy);
    }
  }
  return enemy;
}
