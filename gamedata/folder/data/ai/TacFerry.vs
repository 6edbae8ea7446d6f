// Across the water, run by Main.vs at every pass: when no enemy settlement
// left to take (strongholds, outposts, villages and a player's shipyards)
// can be reached by land from any own stronghold (its central building
// stands on another land area, or the own soldier nearest to it finds no
// path to its door, TAKE_NEAR, where a capture is made: shallows join
// islands on the area map that nobody can walk between), the player ferries a landing party to the nearest of them
// (shipyards first) from an own shipyard on the same sea (any own
// shipyard for a settlement that is no shipyard: its sea is not known). A
// beaten player that kept only a shipyard on an island out of the army's
// reach stayed in the game for ever while the winner's whole army stood
// idle at home; so did one that kept a village and an outpost across a
// strait the area map took for land, with the winner's army holding
// orders to take them at the shore across.
// - The shipyard: one on the target's sea whose land an own stronghold
//   stands on; else one on that sea whose land own soldiers stand on (they
//   are the landing party); else, for a shipyard when no enemy holds a
//   stronghold, a neutral one on its sea, which the own soldier nearest to
//   it that can walk to its door is sent to capture; else any own one
//   with soldiers on its land; else any neutral one. The sea of a
//   shipyard is the area next to it, and shallows cut the sea round the
//   islands into many: a beaten player's last shipyard in a strait of its
//   own was on no sea an own shipyard stood on, and the winner's army
//   stood across the strait for the rest of the game; a winner whose own
//   shipyards all sailed other seas sent a ship from one of them that
//   never got there.
// - The ship: the player's ship on the shipyard's sea; else the one
//   nearest to the shipyard of those whose sea is not known or that ride
//   near it (SHIP_NEAR), never one far off on another sea; with none, the
//   shipyard builds one, paid (SHIP_GOLD) from the richest own stronghold.
// - Boarding: up to a shipload of soldiers standing on the shipyard's land
//   (bowmen first, half the load at most: they beat the building down, the
//   blades take it; heroes stay home) board the ship, nearest first. A
//   ship takes a boarder only within BOARD_NEAR of it, and one launched off
//   its yard rides further off the shore the boarders walk up to: it comes
//   to the nearest of them, and once there they tell it again that they
//   wait (its move ended its boarding).
// - Sailing: when the ship is full, or holds what boarded and nobody else
//   is on the way to it, it sails to the target's central building's water
//   gate and lands everyone there (USER_SAILING plus the try marks the
//   trip); the fight there is TacSiege.vs's. A ship that found no ground
//   to land on tries the landing places round the building in turn. An
//   empty ship loads again.
// Returns 1 while a ferry runs, 0 otherwise.
{
  int me;
  int i;
  int j;
  int n;
  int best;
  int gold;
  int load;
  int bows;
  int blades;
  int room;
  bool near;
  bool walking;
  Settlement s;
  Settlement target;
  Settlement yard;
  Settlement rich;
  Building hall;
  Building home;
  Query army;
  ObjList list;
  ObjList homes;
  Unit u;
  Unit boat;
  Unit none;
  Unit c;
  int dx;
  int dy;
  Ship ship;
  point at;
  point water;
  int SHIP_GOLD = 100;
  Unit walker;
  int USER_SAILING = 100;
  int LAND_NEAR = 250;
  int LAND_FAR = 500;
  bool sail;
  int k;
  int BOARD_NEAR = 140;
  int TAKE_NEAR = 96;
  int sea;
  int SHIP_NEAR = 1000;
  bool beaten;
  me = AIGetPlayer();
  // The halls of the own strongholds: the land the army stands on.
  n = MaxSetIdx();
  for (i = 0; i < n; i = i + 1) {
    s = IdxToSet(i);
    if (s.IsValid() && s.IsOwn(me) && s.IsStronghold()) {
      hall = s.GetCentralBuilding();
      if (hall.IsValid()) {
        homes.Add(hall);
      }
    }
  }
  if (homes.count() == 0) {
    return 0;
  }
  // The targets: none reachable by land, else no ferry; the nearest of the
  // others to an own stronghold is the one ferried to.
  best = -1;
  beaten = true;
  for (i = 0; i < n; i = i + 1) {
    s = IdxToSet(i);
    if (s.IsValid() && s.IsEnemy(me) && !s.IsIndependent() && s.IsStronghold()) {
      beaten = false;
    }
    if (s.IsValid() && s.IsEnemy(me) && !s.IsIndependent() && (s.IsStronghold() || s.IsOutpost() || s.IsVillage() || s.IsShipyard())) {
      hall = s.GetCentralBuilding();
      if (hall.IsValid()) {
        near = false;
        for (j = 0; j < homes.count(); j = j + 1) {
          if (homes[j].LSA() == hall.LSA()) {
            near = true;
          }
        }
        // The same land area may still hold no way there (shallows join
        // it on the area map, but nobody walks them): the own soldier
        // nearest to the building finds no path to it.
        if (near) {
          walker = Substract(ClassPlayerObjs("Military", me), ClassPlayerObjs("ShipL", me)).NearestObj(hall.pos()).AsUnit();
          if (walker.IsValid() && !walker.InHolder() && walker.command() != "boardship" && walker.PathTo(hall, TAKE_NEAR, 0) < 0) {
            near = false;
          }
        }
        if (near) {
          return 0;
        }
        // Shipyards first (a ship lands beside their water gate), then
        // any other settlement across the water, the nearest of a kind.
        if (s.IsShipyard() && (best < 0 || !target.IsShipyard() || hall.DistTo(homes[0]) < best)) {
          best = hall.DistTo(homes[0]);
          target = s;
        } else if (!s.IsShipyard() && (best < 0 || (!target.IsShipyard() && hall.DistTo(homes[0]) < best))) {
          best = hall.DistTo(homes[0]);
          target = s;
        }
      }
    }
  }
  if (!target.IsValid()) {
    return 0;
  }
  hall = target.GetCentralBuilding();
  // An own shipyard on the same sea whose land an own stronghold stands on.
  for (i = 0; i < n; i = i + 1) {
    s = IdxToSet(i);
    if (s.IsValid() && s.IsOwn(me) && s.IsShipyard() && (s.WaterLsa() == target.WaterLsa() || !target.IsShipyard())) {
      for (j = 0; j < homes.count(); j = j + 1) {
        if (homes[j].LSA() == s.LandLsa()) {
          yard = s;
        }
      }
    }
  }
  // Else a shipyard on that sea, else any own one, whose land own soldiers
  // stand on: the own soldier nearest to its central building stands on
  // that land (one look a shipyard; a winner's army of two hundred,
  // looked through soldier by soldier, ran out of the pass's budget).
  army = Substract(ClassPlayerObjs("Military", me), ClassPlayerObjs("ShipL", me));
  for (k = 0; k < 2 && !yard.IsValid(); k = k + 1) {
    // Before any own shipyard on another sea (whose ship never reaches the
    // target), once no enemy holds a stronghold: the neutral shipyard on
    // the target's sea nearest to an own soldier that can walk to its door,
    // taken as below. A winner whose own shipyards all sailed other seas
    // ferried its landing party from one of them for the rest of the game,
    // a neutral shipyard on the beaten player's sea standing on its own
    // land. While enemy strongholds stand, a soldier sent off across the
    // land to a far shipyard is one the army misses: the weaker side won
    // more games so.
    if (k == 1 && beaten && target.IsShipyard()) {
      best = -1;
      for (i = 0; i < n; i = i + 1) {
        s = IdxToSet(i);
        if (s.IsValid() && s.IsIndependent() && s.IsShipyard() && s.WaterLsa() == target.WaterLsa()) {
          home = s.GetCentralBuilding();
          if (home.IsValid()) {
            u = army.NearestObj(home.pos()).AsUnit();
            if (u.IsValid() && !u.InHolder() && u.LSA() == s.LandLsa() && (best < 0 || u.DistTo(home) < best)) {
              if (u.command() == "capture" || u.PathTo(home, TAKE_NEAR, 0) >= 0) {
                best = u.DistTo(home);
                yard = s;
                walker = u;
              }
            }
          }
        }
      }
      if (yard.IsValid()) {
        if (walker.command() != "capture") {
          walker.SetCommand("capture", yard.GetCentralBuilding());
        }
        return 1;
      }
    }
    for (i = 0; i < n; i = i + 1) {
      s = IdxToSet(i);
      if (!yard.IsValid() && s.IsValid() && s.IsOwn(me) && s.IsShipyard() && (k == 1 || s.WaterLsa() == target.WaterLsa() || !target.IsShipyard())) {
        home = s.GetCentralBuilding();
        if (home.IsValid()) {
          u = army.NearestObj(home.pos()).AsUnit();
          if (u.IsValid() && !u.InHolder() && u.LSA() == s.LandLsa()) {
            yard = s;
          }
        }
      }
    }
  }
  // No own shipyard to sail from: the neutral shipyard nearest to an own
  // soldier that can walk to its door is taken (on the target's sea when
  // one is), the soldier sent to capture it; the ferry sails from it once
  // it is the player's. A winner that held no shipyard of its own stood
  // with seventy soldiers at home for the rest of the game while its beaten
  // enemy kept a hall across the water.
  if (!yard.IsValid()) {
    for (k = 0; k < 2 && !yard.IsValid(); k = k + 1) {
      best = -1;
      for (i = 0; i < n; i = i + 1) {
        s = IdxToSet(i);
        if (s.IsValid() && s.IsIndependent() && s.IsShipyard() && (k == 1 || s.WaterLsa() == target.WaterLsa() || !target.IsShipyard())) {
          home = s.GetCentralBuilding();
          if (home.IsValid()) {
            u = army.NearestObj(home.pos()).AsUnit();
            if (u.IsValid() && !u.InHolder() && u.LSA() == s.LandLsa() && (best < 0 || u.DistTo(home) < best)) {
              if (u.command() == "capture" || u.PathTo(home, TAKE_NEAR, 0) >= 0) {
                best = u.DistTo(home);
                yard = s;
                walker = u;
              }
            }
          }
        }
      }
    }
    if (yard.IsValid()) {
      if (walker.command() != "capture") {
        walker.SetCommand("capture", yard.GetCentralBuilding());
      }
      return 1;
    }
    return 0;
  }
  // The ship: on the map, or still in the shipyard's garrison (launching).
  list = ClassPlayerObjs("ShipL", me).GetObjList();
  for (i = 0; i < list.count(); i = i + 1) {
    u = list[i].AsUnit();
    if (u.IsValid() && !boat.IsValid()) {
      boat = u;
    }
  }
  // An empty ship far off on another sea than the shipyard's (the sea
  // known on both sides) is no ferry: with shipyards on two seas, the ship
  // of the other one was sent to a target it could never reach. Then the
  // ship on the shipyard's sea is taken, else the nearest to the shipyard
  // of those whose sea is not known (the zone they ride in was counted to a
  // shore's land) or that ride near it, as one launched here does where
  // the area map split the water off its gate from the sea it found. A
  // ship on a trip or with soldiers aboard is never left.
  sea = yard.WaterLsa();
  if (boat.IsValid() && boat.LSA() != sea && IsWaterLsa(sea) && IsWaterLsa(boat.LSA()) && boat.user() < USER_SAILING && boat.AsShip().UnitsCount() == 0 && boat.DistTo(yard.GetCentralBuilding()) >= SHIP_NEAR) {
    boat = none;
    home = yard.GetCentralBuilding();
    for (i = 0; i < list.count(); i = i + 1) {
      u = list[i].AsUnit();
      if (u.IsValid() && u.LSA() == sea) {
        if (!boat.IsValid() || boat.LSA() != sea) {
          boat = u;
        }
      } else if (u.IsValid() && (!IsWaterLsa(u.LSA()) || u.DistTo(home) < SHIP_NEAR) && (!boat.IsValid() || (boat.LSA() != sea && u.DistTo(home) < boat.DistTo(home)))) {
        boat = u;
      }
    }
  }
  if (!boat.IsValid()) {
    list = yard.Units();
    for (i = 0; i < list.count(); i = i + 1) {
      u = list[i].AsUnit();
      if (u.IsValid() && u.IsHeirOf("ShipL")) {
        return 1;
      }
    }
    gold = 0;
    for (i = 0; i < n; i = i + 1) {
      s = IdxToSet(i);
      if (s.IsValid() && s.IsOwn(me) && s.IsStronghold() && s.gold() > gold) {
        gold = s.gold();
        rich = s;
      }
    }
    if (gold >= SHIP_GOLD) {
      rich.SetGold(gold - SHIP_GOLD);
      yard.CreateShip();
    }
    return 1;
  }
  ship = boat.AsShip();
  hall = target.GetCentralBuilding();
  at = hall.pos();
  // A trip under way, or one that found no ground to land on: the ship
  // tries the next landing place.
  sail = false;
  if (boat.user() >= USER_SAILING) {
    if (boat.command() == "land") {
      return 1;
    }
    if (ship.UnitsCount() > 0) {
      k = (boat.user() - USER_SAILING + 1) % 16;
      sail = true;
    } else {
      boat.SetUser(0);
    }
  }
  // Boarding: the soldiers on the shipyard's land, nearest first, up to a
  // shipload in all (those aboard and those on their way counted).
  room = ship.UnitsMax() - ship.UnitsCount();
  if (sail) {
    room = 0;
  }
  walking = false;
  army = Substract(ClassPlayerObjs("Military", me), ClassPlayerObjs("Hero", me));
  list = army.GetObjList();
  for (i = 0; i < list.count(); i = i + 1) {
    u = list[i].AsUnit();
    if (u.IsValid() && u.command() == "boardship") {
      room = room - 1;
      walking = true;
    }
  }
  bows = 0;
  blades = 0;
  load = room;
  while (room > 0 && load > 0) {
    load = 0;
    u = none;
    for (i = 0; i < list.count(); i = i + 1) {
      c = list[i].AsUnit();
      if (c.IsValid() && !c.InHolder() && c.command() != "boardship" && c.LSA() == yard.LandLsa()) {
        // A bowman before any blade while bowmen make less than half
        // the load; then the nearest blade.
        if (c.IsRanged() && bows * 2 < ship.UnitsMax()) {
          if (!u.IsValid() || !u.IsRanged() || c.DistTo(boat) < u.DistTo(boat)) {
            u = c;
          }
        } else if (!c.IsRanged() && (!u.IsValid() || (!u.IsRanged() && c.DistTo(boat) < u.DistTo(boat)))) {
          u = c;
        }
      }
    }
    if (u.IsValid()) {
      u.SetCommand("boardship", boat);
      room = room - 1;
      load = 1;
      walking = true;
      if (u.IsRanged()) {
        bows = bows + 1;
      } else {
        blades = blades + 1;
      }
    }
  }
  if (!sail && (ship.UnitsCount() == 0 || (walking && ship.UnitsCount() < ship.UnitsMax()))) {
    // The ship comes to the boarder nearest to it; there they tell it
    // again that they wait.
    c = none;
    for (i = 0; i < list.count(); i = i + 1) {
      u = list[i].AsUnit();
      if (u.IsValid() && u.command() == "boardship" && !u.InHolder() && (!c.IsValid() || u.DistTo(boat) < c.DistTo(boat))) {
        c = u;
      }
    }
    if (c.IsValid() && boat.command() != "Move") {
      if (c.DistTo(boat) > BOARD_NEAR) {
        boat.SetCommand("Move", c.pos());
      } else if (boat.command() != "boardunit") {
        for (i = 0; i < list.count(); i = i + 1) {
          u = list[i].AsUnit();
          if (u.IsValid() && u.command() == "boardship" && !u.InHolder()) {
            u.SetCommand("boardship", boat);
          }
        }
      }
    }
    return 1;
  }
  // Sailing: first to the landing place on the side of the target's
  // central building the ship comes from, then round it. Landing place k
  // lies in direction k (of eight, east first, clockwise) from the
  // central building, LAND_NEAR from it and from k 8 on LAND_FAR: the ship
  // sails to the water nearest it and puts everyone ashore there.
  if (!sail) {
    dx = boat.pos().x - at.x;
    dy = boat.pos().y - at.y;
    k = 0;
    if (dy * 5 > dx * 2 && dy * 5 > -dx * 2) {
      k = 2;
    } else if (dy * 5 < dx * 2 && dy * 5 < -dx * 2) {
      k = 6;
    } else if (dx < 0) {
      k = 4;
    }
  }
  dx = 0;
  dy = 0;
  j = k % 8;
  if (j == 0 || j == 1 || j == 7) {
    dx = 1;
  } else if (j == 3 || j == 4 || j == 5) {
    dx = -1;
  }
  if (j == 1 || j == 2 || j == 3) {
    dy = 1;
  } else if (j == 5 || j == 6 || j == 7) {
    dy = -1;
  }
  i = LAND_NEAR;
  if (k >= 8) {
    i = LAND_FAR;
  }
  if (dx != 0 && dy != 0) {
    i = i * 7 / 10;
  }
  water = Point(at.x + dx * i, at.y + dy * i);
  // The first try: the building's own water gate, where its ships leave.
  if (!sail) {
    water = hall.GetEnterPoint(boat);
  }
  boat.SetCommand("land", water);
  boat.SetUser(USER_SAILING + k);
  return 1;
}
