// The zone the next attack goes to, chosen by Main.vs while no attack runs
// (0: none yet). The defence of a settlement is what the player may know
// of it: the enemy strength seen in its zone and its garrison (the
// garrison's size shows on the building; it is off the map, not in the
// zone's count); for a stronghold at least the difficulty's share of its
// owner's share of all enemy armies.
// Only settlements a player can own are targets: strongholds, outposts,
// villages and shipyards (a cave or a tent takes in whoever walks up, and
// keeps him). A beaten enemy that keeps a shipyard alone is still in the
// game, and its shipyard is taken as its villages are; a neutral shipyard
// makes neither gold nor food and is left alone.
// - A neutral village is taken early: from the difficulty's minute on,
//   with at least four soldiers of whom one is a bowman (someone must beat
//   the building down), once the army's strength is the difficulty's share
//   of the village's defence (neutral halls keep garrisons too, and the
//   wild beasts about it count in: help near, below).
// - An enemy settlement is attacked once the first attack's time has come
//   (at once after a loss of an own settlement) and the army either has
//   the difficulty's size or twice the strength of all enemy armies (a
//   beaten enemy is finished off), and its strength is at least the
//   difficulty's share (ai_zAttackRatio per cent) of the settlement's
//   defence; an army that can grow no more (the difficulty's size
//   reached), or that has waited the difficulty's longest wait since the
//   last attack (ai_zMaxWait), goes whatever the defence, and so does
//   every army from the difficulty's pressing time on (ai_zzPressOn);
//   from then on only strongholds are targets while an enemy has one: a
//   village makes no gold, and two armies that fought over the one
//   between them for ever (as four players did over theirs) never
//   reached a hall. The villages, outposts and shipyards of an enemy left
//   without a stronghold stay targets: they are all that keeps it in the
//   game.
// - From the pressing time on only an army at least as strong as an enemy
//   army (all enemy armies shared among their strongholds) attacks, but
//   then whatever its size; the weaker side waits at home: both sides sent
//   what they had at each other's halls, where every wave died.
// - Striking back: from the first attack's time, for a minute after an
//   enemy raid at an own settlement was beaten off (ai_zzzCounter, set by
//   Main.vs), an army stronger than all enemy armies together attacks an
//   enemy stronghold whatever its defence and whatever its own size: the
//   raider has just lost its army and its home is at its weakest until it
//   has trained a new one. Only strongholds are targets then (ai_zzzStrike
//   tells GS_ATTACK.vs to go with whatever may leave its zones).
// - Walls: the defence of an enemy stronghold behind a standing gate of its
//   own counts twice, and before the pressing time such a stronghold is
//   attacked only by an army of the difficulty's size, one that strikes
//   back, or one strong enough for that doubled defence, never for the long
//   wait alone.
// - Help near: a settlement's defence also counts its owner's soldiers
//   within HELP_NEAR of its central building beyond those of its zone,
//   and the garrisons of the owner's other strongholds that near: they
//   come out to it. A shipyard beside a walled town, weighed by its own
//   empty zone, drew the army under the town's walls, where the town's
//   army and garrison came out together and beat it. Before the pressing
//   time such a settlement, as a walled one, is not attacked for the long
//   wait alone.
// - Out of reach: the tile search has a bounded budget and finds no long
//   detour (round an inner lake), and an army ordered at a settlement it
//   cannot walk to stands at the shore for ever while an enemy hall it
//   could reach is never attacked. From the pressing time on (and whenever
//   no enemy holds a stronghold) the settlement drawn is checked from the
//   own soldier nearest to it (and, when that one finds no way, from the
//   one nearest to the own stronghold nearest to it); a soldier standing
//   on the settlement's own land has a way there, found or not: the army
//   walks round to it zone by zone (GS_ATTACK.vs). (An enemy's second
//   hall, below its capture line and empty, on a plateau with a long way
//   round, was marked so pass after pass while the stronger army died wave
//   after wave at its full first hall, and the game had no end.) When
//   neither finds a way its zone is marked out of reach and no attack goes
//   this pass. Marked zones are targets only when nothing else qualifies,
//   until BLOCK_FOR seconds after the last mark, when all marks are
//   cleared (armies move, and a way may open). An enemy whose strongholds
//   are all marked keeps its other settlements as targets: they are what
//   can be taken. Before the pressing time, while an enemy holds a
//   stronghold, nothing is checked: a soldier's way may fail where the
//   army's walk round a neighbouring zone (GS_ATTACK.vs) gets through, and
//   early marks cost the stronger side attacks it would have won.
// - Other land: a settlement whose central building stands on a land area
//   of its own (an island the sea keeps apart on the area map) that no own
//   stronghold stands on, nor the own soldier nearest to it, is no target
//   while it is neutral, and an enemy's is taken only when nothing else
//   qualifies, as a marked one is: nobody walks there, and a ship
//   (TacFerry.vs) brings a party only to an enemy's, once nothing is left
//   on the army's own land. Sent at a neutral village on such an island
//   when no other target qualified, the army stood at the shore across
//   from it while the enemy took its villages one by one.
// - The enemy armies are those of the players that hold an enemy
//   settlement: the neutral keepers of villages and halls and the beasts
//   on the map never come to an enemy hall's help (counted in, they made
//   a winner twice its enemy's strength wait at home for ever).
// Among the settlements that qualify the weakest defended is taken; those
// within a fifth of it count as equal and one of them is drawn from the
// synchronised random stream.
{
  int me;
  int i;
  int n;
  int own;
  int ally;
  int enemy;
  int least;
  int count;
  int pick;
  int army;
  int def;
  int guess;
  int waited;
  int round;
  int rival;
  bool villages;
  bool enemies;
  bool full;
  bool late;
  bool strong;
  bool strike;
  int k;
  int WALLED = 2;
  int HELP_NEAR = 2000;
  int before;
  bool helped;
  int help;
  Settlement other;
  Building base;
  bool walled;
  bool patient;
  GAIKA z;
  Settlement t;
  Building hall;
  Building gate;
  ObjList gates;
  int BLOCK_FOR = 240;
  int ZONE_BITS = 30;
  int mask;
  int open;
  bool blocked;
  Unit walker;
  Unit other2;
  Settlement home;
  Building homeHall;
  int WALK_NEAR = 300;
  int foes;
  int pass;
  bool useBlocked;
  int seen;
  int bit;
  int j;
  ObjList homes;
  bool away;
  bool skipped;
  Unit near;
  me = AIGetPlayer();
  // Zones marked out of reach: all marks go BLOCK_FOR seconds after the
  // last one was set.
  if (AIVar(me, ai_zzzzzzBlockedAt) > 0 && GetTime() / 1000 - AIVar(me, ai_zzzzzzBlockedAt) > BLOCK_FOR) {
    SetAIVar(me, ai_zzzzzzBlocked, 0);
    SetAIVar(me, ai_zzzzzzBlocked2, 0);
    SetAIVar(me, ai_zzzzzzBlockedAt, 0);
  }
  army = MilEval(me);
  // The enemies' armies: those of the players holding an enemy settlement
  // (each once). The neutral keepers of villages and halls, and the beasts
  // on the map, are no army that comes to an enemy hall's help: counted in
  // (as the enemy side's whole strength counts them), a winner twice its
  // beaten enemy's strength waited at home for the rest of the game.
  foes = 0;
  seen = 0;
  for (k = 0; k < MaxSetIdx(); k = k + 1) {
    other = IdxToSet(k);
    if (other.IsValid() && !other.IsIndependent() && other.IsEnemy(me)) {
      bit = 1;
      for (j = 0; j < other.player(); j = j + 1) {
        bit = bit * 2;
      }
      if (seen / bit % 2 == 0) {
        seen = seen + bit;
        foes = foes + MilEval(other.player());
      }
    }
  }
  villages = GetTime() >= AIVar(me, ai_zVillageAt) * 1000 && MilUnits(me) >= 4 && Count(me, "GaulArcher") + Count(me, "RomanArcher") > 0;
  enemies = AIVar(me, ai_Revenge) != 0 || GetTime() >= AIVar(me, ai_FirstAttack) * 1000;
  if (enemies) {
    if (MilUnits(me) < AIVar(me, ai_AttackAt)) {
      if (MilUnits(me) < 4 || army <= foes * 2) {
        enemies = false;
      }
    }
  }
  // An enemy's army: all enemy armies shared among their strongholds.
  rival = foes;
  if (EnemyStrongholds(me) > 1) {
    rival = rival / EnemyStrongholds(me);
  }
  // From the pressing time on the side at least as strong as its enemy
  // attacks whatever its size, and the weaker one waits at home for the
  // attack, beats it off beside its hall and strikes back.
  if (GetTime() >= AIVar(me, ai_zzPressOn) * 1000) {
    enemies = MilUnits(me) >= 4 && army >= rival;
  }
  // An army that can grow no more, or that has waited the difficulty's
  // longest wait since the last attack, goes whatever the defence.
  waited = GetTime() / 1000 - AIVar(me, ai_zLastAttack);
  if (AIVar(me, ai_zLastAttack) < AIVar(me, ai_FirstAttack)) {
    waited = GetTime() / 1000 - AIVar(me, ai_FirstAttack);
  }
  strike = false;
  if (AIVar(me, ai_zzzCounter) > 0 && GetTime() / 1000 - AIVar(me, ai_zzzCounter) <= 60) {
    if (GetTime() >= AIVar(me, ai_FirstAttack) * 1000) {
      strike = army > foes && MilUnits(me) >= 4;
    }
  }
  SetAIVar(me, ai_zzzStrike, 0);
  if (strike) {
    enemies = true;
  }
  // The enemy strongholds not marked out of reach.
  n = GAIKACount();
  open = 0;
  for (i = 1; i < n; i = i + 1) {
    t = GetGAIKA(i).settlement();
    if (t.IsValid() && t.IsStronghold() && !t.IsIndependent() && t.IsEnemy(me)) {
      mask = 0;
      if (i <= ZONE_BITS) {
        mask = AIVar(me, ai_zzzzzzBlocked);
      } else if (i <= 2 * ZONE_BITS) {
        mask = AIVar(me, ai_zzzzzzBlocked2);
      }
      for (k = (i - 1) % ZONE_BITS; k > 0 && mask > 0; k = k - 1) {
        mask = mask / 2;
      }
      blocked = mask % 2 == 1;
      if (!blocked) {
        open = open + 1;
      }
    }
  }
  late = strike || (GetTime() >= AIVar(me, ai_zzPressOn) * 1000 && EnemyStrongholds(me) > 0 && open > 0);
  full = strike || MilUnits(me) >= AIVar(me, ai_ArmySize) || waited >= AIVar(me, ai_zMaxWait) || GetTime() >= AIVar(me, ai_zzPressOn) * 1000;
  // Before the pressing time a walled stronghold is not attacked for the
  // long wait alone: the army goes when it is full, strikes back, or is
  // strong enough.
  patient = !strike && MilUnits(me) < AIVar(me, ai_ArmySize) && GetTime() < AIVar(me, ai_zzPressOn) * 1000;
  if (!villages && !enemies) {
    return 0;
  }
  // A stronghold's defence is at least the difficulty's share
  // (ai_zzWary per cent) of its owner's share of all enemy armies: its zone
  // may not have been seen, and an army that walks in blind meets the whole
  // of it at home. The hardest opponent goes by what it has seen.
  guess = 0;
  if (EnemyStrongholds(me) > 0) {
    guess = foes / EnemyStrongholds(me) * AIVar(me, ai_zzWary) / 100;
  }
  // The halls of the own strongholds: the land the army stands on.
  for (k = 0; k < MaxSetIdx(); k = k + 1) {
    other = IdxToSet(k);
    if (other.IsValid() && other.IsOwn(me) && other.IsStronghold()) {
      base = other.GetCentralBuilding();
      if (base.IsValid()) {
        homes.Add(base);
      }
    }
  }
  n = GAIKACount();
  least = -1;
  // Zones marked out of reach, and settlements on other land, are taken
  // only when nothing else qualifies.
  useBlocked = false;
  skipped = false;
  for (pass = 0; pass < 2 && least < 0 && (pass == 0 || skipped || AIVar(me, ai_zzzzzzBlocked) + AIVar(me, ai_zzzzzzBlocked2) > 0); pass = pass + 1) {
    useBlocked = pass == 1;
    for (i = 1; i < n; i = i + 1) {
      z = GetGAIKA(i);
      t = z.settlement();
      if (t.IsValid() && (t.IsStronghold() || ((!late || (!t.IsIndependent() && Strongholds(t.player()) == 0)) && (t.IsOutpost() || t.IsVillage() || (t.IsShipyard() && !t.IsIndependent()))))) {
        mask = 0;
        if (i <= ZONE_BITS) {
          mask = AIVar(me, ai_zzzzzzBlocked);
        } else if (i <= 2 * ZONE_BITS) {
          mask = AIVar(me, ai_zzzzzzBlocked2);
        }
        for (k = (i - 1) % ZONE_BITS; k > 0 && mask > 0; k = k - 1) {
          mask = mask / 2;
        }
        blocked = mask % 2 == 1;
        // Other land: the settlement's central building stands on a land
        // area (not the sea's) that no own stronghold stands on and the
        // own soldier nearest to it does not stand on either. Nobody walks
        // there: an army sent at a neutral village on an island of its own
        // walked the shore across from it for sixteen minutes, its attack
        // chosen again each time it ended, while the enemy's hall waited.
        away = false;
        hall = t.GetCentralBuilding();
        if (homes.count() > 0 && hall.IsValid() && hall.LSA() != 0 && !IsWaterLsa(hall.LSA())) {
          away = true;
          for (j = 0; j < homes.count(); j = j + 1) {
            if (homes[j].LSA() == hall.LSA()) {
              away = false;
            }
          }
          if (away) {
            near = Substract(ClassPlayerObjs("Military", me), ClassPlayerObjs("ShipL", me)).NearestObj(hall.pos()).AsUnit();
            if (near.IsValid() && near.LSA() == hall.LSA()) {
              away = false;
            }
          }
        }
        if (t.IsEnemy(me) && away && !useBlocked && !t.IsIndependent()) {
          skipped = true;
        }
        if (t.IsEnemy(me) && ((!blocked && !away) || (useBlocked && !(away && t.IsIndependent())))) {
          z.Eval(AI_ALL, me, own, ally, enemy);
          def = enemy + t.UnitsInHolderEval();
          // Help near: the owner's soldiers within HELP_NEAR of the central
          // building beyond the zone's count, and the garrisons of its other
          // strongholds that near.
          before = def;
          hall = t.GetCentralBuilding();
          if (!t.IsIndependent() && hall.IsValid()) {
            Eval(me, hall.pos(), HELP_NEAR, own, ally, help);
            if (help > enemy) {
              def = def + help - enemy;
            }
            for (k = 0; k < MaxSetIdx(); k = k + 1) {
              other = IdxToSet(k);
              if (k != SetToIdx(t) && other.IsValid() && other.IsStronghold() && other.player() == t.player()) {
                base = other.GetCentralBuilding();
                if (base.IsValid() && base.DistTo(hall) <= HELP_NEAR) {
                  def = def + other.UnitsInHolderEval();
                }
              }
            }
          }
          helped = def > before;
          // A neutral settlement's defence counts the hostile units within
          // HELP_NEAR of its central building beyond those of its zone, as
          // an owned one's does: the wild beasts about it (no soldiers, and
          // so not in the zone's count) fall on whoever comes for it.
          if (t.IsIndependent() && hall.IsValid()) {
            Eval(me, hall.pos(), HELP_NEAR, own, ally, help);
            if (help > enemy) {
              def = def + help - enemy;
            }
          }
          if (t.IsStronghold() && !t.IsIndependent() && def < guess) {
            def = guess;
          }
          // Behind a standing gate the defence counts WALLED times: its
          // soldiers shoot over the wall and the tower with them while the
          // gate is beaten down, and an army sent at twice their number
          // died under the walls wave after wave while its owner grew no
          // stronger.
          walled = false;
          hall = t.GetCentralBuilding();
          if (t.IsStronghold() && !t.IsIndependent() && hall.IsValid()) {
            gates = Intersect(ClassPlayerObjs("Gate", t.player()), ObjsInCircle(hall.pos(), 2500, "Gate")).GetObjList();
            for (k = 0; k < gates.count(); k = k + 1) {
              gate = gates[k].AsBuilding();
              if (gate.IsValid() && !gate.IsBroken() && SetToIdx(gate.settlement()) == SetToIdx(t)) {
                walled = true;
              }
            }
          }
          if (walled) {
            def = def * WALLED;
          }
          if (t.IsIndependent()) {
            if (villages && army * 100 >= def * AIVar(me, ai_zAttackRatio) && (least < 0 || def < least)) {
              least = def;
            }
          } else if (enemies && ((full && !((walled || helped) && patient)) || army * 100 >= def * AIVar(me, ai_zAttackRatio))) {
            if (least < 0 || def < least) {
              least = def;
            }
          }
        }
      }
    }
  }

  if (least < 0) {
    return 0;
  }
  if (strike) {
    SetAIVar(me, ai_zzzStrike, 1);
  }
  // The draw among near-equals: count them, pick one, find it again.
  count = 0;
  pick = -1;
  for (round = 0; round < 2; round = round + 1) {
    for (i = 1; i < n; i = i + 1) {
      z = GetGAIKA(i);
      t = z.settlement();
      if (t.IsValid() && (t.IsStronghold() || ((!late || (!t.IsIndependent() && Strongholds(t.player()) == 0)) && (t.IsOutpost() || t.IsVillage() || (t.IsShipyard() && !t.IsIndependent()))))) {
        mask = 0;
        if (i <= ZONE_BITS) {
          mask = AIVar(me, ai_zzzzzzBlocked);
        } else if (i <= 2 * ZONE_BITS) {
          mask = AIVar(me, ai_zzzzzzBlocked2);
        }
        for (k = (i - 1) % ZONE_BITS; k > 0 && mask > 0; k = k - 1) {
          mask = mask / 2;
        }
        blocked = mask % 2 == 1;
        // Other land, as above.
        away = false;
        hall = t.GetCentralBuilding();
        if (homes.count() > 0 && hall.IsValid() && hall.LSA() != 0 && !IsWaterLsa(hall.LSA())) {
          away = true;
          for (j = 0; j < homes.count(); j = j + 1) {
            if (homes[j].LSA() == hall.LSA()) {
              away = false;
            }
          }
          if (away) {
            near = Substract(ClassPlayerObjs("Military", me), ClassPlayerObjs("ShipL", me)).NearestObj(hall.pos()).AsUnit();
            if (near.IsValid() && near.LSA() == hall.LSA()) {
              away = false;
            }
          }
        }
        if (t.IsEnemy(me) && away && !useBlocked && !t.IsIndependent()) {
          skipped = true;
        }
        if (t.IsEnemy(me) && ((!blocked && !away) || (useBlocked && !(away && t.IsIndependent())))) {
          z.Eval(AI_ALL, me, own, ally, enemy);
          def = enemy + t.UnitsInHolderEval();
          // Help near: the owner's soldiers within HELP_NEAR of the central
          // building beyond the zone's count, and the garrisons of its other
          // strongholds that near.
          before = def;
          hall = t.GetCentralBuilding();
          if (!t.IsIndependent() && hall.IsValid()) {
            Eval(me, hall.pos(), HELP_NEAR, own, ally, help);
            if (help > enemy) {
              def = def + help - enemy;
            }
            for (k = 0; k < MaxSetIdx(); k = k + 1) {
              other = IdxToSet(k);
              if (k != SetToIdx(t) && other.IsValid() && other.IsStronghold() && other.player() == t.player()) {
                base = other.GetCentralBuilding();
                if (base.IsValid() && base.DistTo(hall) <= HELP_NEAR) {
                  def = def + other.UnitsInHolderEval();
                }
              }
            }
          }
          helped = def > before;
          // A neutral settlement's defence counts the hostile units within
          // HELP_NEAR of its central building beyond those of its zone, as
          // an owned one's does: the wild beasts about it (no soldiers, and
          // so not in the zone's count) fall on whoever comes for it.
          if (t.IsIndependent() && hall.IsValid()) {
            Eval(me, hall.pos(), HELP_NEAR, own, ally, help);
            if (help > enemy) {
              def = def + help - enemy;
            }
          }
          if (t.IsStronghold() && !t.IsIndependent() && def < guess) {
            def = guess;
          }
          // The same defence, walls included.
          walled = false;
          hall = t.GetCentralBuilding();
          if (t.IsStronghold() && !t.IsIndependent() && hall.IsValid()) {
            gates = Intersect(ClassPlayerObjs("Gate", t.player()), ObjsInCircle(hall.pos(), 2500, "Gate")).GetObjList();
            for (k = 0; k < gates.count(); k = k + 1) {
              gate = gates[k].AsBuilding();
              if (gate.IsValid() && !gate.IsBroken() && SetToIdx(gate.settlement()) == SetToIdx(t)) {
                walled = true;
              }
            }
          }
          if (walled) {
            def = def * WALLED;
          }
          strong = army * 100 >= def * AIVar(me, ai_zAttackRatio);
          if (def <= least + least / 5 && ((t.IsIndependent() && villages && strong) || (!t.IsIndependent() && enemies && ((full && !((walled || helped) && patient)) || strong)))) {
            if (round == 0) {
              count = count + 1;
            } else {
              if (pick == 0) {
                // The way there, from the pressing time on (at once when
                // no enemy holds a stronghold, as GS_ATTACK.vs walks round
                // then too): from the own soldier nearest to it, else from
                // the one nearest to the own stronghold nearest to it (one
                // on a ship or boarding one is taken to get there, and so
                // is one on the same land: its squad walks round).
                hall = t.GetCentralBuilding();
                if (!hall.IsValid()) {
                  return i;
                }
                walker = Substract(ClassPlayerObjs("Military", me), ClassPlayerObjs("ShipL", me)).NearestObj(hall.pos()).AsUnit();
                if (useBlocked || (GetTime() < AIVar(me, ai_zzPressOn) * 1000 && EnemyStrongholds(me) > 0) || !walker.IsValid() || walker.InShip() || walker.command() == "boardship" || walker.LSA() == hall.LSA() || walker.PathTo(hall, WALK_NEAR, 0) >= 0) {
                  return i;
                }
                home = NearestStronghold(hall.pos(), me);
                if (home.IsValid()) {
                  homeHall = home.GetCentralBuilding();
                  if (homeHall.IsValid()) {
                    other2 = Substract(ClassPlayerObjs("Military", me), ClassPlayerObjs("ShipL", me)).NearestObj(homeHall.pos()).AsUnit();
                    if (other2.IsValid() && other2 != walker && !other2.InShip() && other2.PathTo(hall, WALK_NEAR, 0) >= 0) {
                      return i;
                    }
                  }
                }
                // Out of reach: its zone is marked, no attack this pass.
                if (i <= 2 * ZONE_BITS) {
                  mask = 1;
                  for (k = (i - 1) % ZONE_BITS; k > 0; k = k - 1) {
                    mask = mask * 2;
                  }
                  if (i <= ZONE_BITS) {
                    if (AIVar(me, ai_zzzzzzBlocked) / mask % 2 == 0) {
                      SetAIVar(me, ai_zzzzzzBlocked, AIVar(me, ai_zzzzzzBlocked) + mask);
                    }
                  } else if (AIVar(me, ai_zzzzzzBlocked2) / mask % 2 == 0) {
                    SetAIVar(me, ai_zzzzzzBlocked2, AIVar(me, ai_zzzzzzBlocked2) + mask);
                  }
                  SetAIVar(me, ai_zzzzzzBlockedAt, GetTime() / 1000);
                }
                SetAIVar(me, ai_zzzStrike, 0);
                return 0;
              }
              pick = pick - 1;
            }
          }
        }
      }
    }
    pick = rand(count);
  }
  return 0;
}
