// The economy script of a stronghold: one pass, then it ends (Main.vs
// starts it again). Trains soldiers through the order queue while the army
// is below the difficulty's size and the store holds more than the reserve
// (one archer to every two other soldiers: only archers and heroes hurt
// buildings), researches what the rules offer, repairs broken buildings.
{
  int me;
  int t;
  bool rome;
  str tech;
  Barrack b;
  me = set.player();
  b = set.BestBarrack(1000);
  rome = b.IsRomeBarrack();
  if (MilUnits(me) < AIVar(me, ai_ArmySize)) {
    if (set.gold() > AIVar(me, ai_GoldReserve)) {
      if (ClassPlayerObjs("Ranged", me).count() * 3 < MilUnits(me)) {
        AIO_Train(SetToIdx(set), UType(1, rome), AIVar(me, ai_TrainBatch), 20);
      } else {
        AIO_Train(SetToIdx(set), UType(0, rome), AIVar(me, ai_TrainBatch), 20);
      }
    }
  }
  for (t = 1; t < 6; t = t + 1) {
    tech = UTech(t, rome);
    if (tech != "") {
      if (set.CanResearch(tech)) {
        if (set.CheckTechBudget(tech, set.gold() / 2)) {
          set.Research(tech);
        }
      }
    }
  }
  set.RepairAll();
  Sleep(AIVar(me, ai_TrainPause));
}
