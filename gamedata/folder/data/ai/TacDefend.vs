// The defence of an own settlement, run by Main.vs at every pass: enemy
// soldiers near its central building (within 1400) are fought by every own
// soldier within the difficulty's guard range of it (ai_zGuardRange), from
// 2000 on the garrison included (it walks out, unless the enemies there
// outweigh it and the guard together); from 2000 on, with none
// that near, the guard on the map also finishes off enemies up to 400
// short of its guard range when it is twice as strong there. Bowmen that
// shoot the building go first (nothing else beats it down), then whoever
// is nearest; a soldier already fighting, or walking in to take a
// settlement, keeps its order. Below a guard range of 2000 a lone
// enemy that leaves the building whole is met by the soldiers it fights,
// not by the whole guard (only the hardest opponent hunts down every
// scout). A hero in the garrison stays there, and one below two thirds of
// its health walks on home (TacDruids.vs). With no armed enemy near,
// unarmed ones there are cut down by the soldiers near the building, a
// ship by the bowmen alone (from the pressing time on, an animal only
// where they find a way to it). Enemies on other land than the building
// (a plateau or an islet the area map keeps apart; at sea they count) are
// no raid and are left alone.
// Returns the number of armed enemies seen.
{
  int me;
  int i;
  int n;
  str cmd;
  Settlement s;
  Building hall;
  point at;
  Query threats;
  Query shooters;
  Query strays;
  Query ashore;
  ObjList guards;
  Unit u;
  Obj foe;
  int reach;
  int own;
  int ally;
  int enemy;
  bool far;
  Settlement t;
  Building base;
  int AT_HOME = 1000;
  int ANIMAL_NEAR = 400;
  int near;
  bool late;
  bool reached;
  Obj looked;
  Obj none;
  int land;
  int k;
  int pass;
  ObjList cut;
  me = AIGetPlayer();
  s = IdxToSet(nSet);
  if (!s.IsValid()) {
    return 0;
  }
  hall = s.GetCentralBuilding();
  if (!hall.IsValid()) {
    return 0;
  }
  at = hall.pos();
  threats = Intersect(EnemyObjs(me, "Military"), ObjsInCircle(at, 1400, "Military"));
  // Enemies at home (within AT_HOME of their own stronghold's central
  // building) are no raid: a village near an enemy town sent its guard
  // at the soldiers inside the town, under its walls and towers, and a
  // whole army was lost there in the first two minutes.
  if (!threats.IsEmpty()) {
    n = MaxSetIdx();
    for (i = 0; i < n; i = i + 1) {
      t = IdxToSet(i);
      if (t.IsValid() && t.IsEnemy(me) && t.IsStronghold() && !t.IsIndependent()) {
        base = t.GetCentralBuilding();
        if (base.IsValid() && base.DistTo(hall) < 1400 + AT_HOME) {
          threats = Substract(threats, ObjsInCircle(base.pos(), AT_HOME, "Military"));
        }
      }
    }
  }
  // With none that near, the hardest opponent's guard on the map also
  // meets enemies further out, up to 400 short of its guard range, when
  // it is twice as strong within 1000 beyond that (an army gathering
  // just out of reach counted): the survivors of a beaten attack walked
  // home to come back with the next wave. The garrison stays in: coming
  // out one by one to walk that far, it was cut down by an army standing
  // together.
  // Enemies on other land than the building (an area the map keeps
  // apart: a plateau or an islet, its edge walkable only by a unit
  // pushed over it) are no raid: the guard sent at them finds no way
  // there and stands; the hardest opponent's whole army stood so for
  // twenty minutes beside its village, at a beaten enemy's last hall,
  // ordered pass after pass at a neutral village's axeman on the
  // plateau above it. Enemies at sea are left in (bowmen reach them).
  // They are left out of the near enemies and, when those further out
  // are looked at, of those too (the second pass).
  far = false;
  reach = AIVar(me, ai_zGuardRange) - 400;
  land = hall.LSA();
  for (pass = 0; pass < 2; pass = pass + 1) {
    if (!threats.IsEmpty()) {
      cut = threats.GetObjList();
      n = cut.count();
      for (i = 0; i < n; i = i + 1) {
        foe = cut[i];
        k = foe.LSA();
        if (foe.IsValid() && land != 0 && k != 0 && k != land && !IsWaterLsa(k) && !IsWaterLsa(land)) {
          threats = Substract(threats, ObjsInCircle(foe.pos(), 16, "Military"));
        }
      }
    }
    if (far || !threats.IsEmpty() || reach <= 1400) {
      break;
    }
    Eval(me, at, reach + 1000, own, ally, enemy);
    if (own + ally <= enemy * 2) {
      break;
    }
    threats = Intersect(EnemyObjs(me, "Military"), ObjsInCircle(at, reach, "Military"));
    far = true;
  }
  if (threats.IsEmpty()) {
    // Unarmed enemies at the building (workers left at a hall taken from
    // their owner) are cut down by the soldiers standing near it: as a
    // beaten player's last units they kept a four-player game going for
    // nine minutes.
    // A ship among them (at a shipyard, on the water) is left to the
    // bowmen: soldiers with a blade sent at it stood at the shore for the
    // rest of the game.
    // From the pressing time on (ai_zzPressOn) an animal (a wolf) is
    // fought only by a guard that finds a way to it (a bowman to within
    // ANIMAL_NEAR, its reach; one look an animal a pass): bowmen sent at
    // wolves on a patch of shore out of their reach, again each time their
    // attack gave up, stood there for the rest of the game, thirty of
    // them, while the beaten enemy's last village stood whole beside the
    // rest of their army.
    strays = Substract(Intersect(EnemyObjs(me, "Unit"), ObjsInCircle(at, 1400, "Unit")), ClassPlayerObjs("Unit", 16));
    ashore = Substract(strays, ObjsInCircle(at, 1400, "ShipL"));
    if (!strays.IsEmpty()) {
      guards = Intersect(ClassPlayerObjs("Military", me), ObjsInCircle(at, 1400, "Military")).GetObjList();
      n = guards.count();
      late = GetTime() >= AIVar(me, ai_zzPressOn) * 1000;
      for (i = 0; i < n; i = i + 1) {
        u = guards[i].AsUnit();
        if (u.IsValid() && !u.IsHeirOf("Hero") && u.command() != "Attack" && u.command() != "capture") {
          if (u.IsRanged()) {
            foe = strays.NearestObj(u.pos());
          } else {
            foe = ashore.NearestObj(u.pos());
          }
          if (late && foe.IsValid() && foe.IsHeirOf("Animal")) {
            if (foe != looked) {
              looked = foe;
              near = ANIMAL_NEAR;
              if (!u.IsRanged()) {
                near = 0;
              }
              reached = u.PathTo(foe, near, 0) >= 0;
            }
            if (!reached) {
              foe = none;
            }
          }
          if (foe.IsValid()) {
            u.SetCommand("Attack", foe);
          }
        }
      }
    }
    return 0;
  }
  if (AIVar(me, ai_zGuardRange) < 2000 && threats.count() < 2 && hall.health() >= hall.maxhealth()) {
    return 1;
  }
  shooters = Intersect(threats, ObjsInCircle(at, 1400, "Ranged"));
  guards = Intersect(ClassPlayerObjs("Military", me), ObjsInCircle(at, AIVar(me, ai_zGuardRange), "Military")).GetObjList();
  // The garrison walks out only into a fight it can win together with the
  // guard on the map: against a stronger army it stays in (trained one by
  // one under the enemy's army, recruits walked out one by one into it,
  // the hero last).
  if (AIVar(me, ai_zGuardRange) >= 2000 && !far) {
    Eval(me, at, AIVar(me, ai_zGuardRange), own, ally, enemy);
    if (own + ally + s.UnitsInHolderEval() >= enemy) {
      guards.AddList(s.Units());
    }
  }
  n = guards.count();
  for (i = 0; i < n; i = i + 1) {
    u = guards[i].AsUnit();
    if (u.IsValid() && u.IsHeirOf("Military") && !(u.IsHeirOf("Hero") && (u.InHolder() || u.health() * 3 < u.maxhealth() * 2))) {
      cmd = u.command();
      if (cmd != "Attack" && cmd != "capture") {
        foe = shooters.NearestObj(u.pos());
        if (!foe.IsValid() || u.DistTo(foe) > 1600) {
          foe = threats.NearestObj(u.pos());
        }
        if (foe.IsValid()) {
          u.SetCommand("Attack", foe);
        }
      }
    }
  }
  return threats.count();
}
