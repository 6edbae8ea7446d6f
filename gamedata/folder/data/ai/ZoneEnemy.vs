// The enemy strength in a zone as the computer player idPlayer weighs it
// for its own settlements: the enemies standing in the zone or bound for it
// (those last seen there where the zone is out of sight). At a village the
// enemies bound for it count only once one of their soldiers is near: an
// army gathering at home for an attack on it (or keeping an old order for
// it) held the whole army of the village's owner idle beside it, defending
// it, while the enemy's home stood open. Anywhere, less than one soldier's
// strength bound for the zone and no enemy soldier near (a pair of workers
// kept bound for it by an old order) is no raid: it called an army that
// marched out to attack back home, for ever.
{
  int own;
  int ally;
  int enemy;
  GAIKA g;
  Settlement s;
  g = GetGAIKA(nZone);
  g.Eval(AI_ALL, idPlayer, own, ally, enemy);
  s = g.settlement();
  if (enemy > 0 && (enemy < 5 || (s.IsValid() && s.IsVillage()))) {
    if (Intersect(EnemyObjs(idPlayer, "Military"), ObjsInCircle(g.Center(), 3000, "Military")).IsEmpty()) {
      if (enemy < 5) {
        return 0;
      }
      g.Eval(AI_STAYING + AI_LEAVING, idPlayer, own, ally, enemy);
    }
  }
  return enemy;
}
