// The economy script of a stronghold: one pass, then it ends (Main.vs
// starts it again).
// - Repairs its broken buildings but its houses, and only while no enemy
//   soldier stands near the central building: a building beaten down under
//   fire falls again at once and the gold is lost (a broken hall is what an
//   enemy needs to take the settlement, so it is mended as soon as it is
//   safe).
// - The hall trains the difficulty's number of druids (they heal the army
//   and serve the sacrifice site).
// - The barracks trains soldiers through the order queue while the army is
//   below the difficulty's size, and whenever the store fills beyond what
//   the settlement keeps back: the more gold, the larger the batch, so gold
//   is spent, not hoarded. Bowmen make up the difficulty's share of the
//   army (they alone beat buildings down), drawn from the synchronised
//   random stream so that games differ by seed.
// - Researches what the rules offer with half of the store.
{
  int me;
  int t;
  int gold;
  int batch;
  int type;
  int druids;
  int archers;
  bool rome;
  bool safe;
  str tech;
  str druid;
  Barrack b;
  Building hall;
  Building broken;
  ObjList list;
  me = set.player();
  b = set.BestBarrack(1000);
  rome = b.IsRomeBarrack();
  hall = set.GetCentralBuilding();
  safe = true;
  if (hall.IsValid()) {
    safe = Intersect(EnemyObjs(me, "Military"), ObjsInCircle(hall.pos(), 1500, "Military")).IsEmpty();
  }
  // Each broken building of the settlement but its houses is raised at
  // once, its "broken" order replaced (a repair queued behind that order
  // would never run while the building stays broken). Building by
  // building rather than the settlement's repair-all, so that houses are
  // left broken: raising one gives no people back, and a house standing
  // again only has more of them to lose.
  if (safe && hall.IsValid()) {
    list = Intersect(ClassPlayerObjs("Building", me), ObjsInCircle(hall.pos(), 1500, "Building")).GetObjList();
    for (t = 0; t < list.count(); t = t + 1) {
      broken = list[t].AsBuilding();
      if (broken.IsValid() && broken.IsBroken() && !broken.IsHeirOf("House") && set.CanAfford("repair")) {
        broken.ExecCmd("repair", broken.pos(), broken, true);
      }
    }
  }
  // The army's counts by class hold the garrisons too.
  druids = Count(me, "GaulDruid") + Count(me, "RomanDruid");
  archers = Count(me, "GaulArcher") + Count(me, "RomanArcher");
  if (hall.IsValid() && !hall.IsBroken()) {
    if (druids < AIVar(me, ai_zDruids)) {
      if (set.gold() > AIVar(me, ai_GoldReserve) + 60) {
        druid = "trainGDruid";
        if (set.IsRomeStronghold()) {
          druid = "trainRDruid";
        }
        if (set.CanAfford(druid)) {
          hall.ExecCmd(druid, hall.pos(), hall, false);
        }
      }
    }
  }
  gold = set.gold();
  if (b.IsValid() && gold > AIVar(me, ai_GoldReserve)) {
    if (MilUnits(me) < AIVar(me, ai_ArmySize) || gold > AIVar(me, ai_zGoldSpend)) {
      batch = AIVar(me, ai_TrainBatch) + (gold - AIVar(me, ai_GoldReserve)) / 100;
      if (batch > 6) {
        batch = 6;
      }
      type = 0;
      if (archers * 100 < (MilUnits(me) + 1) * AIVar(me, ai_zArchers)) {
        type = 1;
      } else if (rand(100) < AIVar(me, ai_zArchers) / 3) {
        type = 1;
      }
      AIO_Train(SetToIdx(set), UType(type, rome), batch, 20);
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
  if (set.gold() > AIVar(me, ai_zGoldSpend)) {
    Sleep(AIVar(me, ai_TrainPause) / 3);
  } else {
    Sleep(AIVar(me, ai_TrainPause));
  }
}
