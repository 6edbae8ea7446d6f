// The zone strategy "attack": gathers at least the strength the zone needs
// (never less than the difficulty's least attack) from the squads that may
// leave their zones and sends them toward the enemy settlement; they first
// come together short of it. Then, every 15 seconds for two minutes, every
// squad bound for the zone or standing in it is sent on again: gathered
// squads attack the defenders and then the central building. Once no enemy
// soldier is left near the central building, the player's archers and
// heroes, the only ones who can hurt a building, are sent against it, and
// the own soldier nearest to it (a swordsman first) is sent to take the
// settlement: it waits at the door until the garrison is dead and the
// building beaten down far enough.
{
  int me;
  int own;
  int ally;
  int enemy;
  int need;
  int most;
  int avail;
  int sent;
  int round;
  int i;
  int n;
  Squad sq;
  Settlement s;
  Building hall;
  Query near;
  Obj taker;
  me = AIGetPlayer();
  gaika.Eval(AI_ALL, me, own, ally, enemy);
  need = gaika.MinNeed(me, own, ally, enemy);
  most = gaika.MaxNeed(me, own, ally, enemy);
  if (need < AIVar(me, ai_AttackMin)) {
    need = AIVar(me, ai_AttackMin);
  }
  if (most < need) {
    most = need;
  }
  avail = MilEval(me);
  sent = gaika.Recruit(me, need, most, avail);
  s = gaika.settlement();
  for (round = 0; round < 8; round = round + 1) {
    Sleep(15000);
    if (s.IsValid()) {
      if (s.IsEnemy(me)) {
        hall = s.GetCentralBuilding();
        if (hall.IsValid()) {
          near = ObjsInCircle(hall.pos(), 1200, "Military");
          if (Intersect(ClassPlayerObjs("Military", s.player()), near).IsEmpty()) {
            ClassPlayerObjs("Ranged", me).SetCommand("Attack", hall);
            ClassPlayerObjs("Hero", me).SetCommand("Attack", hall);
            taker = Substract(Intersect(ClassPlayerObjs("Military", me), near), ClassPlayerObjs("Ranged", me)).NearestObj(hall.pos());
            if (!taker.IsValid()) {
              taker = Intersect(ClassPlayerObjs("Military", me), near).NearestObj(hall.pos());
            }
            if (taker.IsValid()) {
              if (taker.command() != "capture") {
                taker.SetCommand("capture", hall);
              }
            }
          }
        }
      }
    }
    n = NumSquads(me);
    for (i = 1; i < n; i = i + 1) {
      sq = GetSquad(me, i);
      if (sq.Size() > 0) {
        if (sq.Count("Military") > 0) {
          if (sq.OrderDest() == gaika) {
            sq.SendTo(gaika, 30);
          } else if (sq.GAIKAIn() == gaika) {
            sq.SendTo(gaika, 30);
          }
        }
      }
    }
  }
}
