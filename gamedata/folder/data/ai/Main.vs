// The computer player's main script: it never ends. Each pass ranks the
// zones, gives every zone the strategy its state asks for, gives every own
// settlement its economy script and its defence (TacDefend.vs), leads the
// fight at every other settlement where own soldiers stand (TacSiege.vs:
// defenders first, then the building beaten down and taken), watches for
// lost settlements, marks a defence won at home (the moment to strike back)
// and clears the ship needs no bundled race can meet; when every enemy
// settlement left lies across the water it ferries soldiers there
// (TacFerry.vs). Once no enemy
// settlement is left to take (strongholds, outposts, villages and
// shipyards: a catapult's site is no settlement to take), its soldiers
// hunt the enemies' last units (a player is beaten only when it has
// neither unit nor building), and then their catapults; a player left without a
// settlement of its own hunts the same way, since it can train no more and
// its squads' orders lead nowhere. While other targets stand, a party of
// its soldiers hunts the last units of any enemy left with no building.
// Then it sleeps.
{
  int me;
  int n;
  int i;
  int strat;
  int es;
  int owned;
  int before;
  int lsa;
  int threat;
  int raid;
  GAIKA g;
  int targets;
  int passes;
  bool attacking;
  bool lost;
  Settlement s;
  Query foes;
  Query hunters;
  Query near;
  Obj foe;
  Obj last;
  Query armed;
  Query close;
  ObjList idle;
  Unit u;
  int reach;
  int AWAY = 2500;
  Building base;
  int j;
  int k;
  int q;
  int own;
  int ally;
  int enemy;
  int step;
  int ox;
  int oy;
  int turn;
  bool besieged;
  int HERO_SIEGE = 2500;
  int HERO_WALLS = 1500;
  int HERO_WAIT = 60000;
  int HERO_PATH = 800;
  int HERO_FAR = 1800;
  bool inOpen;
  point hideout;
  point to;
  bool clear;
  point at;
  int fledAt;
  int best;
  int dist;
  bool fleeing;
  Unit fled;
  Settlement shelter;
  Settlement r;
  Building hall;
  Building rb;
  ObjList garrison;
  ObjList sent;
  int tries;
  int HUNT_TRIES = 40;
  int HUNT_NEAR = 0;
  int HUNT_PARTY = 4;
  Query prey;
  Obj quarry;
  ObjList party;
  int p;
  int bit;
  int partySize;
  bool found;
  int held;
  me = AIGetPlayer();
  passes = 0;
  fleeing = false;
  inOpen = false;
  fledAt = 0;
  before = -1;
  raid = 0;
  held = 0;
  // With more than one enemy the first attack waits half as long again for
  // every further one: each enemy may attack this player's home, and whoever
  // marches out first against one of them loses his own to another. Games
  // differ by seed: the first attack's time moves by up to a half, drawn
  // from the synchronised random stream.
  n = AIVar(me, ai_FirstAttack);
  if (EnemyStrongholds(me) > 1) {
    n = n + n * (EnemyStrongholds(me) - 1) / 2;
  }
  SetAIVar(me, ai_FirstAttack, n + rand(n / 2 + 1));
  while (true) {
    // Zones: priority first, then the strategy of every zone that has
    // none running.
    n = GAIKACount();
    for (i = 1; i < n; i = i + 1) {
      g = GetGAIKA(i);
      g.SetPriority(me, g.CalcPriority(me));
    }
    // The next attack's target while no attack runs.
    attacking = false;
    for (i = 1; i < n; i = i + 1) {
      if (GetGAIKA(i).StratRunning(me) == GS_ATTACK) {
        attacking = true;
        SetAIVar(me, ai_zLastAttack, GetTime() / 1000);
      }
    }
    if (!attacking) {
      SetAIVar(me, ai_zzGather, 0);
      SetAIVar(me, ai_zTarget, AIIRun(me, "ChooseTarget.vs"));
    }
    for (i = 1; i < n; i = i + 1) {
      g = GetGAIKA(i);
      if (g.StratRunning(me) == 0) {
        strat = g.GetStrat(me);
        if (strat != GS_NONE) {
          g.RunStrat(me, strat);
        }
      }
    }
    // Own settlements: the economy script their state asks for.
    owned = 0;
    targets = 0;
    threat = 0;
    n = MaxSetIdx();
    for (i = 0; i < n; i = i + 1) {
      s = IdxToSet(i);
      if (s.IsValid()) {
        if (s.IsEnemy(me) && !s.IsIndependent() && (s.IsStronghold() || s.IsOutpost() || s.IsVillage() || s.IsShipyard())) {
          targets = targets + 1;
        }
        if (!s.IsOwn(me) && !s.IsAlly(me)) {
          AIIRun(me, "TacSiege.vs", i);
        }
        if (s.IsOwn(me)) {
          owned = owned + 1;
          threat = threat + AIIRun(me, "TacDefend.vs", i);
          es = s.GetEconomyScript(me);
          if (es != s.EconomyScript()) {
            s.RunEconomyScript(es);
          }
          // The ship needs of the settlement's water: no bundled race
          // builds ships, so a need is read and cleared.
          lsa = s.WaterLsa();
          if (lsa != 0) {
            if (ShipNeeds(me, lsa) > 0) {
              ClrShipNeeds(me, lsa);
            }
          }
        }
      }
    }
    // The druids and the heroes; a hero on its way out of a hall under
    // fire (below) is SF_NOAI meanwhile, and TacDruids.vs leaves it alone.
    AIIRun(me, "TacDruids.vs");
    // Heroes and sieges. A garrison takes its share of every blow its
    // hall takes, and a hero waiting in a hall under fire fell there with
    // the rest of the garrison, a new one hired into it at once falling
    // the same way. A hero waiting in a garrison walks out to shelter when
    // the central building is hit with enemy soldiers at it, or, at a
    // stronghold without walls, as soon as more enemies than the soldiers
    // there and the garrison together (three or more) come within
    // HERO_SIEGE of it: by the time the hall was hit the besiegers stood
    // round it and cut the hero down on its way out. A walled town keeps
    // its hero in until its hall is hit (one that left as an enemy band
    // came near was caught outside the walls). Its
    // shelter is the nearest own settlement on its land (a shipyard at the
    // water's edge aside: a hero waiting in one kept a beaten player's last
    // hall from the winner's army for the rest of the game) that lies no
    // nearer the enemy than the one it leaves and whose way there no enemy
    // soldier stands near (walking past the besiegers, heroes fell on the
    // way); without one it stays. It waits in the shelter's garrison, out
    // of the squads' reach (a defence sent it home through the besiegers),
    // at least HERO_WAIT, and then until no enemy soldier stands within
    // HERO_SIEGE of the stronghold nearest to it. TacDruids.vs sends a hero
    // that leads nothing home to its stronghold, so this comes after it: a
    // hero on its way to shelter is kept on its way.
    n = MaxSetIdx();
    for (i = 0; i < n; i = i + 1) {
      s = IdxToSet(i);
      if (s.IsValid() && s.IsOwn(me)) {
        hall = s.GetCentralBuilding();
        garrison = s.Units();
        k = garrison.count();
        for (j = 0; j < k && hall.IsValid(); j = j + 1) {
          u = garrison[j].AsUnit();
          if (u.IsValid() && u.IsHeirOf("Hero")) {
            close = Intersect(EnemyObjs(me, "Military"), ObjsInCircle(hall.pos(), 1400, "Military"));
            besieged = !close.IsEmpty() && hall.health() < hall.maxhealth();
            if (!besieged && s.IsStronghold() && Intersect(ClassPlayerObjs("Wall", me), ObjsInCircle(hall.pos(), HERO_WALLS, "Wall")).IsEmpty()) {
              close = Intersect(EnemyObjs(me, "Military"), ObjsInCircle(hall.pos(), HERO_SIEGE, "Military"));
              if (close.count() >= 3) {
                Eval(me, hall.pos(), HERO_SIEGE, own, ally, enemy);
                besieged = enemy > own + ally + s.UnitsInHolderEval();
              }
            }
            foe = close.NearestObj(hall.pos());
            if (!besieged && s.IsStronghold()) {
              u.GetSquad().SetFlags(0, SF_NOAI);
            }
            if (besieged && foe.IsValid()) {
              best = -1;
              for (q = 0; q < n; q = q + 1) {
                r = IdxToSet(q);
                if (q != i && r.IsValid() && r.IsOwn(me) && !r.IsFull() && !r.IsShipyard()) {
                  rb = r.GetCentralBuilding();
                  if (rb.IsValid() && rb.LSA() == hall.LSA() && rb.DistTo(foe) > hall.DistTo(foe)) {
                    dist = rb.DistTo(hall);
                    clear = best < 0 || dist < best;
                    for (step = 1; step <= 6 && clear; step = step + 1) {
                      at = Point(hall.pos().x + (rb.pos().x - hall.pos().x) * step / 6, hall.pos().y + (rb.pos().y - hall.pos().y) * step / 6);
                      clear = Intersect(EnemyObjs(me, "Military"), ObjsInCircle(at, HERO_PATH, "Military")).IsEmpty();
                    }
                    if (clear) {
                      best = dist;
                      shelter = r;
                    }
                  }
                }
              }
              // Without a shelter, open ground away from the enemy: the
              // way straight away from the nearest of them, else half a
              // turn to either side, on the hall's land and with no enemy
              // soldier near.
              hideout = Point(-1, -1);
              if (best < 0) {
                dist = hall.DistTo(foe);
                for (q = 0; q < 5 && dist > 0; q = q + 1) {
                  ox = (hall.pos().x - foe.pos().x) * HERO_FAR / dist;
                  oy = (hall.pos().y - foe.pos().y) * HERO_FAR / dist;
                  if (q == 1 || q == 2) {
                    turn = ox;
                    ox = (ox - oy) * 7 / 10;
                    oy = (turn + oy) * 7 / 10;
                  } else if (q == 3 || q == 4) {
                    turn = ox;
                    ox = (ox + oy) * 7 / 10;
                    oy = (oy - turn) * 7 / 10;
                  }
                  if (q == 2 || q == 4) {
                    ox = ox * 2 / 3;
                    oy = oy * 2 / 3;
                  }
                  at = Point(hall.pos().x + ox, hall.pos().y + oy);
                  to = Point(hall.pos().x + ox / 4, hall.pos().y + oy / 4);
                  if (hideout.x < 0 && at.x > 0 && at.y > 0 && LSA(at) != 0 && LSA(at) == LSA(to) && Intersect(EnemyObjs(me, "Military"), ObjsInCircle(at, HERO_PATH + 400, "Military")).IsEmpty()) {
                    hideout = at;
                  }
                }
              }
              if (best >= 0 || hideout.x >= 0) {
                if (best >= 0) {
                  rb = shelter.GetCentralBuilding();
                  hideout = rb.pos();
                }
                u.SetCommand("Move", hideout);
                u.GetSquad().SetFlags(SF_NOAI, 0);
                fled = u;
                fleeing = true;
                inOpen = best < 0;
                fledAt = GetTime();
                j = k;
              }
            } else if (!s.IsStronghold() && GetTime() > fledAt + HERO_WAIT) {
              r = NearestStronghold(hall.pos(), me);
              if (r.IsValid()) {
                rb = r.GetCentralBuilding();
                if (rb.IsValid() && rb.LSA() == hall.LSA() && Intersect(EnemyObjs(me, "Military"), ObjsInCircle(rb.pos(), HERO_SIEGE, "Military")).IsEmpty()) {
                  u.GetSquad().SetFlags(0, SF_NOAI);
                  u.SetCommand("Move", rb.pos());
                  j = k;
                }
              }
            }
          }
        }
      }
    }
    if (fleeing && inOpen) {
      // In the open it stays out there until the stronghold nearest to it
      // has no enemy soldier within HERO_SIEGE (it has none left: it
      // stays).
      if (!fled.IsValid()) {
        fleeing = false;
      } else if (!fled.InHolder()) {
        r = NearestStronghold(fled.pos(), me);
        rb = r.GetCentralBuilding();
        // Enemy soldiers coming near it out there (the besiegers spread
        // out, or a band passing): waiting where it stood, it took them on
        // alone and fell. It moves on, away from the nearest of them, as it
        // left the hall but half as far (going the whole way, it ran on
        // into the enemy's other bands).
        foe = Intersect(EnemyObjs(me, "Military"), ObjsInCircle(fled.pos(), HERO_PATH, "Military")).NearestObj(fled.pos());
        dist = fled.DistTo(foe);
        clear = true;
        for (q = 0; q < 5 && foe.IsValid() && dist > 0 && clear; q = q + 1) {
          ox = (fled.pos().x - foe.pos().x) * HERO_FAR / 2 / dist;
          oy = (fled.pos().y - foe.pos().y) * HERO_FAR / 2 / dist;
          if (q == 1 || q == 2) {
            turn = ox;
            ox = (ox - oy) * 7 / 10;
            oy = (turn + oy) * 7 / 10;
          } else if (q == 3 || q == 4) {
            turn = ox;
            ox = (ox + oy) * 7 / 10;
            oy = (oy - turn) * 7 / 10;
          }
          if (q == 2 || q == 4) {
            ox = ox * 2 / 3;
            oy = oy * 2 / 3;
          }
          at = Point(fled.pos().x + ox, fled.pos().y + oy);
          if (at.x > 0 && at.y > 0 && LSA(at) != 0 && LSA(at) == fled.LSA() && Intersect(EnemyObjs(me, "Military"), ObjsInCircle(at, HERO_PATH + 400, "Military")).IsEmpty()) {
            hideout = at;
            fled.SetCommand("Move", hideout);
            clear = false;
          }
        }
        if (!clear) {
          // On its way.
        } else if (GetTime() > fledAt + HERO_WAIT && rb.IsValid() && Intersect(EnemyObjs(me, "Military"), ObjsInCircle(rb.pos(), HERO_SIEGE, "Military")).IsEmpty()) {
          fled.GetSquad().SetFlags(0, SF_NOAI);
          fleeing = false;
        } else if (fled.DistTo(hideout) > 200 && (fled.command() != "Move" || (rb.IsValid() && fled.DistTo(rb) < fled.DistTo(hideout)))) {
          fled.SetCommand("Move", hideout);
        }
      }
    } else if (fleeing) {
      if (!fled.IsValid() || !shelter.IsValid() || !shelter.IsOwn(me)) {
        if (fled.IsValid()) {
          fled.GetSquad().SetFlags(0, SF_NOAI);
        }
        fleeing = false;
      } else if (!fled.InHolder()) {
        rb = shelter.GetCentralBuilding();
        if (!rb.IsValid()) {
          fled.GetSquad().SetFlags(0, SF_NOAI);
          fleeing = false;
        } else if (fled.DistTo(rb) <= 400) {
          fled.SetCommand("idle");
          shelter.AddUnit(fled);
          fleeing = false;
        } else if (fled.command() != "Move") {
          fled.SetCommand("Move", rb.pos());
        }
      }
    }
    // A hero on the map that is not on its way to shelter is the squads'
    // again.
    idle = ClassPlayerObjs("Hero", me).GetObjList();
    for (i = 0; i < idle.count(); i = i + 1) {
      u = idle[i].AsUnit();
      if (u.IsValid() && !u.InHolder() && !(fleeing && u == fled)) {
        u.GetSquad().SetFlags(0, SF_NOAI);
      }
    }
    // Enemy settlements left only across the water: a landing party.
    if (targets > 0 && owned > 0) {
      AIIRun(me, "TacFerry.vs");
    }
    // Soldiers standing idle on the map fight the nearest armed enemy
    // within the difficulty's reach of them (ai_zzzzzFightBack; the easiest
    // opponent's stand): an idle soldier does not answer an attack by
    // itself, and an army waiting to go in was cut down where it stood by
    // defenders that came out to it. Below the hardest opponent (a guard
    // range under 2000) a soldier walking under a plain move order (sent
    // home from a lost fight) fights an armed enemy within half that
    // reach: walking on, a whole army was shot down on its way home past
    // the enemy's guard without striking a blow. The hardest opponent's
    // soldiers walk on (their walks home are its own plan, and drawn into
    // fights on the way they lost games they had won). It also brings its
    // idle soldiers home: with no attack running before the pressing time
    // (ai_zzPressOn: from then on every attack is pressed on, and whoever
    // stands out there joins the next), an idle soldier with no enemy that
    // near that stands further than AWAY from every own stronghold walks
    // back to the nearest one, unless it stands within 1700 of a building
    // not its owner's (a hall it holds, which TacSiege.vs leads): left where
    // an attack or a village's defence ended, a guard of half the army
    // stood at a village until the enemy's whole army came for it, and hurt
    // archers waited out of their druids' reach beside an enemy hall until
    // the next fight there.
    reach = AIVar(me, ai_zzzzzFightBack);
    if (reach > 0) {
      armed = EnemyObjs(me, "Military");
      idle = Substract(ClassPlayerObjs("Military", me), ClassPlayerObjs("Hero", me)).GetObjList();
      n = idle.count();
      for (i = 0; i < n; i = i + 1) {
        u = idle[i].AsUnit();
        if (u.IsValid() && !u.InHolder() && u.command() == "Move" && AIVar(me, ai_zGuardRange) < 2000) {
          close = Intersect(armed, ObjsInCircle(u.pos(), reach / 2, "Military"));
          if (!close.IsEmpty()) {
            u.SetCommand("Attack", close.NearestObj(u.pos()));
          }
        } else if (u.IsValid() && !u.InHolder() && u.command() == "idle") {
          close = Intersect(armed, ObjsInCircle(u.pos(), reach, "Military"));
          // One on other land than the soldier (a plateau or an islet the
          // area map keeps apart) is no fight of its: sent at it, it
          // finds no way there and stands. (A soldier by the shore may
          // stand in a zone of the sea: that tells nothing.)
          foe = close.NearestObj(u.pos());
          if (foe.IsValid() && foe.LSA() != u.LSA() && foe.LSA() != 0 && u.LSA() != 0 && !IsWaterLsa(foe.LSA()) && !IsWaterLsa(u.LSA())) {
            close = Substract(close, close);
          }
          if (!close.IsEmpty()) {
            u.SetCommand("Attack", foe);
          } else if (AIVar(me, ai_zGuardRange) >= 2000 && !attacking && GetTime() < AIVar(me, ai_zzPressOn) * 1000) {
            s = NearestStronghold(u.pos(), me);
            if (s.IsValid()) {
              base = s.GetCentralBuilding();
              if (base.IsValid() && u.DistTo(base) > AWAY && Substract(ObjsInCircle(u.pos(), 1700, "Building"), ClassPlayerObjs("Building", me)).IsEmpty()) {
                u.SetCommand("Move", base.pos());
              }
            }
          }
        }
      }
    }
    // A settlement lost: attack at once, whatever the first attack's time.
    lost = false;
    if (before >= 0) {
      if (owned < before) {
        SetAIVar(me, ai_Revenge, 1);
        lost = true;
      }
    }
    before = owned;
    // A raid of three or more enemy soldiers at an own settlement that is
    // gone again while the settlement still stands was beaten off: the
    // attacker has just lost its army, and its home stands weak until it
    // has trained a new one (ChooseTarget.vs strikes back at once).
    if (threat > raid) {
      raid = threat;
    }
    if (threat == 0) {
      if (raid >= 3 && !lost) {
        SetAIVar(me, ai_zzzCounter, GetTime() / 1000);
      }
      raid = 0;
    }
    // The hunt: the enemy unit nearest to the player's army, attacked by
    // every own soldier within 3000 of it (by all of them when fewer than
    // four are), the order given again when the prey changes or every 10
    // passes; the enemies' ships only when no other unit is left, and by
    // the bowmen. A player with no settlement left makes its last stand so:
    // standing where their last order left them, its units kept a game of
    // several players going for minutes with nobody coming for them.
    // Only the players' own units are hunted: the wild ones (wolves, the
    // Teutons of the tents, player 15) and the neutral ones (player 16)
    // beat nobody, and a pack of wolves nearer the map's corner held every
    // hunter while a beaten player's last worker stood by its village.
    passes = passes + 1;
    if (targets == 0 || owned == 0) {
      foes = Substract(Substract(Substract(EnemyObjs(me, "Unit"), ClassPlayerObjs("Unit", 16)),
                                 ClassPlayerObjs("Unit", 15)), EnemyObjs(me, "ShipL"));
      // Heroes lead armies; they hunt only when no one else can.
      hunters = Substract(ClassPlayerObjs("Military", me), ClassPlayerObjs("Hero", me));
      if (hunters.IsEmpty()) {
        hunters = ClassPlayerObjs("Military", me);
      }
      // Ships are hunted last and by the bowmen alone: a blade cannot reach
      // a ship on the water, and a whole army stood at the shore for the
      // rest of the game with its order on a galley riding out of reach.
      if (foes.IsEmpty()) {
        foes = Substract(Substract(EnemyObjs(me, "ShipL"), ClassPlayerObjs("Unit", 16)), ClassPlayerObjs("Unit", 15));
        hunters = ClassPlayerObjs("Ranged", me);
      }
      // A catapult is a building, and its site keeps its player in the game
      // as long as it stands: blades that placed one before a gate and fell
      // before raising it left the site at 1 health, and their player, with
      // no unit left, held the game open for 20 minutes while an army of a
      // hundred stood by. Sites and catapults are beaten down last, by the
      // bowmen (by anyone when no bowman is left).
      if (foes.IsEmpty()) {
        foes = Substract(Substract(EnemyObjs(me, "Catapult"), ClassPlayerObjs("Catapult", 16)), ClassPlayerObjs("Catapult", 15));
        hunters = ClassPlayerObjs("Ranged", me);
        if (hunters.IsEmpty()) {
          hunters = Substract(ClassPlayerObjs("Military", me), ClassPlayerObjs("Hero", me));
        }
      }
      if (!foes.IsEmpty() && !hunters.IsEmpty()) {
        foe = foes.NearestObj(hunters.NearestObj(foes.NearestObj(Point(0, 0))));
        if (foe.IsValid()) {
          if (foe != last || passes % 10 == 0) {
            // A few hunters are not enough: a druid heals its prey faster
            // than a lone soldier cuts it, and a beaten enemy's last druid
            // and worker outlived one soldier for minutes.
            near = Intersect(hunters, ObjsInCircle(foe.pos(), 3000, "Military"));
            if (near.count() < 4) {
              near = hunters;
            }
            // Only those that can walk to it are sent: the nearest hunters
            // may stand across a strait or a ridge from it, the way round
            // beyond one search, and sent there they walked to the shore
            // and stood; a beaten player's last three soldiers outlived a
            // whole army so for half a game. When fewer than four near it
            // can walk there, hunters from farther off that can are sent
            // (at most HUNT_TRIES searched a pass); when none can, all go.
            idle = near.GetObjList();
            sent.Clear();
            tries = 0;
            k = idle.count();
            for (j = 0; j < k; j = j + 1) {
              u = idle[j].AsUnit();
              if (u.IsValid() && tries < HUNT_TRIES) {
                tries = tries + 1;
                if (u.PathTo(foe, HUNT_NEAR, 0) >= 0) {
                  sent.Add(u);
                }
              }
            }
            if (sent.count() < 4 && near.count() < hunters.count()) {
              idle = hunters.GetObjList();
              k = idle.count();
              for (j = 0; j < k; j = j + 1) {
                u = idle[j].AsUnit();
                if (u.IsValid() && tries < HUNT_TRIES && !near.Contains(u)) {
                  tries = tries + 1;
                  if (u.PathTo(foe, HUNT_NEAR, 0) >= 0) {
                    sent.Add(u);
                  }
                }
              }
            }
            if (sent.count() > 0) {
              sent.SetCommand("Attack", foe);
            } else {
              near.SetCommand("Attack", foe);
            }
            last = foe;
          }
        }
      }
      // With no settlement left its ships sail at the enemy too, each to the
      // enemy unit nearest to it, and fire there: a galley riding at anchor
      // out of every bowman's reach kept a beaten player in the game for
      // ever.
      if (owned == 0 && !foes.IsEmpty()) {
        idle = ClassPlayerObjs("ShipL", me).GetObjList();
        n = idle.count();
        for (i = 0; i < n; i = i + 1) {
          u = idle[i].AsUnit();
          if (u.IsValid() && !u.InHolder() && u.command() != "Move") {
            foe = foes.NearestObj(u.pos());
            if (foe.IsValid() && u.DistTo(foe) > 350) {
              u.SetCommand("Move", foe.pos());
            }
          }
        }
      }
    } else {
      // While other targets stand, the last units of an enemy that has lost
      // every settlement it held and has no building left are hunted by a
      // party: a beaten player's last worker, standing idle on other land
      // than the army's fight, kept games going to their end while the army
      // took a third party's outpost. Whether a player ever held a
      // settlement is kept in the bits of `held` (player p's bit is 2 to
      // the p - 1); only a player that held one and holds none now is
      // looked at more closely, so the hunt's queries are made only once
      // such a player exists. The party is HUNT_PARTY of the HUNT_TRIES
      // hunters nearest to the prey that can walk to it, and two more for
      // each armed unit within 1500 of it; it is chosen again when the prey
      // changes or every 10 passes, and between those its members given
      // other orders are sent again.
      bit = 1;
      found = false;
      for (p = 1; p < 15; p = p + 1) {
        if (p != me) {
          q = Strongholds(p) + Villages(p) + Outposts(p);
          if (q > 0 && held / bit % 2 == 0) {
            held = held + bit;
          } else if (q == 0 && held / bit % 2 == 1 && !found) {
            // (The operands of && are all evaluated: the queries are made
            // here only.)
            if (ClassPlayerObjs("Building", p).IsEmpty()) {
              hunters = Substract(ClassPlayerObjs("Military", me), ClassPlayerObjs("Hero", me));
              prey = Substract(Intersect(EnemyObjs(me, "Unit"), ClassPlayerObjs("Unit", p)), EnemyObjs(me, "ShipL"));
              if (!prey.IsEmpty() && !hunters.IsEmpty()) {
                foe = prey.NearestObj(hunters.NearestObj(prey.NearestObj(Point(0, 0))));
                found = foe.IsValid();
                partySize = HUNT_PARTY + 2 * Intersect(prey, ObjsInCircle(foe.pos(), 1500, "Military")).count();
              }
            }
          }
        }
        bit = bit * 2;
      }
      if (!found) {
        if (party.count() > 0) {
          party.Clear();
        }
      } else if (foe != quarry || passes % 10 == 0) {
        party.Clear();
        idle = hunters.GetObjList();
        idle = idle.FilterClosest(foe.pos(), HUNT_TRIES);
        k = idle.count();
        for (j = 0; j < k && party.count() < partySize; j = j + 1) {
          u = idle[j].AsUnit();
          if (u.IsValid() && !u.InHolder() && u.PathTo(foe, HUNT_NEAR, 0) >= 0) {
            party.Add(u);
          }
        }
        party.SetCommand("Attack", foe);
        quarry = foe;
      } else {
        k = party.count();
        for (j = 0; j < k; j = j + 1) {
          u = party[j].AsUnit();
          if (u.IsValid() && !u.InHolder() && u.command() != "Attack") {
            u.SetCommand("Attack", foe);
          }
        }
      }
    }
    Sleep(AIVar(me, ai_PassPause) + rand(500));
  }
}
