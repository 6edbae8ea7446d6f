// The druids' place, run by Main.vs at every pass: while an attack runs
// they walk behind the army (a few steps back from the own soldier nearest
// to the target's central building, where the wounded are), healing as
// they go; otherwise they keep to the nearest own stronghold, whose
// sacrifice site they serve (a druid in a garrison stays there while no
// attack runs). Returns the number of druids and garrison units looked at.
{
  int me;
  int i;
  int n;
  int m;
  int dx;
  int dy;
  int len;
  Settlement t;
  Settlement home;
  Building hall;
  Building base;
  Query army;
  ObjList druids;
  Unit d;
  Obj lead;
  point at;
  point to;
  me = AIGetPlayer();
  druids = ClassPlayerObjs("Druid", me).GetObjList();
  m = MaxSetIdx();
  for (i = 0; i < m; i = i + 1) {
    t = IdxToSet(i);
    if (t.IsValid() && t.IsOwn(me)) {
      druids.AddList(t.Units());
    }
  }
  n = druids.count();
  if (n == 0) {
    return 0;
  }
  army = Substract(ClassPlayerObjs("Military", me), ClassPlayerObjs("Ranged", me));
  t = GetGAIKA(AIVar(me, ai_zTarget)).settlement();
  if (AIVar(me, ai_zTarget) != 0 && t.IsValid() && !t.IsOwn(me)) {
    hall = t.GetCentralBuilding();
    if (hall.IsValid()) {
      at = hall.pos();
      lead = army.NearestObj(at);
      if (lead.IsValid()) {
        to = lead.pos();
        dx = to.x - at.x;
        dy = to.y - at.y;
        len = Point(dx, dy).Len();
        if (len > 0) {
          to = Point(to.x + dx * 250 / len, to.y + dy * 250 / len);
        }
        for (i = 0; i < n; i = i + 1) {
          d = druids[i].AsUnit();
          if (d.IsValid() && d.IsHeirOf("Druid") && d.DistTo(to) > 300) {
            d.SetCommand("Move", to);
          }
        }
        return n;
      }
    }
  }
  for (i = 0; i < n; i = i + 1) {
    d = druids[i].AsUnit();
    if (d.IsValid() && d.IsHeirOf("Druid") && !d.InHolder()) {
      home = NearestStronghold(d.pos(), me);
      if (home.IsValid()) {
        base = home.GetCentralBuilding();
        if (base.IsValid() && d.DistTo(base) > 700) {
          d.SetCommand("Move", base.pos());
        }
      }
    }
  }
  return n;
}
