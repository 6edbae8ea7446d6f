// The fight at a settlement that is not the player's own (an enemy's, or a
// neutral village), run by Main.vs at every pass while own soldiers stand
// near its central building; every kind of settlement a player can hold is
// fought for: strongholds, outposts, villages and a player's shipyards (a
// cave takes in whoever is sent to take it; a neutral shipyard makes
// nothing). Returns 1 when the player's soldiers there were given orders,
// 0 when none stand there, -1 when they fall back.
// - Too early: before the first attack's time (ChooseTarget.vs) soldiers
//   that chased enemies up to an enemy's settlement walk back home; the
//   player's own attacks are planned, not stumbled into.
// - Losing: when the enemies near are stronger than the share of the own
//   strength there that the difficulty fights on with (ai_zRetreat per cent
//   of theirs), the own soldiers there walk back to the nearest own
//   stronghold. An army of the difficulty's full size presses on: it can
//   grow no more; and so does every army from the difficulty's pressing
//   time on (ai_zzPressOn).
// - Falling back, soldiers already within HOME_NEAR of that stronghold's
//   central building are left to their orders: they are home. A neutral
//   village standing 900 from a hall held that hall's soldiers at it for
//   the whole game, sent "home" onto the hall every pass as soon as they
//   came out, while their attacks waited for them.
// - Defenders: every own soldier there that is not fighting attacks the
//   defender nearest to it (bowmen the nearest defending bowman first);
//   so does one still beating a building down (marked USER_BREAKING in
//   its user value when sent at it): left at the walls, bowmen were shot
//   one after another by a single defender their owner healed. A soldier
//   inside walls whose gate stands (nearer to its stronghold's central
//   building than the gate) is no defender: the bowmen beat the gate
//   down first.
// - No defender left: the central building is beaten down by the heroes
//   there and by every own bowman within 6000 of it, called in (from
//   anywhere when its owner has fewer soldiers on the map than half of the
//   own ones there; blades do not hurt buildings, and a hall left standing
//   is mended), until it can be taken: down to its class's capture line
//   (a quarter of its health for a town hall, three tenths for an outpost,
//   two fifths for a village or a shipyard) with its garrison empty; from
//   the pressing time on a town of the map's independent owner (player
//   number 15 here, whose towns are taken at any health) is taken at
//   once. A
//   building beaten below a third of its health counts as broken before it
//   reaches the line: the bowmen shoot on until the line, or the soldiers
//   sent to take it wait at the door while the hall stands a little above
//   it (a garrison still inside takes the hits its hall is still given).
//   A bowman in reach of a building nobody has hurt, of an owner with no
//   soldier left, that has not shot for IDLE_SHOTS is sent at it again:
//   its attack had gone elsewhere (a wolf in the sea, the mark unchanged).
// - Walls: while a gate of the settlement stands (not broken) and no own
//   blade has got near its central building, the bowmen and heroes there
//   beat that gate down before anything else, defenders or not (a broken
//   gate stands open to everyone; blades cannot reach defenders behind the
//   wall, and bowmen that shot at them stood under the walls for the rest
//   of the game); with no bowman or hero of the player left anywhere, the
//   blades there build catapults before the gate (ObjList::Siege). Nobody
//   is sent in meanwhile.
// - Towers: a standing tower of the owner within TOWER_COVER of what the
//   bowmen beat down (the gate while walled, else the central building) is
//   beaten down first (below a third of its health it is broken and shoots
//   no more; an outpost's towers take no damage and are left alone): a
//   tower covering a town's only gate shot the bowmen at the
//   gate wave after wave, and the town was never taken.
// - Taking it: then every own soldier with a blade there walks in to take
//   it (the nearest soldier of any kind when there is none), unless the
//   nearest of them finds no way to it (across water).
// - The bowmen's marks name the settlement too (the kind of target plus
//   MARKS times the settlement's index plus one). A bowman sent to beat
//   down another settlement's building is called here when that order
//   cannot be carried out or leads nowhere: that building stands on other
//   land than the bowman (across the water), is gone or taken, or no own
//   soldier stands at it any more (its fight is over), or, from the
//   pressing time on, the own soldier nearest to it finds no way to within
//   FIRE_NEAR of it; or when it is a neutral's and this settlement an
//   enemy's (a beaten enemy's last building outranks a village). Bowmen on
//   other land than this settlement's central building are never called
//   (they cannot reach it): the archers of a won game stood for twenty
//   minutes behind a strait with orders on a neutral village they could
//   not reach, while the blades waited at the beaten enemy's last
//   shipyard, whole. A bowman on other land that has the building in
//   reach already is called all the same: a hundred and fifty soldiers
//   stood idle within 300 of a beaten enemy's last shipyard, on a strip
//   of shore the area map keeps apart from the shipyard's own land.
// - A hero below two thirds of its health takes no order here: it walks
//   home (TacDruids.vs). Nor does a soldier boarding a ship (TacFerry.vs),
//   nor one whose squad walks round to the building through a neighbouring
//   zone (GS_ATTACK.vs marks such a squad's flag word with HOP_BITS times
//   the zone it left): bowmen called at a hall they found no way to stood
//   at the ridge across from it for the rest of the game while the blades
//   that had walked round waited at its door.
{
  int me;
  int i;
  int n;
  int own;
  int ally;
  int enemy;
  int pct;
  str cmd;
  bool down;
  bool taking;
  bool early;
  bool press;
  bool walled;
  bool unarmed;
  Settlement s;
  Settlement home;
  Building hall;
  Building base;
  point at;
  Query mine;
  Query foes;
  Query foeShooters;
  Query breakers;
  Query takers;
  ObjList list;
  Unit u;
  Obj foe;
  Obj taker;
  Building gate;
  Building tower;
  Building aim;
  Building b;
  Query blades;
  int USER_BREAKING = 1;
  int USER_GATE = 2;
  int USER_TOWER = 3;
  int mark;
  int MARKS = 4;
  int other;
  Settlement there;
  Building theirs;
  int land;
  int INSIDE = 300;
  int FENCE_NEAR = 3000;
  int TAKE_NEAR = 96;
  int TOWER_COVER = 1000;
  int IDLE_SHOTS = 10000;
  int HOME_NEAR = 1700;
  int FIRE_NEAR = 450;
  int HOP_BITS = 256;
  int HOP_ZONES = 64;
  bool late;
  bool lost;
  int looked;
  Unit walker;
  me = AIGetPlayer();
  looked = -1;
  s = IdxToSet(nSet);
  if (!s.IsValid()) {
    return 0;
  }
  if (s.IsOwn(me) || s.IsAlly(me)) {
    return 0;
  }
  if (!s.IsStronghold() && !s.IsOutpost() && !s.IsVillage() && !(s.IsShipyard() && !s.IsIndependent())) {
    return 0;
  }
  hall = s.GetCentralBuilding();
  if (!hall.IsValid()) {
    return 0;
  }
  at = hall.pos();
  mine = Intersect(ClassPlayerObjs("Military", me), ObjsInCircle(at, 1700, "Military"));
  if (mine.IsEmpty()) {
    return 0;
  }
  foes = Intersect(EnemyObjs(me, "Military"), ObjsInCircle(at, 1500, "Military"));
  Eval(me, at, 1700, own, ally, enemy);
  early = !s.IsIndependent() && AIVar(me, ai_Revenge) == 0 && GetTime() < AIVar(me, ai_FirstAttack) * 1000;
  press = MilUnits(me) >= AIVar(me, ai_ArmySize) || GetTime() >= AIVar(me, ai_zzPressOn) * 1000;
  // Out of reach, from the pressing time on: the own soldier nearest to
  // the central building finds no way to within FIRE_NEAR of it (a bowman's
  // reach), nor the own blade nearest to it a way to its door (across a
  // strait or a ridge the area map takes for land, or a way round beyond
  // one bounded search). Nobody there gets an order from here: called at a
  // neutral village across a strait, the bowmen of a won game stood at the
  // shore for the rest of it while the outpost beside them, their army's
  // target, stood whole.
  late = GetTime() >= AIVar(me, ai_zzPressOn) * 1000;
  if (late) {
    walker = mine.NearestObj(at).AsUnit();
    if (walker.IsValid() && !walker.InHolder() && walker.command() != "boardship" && walker.PathTo(hall, FIRE_NEAR, 0) < 0) {
      // Nor can a blade walk in: the nearest one finds no way to the door.
      walker = Substract(mine, ClassPlayerObjs("Ranged", me)).NearestObj(at).AsUnit();
      if (!walker.IsValid() || (!walker.InHolder() && walker.command() != "boardship" && walker.PathTo(hall, TAKE_NEAR, 0) < 0)) {
        return 0;
      }
    }
  }
  if (early || (enemy > 0 && !press && (own + ally) * 100 < enemy * AIVar(me, ai_zRetreat))) {
    home = NearestStronghold(at, me);
    if (home.IsValid()) {
      base = home.GetCentralBuilding();
      if (base.IsValid()) {
        Substract(mine, ObjsInCircle(base.pos(), HOME_NEAR, "Military")).SetCommand("Move", base.pos());
        return -1;
      }
    }
  }
  // Walled in: a gate of the settlement still stands (not broken; the one
  // nearest to the own soldiers there; a gate stands in a wall) and no own
  // blade has come within INSIDE of the central building (to its door: a
  // blade outside a wall that runs close by the hall is still shut out,
  // and soldiers sent in to take a hall beaten down over the wall stood
  // at the wall for the rest of the game while the gate stood whole).
  // Then the bowmen and heroes beat the gate down before anything else
  // (defenders behind the wall are out of the blades' reach, and bowmen
  // that shot at them stood under the walls for the rest of the game).
  walled = false;
  taker = Substract(mine, ClassPlayerObjs("Ranged", me)).NearestObj(at);
  if (!taker.IsValid()) {
    taker = mine.NearestObj(at);
  }
  list = Intersect(ClassPlayerObjs("Gate", s.player()), ObjsInCircle(at, 2500, "Gate")).GetObjList();
  n = list.count();
  for (i = 0; i < n; i = i + 1) {
    b = list[i].AsBuilding();
    if (b.IsValid() && !b.IsBroken() && SetToIdx(b.settlement()) == nSet) {
      if (!gate.IsValid() || b.DistTo(taker) < gate.DistTo(taker)) {
        gate = b;
      }
    }
  }
  if (gate.IsValid()) {
    walled = Intersect(Substract(mine, ClassPlayerObjs("Ranged", me)), ObjsInCircle(at, INSIDE, "Military")).IsEmpty();
  }
  // What the bowmen beat down first: the gate while walled (else the
  // central building), or a standing tower covering it (it reaches the
  // bowmen that shoot there).
  aim = hall;
  mark = USER_BREAKING;
  if (walled) {
    aim = gate;
    mark = USER_GATE;
  }
  list = Intersect(ClassPlayerObjs("Tower", s.player()), ObjsInCircle(aim.pos(), TOWER_COVER, "Tower")).GetObjList();
  n = list.count();
  for (i = 0; i < n; i = i + 1) {
    b = list[i].AsBuilding();
    if (b.IsValid() && !b.IsHeirOf("FakeTower") && !b.IsBroken() && b.health() > 0) {
      if (!tower.IsValid() || b.DistTo(taker) < tower.DistTo(taker)) {
        tower = b;
      }
    }
  }
  if (tower.IsValid()) {
    aim = tower;
    mark = USER_TOWER;
  }
  mark = mark + MARKS * (nSet + 1);
  land = hall.LSA();
  breakers = Union(Intersect(mine, ClassPlayerObjs("Hero", me)), Intersect(ClassPlayerObjs("Ranged", me), ObjsInCircle(at, 6000, "Ranged")));
  // Behind walls: a defender nearer to a walled stronghold's central
  // building than a standing gate of its walls is (an enemy's, within
  // FENCE_NEAR of this building) stands inside them and is no defender
  // here: the soldiers sent at such defenders stood at the wall under the
  // tower's and the archers' shots until they fell, and a shipyard outside
  // a walled town was never beaten down while its owner's army stood
  // inside the walls within sight of it.
  if (!foes.IsEmpty()) {
    list = Intersect(EnemyObjs(me, "Gate"), ObjsInCircle(at, FENCE_NEAR, "Gate")).GetObjList();
    n = list.count();
    for (i = 0; i < n; i = i + 1) {
      b = list[i].AsBuilding();
      if (b.IsValid() && !b.IsBroken()) {
        there = b.settlement();
        theirs = there.GetCentralBuilding();
        if (there.IsValid() && there.IsStronghold() && theirs.IsValid()) {
          foes = Substract(foes, ObjsInCircle(theirs.pos(), b.DistTo(theirs), "Military"));
        }
      }
    }
  }
  list = mine.GetObjList();
  n = list.count();
  if (!foes.IsEmpty()) {
    foeShooters = Intersect(foes, ObjsInCircle(at, 1500, "Ranged"));
    for (i = 0; i < n; i = i + 1) {
      u = list[i].AsUnit();
      if (u.IsValid() && u.command() != "boardship" && !(u.IsHeirOf("Hero") && u.health() * 3 < u.maxhealth() * 2) && !(u.command() == "Move" && u.GetSquad().GetFlags() / HOP_BITS % HOP_ZONES != 0)) {
        cmd = u.command();
        if (walled && (u.IsRanged() || u.IsHeirOf("Hero"))) {
          if (cmd != "Attack" || u.user() != mark) {
            u.SetCommand("Attack", aim);
            u.SetUser(mark);
          }
        } else if (cmd != "Attack" || u.user() % MARKS != 0) {
          if (u.IsRanged() && !foeShooters.IsEmpty()) {
            foe = foeShooters.NearestObj(u.pos());
          } else {
            foe = foes.NearestObj(u.pos());
          }
          if (foe.IsValid()) {
            u.SetCommand("Attack", foe);
            u.SetUser(0);
          }
        }
      }
    }
    return 1;
  }
  // The capture line of the central building's class.
  pct = 25;
  if (s.IsOutpost()) {
    pct = 30;
  }
  if (s.IsVillage() || s.IsShipyard()) {
    pct = 40;
  }
  down = hall.health() * 100 <= hall.maxhealth() * pct;
  // From the pressing time on, the map's own independent towns (player
  // number 15 here) are taken at any health, as they can be: no bowman
  // need beat them down first. Blades sent at a neutral town hall stood
  // idle at its door for the rest of a won game, waiting for bowmen that
  // were held at the beaten enemy's shore.
  if (late && s.player() == 15) {
    down = true;
  }
  // An owner with fewer soldiers left on the whole map than half of those
  // standing at its hall has no army to meet an archer with: every own
  // bowman not fighting comes, from however far (a hall beaten by two
  // archers while five more waited at home was mended for minutes before
  // it fell).
  if (ClassPlayerObjs("Military", s.player()).count() * 2 < mine.count()) {
    breakers = Union(breakers, ClassPlayerObjs("Ranged", me));
  }
  taking = false;
  for (i = 0; i < n; i = i + 1) {
    u = list[i].AsUnit();
    if (u.IsValid()) {
      if (u.command() == "capture") {
        taking = true;
      }
    }
  }
  if (down && s.UnitsCount() == 0 && !walled) {
    // Every soldier with a blade there walks in: one taker alone was often
    // cut down on the way, and the owner raised the hall again meanwhile.
    takers = Substract(mine, ClassPlayerObjs("Ranged", me));
    // No way to the building from here (across a strait the area map
    // takes for land): nobody is sent; the blades stay free for a
    // settlement they can reach, and a ship brings a party (TacFerry.vs).
    // Sent at a village across the water pass after pass, the whole army
    // stood at the shore while the outpost beside it waited to be taken.
    taker = takers.NearestObj(at);
    if (taker.IsValid() && !taker.AsUnit().InHolder() && taker.AsUnit().PathTo(hall, TAKE_NEAR, 0) < 0) {
      // From the pressing time on the nearest own soldier of any kind walks
      // in when it finds the way: the bowmen that beat a beaten enemy's last
      // shipyard down stood at its door for the rest of the game while the
      // blades' way round was beyond one search.
      walker = mine.NearestObj(at).AsUnit();
      if (late && walker.IsValid() && !walker.InHolder() && walker.command() != "capture" && walker.command() != "boardship" && walker.PathTo(hall, TAKE_NEAR, 0) >= 0) {
        walker.SetCommand("capture", hall);
        return 1;
      }
      return 0;
    }
    if (!takers.IsEmpty()) {
      list = takers.GetObjList();
      n = list.count();
      for (i = 0; i < n; i = i + 1) {
        u = list[i].AsUnit();
        if (u.IsValid() && u.command() != "capture" && u.command() != "boardship" && !(u.IsHeirOf("Hero") && u.health() * 3 < u.maxhealth() * 2)) {
          u.SetCommand("capture", hall);
        }
      }
    } else if (!taking) {
      taker = mine.NearestObj(at);
      if (taker.IsValid()) {
        taker.SetCommand("capture", hall);
      }
    }
    return 1;
  }
  if (walled && breakers.IsEmpty()) {
    // Without a bowman or a hero anywhere the blades there build catapults
    // before the gate (its spots lie on the far side from the town, beyond
    // the reach of the towers behind it).
    blades = Substract(mine, ClassPlayerObjs("Hero", me));
    if (!blades.IsEmpty()) {
      blades.GetObjList().Siege(aim, 2, SS_ATTACK);
    }
    return 1;
  }
  unarmed = ClassPlayerObjs("Military", s.player()).IsEmpty();
  list = Substract(breakers, ClassPlayerObjs("ShipL", me)).GetObjList();
  n = list.count();
  for (i = 0; i < n; i = i + 1) {
    u = list[i].AsUnit();
    // On the building's land, or a bowman that has it in reach from where
    // it stands (across a strait or from a strip of shore the area map
    // keeps apart).
    if (u.IsValid() && (u.LSA() == land || (u.IsRanged() && u.InRange(aim))) && u.command() != "capture" && u.command() != "boardship" && !(u.IsHeirOf("Hero") && u.health() * 3 < u.maxhealth() * 2) && !(u.command() == "Move" && u.GetSquad().GetFlags() / HOP_BITS % HOP_ZONES != 0)) {
      if (u.command() != "Attack" || (u.user() != mark && u.user() / MARKS == nSet + 1)) {
        u.SetCommand("Attack", aim);
        u.SetUser(mark);
      } else if (unarmed && aim.health() == aim.maxhealth() && u.InRange(aim) && u.TimeWithoutAttack() > IDLE_SHOTS) {
        // In reach of a building nobody has hurt, held by an owner without
        // a soldier left, and not a shot for a while: its attack is on
        // something else (a guard at an own village near by sent it at a
        // wolf that strayed into the sea, its mark still this one's; the
        // whole army stood at a beaten enemy's last shipyard for twenty
        // minutes). Once the building is hurt, the bowmen at it are left
        // to their shots.
        u.SetCommand("Attack", aim);
        u.SetUser(mark);
      } else if (u.user() != mark && u.user() % MARKS != 0) {
        // Another settlement's mark (or an old one without a settlement):
        // called here when that order leads nowhere.
        other = u.user() / MARKS - 1;
        there = IdxToSet(other);
        if (other < 0 || !there.IsValid() || there.IsOwn(me) || there.IsAlly(me) || (there.IsIndependent() && !s.IsIndependent())) {
          u.SetCommand("Attack", aim);
          u.SetUser(mark);
        } else {
          theirs = there.GetCentralBuilding();
          if (!theirs.IsValid() || theirs.LSA() != u.LSA() || Intersect(ClassPlayerObjs("Military", me), ObjsInCircle(theirs.pos(), 1700, "Military")).IsEmpty()) {
            u.SetCommand("Attack", aim);
            u.SetUser(mark);
          } else if (late) {
            // From the pressing time on, also when the own soldier nearest
            // to that building finds no way to within FIRE_NEAR of it (one
            // look a settlement).
            if (other != looked) {
              looked = other;
              walker = Intersect(ClassPlayerObjs("Military", me), ObjsInCircle(theirs.pos(), 1700, "Military")).NearestObj(theirs.pos()).AsUnit();
              lost = walker.IsValid() && !walker.InHolder() && walker.command() != "boardship" && walker.PathTo(theirs, FIRE_NEAR, 0) < 0;
            }
            if (lost) {
              u.SetCommand("Attack", aim);
              u.SetUser(mark);
            }
          }
        }
      }
    }
  }
  return 1;
}
