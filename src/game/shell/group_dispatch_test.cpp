/*
 * Puts groups of units through the group orders and checks what ends up in each object's command
 * queue. The fixture's helpers create units, look up command descriptions and read queues and
 * front targets back, while g_notes collects numbers during the orders; tests clear it right
 * before the dispatch they measure. DispatchGroupCommand works from g_groupCentre, so the tests
 * whose result depends on the offset set it first, as ExecuteGroupCommand's callers need not. Who
 * holds a unit is faked through the order object hooks, with static variables that the hooks can
 * reach.
 */
#include "game/shell/group_dispatch.h"

#include "game/map/terrain.h"
#include "game/shell/orders_test_support.h"
#include "persist/object_handles.h"

namespace {

using orders_test::OrdersTest;
using scriptapi_test::g_notes;

class DispatchTest : public OrdersTest {};

TEST_F(DispatchTest, SpreadOfSubdivision) {
  // The formula 45 * IntSqrt(n - 1) gives 0 for one unit and 135 for ten, both under the floor of
  // 300. With 101 units it gives 45 * 10 = 450, which takes over.
  EXPECT_EQ(SubdivideSpread(1), 300);
  EXPECT_EQ(SubdivideSpread(10), 300);
  EXPECT_EQ(SubdivideSpread(101), 450);
}

TEST_F(DispatchTest, OneUnitIsOneGroupAndGoesToThePoint) {
  CZNScriptObj* u = NewUnit(0, 1000, 1000);
  // The sync generator has to give the same numbers on every machine, so its state is kept here to
  // show whether the subdivision moved it.
  const uint32_t state = game->GetSyncRandom().GetState();
  std::vector<std::vector<uint16_t>> groups;
  SubdivideGroup({u->handle}, &groups);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(game->GetSyncRandom().GetState(), state);  // a draw in 0..0 moves nothing
  // The centre of a single unit is its own position, so its offset is zero and the target must be
  // exactly the ordered point.
  g_groupCentre = GroupCentreOf(groups[0]);
  DispatchGroupCommand(groups[0], Info("Move"), TPoint{2000, 2000}, 0xFFFF, 1, 0, 0);
  EXPECT_EQ(Queue(u), (std::vector<std::string>{"Move"}));
  EXPECT_EQ(FrontPoint(u), (TPoint{2000, 2000}));  // spread 0, no offset
}

TEST_F(DispatchTest, KeptOffsetsAndDefaultOrders) {
  CZNScriptObj* a = NewUnit(0, 1000, 1000);
  CZNScriptObj* b = NewUnit(0, 1100, 1000);
  ExecuteGroupCommand({a->handle, b->handle}, TPoint{2000, 2000}, 0xFFFF, 1, 0, 0);
  // The centre of the two units is (1050, 1000), so a stands 50 left of it and b 50 right. Added
  // to x = 2000, these offsets give 1950 and 2050.
  EXPECT_EQ(FrontPoint(a), (TPoint{1950, 2000}));
  EXPECT_EQ(FrontPoint(b), (TPoint{2050, 2000}));
  // A right-click on an enemy unit attacks it.
  CZNScriptObj* enemy = NewUnit(1, 1200, 1000);
  // With replace set, the Move from the first order must be gone: the queue checked next holds the
  // Attack alone.
  ExecuteGroupCommand({a->handle}, TPoint{1200, 1000}, enemy->handle, 1, 0, 0);
  EXPECT_EQ(Queue(a), (std::vector<std::string>{"Attack"}));
  // Kept offsets are clamped into the map under the scroll bounds (right
  // edge 4095 - 32), whether or not a view exists.
  ExecuteGroupCommand({a->handle, b->handle}, TPoint{4095, 10}, 0xFFFF, 1, 0, 0);
  // No unit has moved since the start, so the offsets are still -50 and +50. For b, 4095 + 50 =
  // 4145 is cut to 4063, while a's 4095 - 50 = 4045 lies inside and stays. Clamping therefore
  // works per member and can shrink the group's shape at the edge.
  EXPECT_EQ(FrontPoint(b), (TPoint{4063, 10}));
  EXPECT_EQ(FrontPoint(a), (TPoint{4045, 10}));
}

TEST_F(DispatchTest, TrainIsAppendedWhateverShiftSays) {
  CZNScriptObj* u = NewUnit(0, 500, 500);
  // The pass with replace 1 comes first and the one with 0 second. Two entries in the queue show
  // that both orders were kept, and that the idle command gave way to them.
  for (int32_t replace : {1, 0}) DispatchGroupCommand({u->handle}, Info("Train"), TPoint{0, 0}, 0xFFFF, replace, 0, 0);
  EXPECT_EQ(Queue(u), (std::vector<std::string>{"train", "train"}));
}

TEST_F(DispatchTest, ResearchOnIdleTrainingAndResearchingUnits) {
  CZNScriptObj* idle = NewUnit(0, 500, 500);
  DispatchGroupCommand({idle->handle}, Info("Research"), TPoint{0, 0}, 0xFFFF, 1, 0, 0);
  EXPECT_EQ(Queue(idle), (std::vector<std::string>{"research"}));
  // Training: the research runs first, the training is told it was
  // cancelled and waits behind it.
  CZNScriptObj* training = NewUnit(0, 900, 500);
  DispatchGroupCommand({training->handle}, Info("Train"), TPoint{0, 0}, 0xFFFF, 0, 0, 0);
  // The notes are cleared after the training was ordered, so the single 4 checked below must come
  // from the research interrupting it.
  g_notes.clear();
  DispatchGroupCommand({training->handle}, Info("Research"), TPoint{0, 0}, 0xFFFF, 1, 0, 0);
  EXPECT_EQ(Queue(training), (std::vector<std::string>{"research", "train"}));
  EXPECT_EQ(g_notes, (std::vector<int32_t>{4}));
  // Researching: the new research is dropped.
  DispatchGroupCommand({training->handle}, Info("Research"), TPoint{0, 0}, 0xFFFF, 1, 0, 0);
  EXPECT_EQ(Queue(training), (std::vector<std::string>{"research", "train"}));
}

TEST_F(DispatchTest, DispatchScriptGetsPlayerPlusOne) {
  CZNScriptObj* u = NewUnit(0, 500, 500);
  CZNScriptObj* v = NewUnit(0, 520, 500);
  // The number of script lists in use is taken before the run, because the dispatch script is
  // handed the group as a list. An equal count afterwards shows that the dispatch leaked none.
  const uint32_t lists = FreeListsInUse();
  g_notes.clear();
  DispatchGroupCommand({u->handle, v->handle}, Info("Disp"), TPoint{77, 5}, 0xFFFF, 1, 0, 0);
  EXPECT_EQ(g_notes, (std::vector<int32_t>{1, 77, 2}));  // player 0 + 1, the point, the two objects
  EXPECT_EQ(FreeListsInUse(), lists);                    // the list went with the run
  EXPECT_EQ(Queue(u), (std::vector<std::string>{"idle"}));  // the script alone acts
  // The parameter and rollover text of the current command belong to the run of the script; both
  // must be empty again once the dispatch has returned.
  EXPECT_TRUE(CurrentCmdParam().empty());
  EXPECT_TRUE(CurrentCmdRollover().empty());
}

TEST_F(DispatchTest, ClassGroupsInNameOrder) {
  // Zeta is created first and also listed first in the order below, so creation order and list
  // order both disagree with name order. The order of the notes can then tell them apart.
  CZNScriptObj* z = NewUnit(0, 500, 500, "Zeta");
  CZNScriptObj* a = NewUnit(0, 520, 500, "Alpha");
  g_notes.clear();
  ExecuteGroupCommand({z->handle, a->handle}, TPoint{100, 100}, 0xFFFF, 1, 0, 0);
  EXPECT_EQ(g_notes, (std::vector<int32_t>{1, 2}));
}

TEST_F(DispatchTest, SubgroupsSplitByHolderAndDistance) {
  // Three units in one ship's hold and one on land beside them.
  static uint16_t s_hold = 0xFFFF;
  // The hook below is a lambda without captures; it can use static variables of the test, but not
  // ordinary locals.
  static std::vector<uint16_t> s_inside;
  CZNScriptObj* ship = NewUnit(0, 1000, 1000, "Unit", false);
  s_hold = ship->handle;
  std::vector<uint16_t> units;
  for (int i = 0; i < 4; ++i) units.push_back(NewUnit(0, 1000 + 10 * i, 1000)->handle);
  // The fourth unit stays out of the hold. It stands 30 from the first, far below the spread of
  // 300, so the holder alone can put it in another subgroup.
  s_inside.assign(units.begin(), units.begin() + 3);
  GetOrderObjectHooks().holderOf = [](CZNScriptObj* u) -> uint16_t {
    for (uint16_t h : s_inside)
      if (h == u->handle) return s_hold;
    return 0xFFFF;
  };
  std::vector<std::vector<uint16_t>> groups;
  SubdivideGroup(units, &groups);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].size() + groups[1].size(), 4u);
  // Two groups with four units in all, one of them of size 1, can only be 1 and 3. The check
  // accepts either order, so it does not depend on which subgroup was created first.
  EXPECT_TRUE(groups[0].size() == 1 || groups[1].size() == 1);
  // A unit far away is a group of its own.
  units.push_back(NewUnit(0, 3000, 3000)->handle);
  SubdivideGroup(units, &groups);
  // The vector still held two groups from the first call. A count of 3 rather than 5 shows that
  // SubdivideGroup replaces the old content instead of adding to it.
  EXPECT_EQ(groups.size(), 3u);
}

TEST_F(DispatchTest, ShipGroupOntoWaterGetsNothingAndOntoLandUnboardsFirst) {
  static CZNScriptObj* s_ship = nullptr;
  CZNScriptObj* ship = NewUnit(0, 1000, 1000, "Unit", false);
  s_ship = ship;
  CZNScriptObj* u = NewUnit(0, 1000, 1000);
  // The ship itself must answer 0xFFFF, no holder; otherwise it would count as standing in its own
  // hold. Everything else in this test is inside the ship.
  GetOrderObjectHooks().holderOf = [](CZNScriptObj* o) -> uint16_t { return o == s_ship ? 0xFFFF : s_ship->handle; };
  GetOrderObjectHooks().holderOwner = [](uint16_t) { return s_ship; };
  ASSERT_TRUE(map->terrain && map->terrain->types.HasData());
  // This changes the terrain for the first order's point, (2000, 2000). The second order goes to
  // (3000, 3000), where the terrain is left alone, so the two results differ by the ground.
  map->terrain->types.SetAt(2032, 2032, 13);
  g_groupCentre = u->GetPos();
  DispatchGroupCommand({u->handle}, Info("Move"), TPoint{2000, 2000}, 0xFFFF, 1, 0, 0);
  EXPECT_EQ(Queue(u), (std::vector<std::string>{"idle"}));
  EXPECT_EQ(Queue(ship), (std::vector<std::string>{"idle"}));
  DispatchGroupCommand({u->handle}, Info("Move"), TPoint{3000, 3000}, 0xFFFF, 1, 0, 0);
  // One order fills two queues: the ship, which was not in the group, gets the unboarding, and the
  // unit keeps its own Move for when it is ashore.
  EXPECT_EQ(Queue(ship), (std::vector<std::string>{"unboard"}));
  EXPECT_EQ(Queue(u), (std::vector<std::string>{"Move"}));
}

TEST_F(DispatchTest, UnboardTargetsAsATable) {
  static CZNScriptObj* s_ship = nullptr;
  s_ship = NewUnit(0, 1000, 1000, "Unit", false);
  CZNScriptObj* inShip = NewUnit(1, 1000, 1000);
  CZNScriptObj* onLand = NewUnit(1, 1500, 1000);
  static uint16_t s_in = inShip->handle;
  // A static's initialiser runs once per process, so when the test is repeated in the same process
  // this assignment is what brings in the new unit's handle.
  s_in = inShip->handle;
  GetOrderObjectHooks().holderOf = [](CZNScriptObj* o) -> uint16_t { return o->handle == s_in ? s_ship->handle : 0xFFFF; };
  GetOrderObjectHooks().holderOwner = [](uint16_t) { return s_ship; };
  struct Row {
    int32_t kind;
    uint16_t target;
    bool valid, unboard;
  };
  // The two rows of kind 2 differ by where the target stands: a unit in the same ship can be
  // reached without unloading, one on land needs the ship to unload first.
  const Row rows[] = {{0, 0xFFFF, false, false}, {1, 0xFFFF, true, true}, {2, inShip->handle, true, false},
                      {2, onLand->handle, true, true}, {4, 0xFFFF, true, true}};
  for (const Row& r : rows) {
    // Starting from true shows that the function writes the flag even when it refuses the target,
    // as the first row expects false for both.
    bool unboard = true;
    EXPECT_EQ(CheckUnboardTarget(s_ship->handle, r.kind, r.target, 100, 100, &unboard), r.valid) << r.kind;
    EXPECT_EQ(unboard, r.unboard) << r.kind;
  }
}

TEST_F(DispatchTest, ImmediateCommandsRunOnceAndLeaveTheQueue) {
  CZNScriptObj* u = NewUnit(0, 500, 500);
  DispatchGroupCommand({u->handle}, Info("Now"), TPoint{0, 0}, 0xFFFF, 1, 0, 0);
  // No tick passes between the dispatch and this check, so the command must have come and gone
  // inside the call, leaving the idle command in place.
  EXPECT_EQ(Queue(u), (std::vector<std::string>{"idle"}));
}

// With a spell site class: a building of it may be ordered by anybody.
class OwnershipTest : public OrdersTest {
 protected:
  void SetUp() override {
    // The class file has to be in the folder before the base set-up runs, so that NewUnit can
    // later create objects of this class.
    dir.Write("classes/stonehenge.sc.xml", "<class id='Stonehenge' parent='Unit' cpp_class='CZNScriptObj'/>");
    OrdersTest::SetUp();
  }
};

TEST_F(OwnershipTest, WhoMayOrderWhat) {
  game->GetPlayer(2)->SetDiplomacy(game->GetPlayer(0), kRelCeaseFire | kRelShareControl);
  // Player 3 shares view and support but not control, which separates the control bit from the
  // other signs of friendship.
  game->GetPlayer(3)->SetDiplomacy(game->GetPlayer(0), kRelCeaseFire | kRelShareView | kRelShareSupport);
  CZNScriptObj* site = NewUnit(1, 900, 900, "Stonehenge", false);
  // The building flag is the sole difference from the later row with an enemy unit of the same
  // class, which must be refused.
  site->AddFlags(kMapObjBuilding);
  struct Row {
    const char* what;
    int32_t player;
    CZNScriptObj* object;
    bool may;
  };
  const Row rows[] = {
      {"own unit", 0, NewUnit(0, 100, 100), true},
      {"enemy unit", 0, NewUnit(1, 200, 100), false},
      {"unit of a player sharing control", 0, NewUnit(2, 300, 100), true},
      {"control is shared one way only", 2, NewUnit(0, 400, 100), false},
      {"unit of an ally without shared control", 0, NewUnit(3, 500, 100), false},
      {"the game's own order (no player)", -1, NewUnit(1, 600, 100), true},
      {"enemy spell site", 0, site, true},
      {"enemy unit of the spell site class", 0, NewUnit(1, 700, 100, "Stonehenge"), false},
      {"player number out of range", 16, NewUnit(1, 800, 100), false},
      {"no object", 0, nullptr, false},
  };
  for (const Row& r : rows) EXPECT_EQ(PlayerMayOrder(r.player, r.object), r.may) << r.what;
}

// A mixed group: the objects the player may not order are dropped before
// anything is dispatched, the group dispatch script's list included.
TEST_F(OwnershipTest, DispatchDropsWhatThePlayerMayNotOrder) {
  game->GetPlayer(2)->SetDiplomacy(game->GetPlayer(0), kRelCeaseFire | kRelShareControl);
  CZNScriptObj* own = NewUnit(0, 500, 500);
  CZNScriptObj* enemy = NewUnit(1, 520, 500);
  CZNScriptObj* shared = NewUnit(2, 540, 500);
  const std::vector<uint16_t> group{own->handle, enemy->handle, shared->handle};
  g_groupCentre = GroupCentreOf(group);
  DispatchGroupCommand(group, Info("Train"), TPoint{0, 0}, 0xFFFF, 1, 0, 0);
  EXPECT_EQ(Queue(own), (std::vector<std::string>{"train"}));
  EXPECT_EQ(Queue(enemy), (std::vector<std::string>{"idle"}));
  EXPECT_EQ(Queue(shared), (std::vector<std::string>{"train"}));
  g_notes.clear();
  DispatchGroupCommand(group, Info("Disp"), TPoint{9, 9}, 0xFFFF, 1, 0, 0);
  // The note 1 is player 0 plus one, 9 is the point's x, and 2 is the list's length after the
  // enemy unit was dropped from the three.
  EXPECT_EQ(g_notes, (std::vector<int32_t>{1, 9, 2}));
  // The enemy alone: nothing is dispatched and the script does not run.
  g_notes.clear();
  DispatchGroupCommand({enemy->handle}, Info("Disp"), TPoint{9, 9}, 0xFFFF, 1, 0, 0);
  EXPECT_TRUE(g_notes.empty());
  ExecuteGroupCommand(group, TPoint{3000, 3000}, 0xFFFF, 1, 0, 0);
  EXPECT_EQ(Queue(own).front(), "Move");
  EXPECT_EQ(Queue(enemy), (std::vector<std::string>{"idle"}));
  EXPECT_EQ(Queue(shared).front(), "Move");
  // The enemy's own player orders it; so does a script (no player).
  ExecuteGroupCommand({enemy->handle}, TPoint{3000, 3000}, 0xFFFF, 1, 0, 1);
  EXPECT_EQ(Queue(enemy).front(), "Move");
  // Player -1 passes the ownership check for any object. Train is appended even with replace set,
  // so it is looked for at the back, behind the Move just given.
  IssueGroupCommand(enemy->handle, Info("Train"), TPoint{0, 0}, 0xFFFF, 1, 0, -1);
  EXPECT_EQ(Queue(enemy).back(), "train");
}

}  // namespace
