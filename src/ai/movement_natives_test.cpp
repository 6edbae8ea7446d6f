// The squad movement functions through the scripts' own calls: the point
// beyond, detours through a neighbouring zone chosen by the side of the
// line to the destination, the hero's item trip, items used without a
// target, the teleport choice and its orders, the assault through a broken
// gate and the transport ship over the sea between two land areas.
#include "ai/movement_natives.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai/zone_natives_test_support.h"
#include "game/gameplay/item.h"
#include "game/gameplay/item_type.h"
#include "game/objects/cmd.h"
#include "game/objects/item_holder.h"
#include "game/objects/ship.h"

namespace {

using ai_test::ZoneNativesTest;
using V = std::vector<int32_t>;
using Names = std::vector<std::string>;

class MovementTest : public ZoneNativesTest {
 protected:
  void SetUp() override {
    ZoneNativesTest::SetUp();
    dir.Write("items.xml",
              "<items><item id='potion' usescript='{ Note(77); }'/><item id='ring'/>"
              "<item id='wand' usescript='{ Note(78); }' scripttarget='Location'/></items>");
    ASSERT_EQ(StandardItemTypes()->Load("items.xml"), nullptr);
  }
  void TearDown() override {
    FreeItemTypeLists();
    ZoneNativesTest::TearDown();
  }
  void WriteScripts() override {
    ZoneNativesTest::WriteScripts();
    dir.Write("s/goto.vs", "// void, Obj this, point pt\n{ Sleep(100000); }\n");
    dir.Write("s/reach.vs", "// void, Obj this, Obj target\n{ Sleep(100000); }\n");
    std::string methods;
    for (const char* m : {"move", "advance", "sneak", "attack"})
      methods += std::string("<method sig='") + m + "' vs='s/goto.vs'/>";
    for (const char* m : {"teleport", "capture", "getitems"})
      methods += std::string("<method sig='") + m + "' vs='s/reach.vs'/>";
    dir.Write("classes/m_mover.sc.xml", "<class id='Mover' parent='Dummy' cpp_class='CZNUnit'>"
                                        "<properties maxhealth='75' inventory_size='2'/>" + methods + "</class>");
    // Knows only "move": the other orders are left out for it.
    dir.Write("classes/m_raw.sc.xml", "<class id='Raw' parent='Dummy' cpp_class='CZNUnit'>"
                                      "<method sig='move' vs='s/goto.vs'/></class>");
    dir.Write("classes/m_chest.sc.xml", "<class id='Chest' parent='Dummy' cpp_class='CZNItemHolder'>"
                                        "<properties inventory_size='4'/></class>");
    dir.Write("classes/m_boat.sc.xml", "<class id='Boat' parent='Dummy' cpp_class='CZNShip'/>");
  }
  void ExtraAIFiles() override {
    ZoneNativesTest::ExtraAIFiles();
    // Notes its arguments; refuses a way through zone 1.
    dir.Write("data/ai/CheckMAIKA.vs",
              "{ Note(idPlayer * 1000 + nSrc * 100 + nDst * 10 + nMAIKA); if (nMAIKA == 1) return 0; return 1; }\n");
  }
  CZNUnit* Mover(int32_t player, TPoint at, const char* cls = "Mover") {
    CZNUnit* u = Unit(player, at, cls);
    if (u) u->health = u->maxhealth = 75;
    return u;
  }
  static Names Queue(const CZNScriptObj* o) {
    Names out;
    for (int32_t i = 0; i < o->GetCommandCount(); ++i) {
      const CZNCmd* c = o->GetCommand(static_cast<uint32_t>(i));
      std::string text = c->method;
      if (const auto* p = dynamic_cast<const CZNCmdPoint*>(c))
        text += " " + std::to_string(p->pt.x) + "," + std::to_string(p->pt.y);
      if (const auto* t = dynamic_cast<const CZNCmdObject*>(c)) text += " #" + std::to_string(t->target);
      out.push_back(text);
    }
    return out;
  }
  static std::string Obj(uint16_t h) { return " #" + std::to_string(h); }
  // Gives the unit a running point order.
  static void Order(CZNUnit* u, const char* method, TPoint pt) {
    CmdArgs args;
    args.pt = pt;
    ASSERT_TRUE(u->GiveCommand(CreateCommand(u, method, 1, args), true));
  }
  TGAIKA& AddZone(TPoint centre) {
    g_globalAI->GAIKAs.emplace_back(new TGAIKA);
    TGAIKA& z = *g_globalAI->GAIKAs.back();
    z.LSA = 2;
    z.ptm = centre;
    return z;
  }
};

TEST(PointBeyond, LiesOnTheRayFromQThroughP) {
  struct Case {
    TPoint p, q;
    int32_t c;
    TPoint expected;
  };
  const Case cases[] = {
      {{2560, 2048}, {2048, 2048}, 200, {2760, 2048}},
      {{2048, 2559}, {2048, 2048}, 200, {2048, 2759}},
      {{2560, 2048}, {2048, 2048}, 0, {2560, 2048}},
      {{2560, 2048}, {2048, 2048}, -100, {2460, 2048}},
      {{3, 4}, {0, 0}, 5, {6, 8}},
      {{-3, -4}, {0, 0}, 1, {-3, -4}},       // -3.6 and -4.8 truncated toward zero
      {{1, 1}, {0, 0}, 0, {1, 1}},           // d = 1: (1 * 1) / 1
      {{2, 1}, {0, 0}, 0, {2, 1}},           // d = 2, (c + d) / d = 1
      {{3, 1}, {0, 0}, 0, {3, 1}},           // d = 3
      {{5, 5}, {5, 5}, 200, {5, 5}},         // no ray: P
      {{32767, 32767}, {0, 0}, 2000000000, {1414262681, 1414262681}},  // d = 46339; 64-bit products
  };
  for (const Case& k : cases) {
    const TPoint r = PointBeyond(k.p, k.q, k.c);
    EXPECT_EQ(r.x, k.expected.x) << k.p.x << "," << k.p.y << " c " << k.c;
    EXPECT_EQ(r.y, k.expected.y) << k.p.x << "," << k.p.y << " c " << k.c;
  }
}

// Zone 2 (the squad's) is the current zone, zone 3 the destination; the
// leader stands at (500, 1000), left of the line's other zones: 1 and 5 lie
// below the line to zone 3's centre, 4 above it, as zone 2's centre does.
TEST_F(MovementTest, CalcGoAroundTakesANeighbourOnTheOtherSideOfTheLine) {
  g_globalAI->GAIKAs[1]->ptm = TPoint{2000, 2000};
  g_globalAI->GAIKAs[2]->ptm = TPoint{1000, 900};
  g_globalAI->GAIKAs[3]->ptm = TPoint{3000, 1000};
  AddZone(TPoint{2000, 0});     // 4
  AddZone(TPoint{2000, 2500});  // 5
  g_globalAI->GAIKAs[2]->adj = {1, 4, 5};
  CZNUnit* leader = Mover(1, TPoint{500, 1000});
  CZNUnit* follower = Mover(1, TPoint{520, 1000});
  TZNSquad* squad = Squad(1, 100, 2, 3, {leader, follower});
  squad->flags = SF_WANTDRUIDS;
  squad->SrcGAIKA = 0;
  Order(leader, "move", TPoint{700, 700});
  Order(follower, "attack", TPoint{900, 900});
  // Zone 1 is refused by "CheckMAIKA.vs", 4 lies on zone 2's side: zone 5.
  EXPECT_EQ(Run(B("Squad::CalcGoAround(GetSquad(2, " + std::to_string(squad->id >> 4) + "))")),
            (V{2031, 2035, 1}));
  EXPECT_EQ(squad->SrcGAIKA, 5);
  EXPECT_EQ(squad->flags, SF_WANTDRUIDS) << "the lock bit is gone again";
  EXPECT_EQ(Queue(leader), (Names{"move 2000,2500", "move 700,700"}));
  EXPECT_EQ(Queue(follower), (Names{"move 2000,2500", "attack 900,900"}));
  // The choice is the squad's source zone already: false, nothing ordered.
  EXPECT_FALSE(SquadCalcGoAround(squad));
  EXPECT_EQ(Queue(leader), (Names{"move 2000,2500", "move 700,700"}));

  // Zone 2's centre on the line: both sides are candidates; of equal
  // weights the later neighbour wins. A hero leader's army follows it.
  g_globalAI->GAIKAs[2]->ptm = TPoint{1000, 1000};
  g_globalAI->GAIKAs[2]->adj = {5, 4};
  squad->SrcGAIKA = 0;
  leader->AddFlags(kMapObjHero);
  Order(leader, "move", TPoint{700, 700});
  scriptapi_test::g_notes.clear();
  EXPECT_TRUE(SquadCalcGoAround(squad));
  EXPECT_EQ(scriptapi_test::g_notes, (V{2035, 2034}));
  EXPECT_EQ(squad->SrcGAIKA, 4);
  EXPECT_EQ(Queue(leader), (Names{"move 2000,0", "move 700,700"}));
  EXPECT_EQ(Queue(follower), (Names{"move 2000,2500", "attack 900,900"})) << "behind the hero";
}

TEST_F(MovementTest, CalcGoAroundInTheDestinationOrWithoutWayOrdersNothing) {
  g_globalAI->GAIKAs[2]->adj = {1, 3};
  CZNUnit* leader = Mover(1, TPoint{1500, 1000});
  TZNSquad* home = Squad(1, 100, 2, 2, {leader});
  Order(leader, "move", TPoint{700, 700});
  scriptapi_test::g_notes.clear();
  EXPECT_FALSE(SquadCalcGoAround(home));
  EXPECT_TRUE(scriptapi_test::g_notes.empty()) << "no candidate asked";
  EXPECT_EQ(Queue(leader), (Names{"move 700,700"}));
  EXPECT_EQ(home->SrcGAIKA, 2) << "as the members' zone hooks left it";
  // No squad, no neighbours, a destination beyond the zones.
  EXPECT_FALSE(SquadCalcGoAround(nullptr));
  EXPECT_EQ(Run(B("Squad::CalcGoAround(GetSquad(2, 999))")), (V{0}));
  AIOnSquadDestChanged(home->id, home->DestGAIKA, 3);
  g_globalAI->GAIKAs[2]->adj.clear();
  EXPECT_FALSE(SquadCalcGoAround(home));
  g_globalAI->GAIKAs[2]->adj = {1, 3};
  home->DestGAIKA = 9;
  EXPECT_FALSE(SquadCalcGoAround(home));
  EXPECT_EQ(Queue(leader), (Names{"move 700,700"}));
}

TEST_F(MovementTest, TakeNearbyItemsSendsTheHeroToTheNearestHolderWithItems) {
  CZNUnit* hero = Mover(1, TPoint{1000, 1000});
  hero->AddFlags(kMapObjHero);
  TZNSquad* squad = Squad(1, 100, 1, 1, {hero});
  auto chest = [&](TPoint at, bool filled) {
    auto* c = KindOf<CZNItemHolder>(New("Chest"));
    EXPECT_NE(c, nullptr);
    c->SetPos(at, true, true);
    if (filled) {
      EXPECT_TRUE(c->AddItem(CreateItemByType("ring")));
    }
    return c;
  };
  chest(TPoint{1000, 1200}, false);                 // nearest, but empty
  CZNItemHolder* a = chest(TPoint{1250, 1000}, true);  // 250
  chest(TPoint{1000, 700}, true);                   // 300
  const std::string call = "Squad::TakeNearbyItems(GetSquad(2, " + std::to_string(squad->id >> 4) + "), ";
  EXPECT_EQ(Run(B(call + "240)")), (V{0}));
  EXPECT_EQ(Queue(hero), (Names{"idle"}));
  EXPECT_EQ(Run(B(call + "250)")), (V{1}));
  EXPECT_EQ(Queue(hero), (Names{"getitems" + Obj(a->handle), "idle"}));
  // Already fetching: no second trip.
  EXPECT_FALSE(SquadTakeNearbyItems(squad, 1000));
  // Two holders at the same distance: the first the circle query meets.
  Order(hero, "move", TPoint{1000, 1000});
  // All 200 away: (1000, 800) and (800, 1000) share the hero's slot cell
  // (the first entered comes first), (1200, 1000) is in the next column.
  CZNItemHolder* up = chest(TPoint{1000, 800}, true);
  chest(TPoint{1200, 1000}, true);
  chest(TPoint{800, 1000}, true);
  EXPECT_TRUE(SquadTakeNearbyItems(squad, 1000));
  EXPECT_EQ(Queue(hero), (Names{"getitems" + Obj(up->handle), "move 1000,1000"}));
}

TEST_F(MovementTest, TakeNearbyItemsWantsAFreeHeroWithRoom) {
  CZNUnit* hero = Mover(1, TPoint{1000, 1000});
  TZNSquad* squad = Squad(1, 100, 1, 1, {hero});
  auto* c = KindOf<CZNItemHolder>(New("Chest"));
  ASSERT_NE(c, nullptr);
  c->SetPos(TPoint{1100, 1000}, true, true);
  ASSERT_TRUE(c->AddItem(CreateItemByType("ring")));
  EXPECT_FALSE(SquadTakeNearbyItems(squad, 500)) << "not a hero";
  hero->AddFlags(kMapObjHero);
  ASSERT_TRUE(hero->AddItem(CreateItemByType("ring")));
  ASSERT_TRUE(hero->AddItem(CreateItemByType("potion")));
  EXPECT_FALSE(SquadTakeNearbyItems(squad, 500)) << "no room";
  hero->RemoveItem(1, true);
  CmdArgs args;
  args.pt = TPoint{1, 1};
  ASSERT_TRUE(hero->AddCommand(CreateCommand(hero, "move", 1, args), false));
  EXPECT_FALSE(SquadTakeNearbyItems(squad, 500)) << "two orders";
  hero->KillCommand(1);
  EXPECT_FALSE(SquadTakeNearbyItems(squad, 50)) << "out of range";
  EXPECT_TRUE(SquadTakeNearbyItems(squad, 100));
}

TEST_F(MovementTest, ItemsWithoutTargetAreUsedAndShowTheOwner) {
  CZNUnit* u = Mover(1, TPoint{1000, 1000});
  ASSERT_TRUE(u->AddItem(CreateItemByType("potion")));
  ASSERT_TRUE(u->AddItem(CreateItemByType("wand")));
  u->AddFlags(kMapObjHidden);
  EXPECT_EQ(Run(B("Obj::HasItem(u, \"potion\")") + B("Obj::HasItem(u, \"ring\")") +
                    B("Obj::UseItem(u, \"wand\")") + B("Obj::UseItem(u, \"ring\")"),
                u->handle),
            (V{1, 0, 0, 0}));
  EXPECT_NE(u->dwFlags & kMapObjHidden, 0u) << "nothing was used";
  EXPECT_EQ(Run(B("Obj::UseItem(u, \"potion\")"), u->handle).front(), 1);
  EXPECT_EQ(u->dwFlags & kMapObjHidden, 0u);
  RunUntil(1000);
  // No object at all.
  EXPECT_EQ(Run(B("Obj::HasItem(u, \"potion\")") + B("Obj::UseItem(u, \"potion\")")), (V{0, 0}));
}

class TeleportTest : public MovementTest {
 protected:
  void SetUp() override {
    MovementTest::SetUp();
    // Zone 3 becomes a land area of its own (3), across the sea (1) from
    // zones 1 and 2 (area 2).
    g_globalAI->LSAs.emplace_back(new TLSA);
    g_globalAI->LSAs[3]->type = 2;
    g_globalAI->GAIKAs[3]->LSA = 3;
    g_globalAI->LSAs[1]->adj = {2, 3};
    g_globalAI->LSAs[2]->adj = {1};
    g_globalAI->LSAs[3]->adj = {1};
  }
  // A teleport settlement in the zone, linked to the other end.
  CZNTeleport* Portal(TPoint at, uint16_t zone) {
    CZNSettlement* st = Settled("Portal", -1, at, zone);
    return st ? KindOf<CZNTeleport>(GetObjectByHandle(st->centralbuilding)) : nullptr;
  }
  CZNTeleport* Pair(TPoint a, uint16_t za, TPoint b, uint16_t zb) {
    CZNTeleport* x = Portal(a, za);
    CZNTeleport* y = Portal(b, zb);
    EXPECT_TRUE(x && y);
    if (x && y) x->LinkWith(y);
    return x;
  }
  // FindTeleport through its handler: the handle answered.
  static int32_t Find(int32_t idPlayer, TPoint src, TPoint dst) {
    uint8_t buffer[64] = {};
    ScriptStack stack;
    stack.base = stack.sp = buffer;
    stack.end = buffer + sizeof buffer;
    stack.PushInt(idPlayer);
    stack.PushPoint(ScriptPoint{src.x, src.y});
    stack.PushPoint(ScriptPoint{dst.x, dst.y});
    AIFindTeleport(&stack, nullptr);
    const int32_t handle = stack.PopRef().handle;
    EXPECT_EQ(stack.sp, buffer);
    return handle;
  }
};

TEST_F(TeleportTest, FindTeleportWeighsTheWayAgainstTwoThirdsOfTheDistance) {
  EXPECT_EQ(Find(3, TPoint{100, 100}, TPoint{100, 3100}), 0xFFFF) << "no settlements";
  // Both ends in zone 1 (area 2), a way of 50 + 49 through them.
  CZNTeleport* quick = Pair(TPoint{100, 150}, 1, TPoint{100, 2050}, 1);
  ASSERT_NE(quick, nullptr);
  EXPECT_EQ(Find(3, TPoint{100, 100}, TPoint{100, 2099}), 0xFFFF) << "1999 apart in one area";
  EXPECT_EQ(Find(3, TPoint{100, 100}, TPoint{100, 2100}), quick->handle) << "2000 apart: 100 < 1333";
  // 3000 apart: the limit is 2000, and a way of exactly 2000 is refused.
  quick->destination = 0xFFFF;  // unlinked: it no longer qualifies
  EXPECT_EQ(Find(3, TPoint{100, 100}, TPoint{100, 2100}), 0xFFFF);
  CZNTeleport* even = Pair(TPoint{100, 1100}, 1, TPoint{100, 2100}, 1);
  ASSERT_NE(even, nullptr);
  EXPECT_EQ(Find(3, TPoint{100, 100}, TPoint{100, 3100}), 0xFFFF) << "1000 + 1000 = 2 x 3000 / 3";
  CZNTeleport* closer = Pair(TPoint{100, 1099}, 1, TPoint{100, 2100}, 1);
  ASSERT_NE(closer, nullptr);
  EXPECT_EQ(Find(3, TPoint{100, 100}, TPoint{100, 3100}), closer->handle) << "999 + 1000 < 2000";
  // Of two equal ways the earlier settlement's teleport.
  CZNTeleport* twin = Pair(TPoint{100, 1099}, 1, TPoint{100, 2100}, 1);
  ASSERT_NE(twin, nullptr);
  EXPECT_EQ(Find(3, TPoint{100, 100}, TPoint{100, 3100}), closer->handle);
  // Player numbers outside 1-16 find nothing.
  EXPECT_EQ(Find(0, TPoint{100, 100}, TPoint{100, 3200}), 0xFFFF);
  EXPECT_EQ(Find(17, TPoint{100, 100}, TPoint{100, 3200}), 0xFFFF);
}

TEST_F(TeleportTest, FindTeleportAcrossAreasTakesAnyWayAndAsksTheAIsView) {
  // From zone 1 (area 2) to zone 3 (area 3): however long the way.
  CZNTeleport* far = Pair(TPoint{1200, 3900}, 1, TPoint{4000, 100}, 3);
  ASSERT_NE(far, nullptr);
  Pair(TPoint{150, 100}, 1, TPoint{1300, 100}, 2);  // its other end is in area 2
  const TPoint src{100, 100}, dst{3000, 200};
  EXPECT_EQ(Find(3, src, dst), far->handle) << "3956 + 1004";
  // A shorter way from zone 2, area 2 as well.
  CZNTeleport* mid = Pair(TPoint{1500, 200}, 2, TPoint{2700, 200}, 3);
  ASSERT_NE(mid, nullptr);
  EXPECT_EQ(Find(3, src, dst), mid->handle) << "1403 + 300";
  // Player 2's AI knows a teleport only in a zone it has explored.
  View(1).flags &= static_cast<uint16_t>(~LAIKA::kExplored);
  View(2).flags &= static_cast<uint16_t>(~LAIKA::kExplored);
  EXPECT_EQ(Find(2, src, dst), 0xFFFF);
  View(1).flags |= LAIKA::kExplored;
  EXPECT_EQ(Find(2, src, dst), far->handle);
  View(2).flags |= LAIKA::kExplored;
  EXPECT_EQ(Find(2, src, dst), mid->handle);
}

TEST_F(TeleportTest, UseTeleportOrdersTheWayThroughIt) {
  CZNTeleport* tel = Pair(TPoint{1000, 1000}, 1, TPoint{3000, 3000}, 3);
  ASSERT_NE(tel, nullptr);
  tel->exitVector = TPoint{30, 40};
  CZNUnit* leader = Mover(1, TPoint{500, 500});
  CZNUnit* raw = Mover(1, TPoint{520, 500}, "Raw");
  TZNSquad* squad = Squad(1, 100, 1, 1, {leader, raw});
  squad->flags = SF_WANTDRUIDS;
  const std::string sq = "GetSquad(2, " + std::to_string(squad->id >> 4) + ")";
  // "attack": only through the teleport and on.
  EXPECT_TRUE(SquadUseTeleport(squad, tel->handle, 7, "attack", TPoint{3500, 3500}));
  EXPECT_EQ(Queue(leader), (Names{"teleport" + Obj(tel->handle), "attack 3500,3500"}));
  EXPECT_EQ(Queue(raw), (Names{"idle"})) << "its class has neither order";
  EXPECT_EQ(squad->state, 7);
  EXPECT_EQ(squad->flags, SF_WANTDRUIDS);
  // "move": first to the teleport's exit point (its position here, having
  // no exit points) plus its exit vector.
  EXPECT_TRUE(SquadUseTeleport(squad, tel->handle, 8, "move", TPoint{3500, 3600}));
  EXPECT_EQ(Queue(leader), (Names{"move 1030,1040", "teleport" + Obj(tel->handle), "move 3500,3600"}));
  EXPECT_EQ(Queue(raw), (Names{"move 1030,1040", "move 3500,3600"}));
  // A hero leads: its army follows it.
  leader->AddFlags(kMapObjHero);
  EXPECT_TRUE(SquadUseTeleport(squad, tel->handle, 9, "sneak", TPoint{1, 2}));
  EXPECT_EQ(Queue(leader), (Names{"sneak 1030,1040", "teleport" + Obj(tel->handle), "sneak 1,2"}));
  EXPECT_EQ(Queue(raw), (Names{"move 1030,1040", "move 3500,3600"}));
  // Not a teleport, or no squad: false, nothing changes.
  CZNSettlement* town = Settled("Townhall", 1, TPoint{1500, 1500}, 2);
  ASSERT_NE(town, nullptr);
  EXPECT_FALSE(SquadUseTeleport(squad, town->centralbuilding, 1, "move", TPoint{1, 1}));
  EXPECT_FALSE(SquadUseTeleport(nullptr, tel->handle, 1, "move", TPoint{1, 1}));
  EXPECT_EQ(squad->state, 9);
  // Through the script row: its arguments are popped in order.
  EXPECT_EQ(Run("if (" + sq + ".UseTeleport(u, 11, \"advance\", Point(5, 6))) Note(1); else Note(0);",
                tel->handle),
            (V{1}));
  EXPECT_EQ(Queue(leader), (Names{"advance 1030,1040", "teleport" + Obj(tel->handle), "advance 5,6"}));
  EXPECT_EQ(squad->state, 11);
}

TEST_F(MovementTest, InvadeThroughGateOnlyThroughABrokenGate) {
  CZNSettlement* st = Settled("Townhall", 3, TPoint{1000, 1000}, 1);
  ASSERT_NE(st, nullptr);
  CZNBuilding* gate = Building("Tower", st, TPoint{1200, 1000});
  ASSERT_NE(gate, nullptr);
  gate->maxhealth = 1000;
  gate->health = 50;
  CZNUnit* a = Mover(1, TPoint{1500, 1000});
  CZNUnit* b = Mover(1, TPoint{1520, 1000});
  TZNSquad* squad = Squad(1, 100, 1, 1, {a, b});
  squad->flags = SF_WANTDRUIDS;
  const std::string call =
      "Squad::InvadeThroughGate(GetSquad(2, " + std::to_string(squad->id >> 4) + "), u, 6);";
  Run(call, gate->handle);
  EXPECT_EQ(Queue(a), (Names{"idle"})) << "50 of 1000 is no broken gate";
  EXPECT_EQ(squad->state, SS_IDLE);
  gate->health = 49;
  Run(call, gate->handle);
  const Names expected{"advance 1200,1000", "capture" + Obj(st->centralbuilding)};
  EXPECT_EQ(Queue(a), expected);
  EXPECT_EQ(Queue(b), expected);
  EXPECT_EQ(squad->state, 6);
  EXPECT_EQ(squad->flags, SF_WANTDRUIDS);
  // An SF_NOAI squad, and a unit as the gate: nothing.
  CZNUnit* c = Mover(1, TPoint{1600, 1000});
  TZNSquad* manual = Squad(1, 100, 1, 1, {c});
  manual->flags = SF_NOAI;
  SquadInvadeThroughGate(manual, gate->handle, 6);
  EXPECT_EQ(Queue(c), (Names{"idle"}));
  EXPECT_EQ(manual->state, SS_IDLE);
  c->health = 1;
  manual->flags = 0;
  SquadInvadeThroughGate(manual, c->handle, 6);
  EXPECT_EQ(Queue(c), (Names{"idle"}));
  // A broken building of no settlement: the state is set, nothing ordered.
  CZNBuilding* ruin = KindOf<CZNBuilding>(New("Tower"));
  ASSERT_NE(ruin, nullptr);
  ruin->SetPos(TPoint{2000, 2000}, true, true);
  ruin->maxhealth = 1000;
  ruin->health = 0;
  SquadInvadeThroughGate(manual, ruin->handle, 5);
  EXPECT_EQ(manual->state, 5);
  EXPECT_EQ(manual->flags, 0);
  EXPECT_EQ(Queue(c), (Names{"idle"}));
}

TEST_F(TeleportTest, PrepareAiTransportShipReadiesAShipOverTheSea) {
  auto* ship = KindOf<CZNShip>(New("Boat"));
  ASSERT_NE(ship, nullptr);
  ship->SetPlayer(1);
  ship->SetPos(3000, 3000);
  g_globalAI->AddShip(ship->handle, 1);
  // Within one area: the route search answers 1, no ship.
  EXPECT_EQ(PrepareTransportShip(2, 2, 2, "move", TPoint{10, 20}), nullptr);
  EXPECT_EQ(ship->aitranssig, "");
  // Player 4 has no ship; area 0 is none.
  EXPECT_EQ(PrepareTransportShip(2, 3, 4, "move", TPoint{10, 20}), nullptr);
  EXPECT_EQ(PrepareTransportShip(0, 3, 2, "move", TPoint{10, 20}), nullptr);
  EXPECT_EQ(ship->aitrans.x, -1);
  // Land, sea, land: the player's ship in the sea gets the order.
  EXPECT_EQ(PrepareTransportShip(2, 3, 2, "move", TPoint{10, 20}), ship);
  EXPECT_EQ(ship->aitranssig, "move");
  EXPECT_EQ(ship->aitrans.x, 10);
  EXPECT_EQ(ship->aitrans.y, 20);
  Run("PrepareAiTransportShip(3, 2, 2, \"advance\", Point(7, 8)); PrepareAiTransportShip(-1, 2, 2, \"x\", p);");
  EXPECT_EQ(ship->aitranssig, "advance");
  EXPECT_EQ(ship->aitrans.y, 8);
}

}  // namespace
