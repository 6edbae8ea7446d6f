// void, Obj This
// A sacrifice site's watch. Every second: each druid of the site's player
// within its range serves it for the next three seconds; the site then
// takes up to 30 health from its druids (a druid gives at most its
// throughput a second and never falls to a tenth of its health). When the
// site took 30 and an enemy unit stands within range, every unit in range
// is struck by the mist (20 damage; a unit another site's mist struck in
// the last half second is spared).
{
  Sacrifice site;
  Query druids;
  Query units;
  ObjList list;
  Druid d;
  int i;
  bool enemy;
  site = This.AsSacrifice();
  druids = ObjsInRange(This, "Druid", This.range());
  units = ObjsInRange(This, "Unit", This.range());
  while (true) {
    list = druids.GetObjList();
    i = 0;
    while (i < list.count()) {
      d = list[i].AsDruid();
      if (d) {
        if (d.player() == This.player()) {
          site.AddDruid(d, 3000);
        }
      }
      i = i + 1;
    }
    if (site.Consume(30, 1000, true) >= 30) {
      list = units.GetObjList();
      enemy = false;
      i = 0;
      while (i < list.count()) {
        if (This.IsEnemy(list[i])) {
          enemy = true;
        }
        i = i + 1;
      }
      if (enemy) {
        site.MistAction(20);
      }
    }
  }
}
