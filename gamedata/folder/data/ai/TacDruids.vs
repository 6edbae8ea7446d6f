// The druids' and the heroes' place, run by Main.vs at every pass:
// - A hero is precious (a lost one costs gold to hire anew,
//   ES_STRONGHOLD.vs): a hero that is not leading an attack on an enemy
//   settlement (EvalRecruit.vs sends it only against a broken defence), or
//   that has fallen below two thirds of its health, walks back to the
//   nearest own stronghold and waits in its garrison; the fight scripts
//   leave a hurt hero alone meanwhile. One leading an attack that sees two
//   or more armed enemies with none of its own soldiers near falls back to
//   the nearest of them. One that stands where the enemies outweigh its
//   own side walks home too, leading or not. With enemy soldiers ahead on
//   its way home it keeps out of their reach instead, and goes once the
//   way is clear. A hero on its way out of a hall under fire is Main.vs's
//   (its squad is SF_NOAI meanwhile).
// - While an attack runs the druids on the map walk behind the army (a few
//   steps back from the own soldier nearest to the target's central
//   building, where the wounded are), healing as they go; but with two or
//   more, or with a hero on its way home, one stays at home as its healer:
//   a druid waiting in a garrison when there is one (it is home already),
//   else the druid on the map nearest to an own stronghold.
// - Otherwise they keep to the nearest own stronghold, whose sacrifice site
//   they serve (a druid in a garrison stays there).
// Returns the number of druids, on the map and in garrisons.
{
  int me;
  int i;
  int n;
  int m;
  int dx;
  int dy;
  int len;
  int first;
  int held;
  int keeper;
  int least;
  int j;
  int k;
  Settlement t;
  Settlement home;
  Building hall;
  Building base;
  Query army;
  Query soldiers;
  int HERO_COVER = 500;
  int HERO_RISK = 1500;
  int HERO_DOOR = 600;
  int HERO_PATH = 800;
  int HERO_STEP = 1200;
  bool blocked;
  Query foes;
  int own;
  int ally;
  int enemy;
  ObjList druids;
  ObjList heroes;
  ObjList garrison;
  bool hurt;
  bool leads;
  bool falls;
  bool lost;
  Unit d;
  Obj lead;
  point at;
  point to;
  me = AIGetPlayer();
  hurt = false;
  heroes = ClassPlayerObjs("Hero", me).GetObjList();
  soldiers = Substract(ClassPlayerObjs("Military", me), ClassPlayerObjs("Hero", me));
  n = heroes.count();
  for (i = 0; i < n; i = i + 1) {
    d = heroes[i].AsUnit();
    // A hero on its way to shelter from a siege (Main.vs: its squad is
    // SF_NOAI meanwhile) keeps its own way: sent home from near its hall,
    // it was taken back into the garrison under fire.
    if (d.IsValid() && !d.InHolder() && d.GetSquad().GetFlags() % 2 != SF_NOAI) {
      leads = false;
      falls = false;
      t = d.GetSquad().DestGAIKA().settlement();
      if (t.IsValid() && t.IsEnemy(me) && !t.IsIndependent()) {
        leads = true;
      }
      if (d.health() * 3 < d.maxhealth() * 2) {
        hurt = true;
        leads = false;
      }
      // A fight that is lost where the hero stands (the enemies within
      // HERO_RISK of it outweigh its side there, itself included) is no
      // place for it, leading or not: it walks home and waits in the
      // garrison, and leads the army trained anew. Standing in, it fell
      // with its army, and a beaten army has no gold left for another.
      Eval(me, d.pos(), HERO_RISK, own, ally, enemy);
      lost = enemy > own + ally;
      if (lost) {
        leads = false;
      }
      // Walking faster than its soldiers, a hero reached the enemy
      // first and fell there alone: with enemies in its sight and none
      // of its own soldiers within HERO_COVER, it falls back to the
      // nearest of them.
      if (leads && Intersect(EnemyObjs(me, "Military"), ObjsInCircle(d.pos(), d.sight(), "Military")).count() >= 2) {
        lead = Intersect(soldiers, ObjsInCircle(d.pos(), HERO_COVER, "Military")).NearestObj(d.pos());
        if (!lead.IsValid()) {
          lead = soldiers.NearestObj(d.pos());
          if (lead.IsValid()) {
            d.SetCommand("Move", lead.pos());
            falls = true;
          }
        }
      }
      home = NearestStronghold(d.pos(), me);
      if (!leads && !falls && home.IsValid()) {
        base = home.GetCentralBuilding();
        // Enemy soldiers ahead on its way home (the army that beat its
        // own, or a band at its hall): walking on alone, it met them and
        // fell where no soldier of its own stood. It keeps out of their
        // reach instead, away from the nearest of them, and walks home
        // once the way is clear. Enemies behind it, no nearer its home
        // than itself, only chase it home.
        blocked = false;
        foes = EnemyObjs(me, "Military");
        if (base.IsValid() && d.DistTo(base) > HERO_DOOR) {
          for (j = 1; j <= 6 && !blocked; j = j + 1) {
            at = Point(d.pos().x + (base.pos().x - d.pos().x) * j / 6, d.pos().y + (base.pos().y - d.pos().y) * j / 6);
            lead = Intersect(foes, ObjsInCircle(at, HERO_PATH, "Military")).NearestObj(at);
            blocked = lead.IsValid() && lead.DistTo(base) < d.DistTo(base);
          }
        }
        if (blocked) {
          lead = Intersect(foes, ObjsInCircle(d.pos(), HERO_RISK, "Military")).NearestObj(d.pos());
          if (!lead.IsValid()) {
            // Out of their reach: it waits where it stands.
            if (d.command() == "Move") {
              d.SetCommand("idle");
            }
          } else {
            // Straight away from the nearest enemy, else half a turn to
            // either side, on its own land and with no enemy soldier near.
            len = d.DistTo(lead);
            k = 0;
            for (j = 0; j < 5 && len > 0 && k == 0; j = j + 1) {
              dx = (d.pos().x - lead.pos().x) * HERO_STEP / len;
              dy = (d.pos().y - lead.pos().y) * HERO_STEP / len;
              if (j == 1 || j == 2) {
                m = dx;
                dx = (dx - dy) * 7 / 10;
                dy = (m + dy) * 7 / 10;
              } else if (j == 3 || j == 4) {
                m = dx;
                dx = (dx + dy) * 7 / 10;
                dy = (dy - m) * 7 / 10;
              }
              if (j == 2 || j == 4) {
                dx = dx * 2 / 3;
                dy = dy * 2 / 3;
              }
              to = Point(d.pos().x + dx, d.pos().y + dy);
              if (to.x > 0 && to.y > 0 && LSA(to) != 0 && LSA(to) == d.LSA() && Intersect(foes, ObjsInCircle(to, HERO_PATH, "Military")).IsEmpty()) {
                d.SetCommand("Move", to);
                k = 1;
              }
            }
          }
        } else if (base.IsValid() && d.DistTo(base) > 400) {
          if (d.command() != "Move") {
            d.SetCommand("Move", base.pos());
          }
        } else if (base.IsValid()) {
          // Out of a lost fight it goes in with its running order dropped
          // first: the attack the defence (TacDefend.vs) gave it this pass,
          // left running, took it straight out again.
          if (lost) {
            d.SetCommand("idle");
          }
          home.AddUnit(d);
        }
      }
    }
  }
  // The druids on the map, then the number of those waiting in a
  // garrison (a garrison holds every kind of unit).
  druids = ClassPlayerObjs("Druid", me).GetObjList();
  n = druids.count();
  held = 0;
  m = MaxSetIdx();
  for (i = 0; i < m; i = i + 1) {
    t = IdxToSet(i);
    if (t.IsValid() && t.IsOwn(me)) {
      garrison = t.Units();
      k = garrison.count();
      for (j = 0; j < k; j = j + 1) {
        d = garrison[j].AsUnit();
        if (d.IsValid() && d.IsHeirOf("Druid")) {
          held = held + 1;
        }
      }
    }
  }
  if (n == 0) {
    return held;
  }
  first = n;
  keeper = -1;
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
        // The home healer is the druid nearest to an own stronghold's
        // central building, the same one pass after pass (taken in list
        // order, the two of a pair swapped roles and walked to and fro).
        first = 0;
        keeper = -1;
        if (held == 0 && (n >= 2 || hurt)) {
          first = 1;
          least = -1;
          for (i = 0; i < n; i = i + 1) {
            d = druids[i].AsUnit();
            home = NearestStronghold(d.pos(), me);
            if (d.IsValid() && home.IsValid()) {
              base = home.GetCentralBuilding();
              if (base.IsValid() && (least < 0 || d.DistTo(base) < least)) {
                least = d.DistTo(base);
                keeper = i;
              }
            }
          }
        }
        for (i = 0; i < n; i = i + 1) {
          d = druids[i].AsUnit();
          if (i != keeper && d.IsValid() && d.IsHeirOf("Druid") && d.DistTo(to) > 300) {
            d.SetCommand("Move", to);
          }
        }
      }
    }
  }
  for (i = 0; i < n; i = i + 1) {
    d = druids[i].AsUnit();
    if ((first == n || i == keeper) && d.IsValid() && d.IsHeirOf("Druid") && !d.InHolder()) {
      home = NearestStronghold(d.pos(), me);
      if (home.IsValid()) {
        base = home.GetCentralBuilding();
        if (base.IsValid() && d.DistTo(base) > 700) {
          d.SetCommand("Move", base.pos());
        }
      }
    }
  }
  return n + held;
}
