// The economy script of a stronghold: one pass, then it ends (Main.vs
// starts it again).
// - Repairs its broken buildings but its houses, and only while no enemy
//   soldier stands near the central building: a building beaten down under
//   fire falls again at once and the gold is lost (a broken hall is what an
//   enemy needs to take the settlement, so it is mended as soon as it is
//   safe).
// - A player without a hero (on the map or in a garrison) hires one at its
//   stronghold for HERO_GOLD gold, 10 food and one of its people, before
//   anything is trained: the hero leads the army, beats buildings down and
//   lifts its soldiers' experience (TacDruids.vs keeps it at home until it
//   leads). A stronghold that cannot pay yet saves for it: it trains,
//   researches and mends nothing but its hall meanwhile, however small its
//   army (a beaten army that spent each coin on another soldier as it came
//   in never had the gold for a hero again, and its few soldiers fell
//   without one).
// - The hall trains the difficulty's number of druids (they heal the army
//   and serve the sacrifice site).
// - The barracks trains soldiers through the order queue while the army is
//   below the difficulty's size, and whenever the store fills beyond what
//   the settlement keeps back: the more gold, the larger the batch, so gold
//   is spent, not hoarded. Bowmen make up the difficulty's share of the
//   soldiers (swordsmen and bowmen: the workers, druids and the hero stand
//   in no line of battle; counted against the whole army, a hard opponent
//   that lost its few swordsmen trained bowmen alone from then on, and
//   its bowmen fell to the first blades that reached them), drawn from the
//   synchronised random stream so that games differ by seed.
// - Researches what the rules offer with half of the store.
{
  int me;
  int t;
  int gold;
  int batch;
  int type;
  int druids;
  int archers;
  int swords;
  bool rome;
  bool safe;
  str tech;
  str druid;
  Barrack b;
  Building hall;
  Building broken;
  ObjList list;
  Unit hero;
  str heroClass;
  bool hiring;
  int HERO_GOLD = 150;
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
  // Saving for a hero (below) mends the hall alone.
  hiring = hall.IsValid() && !hall.IsBroken() && Count(me, "GaulHero") + Count(me, "RomanHero") == 0;
  if (safe && hall.IsValid()) {
    list = Intersect(ClassPlayerObjs("Building", me), ObjsInCircle(hall.pos(), 1500, "Building")).GetObjList();
    for (t = 0; t < list.count(); t = t + 1) {
      broken = list[t].AsBuilding();
      if (broken.IsValid() && broken.IsBroken() && !broken.IsHeirOf("House") && (!hiring || broken == hall) && set.CanAfford("repair")) {
        broken.ExecCmd("repair", broken.pos(), broken, true);
      }
    }
  }
  // A hero hired: made off the map and put into the garrison, as the
  // barracks' recruits are.
  if (hiring) {
    if (set.gold() >= HERO_GOLD && set.food() >= 10 && set.population() > GetConst("MinPopulation") + 1) {
      heroClass = "GaulHero";
      if (set.IsRomeStronghold()) {
        heroClass = "RomanHero";
      }
      hero = Place(heroClass, Point(-1, -1), me).AsUnit();
      if (hero.IsValid()) {
        set.SetGold(set.gold() - HERO_GOLD);
        set.SetFood(set.food() - 10);
        set.AddToPopulation(-1);
        set.ForceAddUnit(hero);
        hiring = false;
      }
    }
  }
  // The army's counts by class hold the garrisons too.
  druids = Count(me, "GaulDruid") + Count(me, "RomanDruid");
  archers = Count(me, "GaulArcher") + Count(me, "RomanArcher");
  swords = Count(me, "GaulSoldier") + Count(me, "RomanSoldier");
  if (hall.IsValid() && !hall.IsBroken() && !hiring) {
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
  if (b.IsValid() && !hiring && gold > AIVar(me, ai_GoldReserve)) {
    if (MilUnits(me) < AIVar(me, ai_ArmySize) || gold > AIVar(me, ai_zGoldSpend)) {
      batch = AIVar(me, ai_TrainBatch) + (gold - AIVar(me, ai_GoldReserve)) / 100;
      if (batch > 6) {
        batch = 6;
      }
      type = 0;
      if (archers * 100 < (archers + swords + 1) * AIVar(me, ai_zArchers)) {
        type = 1;
      } else if (rand(100) < AIVar(me, ai_zArchers) / 3) {
        type = 1;
      }
      AIO_Train(SetToIdx(set), UType(type, rome), batch, 20);
    }
  }
  for (t = 1; t < 6 && !hiring; t = t + 1) {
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
