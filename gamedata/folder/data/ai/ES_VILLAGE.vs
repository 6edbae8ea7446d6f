// The economy script of a settlement without barracks: it keeps its
// buildings repaired while no enemy soldier stands near its central
// building (under fire a mended building falls again) and sends its food
// by pack mule to the nearest own stronghold, where the army is trained
// and fed, one mule at a time. A
// mule gives up a walk that takes more than a minute: every pass sends the
// player's mules on to the stronghold again. One pass, then it ends.
{
  int me;
  Settlement home;
  Building b;
  me = set.player();
  b = set.GetCentralBuilding();
  if (!b.IsValid()) {
    set.RepairAll();
  } else if (Intersect(EnemyObjs(me, "Military"), ObjsInCircle(b.pos(), 1500, "Military")).IsEmpty()) {
    set.RepairAll();
  }
  home = set.supplied();
  if (!home.IsValid()) {
    b = set.GetCentralBuilding();
    if (b.IsValid()) {
      home = NearestStronghold(b.pos(), me);
      if (home.IsValid()) {
        set.StartSupplyFood(home);
      }
    }
  }
  home = set.supplied();
  if (home.IsValid()) {
    if (set.food() >= 300 && Count(me, "Trader") == 0) {
      set.SendMule();
    }
    b = home.GetCentralBuilding();
    if (b.IsValid()) {
      ClassPlayerObjs("Trader", me).SetCommand("unload", b);
    }
  }
  Sleep(AIVar(me, ai_TrainPause));
}
