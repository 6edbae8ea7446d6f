// The zone strategy "attack": gathers at least the strength the zone needs
// (never less than the difficulty's least attack) from the squads that may
// leave their zones and sends them toward the enemy settlement; they first
// come together short of it, joined by every squad that comes free while
// they gather. Then, every 15 seconds for two minutes, every
// squad bound for the zone or standing in it is sent on again; while the
// army at the settlement outweighs what is left of its defence it stays on
// (up to six minutes in all) and whatever comes free joins it. The fight at
// the settlement itself (defenders, the building beaten down, the capture)
// is led by Main.vs through TacSiege.vs.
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
  Unit lead;
  Settlement s;
  Building hall;
  int bound;
  int near;
  bool holding;
  me = AIGetPlayer();
  gaika.Eval(AI_ALL, me, own, ally, enemy);
  need = gaika.MinNeed(me, own, ally, enemy);
  most = gaika.MaxNeed(me, own, ally, enemy);
  if (need < AIVar(me, ai_AttackMin)) {
    need = AIVar(me, ai_AttackMin);
  }
  // An army of the difficulty's full size goes with whatever may leave its
  // zones, at least the difficulty's least attack: it can grow no more; and
  // so does every army from the difficulty's pressing time on, and one that
  // strikes back at a raider beaten off at home (ChooseTarget.vs).
  if (MilUnits(me) >= AIVar(me, ai_ArmySize) || GetTime() >= AIVar(me, ai_zzPressOn) * 1000 || AIVar(me, ai_zzzStrike) != 0) {
    need = AIVar(me, ai_AttackMin);
  }
  if (most < need) {
    most = need;
  }
  avail = MilEval(me);
  sent = gaika.Recruit(me, need, most, avail);
  s = gaika.settlement();
  hall = s.GetCentralBuilding();
  // The army gathers short of the settlement (AIOSendSquad.vs) until two
  // thirds of the strength bound for it stand within 3500 of its central
  // building, for at most a minute; then it goes in together.
  SetAIVar(me, ai_zzGather, 1);
  holding = false;
  for (round = 0; round < 8 || (holding && round < 24); round = round + 1) {
    Sleep(15000);
    // Nothing could leave its zones yet (a fight at an own village holds
    // the army there): try again each round; the army gathers afresh.
    if (sent == 0) {
      avail = MilEval(me);
      sent = gaika.Recruit(me, need, most, avail);
      if (sent > 0) {
        SetAIVar(me, ai_zzGather, 1);
        round = 0;
      }
    } else if (AIVar(me, ai_zzGather) != 0) {
      // While the army gathers it is joined by every squad that has come
      // free since it set out (recruits trained meanwhile, idle soldiers at
      // home beyond the kept guard): the whole army goes in together, and
      // no small wave follows it into a garrison that has just won.
      avail = MilEval(me);
      gaika.Recruit(me, 1, most, avail);
    }
    if (AIVar(me, ai_zzGather) != 0) {
      bound = 0;
      near = 0;
      n = NumSquads(me);
      for (i = 1; i < n; i = i + 1) {
        sq = GetSquad(me, i);
        if (sq.Size() > 0 && sq.Count("Military") > 0) {
          if (sq.OrderDest() == gaika || sq.DestGAIKA() == gaika) {
            bound = bound + sq.Eval();
            if (hall.IsValid() && Point(sq.pos().x - hall.pos().x, sq.pos().y - hall.pos().y).Len() <= 3500) {
              near = near + sq.Eval();
            }
          }
        }
      }
      if (round >= 3 || near * 3 >= bound * 2 || !hall.IsValid()) {
        SetAIVar(me, ai_zzGather, 0);
      }
    }
    // Every squad bound for the zone or standing in it is sent on again. One
    // whose leader stands idle short of the settlement once the army goes
    // in is stuck where the straight way ends (a ridge, a bay between it
    // and a shipyard): it walks round through a neighbouring zone first
    // (Squad::CalcGoAround) and is sent on again from there.
    n = NumSquads(me);
    for (i = 1; i < n; i = i + 1) {
      sq = GetSquad(me, i);
      if (sq.Size() > 0) {
        if (sq.Count("Military") > 0) {
          if (sq.OrderDest() == gaika || sq.DestGAIKA() == gaika || sq.GAIKAIn() == gaika) {
            lead = sq.Leader();
            if (!(AIVar(me, ai_zzGather) == 0 && hall.IsValid() && lead.IsValid() && lead.command() == "idle" && lead.DistTo(hall) > 1200 && sq.CalcGoAround())) {
              sq.SendTo(gaika, 30);
            }
          }
        }
      }
    }
    // An army that stands at the settlement and outweighs what is left of
    // its defence stays on until the settlement is taken: sent home after
    // two minutes it came back as a new wave, and the owner mended the hall
    // in between.
    holding = false;
    if (hall.IsValid() && !s.IsOwn(me)) {
      Eval(me, hall.pos(), 2500, own, ally, enemy);
      holding = own > 0 && own + ally > enemy;
    }
    // Holding on, it is joined by whatever has come free since (new
    // recruits wait in their garrison otherwise, and the few at the hall
    // cannot beat it down while its owner mends it).
    if (holding && round >= 7) {
      avail = MilEval(me);
      gaika.Recruit(me, 1, most, avail);
    }
  }
  SetAIVar(me, ai_zzGather, 0);
}
