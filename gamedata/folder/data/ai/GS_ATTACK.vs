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
// Walking round: from the difficulty's pressing time on (ai_zzPressOn;
// before it the army's attacks stay as they were planned, and a detour
// taken early led armies past the enemy's guard into lost fights), and at
// once when no enemy holds a stronghold (no guard is left to walk past: a
// beaten player's shipyards on the winner's own land stood untaken for
// eleven minutes while its army waited for the pressing time where its
// straight way ended), once the army goes in, a squad whose leader stands
// more than HOP_FROM from the settlement's central building and finds no
// way to it (the tile search is bounded, and a way round a ridge or a
// strait five times longer than the straight line is beyond it) walks to a
// neighbouring zone first: of the neighbours of the zone it stands in with
// the fewest zones of its leader's land between them and the settlement's
// zone (then those with more; any neighbour when none of those will do)
// that its leader can walk to, the one whose way there plus its straight
// distance on to the building is least, never the zone it last walked round
// from (kept in its flag word, HOP_BITS times the zone; 0 while it walks no
// way round), nor one whose point it stands near already, nor one on other
// land than its leader's (an inland strip or a plateau the area map keeps
// apart: its point is reached only to the shore, and a pocket of shore
// across from such a strip drew an army's bowmen back every time round,
// while two of them beat alone at a hall its owner mended as fast; a zone
// of the water stays a way round: its point may lie by the shore, along the
// coast). From there (once its leader is within HOP_ARRIVE of where it
// walks, its move done or not) it tries again, zone by zone round the
// coast. A whole army ordered at a hall 1700 away across a ridge, the way
// round 8000 long, stood at the ridge for the rest of the game; so did one
// across a strait from its beaten enemy's village and hall.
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
  bool around;
  int from;
  int k;
  int len;
  int cost;
  int best;
  GAIKA here;
  GAIKA z;
  point pt;
  point go;
  int HOP_FROM = 1200;
  int HOP_BITS = 256;
  int HOP_ZONES = 64;
  int WALK_NEAR = 300;
  int HOP_NEAR = 400;
  int HOP_ARRIVE = 600;
  point at;
  // The way round over the zones (below): sets of zone ids kept as bits,
  // ids 1 to 30 in the low word and 31 to 61 in the high one.
  int ROUTE_ZONES = 62;
  int vlo;
  int vhi;
  int flo;
  int fhi;
  int nlo;
  int nhi;
  int route;
  int zid;
  int j;
  int b;
  int p;
  int q;
  int w;
  int layer;
  GAIKA y;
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
            from = sq.GetFlags() / HOP_BITS % HOP_ZONES;
            around = false;
            if (AIVar(me, ai_zzGather) == 0 && (GetTime() >= AIVar(me, ai_zzPressOn) * 1000 || EnemyStrongholds(me) == 0) && hall.IsValid() && lead.IsValid() && !lead.InHolder() && lead.DistTo(hall) > HOP_FROM) {
              at = lead.dest();
              if (from != 0 && lead.command() == "Move" && Point(at.x - lead.pos().x, at.y - lead.pos().y).Len() > HOP_ARRIVE) {
                // On its way round: left to walk on until its leader comes
                // within HOP_ARRIVE of where it walks (a squad of eighty
                // sent to a neighbouring zone's point on a narrow neck of
                // land stood crowded short of it, its move never done,
                // for the rest of the game); then it looks on from there.
                around = true;
              } else if (lead.PathTo(hall, WALK_NEAR, 0) < 0) {
                here = sq.GAIKAIn();
                // Its neighbours are tried in the order of the fewest zones
                // of its leader's land between them and the settlement's:
                // the zones are searched outward from the settlement's, a
                // layer of neighbours at a time (ids as bits in flo/fhi, those
                // seen in vlo/vhi), and the neighbours in each layer are
                // tried before the next is searched; once the search has
                // nothing left (or cannot be made), any neighbour is tried.
                // Choosing by way there plus straight distance alone, an
                // army across a strait from its enemy's last hall (the way
                // round 8500 long, 1750 straight) went from zone to zone
                // round a circle of three for the rest of the game.
                route = 0;
                if (lead.LSA() != 0 && here.ID() != gaika.ID() && here.ID() < ROUTE_ZONES && gaika.ID() < ROUTE_ZONES) {
                  route = 1;
                  p = 1;
                  for (b = 0; b < gaika.ID() % 31; b = b + 1) {
                    p = p * 2;
                  }
                  vlo = 0;
                  vhi = 0;
                  if (gaika.ID() < 31) {
                    vlo = p;
                  } else {
                    vhi = p;
                  }
                  flo = vlo;
                  fhi = vhi;
                }
                best = -1;
                for (layer = 0; layer < ROUTE_ZONES && best < 0; layer = layer + 1) {
                  for (k = 0; k < here.Neighbors(); k = k + 1) {
                    z = here.Neighbor(k);
                    q = 1;
                    if (route == 1) {
                      q = 0;
                      if (z.ID() < ROUTE_ZONES) {
                        q = 1;
                        for (b = 0; b < z.ID() % 31; b = b + 1) {
                          q = q * 2;
                        }
                        w = flo;
                        if (z.ID() >= 31) {
                          w = fhi;
                        }
                        q = w / q % 2;
                      }
                    }
                    // A zone whose point the leader stands near already
                    // (within HOP_ARRIVE) is no way round: sent there again
                    // it would stand where it stands. Nor is a zone on other
                    // land: the walk there ends at the shore across from it.
                    pt = z.GetDestPoint(lead);
                    if (q == 1 && z.ID() != from && z.ID() != here.ID() && (z.LSA() == lead.LSA() || lead.LSA() == 0 || IsWaterLsa(z.LSA())) && Point(pt.x - lead.pos().x, pt.y - lead.pos().y).Len() > HOP_ARRIVE) {
                      len = lead.PathTo(pt, HOP_NEAR, 0);
                      if (len >= 0) {
                        cost = len + Point(pt.x - hall.pos().x, pt.y - hall.pos().y).Len();
                        if (best < 0 || cost < best) {
                          best = cost;
                          go = pt;
                        }
                      }
                    }
                  }
                  if (route == 0) {
                    layer = ROUTE_ZONES;
                  } else if (best < 0) {
                    // The next layer: the unseen zones of the leader's land
                    // next to this one's.
                    nlo = 0;
                    nhi = 0;
                    p = 1;
                    for (zid = 1; zid < ROUTE_ZONES; zid = zid + 1) {
                      if (zid == 31) {
                        p = 1;
                      } else {
                        p = p * 2;
                      }
                      w = flo;
                      if (zid >= 31) {
                        w = fhi;
                      }
                      if (w / p % 2 == 1) {
                        y = GetGAIKA(zid);
                        for (j = 0; j < y.Neighbors(); j = j + 1) {
                          z = y.Neighbor(j);
                          if (z.ID() > 0 && z.ID() < ROUTE_ZONES && z.LSA() == lead.LSA()) {
                            q = 1;
                            for (b = 0; b < z.ID() % 31; b = b + 1) {
                              q = q * 2;
                            }
                            if (z.ID() < 31) {
                              if (vlo / q % 2 == 0) {
                                vlo = vlo + q;
                                nlo = nlo + q;
                              }
                            } else if (vhi / q % 2 == 0) {
                              vhi = vhi + q;
                              nhi = nhi + q;
                            }
                          }
                        }
                      }
                    }
                    flo = nlo;
                    fhi = nhi;
                    if (flo == 0 && fhi == 0) {
                      route = 0;
                    }
                  }
                }
                if (best >= 0 && here.ID() < HOP_ZONES) {
                  sq.SetFlags(0, (HOP_ZONES - 1) * HOP_BITS);
                  sq.SetFlags(here.ID() * HOP_BITS, 0);
                  sq.SetCmd(sq.State(), 0, 0, "Move", go);
                  around = true;
                }
              }
            } else if (from != 0) {
              sq.SetFlags(0, (HOP_ZONES - 1) * HOP_BITS);
            }
            if (!around && !(AIVar(me, ai_zzGather) == 0 && hall.IsValid() && lead.IsValid() && lead.command() == "idle" && lead.DistTo(hall) > 1200 && sq.CalcGoAround())) {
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
