// An order script of the computer player's order queue: every squad of the
// list walks toward the zone it is sent to. Toward an enemy settlement a
// squad still far away first walks to a gathering point 1500 map units
// short of its central building, on its own side, where the army comes
// together out of the defenders' sight; while the attack gathers
// (ai_zzGather, set by GS_ATTACK.vs) every squad waits at a point 2200
// short, beyond the fight at the building, so that the army goes in
// together and not one squad after another; but once no defender is left
// within FIGHT_NEAR of the building, a squad that stands that near stays
// and beats it down (called back, it left a beaten hall to be mended
// while the next wave gathered). A squad already near attacks the
// enemy soldier nearest to it, or, when no soldier is left, walks up to the
// central building, where Main.vs (TacSiege.vs) has the bowmen beat it
// down and a swordsman take it (soldiers inside walls whose gate stands
// are left alone: blades sent at them stood under the tower until they
// fell). Into any other zone a squad walks to its place in it. On the way, a squad of the hardest opponent attacks the
// nearest armed enemy within twice its guard range beyond MEET_FROM before
// it walks on. A hero below two thirds of its health is not sent: it
// walks home (TacDruids.vs); nor is one waiting in a garrison with enemy
// soldiers near, nor any squad in a garrison while the enemies outside
// outweigh the own side there, garrison included.
{
  bool more;
  Squad sq;
  Unit leader;
  Settlement s;
  Building hall;
  point pt;
  point at;
  point from;
  int state;
  int dx;
  int dy;
  int len;
  bool attack;
  bool resting;
  bool beaten;
  bool fight;
  Query foes;
  Obj foe;
  Query met;
  int FIGHT_NEAR = 2500;
  int FENCE_NEAR = 3000;
  ObjList walls;
  Building gate;
  Building base;
  Settlement town;
  int k;
  int meet;
  int MEET_FROM = 1600;
  int GARRISON_WATCH = 2000;
  int own;
  int ally;
  int enemy;
  int held;
  Settlement home;
  state = SS_MOVE;
  attack = false;
  s = g.settlement();
  if (s.IsValid()) {
    if (s.IsEnemy(AIGetPlayer())) {
      hall = s.GetCentralBuilding();
      if (hall.IsValid()) {
        state = SS_ATTACK;
        attack = true;
        at = hall.pos();
      }
    }
  }
  // No defender stands at the settlement's central building any more.
  beaten = attack && Intersect(ClassPlayerObjs("Military", s.player()), ObjsInCircle(at, FIGHT_NEAR, "Military")).IsEmpty();
  // Armed enemies within `meet` of a squad on its way are fought where they
  // stand: walking on, its units were shot down one by one under a walking
  // order. Only the hardest opponent (a guard range beyond MEET_FROM) does
  // so, and looks the farther the farther its guards look.
  meet = (AIVar(AIGetPlayer(), ai_zGuardRange) - MEET_FROM) * 2;
  more = l.Rewind();
  while (more) {
    sq = l.Cur();
    leader = sq.Leader();
    resting = leader.IsValid() && leader.IsHeirOf("Hero") && leader.health() * 3 < leader.maxhealth() * 2;
    // Nor does a hero walk out of its garrison while enemy soldiers stand
    // within 3000 of it: sent on again and again by the attack it had
    // joined, a hero walked out past the enemy's army at its own gate and
    // fell there with the last of its soldiers.
    if (leader.IsValid() && leader.IsHeirOf("Hero") && leader.InHolder() && !Intersect(EnemyObjs(AIGetPlayer(), "Military"), ObjsInCircle(sq.pos(), 3000, "Military")).IsEmpty()) {
      resting = true;
    }
    // Nor does any squad walk out of a garrison into a fight lost outside
    // it: the armed enemies within GARRISON_WATCH outweigh the own side on
    // the map there and the whole garrison of the settlement it waits in.
    // Trained one by one while the enemy's army stood at the hall, the
    // recruits walked out one by one into it, and the garrison, the hero
    // last, was cut down a unit at a time.
    // Wild beasts are no such fight: they weigh in the strength near but
    // are no soldiers, and wolves lying 900 from a hall held its whole
    // garrison inside for the game. The watch holds only while an enemy
    // soldier stands that near.
    if (!resting && leader.IsValid() && leader.InHolder() && !Intersect(EnemyObjs(AIGetPlayer(), "Military"), ObjsInCircle(sq.pos(), GARRISON_WATCH, "Military")).IsEmpty()) {
      Eval(AIGetPlayer(), sq.pos(), GARRISON_WATCH, own, ally, enemy);
      home = NearestStronghold(sq.pos(), AIGetPlayer());
      held = 0;
      if (home.IsValid()) {
        held = home.UnitsInHolderEval();
      }
      if (enemy > own + ally + held) {
        resting = true;
      }
    }
    from = sq.pos();
    fight = false;
    if (meet > 0 && !resting) {
      met = Intersect(EnemyObjs(AIGetPlayer(), "Military"), ObjsInCircle(from, meet, "Military"));
      fight = !met.IsEmpty();
      // Not one on other land than its leader (a plateau or an islet the
      // area map keeps apart): the squad finds no way there and stands,
      // and a whole army on its way stood for twenty minutes under a
      // neutral village's axeman on the plateau above it.
      foe = met.NearestObj(from);
      if (fight && leader.IsValid() && foe.IsValid() && foe.LSA() != leader.LSA() && foe.LSA() != 0 && leader.LSA() != 0 && !IsWaterLsa(foe.LSA()) && !IsWaterLsa(leader.LSA())) {
        fight = false;
      }
    }
    if (fight) {
      sq.SetCmd(state, 0, 0, "Attack", foe);
    } else if (attack && !resting) {
      dx = at.x - from.x;
      dy = at.y - from.y;
      len = Point(dx, dy).Len();
      if (AIVar(AIGetPlayer(), ai_zzGather) != 0 && len > 0 && (len > FIGHT_NEAR || !beaten)) {
        pt = Point(at.x - dx * 2200 / len, at.y - dy * 2200 / len);
        sq.SetCmd(state, 0, 0, "advance", pt);
      } else if (len > FIGHT_NEAR) {
        pt = Point(at.x - dx * 1500 / len, at.y - dy * 1500 / len);
        sq.SetCmd(state, 0, 0, "advance", pt);
      } else {
        foes = ClassPlayerObjs("Military", s.player());
        // Soldiers inside walls whose gate stands (nearer to their
        // stronghold's central building than the gate) are left alone:
        // the squad walks up to the building.
        walls = Intersect(ClassPlayerObjs("Gate", s.player()), ObjsInCircle(at, FENCE_NEAR, "Gate")).GetObjList();
        for (k = 0; k < walls.count(); k = k + 1) {
          gate = walls[k].AsBuilding();
          if (gate.IsValid() && !gate.IsBroken()) {
            town = gate.settlement();
            base = town.GetCentralBuilding();
            if (town.IsValid() && town.IsStronghold() && base.IsValid()) {
              foes = Substract(foes, ObjsInCircle(base.pos(), gate.DistTo(base), "Military"));
            }
          }
        }
        foe = foes.NearestObj(from);
        if (foe.IsValid() && foe.DistTo(at) < 2500) {
          sq.SetCmd(state, 0, 0, "Attack", foe);
        } else if (len > 400) {
          pt = Point(at.x - dx * 300 / len, at.y - dy * 300 / len);
          sq.SetCmd(state, 0, 0, "advance", pt);
        }
      }
    } else if (!resting) {
      if (leader.IsValid()) {
        pt = g.GetDestPoint(leader);
      } else {
        pt = g.Center();
      }
      sq.SetCmd(state, 0, 0, "advance", pt);
    }
    more = l.Next();
  }
}
