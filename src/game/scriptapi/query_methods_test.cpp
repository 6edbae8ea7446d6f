/*
 * Runs short script bodies against sets of game objects and checks what the Query methods leave
 * behind. A test puts objects into a group, the script reaches that group by name, and the
 * handler's effects are read from the objects' order queues and fields, the script's printed
 * result, the reported errors and the log. Tests that look at queues first advance the game clock,
 * so that each object is already running its idle order when the script acts. One test compares
 * the pruned nearest-object search with a plain walk, and another checks reference counts over a
 * long list of calls.
 */
#include "game/scriptapi/query_methods.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/map/map_slot.h"
#include "game/objects/area.h"
#include "game/objects/settlement_test_support.h"
#include "game/scriptapi/group_query.h"
#include "game/scriptapi/name_registry.h"
#include "game/scriptapi/object_api_test_support.h"
#include "game/shell/cmd_registry.h"
#include "foundation/random.h"
#include "persist/object_handles.h"
#include "script/script_arg.h"

namespace {

using objapi_test::ObjectApiTest;
using objapi_test::Ref;
using Strings = std::vector<std::string>;
using XY = std::pair<int32_t, int32_t>;

// The object API fixture with the unit class "Scout", the class "Peasant"
// that has no order but "idle", the area class "Zone", and the name
// registries. Sets are groups: Set() puts objects into the group "q",
// which scripts reach as Group("q").
class QueryMethodsTest : public ObjectApiTest {
 protected:
  // The base fixture comes first because it provides the directory the class files are written to.
  // All class files must be in place before LoadAll, which reads the whole "classes" directory in
  // one go. The name registries are needed by every test that uses a group, since FindGroup
  // returns null when there is no groups registry.
  void SetUp() override {
    ObjectApiTest::SetUp();
    RegisterAreaClass();
    dir.Write("classes/scout.sc.xml", objapi_test::ReadTestData("classes/scout.sc.xml"));
    // The lack of "move", "work" and "attack" is what drives the order-not-found paths. The radius
    // of 10 also matters to the nearest-object comparison, which places Peasants among its
    // objects.
    dir.Write("classes/peasant.sc.xml",
              "<class id='Peasant' cpp_class='CZNScriptObj'><method sig='idle' vs='s/idle.vs'/>"
              "<properties maxhealth='100' radius='10'/></class>");
    dir.Write("classes/zone.sc.xml", "<class id='Zone' cpp_class='CZNArea'><method sig='idle' vs='s/idle.vs'/></class>");
    // The registry is a global, so the old one is freed and replaced by one that loads the classes
    // written above.
    delete g_scRegistry;
    g_scRegistry = new CZNSCRegistry();
    // LoadAll returns null on success, and the log is printed with a failure.
    ASSERT_EQ(g_scRegistry->LoadAll("classes"), nullptr) << LogText();
    CreateNameRegistries();
  }
  // Queries go first, while the state of the base fixture still exists.
  void TearDown() override {
    DestroyAllQueries();
    ObjectApiTest::TearDown();
  }
  // Adds to the group and does not replace its members, so a second call in one test extends the
  // set. Members keep the order in which they were added, and the tests for the experience
  // remainder and for equal distances rely on that order.
  CZNGroupQuery* Set(const std::vector<CZNScriptObj*>& members, const char* name = "q") {
    CZNGroupQuery* g = FindOrCreateGroup(name);
    for (CZNScriptObj* o : members) g->AddObject(o);
    return g;
  }
  // The cast result is used unchecked, so "Scout" has to stay a class whose C++ type is CZNUnit.
  // The flag is set by hand here.
  CZNUnit* Unit(int32_t x, int32_t y) {
    auto* u = KindOf<CZNUnit>(New("Scout", x, y));
    u->AddFlags(kMapObjUnit);
    return u;
  }
  // Forgets the objects a test deleted through a script.
  void ForgetDeleted(const std::vector<std::pair<uint16_t, CZNScriptObj*>>& made) {
    // The handle must be recorded while the object still exists. Afterwards the pointer is
    // compared with what the handle names now and is not dereferenced here, so a deleted object
    // does no harm.
    for (const auto& [h, o] : made)
      if (GetObjectByHandle(h) != o) Forget(o);
  }
  // An order that carries no point yields (-99999, -99999). No expectation uses that value, so a
  // wrong kind of order shows up as a failed comparison and not as a null dereference.
  static XY PointOf(const CZNScriptObj* o, uint32_t index) {
    const auto* c = KindOf<CZNCmdPoint>(o->GetCommand(index));
    return c ? XY{c->pt.x, c->pt.y} : XY{-99999, -99999};
  }
};

TEST_F(QueryMethodsTest, OffsetOrdersKeepTheShape) {
  // The objects stand at (100, 100) and (300, 100), so their centre is (200, 100) and each point
  // is position + target - centre. For target (1000, 1000) the first gets 100 + 1000 - 200 = 900
  // and the second 1100, with y = 1000 for both. For target (0, 500) the first gets x = -100,
  // clamped to 0, while the second keeps 100, so clamping can squeeze the shape.
  struct Case {
    const char* body;
    XY a, b;
    // An added order waits behind the running idle order at index 1. A set order clears the queue
    // and kills the idle order, which leaves it at index 0.
    uint32_t index;  // of the order in the queue
  } cases[] = {
      {"{ Group(\"q\").AddCommandOffset(false, \"move\", Point(1000, 1000)); }", {900, 1000}, {1100, 1000}, 1},
      // Past the left edge: x clamps to the map's left end, y stays.
      {"{ Group(\"q\").SetCommandOffset(\"move\", Point(0, 500)); }", {0, 500}, {100, 500}, 0},
      // Past the bottom right corner: both clamp to the map's last point.
      {"{ Group(\"q\").SetCommandOffset(\"move\", Point(5000, 5000)); }", {4095, 4095}, {4095, 4095}, 0},
      // AddCommandOffset never clamps.
      {"{ Group(\"q\").AddCommandOffset(false, \"move\", Point(0, -50)); }", {-100, -50}, {100, -50}, 1},
  };
  for (const Case& c : cases) {
    CZNScriptObj* a = New("Soldier", 100, 100);
    CZNScriptObj* b = New("Soldier", 300, 100);
    Set({a, b});
    // The time is relative because the clock runs on from one case to the next. The step lets the
    // new pair start its idle order, on which the expected indexes depend.
    RunUntil(Sync()->GetCurrentTime() + 10);
    Run("void", c.body);
    EXPECT_EQ(PointOf(a, c.index), c.a) << c.body;
    EXPECT_EQ(PointOf(b, c.index), c.b) << c.body;
    // The streamed text is evaluated only when the check fails, so errors.at(0) is not reached
    // with an empty list.
    EXPECT_TRUE(errors.empty()) << c.body << errors.at(0);
    // Set() would otherwise add the next pair to this one, and the earlier soldiers, which may
    // have walked by then, would shift the centre.
    DestroyAllQueries();
    CreateNameRegistries();
  }
}

TEST_F(QueryMethodsTest, AddCommandGivesEveryObjectTheSameOrder) {
  CZNScriptObj* a = New("Soldier", 100, 100);
  CZNScriptObj* b = New("Soldier", 300, 100);
  CZNScriptObj* t = New("Soldier", 500, 500, 1);
  Set({a, b});
  RunUntil(10);
  // The first argument tells whether the order goes next or last. "move" is appended after "idle",
  // "work" is put directly behind the running order, and "attack" is appended, which gives idle,
  // work, move, attack.
  Run("void, Obj t",
      "{ Query q; q = Group(\"q\"); q.AddCommand(false, \"move\", Point(7, 8)); q.AddCommand(true, \"work\");"
      " q.AddCommand(false, \"attack\", t); }",
      {Ref(t->handle)});
  for (CZNScriptObj* o : {a, b}) {
    EXPECT_EQ(Queue(o), (Strings{"idle", "work", "move", "attack"}));
    EXPECT_EQ(PointOf(o, 2), (XY{7, 8}));
    // Stops the test before the next line dereferences the cast result.
    ASSERT_NE(KindOf<CZNCmdObject>(o->GetCommand(3)), nullptr);
    EXPECT_EQ(KindOf<CZNCmdObject>(o->GetCommand(3))->target, t->handle);
  }
  // An invalid target is refused before any object gets anything.
  Run("void", "{ Obj none; Group(\"q\").AddCommand(false, \"attack\", none); Group(\"q\").SetCommand(\"attack\", none); }");
  // The target is checked once before the walk, so each call reports one error and not one per
  // member. The SetCommand call returns before it clears a queue, which is why the count below is
  // still 4.
  EXPECT_EQ(errors, (Strings{"Parameter #2 in function 'Query::AddCommand' is uninitialized or invalid object.",
                             "Parameter #2 in function 'Query::SetCommand' is uninitialized or invalid object."}));
  EXPECT_EQ(a->GetCommandCount(), 4);
  // Kill aborts the running order, Clear keeps only it.
  errors.clear();
  // KillCommand removes the running "idle", so "work" moves to the front. ClearCommands then drops
  // "move" and "attack", which are waiting behind it.
  Run("void", "{ Group(\"q\").KillCommand(); }");
  EXPECT_EQ(Queue(a), (Strings{"work", "move", "attack"}));
  Run("void", "{ Group(\"q\").ClearCommands(); }");
  EXPECT_EQ(Queue(a), Strings{"work"});
  EXPECT_TRUE(errors.empty());
}

// The default order of the whole set, as a player's right-click given by
// the game's own script: at a foe the class's attack, on the ground a walk.
TEST_F(QueryMethodsTest, AddDefCmdGivesTheDefaultOrderOfEachClass) {
  dir.Write("data/commands.xml", "<commands><cmd name='Walk' method='move' offset='1'/><cmd name='Hit' method='attack'/></commands>");
  // Null means success here as well, as with LoadAll.
  ASSERT_EQ(CreateCommandRegistry("data/commands.xml"), nullptr);
  CZNScriptClass* soldier = g_scRegistry->FindClass("Soldier");
  // Two defaults are registered for the same class, "Hit" for a Soldier target and "Walk" for the
  // other entry. Resolve follows once both are in place.
  g_cmdRegistry->AddDefaultCommand(soldier, "Soldier", g_cmdRegistry->GetCommandInfoByName("Hit"), false);
  g_cmdRegistry->AddDefaultCommand(soldier, "", g_cmdRegistry->GetCommandInfoByName("Walk"), false);
  g_cmdRegistry->Resolve(g_scRegistry);
  CZNScriptObj* a = New("Soldier", 100, 100);
  CZNScriptObj* b = New("Soldier", 140, 100);
  CZNScriptObj* foe = New("Soldier", 900, 900, 1);
  Set({a, b});
  RunUntil(10);
  // The two flags are replace and modifier, in that order. With replace true the idle order does
  // not stay in front, so the queue holds "attack" alone.
  Run("void, Obj t", "{ Group(\"q\").AddDefCmd(Point(900, 900), t, true, false); }", {Ref(foe->handle)});
  EXPECT_EQ(Queue(a), Strings{"attack"});
  EXPECT_EQ(Queue(b), Strings{"attack"});
  // Unlike the target form of AddCommand, an Obj that names nothing is not an error here. The
  // handler passes kNoHandle on and the point decides, so the list of errors stays empty.
  Run("void", "{ Obj none; Group(\"q\").AddDefCmd(Point(2000, 2000), none, true, false); }");
  EXPECT_EQ(Queue(a), Strings{"move"});
  EXPECT_EQ(Queue(b), Strings{"move"});
  EXPECT_TRUE(errors.empty());
  // The command registry is a global made by this test and not by the fixture, so the test removes
  // it itself.
  DestroyCommandRegistry();
}

TEST_F(QueryMethodsTest, SetCommandOfAnOrderOneClassLacksLeavesThatObjectIdle) {
  CZNScriptObj* soldier = New("Soldier", 100, 100);
  CZNScriptObj* peasant = New("Peasant", 200, 100);
  Set({soldier, peasant});
  RunUntil(10);
  // The extra "idle" gives both queues something for SetCommand to clear. The soldier then gets
  // "work". For the peasant no order can be made, yet the running one is still killed, so its
  // queue is left without an order.
  Run("void", "{ Group(\"q\").AddCommand(false, \"idle\"); Group(\"q\").SetCommand(\"work\"); }");
  // Time has to pass for the peasant, left without orders, to fall back to its idle order.
  RunUntil(100);
  EXPECT_EQ(Queue(soldier), Strings{"work"});
  EXPECT_EQ(Queue(peasant), Strings{"idle"}) << "its running order was aborted and nothing queued";
  // One report for a set of two: the soldier has "work", so the peasant alone causes it.
  EXPECT_EQ(errors, Strings{"Query::SetCommand - Command work not found"});
  // AddCommand reports per object that lacks it and leaves its queue.
  errors.clear();
  Run("void", "{ Group(\"q\").AddCommand(false, \"move\", Point(1, 2)); }");
  EXPECT_EQ(errors, Strings{"Query::AddCommand - Command move not found"});
  EXPECT_EQ(Queue(peasant), Strings{"idle"});
  // The target form logs instead of reporting.
  errors.clear();
  // This form has no text for a script error, so NotMade writes its message to the log. The
  // message says SetCommandObject although the script called SetCommand.
  Run("void, Obj t", "{ Group(\"q\").SetCommand(\"attack\", t); }", {Ref(soldier->handle)});
  EXPECT_TRUE(errors.empty());
  EXPECT_NE(LogText().find("Query::SetCommandObject - Command attack not found"), std::string::npos);
}

TEST_F(QueryMethodsTest, EditorModeGivesNoOrders) {
  CZNScriptObj* a = New("Soldier", 100, 100);
  CZNGroupQuery* g = Set({a});
  RunUntil(10);
  // The count is taken before the calls because the editor path must still give back each
  // reference.
  const int32_t refs = g->refcount;
  g_shell.editor = true;
  // The editor check comes before the target or the queues are looked at, so neither the null
  // target nor the orders have an effect.
  Run("void", "{ Obj none; Query q; q = Group(\"q\"); q.AddCommand(false, \"work\"); q.SetCommand(\"move\", none);"
              " q.SetCommandOffset(\"move\", Point(1, 1)); q.KillCommand(); q.ClearCommands(); }");
  // g_shell is global, so the flag is reset before the checks and before later tests run.
  g_shell.editor = false;
  EXPECT_EQ(Queue(a), Strings{"idle"});
  EXPECT_TRUE(errors.empty()) << "the target is not even looked at";
  EXPECT_EQ(g->refcount, refs);
}

TEST_F(QueryMethodsTest, DamageCountsTheDeadAndEraseSparesBuildings) {
  CZNScriptObj* a = New("Soldier", 100, 100);
  CZNScriptObj* b = New("Soldier", 200, 100);
  CZNScriptObj* c = New("Soldier", 300, 100);
  const int32_t healths[] = {500, 800, 2000};
  int i = 0;
  for (CZNScriptObj* o : {a, b, c}) {
    // The maximum is raised along with the health, so that 2000 is a legal value for the third
    // soldier.
    o->maxhealth = 2000;
    o->health = healths[i++];
  }
  CZNGroupQuery* g = Set({a, b, c});
  // 500 and 800 are both below 1000, so two soldiers die. The third goes from 2000 to 1000, lives
  // and is not counted.
  EXPECT_EQ(Run("int", "{ return Group(\"q\").Damage(1000); }"), "2");
  EXPECT_EQ(c->health, 1000);
  std::vector<std::pair<uint16_t, CZNScriptObj*>> made = {{a->handle, a}, {b->handle, b}, {c->handle, c}};
  ForgetDeleted(made);
  EXPECT_EQ(g->result.handles, std::deque<uint16_t>{c->handle}) << "the dead were compacted away";

  CZNScriptObj* d = New("Soldier", 400, 100);
  CZNScriptObj* building = New("Soldier", 500, 100);
  // Erase looks at this flag and not at the class, so a Soldier can stand in for a building.
  building->AddFlags(kMapObjBuilding);
  // The group still holds the survivor of the damage step, so it now has three members.
  Set({d, building});
  // Every member of the group but the building goes.
  made = {{c->handle, c}, {d->handle, d}, {building->handle, building}};
  Run("void", "{ Group(\"q\").Erase(); }");
  // The handles saved before the script ran are used, because the objects behind the first two may
  // no longer be read.
  EXPECT_EQ(GetObjectByHandle(made[0].first), nullptr);
  EXPECT_EQ(GetObjectByHandle(made[1].first), nullptr);
  EXPECT_EQ(GetObjectByHandle(made[2].first), building);
  ForgetDeleted(made);
  EXPECT_EQ(g->result.handles, std::deque<uint16_t>{building->handle});
  EXPECT_TRUE(errors.empty());
}

TEST_F(QueryMethodsTest, HealStopsAtMaxHealthAndSkipsTheDead) {
  CZNScriptObj* a = New("Soldier", 100, 100);
  CZNScriptObj* b = New("Soldier", 200, 100);
  a->health = 50;
  b->health = 95;
  Set({a, b});
  // 50 + 10 gives 60, while 95 + 10 = 105 is cut to the maximum of 100.
  Run("void", "{ Group(\"q\").Heal(10); }");
  EXPECT_EQ(a->health, 60);
  EXPECT_EQ(b->health, 100);
  // Health 0 counts as dead. Without that check the second Heal would bring the soldier back with
  // 10.
  b->health = 0;
  Run("void", "{ Group(\"q\").Heal(10); }");
  EXPECT_EQ(b->health, 0);
}

TEST_F(QueryMethodsTest, DistributeExperienceGivesTheRemainderToTheFirstUnit) {
  // It comes first in the set to show that a non-unit neither counts towards the division nor
  // takes the remainder.
  CZNScriptObj* notAUnit = New("Soldier", 50, 100);
  CZNUnit* a = Unit(100, 100);
  CZNUnit* b = Unit(200, 100);
  CZNUnit* c = Unit(300, 100);
  b->experience = 100;
  Set({notAUnit, a, b, c});
  // 10 over three units is a share of 3 with remainder 1. The first unit gets 3 + 1 = 4, the
  // second goes from 100 to 103 and the third gets 3. Counting the Soldier would make the share 10
  // / 4 = 2.
  Run("void", "{ DistributeExperience(Group(\"q\"), 10); }");
  EXPECT_EQ(a->experience, 4);
  EXPECT_EQ(b->experience, 103);
  EXPECT_EQ(c->experience, 3);
  EXPECT_TRUE(errors.empty());
}

// The form in which Run prints an Obj result: the handle, then offset 0. The no-object value
// prints as ref(65535, 0).
std::string RefText(uint16_t h) { return "ref(" + std::to_string(h) + ", 0)"; }

TEST_F(QueryMethodsTest, NearestObjPrefersTheEarlierOfEqualDistances) {
  CZNScriptObj* far = New("Soldier", 1000, 1000);
  CZNScriptObj* a = New("Soldier", 100, 100);  // radius 10: edge distance 90 from (200, 100)
  CZNScriptObj* b = New("Soldier", 300, 100);  // radius 10: 90 as well
  CZNScriptObj* probe = New("Soldier", 200, 100);
  // The order b before a matters. Both have the same edge distance, and a later object must be
  // strictly nearer to replace the best one.
  Set({far, b, a});
  const char kPoint[] = "{ return NearestObj(Group(\"q\"), Point(200, 100)); }";
  const char kObj[] = "{ return Query::NearestObj(Group(\"q\"), p); }";
  EXPECT_EQ(Run("Obj", kPoint), RefText(b->handle)) << "b comes before a";
  // With an object as the reference both radii are taken off, so a and b are each at 100 - 10 - 10
  // = 80 and tie again.
  EXPECT_EQ(Run("Obj, Obj p", kObj, {Ref(probe->handle)}), RefText(b->handle));
  // An archer (radius 0) at (211, 100) is 11 away: nearer than both.
  CZNScriptObj* c = New("Archer", 211, 100);
  // Joins the members already in the group, so it has to beat them all.
  Set({c});
  EXPECT_EQ(Run("Obj", kPoint), RefText(c->handle));
  // The Obj itself, when in the set, is a candidate like any other.
  Set({probe});
  // The probe's distance to itself is 0 - 10 - 10 = -20, which beats the archer at 11 - 10 = 1.
  // Edge distances can be negative, and the search has to handle that.
  EXPECT_EQ(Run("Obj, Obj p", kObj, {Ref(probe->handle)}), RefText(probe->handle));
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(Run("Obj", "{ Obj none; return NearestObj(Group(\"q\"), none); }"), "ref(65535, 0)");
  EXPECT_EQ(errors, Strings{"Parameter #1 in function 'Query::NearestObj' is uninitialized or invalid object."});
  EXPECT_EQ(Run("Obj", "{ return NearestObj(Group(\"empty\"), Point(1, 1)); }"), "ref(65535, 0)");
}

// The pruned search of NearestObject against a plain walk that computes
// every edge distance, on seeded random sets with repeats, ties and
// vanished handles.
TEST_F(QueryMethodsTest, NearestObjectMatchesThePlainWalk) {
  CLcgRandom rnd;
  // A fixed seed lets a failing round be run again.
  rnd.SetSeed(77);
  std::vector<CZNScriptObj*> pool;
  const char* classes[] = {"Soldier", "Archer", "Peasant"};
  // Both ends of Range are included, so all three classes occur. Positions are multiples of 50
  // from 0 to 2000, a coarse grid that makes equal distances likely.
  for (int i = 0; i < 60; ++i)
    pool.push_back(New(classes[rnd.Range(0, 2)], rnd.Range(0, 40) * 50, rnd.Range(0, 40) * 50));
  // The reference result uses the objects' own edge distance functions and no pruning. It has the
  // same starting limit and the same strict comparison as the real search, so ties go to the first
  // object here too.
  auto plain = [](const std::deque<uint16_t>& set, int32_t px, int32_t py, const CZNMapObj* other) {
    int32_t best = 10000000;
    uint16_t found = kNoNearestObject;
    for (uint16_t h : set) {
      const CZNMapObj* o = KindOf<CZNMapObj>(GetObjectByHandle(h));
      if (!o) continue;
      const int32_t d = other ? o->EdgeDistanceTo(other) : o->EdgeDistanceToPoint(px, py);
      if (d < best) {
        best = d;
        found = h;
      }
    }
    return found;
  };
  for (int round = 0; round < 300; ++round) {
    std::deque<uint16_t> set;
    // A size of 0 is possible, and both walks must then return kNoNearestObject.
    const int n = rnd.Range(0, 30);
    // Objects are drawn with replacement, which is where the repeats come from.
    for (int i = 0; i < n; ++i) set.push_back(pool[static_cast<size_t>(rnd.Range(0, 59))]->handle);
    if (round % 7 == 0) set.push_back(60000);  // names nothing
    // The extra 0 or 5 puts some probe points off the grid, so exact ties and near ties both
    // occur.
    const int32_t px = rnd.Range(0, 40) * 50 + rnd.Range(0, 1) * 5, py = rnd.Range(0, 40) * 50;
    // Every third round measures from an object, and the point is then ignored. That object may
    // also be in the set, which covers negative distances.
    const CZNMapObj* other = round % 3 == 0 ? pool[static_cast<size_t>(rnd.Range(0, 59))] : nullptr;
    EXPECT_EQ(NearestObject(set, px, py, other), plain(set, px, py, other)) << round;
  }
}

TEST_F(QueryMethodsTest, SetPlayerTakesOnlyPlayersOneToSixteen) {
  CZNScriptObj* a = New("Soldier", 100, 100, 0);
  Set({a});
  // The values just outside each end of the range, and a negative one. The check comes before the
  // walk, so the owner must still be 0 after each.
  for (int32_t bad : {0, 17, -1}) {
    errors.clear();
    Run("void, int p", "{ Group(\"q\").SetPlayer(p); }", {ScriptArg::Int(bad)});
    EXPECT_EQ(errors, Strings{"Query::SetPlayer: the parameter should be between 1 and 16 !"}) << bad;
    EXPECT_EQ(a->GetPlayerNumber(), 0);
  }
  errors.clear();
  Run("void", "{ Group(\"q\").SetPlayer(16); }");
  // Scripts count players from 1 and objects from 0, so 16 is stored as 15.
  EXPECT_EQ(a->GetPlayerNumber(), 15);
  EXPECT_TRUE(errors.empty());
}

TEST_F(QueryMethodsTest, HoldersCountAndTakeUnitsOfTheirOwnSettlementOnly) {
  CZNSettlement* town = MakeListedSettlement("Town");
  CZNSettlement* fort = MakeListedSettlement("Fort");
  CZNUnit* a = Unit(100, 100);
  CZNUnit* b = Unit(200, 100);
  CZNUnit* c = Unit(300, 100);
  CZNScriptObj* notAUnit = New("Soldier", 400, 100);
  Set({a, b, c, notAUnit});
  // Assigning an Obj to a Query makes a set of that one object, so each unit can enter a different
  // settlement.
  Run("void, Obj b", "{ Query q; q = b; q.AddToHolder(\"Fort\"); }", {Ref(b->handle)});
  Run("void, Obj a", "{ Query q; q = a; q.AddToHolder(\"Town\"); }", {Ref(a->handle)});
  EXPECT_EQ(a->holder, town->GetHolder()->handle);
  EXPECT_EQ(b->holder, fort->GetHolder()->handle);
  // The set is the same in both calls. A unit counts when its holder is that of the named
  // settlement, so each call finds one.
  EXPECT_EQ(Run("int", "{ return Group(\"q\").InHolder(\"Town\"); }"), "1");
  EXPECT_EQ(Run("int", "{ return Group(\"q\").InHolder(\"Fort\"); }"), "1");
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(Run("int", "{ return Group(\"q\").InHolder(\"Nowhere\"); }"), "0");
  Run("void", "{ Group(\"q\").AddToHolder(\"Nowhere\"); }");
  EXPECT_EQ(errors, (Strings{"Could not find settlement named 'Nowhere' in function 'Query::InHolder'. Check the spelling.",
                             "Could not find settlement named 'Nowhere' in function 'Query::AddToHolder'. Check the spelling."}));
  // 0xFFFF means the unit is in no holder. An unknown settlement must not be taken as a match for
  // such units, or InHolder would have counted this one.
  EXPECT_EQ(c->holder, 0xFFFF);
  // The whole set into the town: the units only.
  Run("void", "{ Group(\"q\").AddToHolder(\"Town\"); }");
  // The second unit moves over from the fort and the third enters for the first time. The Soldier
  // is no unit and is skipped, so the count is 3.
  EXPECT_EQ(Run("int", "{ return Group(\"q\").InHolder(\"Town\"); }"), "3");
  // The settlement takes its garrison with it.
  for (CZNUnit* u : {a, b, c}) Forget(u);
  map->DeleteSettlements();
}

TEST_F(QueryMethodsTest, FoodFeedingMessengerAndParty) {
  CZNUnit* a = Unit(100, 100);
  CZNScriptObj* notAUnit = New("Soldier", 400, 100);
  Set({a, notAUnit});
  // Food and feeding apply to units alone, while the messenger flag goes to any living script
  // object. The Soldier therefore gets the flag as well.
  Run("void", "{ Group(\"q\").SetFood(7); Group(\"q\").SetFeeding(true); Group(\"q\").SetMessengerStatus(true); }");
  EXPECT_EQ(a->food, 7);
  EXPECT_TRUE(a->dwFlags & kMapObjCarriesFood);
  EXPECT_TRUE(a->IsFeeding());
  EXPECT_TRUE(a->dwFlags & kMapObjMessenger);
  EXPECT_TRUE(notAUnit->dwFlags & kMapObjMessenger);
  // Zero is accepted and also clears the carries-food flag. -1 is reported and leaves the stored
  // food as it was.
  Run("void", "{ Group(\"q\").SetFood(0); Group(\"q\").SetFood(-1); Group(\"q\").SetFeeding(false); }");
  EXPECT_EQ(a->food, 0);
  EXPECT_FALSE(a->dwFlags & kMapObjCarriesFood);
  EXPECT_FALSE(a->IsFeeding());
  EXPECT_EQ(errors, Strings{"Query::SetFood: the parameter should be positive!"});
  errors.clear();
  // The empty set is reported before a change is tried, whichever way the bit is being set.
  Run("void", "{ Query e; e = Group(\"empty\"); e.SetParty(true); e.SetMessengerStatus(false); e.SetFeeding(true); }");
  EXPECT_EQ(errors, (Strings{"The function 'Query::SetParty' was called for an empty query",
                             "The function 'Query::SetMessengerStatus' was called for an empty query",
                             "The function 'Query::SetFeeding' was called for an empty query"}));
}

TEST_F(QueryMethodsTest, AverageDirectionSkipsVanishedHandles) {
  CZNScriptObj* a = New("Soldier", 100, 100);
  CZNScriptObj* b = New("Soldier", 200, 100);
  a->SetDir(2, 0);
  b->SetDir(4, 3);
  CZNGroupQuery* g = Set({a, b});
  g->result.handles.push_back(60000);  // a handle that names nothing, not compacted away
  // The sums are (6, 3) over two objects, and integer division turns 3 / 2 into 1. Counting the
  // vanished handle would give (2, 1).
  EXPECT_EQ(Run("point", "{ return Group(\"q\").GetAverageDirection(); }"), "(3, 1)");
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(Run("point", "{ return Group(\"empty\").GetAverageDirection(); }"), "(0, 0)");
  EXPECT_EQ(errors, Strings{"The function 'Query::GetAverageDirection' was called for an empty query"});
}

TEST_F(QueryMethodsTest, FaceTurnsAndAbortsEveryOrder) {
  CZNScriptObj* a = New("Soldier", 100, 100);
  Set({a});
  RunUntil(10);
  // The target lies straight above the soldier at (100, 100), so the x direction is 0 and the y
  // direction is negative. Face also drops the running order together with the queued "work".
  Run("void", "{ Group(\"q\").AddCommand(false, \"work\"); Group(\"q\").Face(Point(100, 0)); }");
  EXPECT_EQ(a->GetDirX(), 0);
  EXPECT_LT(a->GetDirY(), 0);
  // Lets the soldier, whose orders were all dropped, start its idle order again.
  RunUntil(100);
  EXPECT_EQ(Queue(a), Strings{"idle"});
}

TEST_F(QueryMethodsTest, GroupMethodsWalkACopyOfTheSet) {
  CZNScriptObj* a = New("Soldier", 100, 100);
  CZNScriptObj* b = New("Soldier", 200, 100);
  Set({a, b});
  // The last call adds the group to itself. Walking a copy keeps additions from affecting the
  // walk, and members already present are not added twice.
  Run("void", "{ Group(\"q\").AddToGroup(\"x\"); Group(\"q\").AddToGroup(\"y\"); Group(\"q\").AddToGroup(\"q\"); }");
  EXPECT_EQ(FindOrCreateGroup("x")->result.handles, (std::deque<uint16_t>{a->handle, b->handle}));
  EXPECT_EQ(FindOrCreateGroup("q")->result.handles.size(), 2u) << "no repeats";
  // Removing the set from itself removes every member.
  Run("void", "{ Group(\"q\").RemoveFromGroup(\"q\"); }");
  EXPECT_TRUE(FindOrCreateGroup("q")->result.handles.empty());
  // The members of "x" are also in "y", so this one call must empty both groups.
  Run("void", "{ Group(\"x\").RemoveFromAllGroups(); }");
  EXPECT_TRUE(FindOrCreateGroup("x")->result.handles.empty());
  EXPECT_TRUE(FindOrCreateGroup("y")->result.handles.empty());
  EXPECT_TRUE(errors.empty());
  // The group name is looked up even though the set is now empty, so the error still appears.
  // AddToGroup, in contrast, creates a group that does not exist.
  Run("void", "{ Group(\"y\").RemoveFromGroup(\"nosuch\"); }");
  EXPECT_EQ(errors, Strings{"Could not find group named 'nosuch' in function 'Query::RemoveFromGroup'. Check the spelling."});
}

TEST_F(QueryMethodsTest, AreaOrdersGoToPointsOfTheArea) {
  auto* zone = KindOf<CZNArea>(New("Zone", 0, 0));
  ASSERT_NE(zone, nullptr);
  zone->SetCircle(2000, 2000, 100);
  // The script finds the area by this name.
  zone->SetName("North");
  CZNScriptObj* a = New("Soldier", 100, 100);
  CZNScriptObj* peasant = New("Peasant", 200, 100);
  CZNScriptObj* dead = New("Soldier", 300, 100);
  Set({a, peasant, dead});
  RunUntil(10);
  // Set after the clock has advanced, so the soldier dies with its idle order already running.
  // MoveToArea has to pass it over.
  dead->health = 0;
  Run("void", "{ MoveToArea(Group(\"q\"), \"North\"); }");
  RunUntil(100);
  // The idle order was killed, so "move" is the whole queue. Its point is random, which is why the
  // next check tests the circle (squared distance at most 100 * 100) and not an exact place.
  ASSERT_EQ(Queue(a), Strings{"move"});
  const XY p = PointOf(a, 0);
  EXPECT_LE((p.first - 2000) * (p.first - 2000) + (p.second - 2000) * (p.second - 2000), 100 * 100);
  EXPECT_EQ(Queue(peasant), Strings{"idle"}) << "a class without the order is passed over";
  EXPECT_TRUE(errors.empty()) << errors.at(0);
  // The lookup fails before an object is touched. Both area methods share one error text, so it
  // names the two of them.
  Run("void", "{ AttackArea(Group(\"q\"), \"South\"); }");
  EXPECT_EQ(errors, Strings{"Could not find area named 'South' in function 'Query::AttackArea or Query::MoveToArea'. "
                            "Check the spelling."});
}

TEST_F(QueryMethodsTest, InvalidQueriesReportAndGiveTheirDefaults) {
  // Each row calls a method on a Query that was never assigned. The expected name is the one in
  // the handler's text, which can differ from the script name: DistributeExperience reports
  // Query::GiveExperience.
  struct Case {
    const char* signature;
    const char* call;  // on the null Query n
    const char* result;
    const char* name;  // in the text
  } cases[] = {
      {"void", "n.Erase()", "", "Query::Erase"},
      {"void", "n.SetPlayer(1)", "", "Query::SetPlayer"},
      {"int", "n.Damage(5)", "0", "Query::Damage"},
      {"void", "n.Heal(5)", "", "Query::Heal"},
      {"void", "n.AddDefCmd(Point(1, 1), o, true, false)", "", "Query::AddDefCmd"},
      {"void", "n.ClearCommands()", "", "Query::ClearCommands"},
      {"void", "n.KillCommand()", "", "Query::KillCommand"},
      {"void", "n.AddCommand(false, \"move\")", "", "Query::AddCommand"},
      {"void", "n.AddCommand(false, \"move\", Point(1, 1))", "", "Query::AddCommand"},
      {"void", "n.AddCommand(false, \"move\", o)", "", "Query::AddCommand"},
      {"void", "n.AddCommandOffset(false, \"move\", Point(1, 1))", "", "Query::AddCommandOffset"},
      {"void", "n.SetCommand(\"move\")", "", "Query::SetCommand"},
      {"void", "n.SetCommand(\"move\", Point(1, 1))", "", "Query::SetCommand"},
      {"void", "n.SetCommand(\"move\", o)", "", "Query::SetCommand"},
      {"void", "n.SetCommandOffset(\"move\", Point(1, 1))", "", "Query::SetCommandOffset"},
      {"void", "DistributeExperience(n, 5)", "", "Query::GiveExperience"},
      {"void", "AttackArea(n, \"North\")", "", "Query::AttackArea or Query::MoveToArea"},
      {"void", "MoveToArea(n, \"North\")", "", "Query::AttackArea or Query::MoveToArea"},
      {"Obj", "NearestObj(n, Point(1, 1))", "ref(65535, 0)", "Query::NearestObj"},
      {"Obj", "NearestObj(n, o)", "ref(65535, 0)", "Query::NearestObj"},
      {"Obj", "n.NearestObj(Point(1, 1))", "ref(65535, 0)", "Query::NearestObj"},
      {"void", "n.AddToGroup(\"g\")", "", "Query::AddToGroup"},
      {"void", "n.RemoveFromGroup(\"g\")", "", "Query::RemoveFromGroup"},
      {"void", "n.RemoveFromAllGroups()", "", "Query::RemoveFromAllGroups"},
      {"void", "n.Face(Point(1, 1))", "", "Query::Face"},
      {"void", "n.SetFood(1)", "", "Query::SetFood"},
      {"int", "n.InHolder(\"Town\")", "0", "Query::InHolder"},
      {"void", "n.AddToHolder(\"Town\")", "", "Query::AddToHolder"},
      {"point", "n.GetAverageDirection()", "(0, 0)", "Query::GetAverageDirection"},
      {"void", "n.SetParty(true)", "", "Query::SetParty"},
      {"void", "n.SetMessengerStatus(true)", "", "Query::SetMessengerStatus"},
      {"void", "n.SetFeeding(true)", "", "Query::SetFeeding"},
  };
  // A live object for the rows that take a target, so that the query is the one invalid argument.
  CZNScriptObj* o = New("Soldier", 100, 100);
  for (const Case& c : cases) {
    errors.clear();
    const std::string signature = std::string(c.signature) + ", Obj o";
    const bool isVoid = std::string(c.signature) == "void";
    // Calls with a result need "return", so that the default value pushed by the handler reaches
    // the test as text.
    const std::string body = std::string("{ Query n; ") + (isVoid ? "" : "return ") + c.call + "; }";
    EXPECT_EQ(Run(signature.c_str(), body.c_str(), {Ref(o->handle)}), c.result) << c.call;
    // The whole list is compared, so a second report from the same call would fail too.
    EXPECT_EQ(errors, Strings{std::string("The function '") + c.name + "' called for an uninitialized or invalid object."})
        << c.call;
  }
}

// Every method gives back exactly the reference its argument value held.
TEST_F(QueryMethodsTest, EveryMethodLeavesTheReferenceCountAsItFoundIt) {
  auto* zone = KindOf<CZNArea>(New("Zone", 0, 0));
  zone->SetCircle(2000, 2000, 100);
  zone->SetName("North");
  MakeListedSettlement("Town");
  CZNUnit* u = Unit(100, 100);
  CZNScriptObj* o = New("Soldier", 300, 100);
  // One unit and one plain soldier, so that handlers meet both an object they accept and one that
  // some of them skip.
  CZNGroupQuery* g = Set({u, o});
  // Many methods appear with good and bad arguments because each early exit has to release the
  // reference as well. The calls share one group and run in this order: RemoveFromAllGroups
  // empties it, so the calls after it work on an empty set. Damage(0) is used so that the members
  // survive.
  const char* calls[] = {
      "q.SetPlayer(1)", "q.SetPlayer(0)", "q.Damage(0)", "q.Heal(1)", "q.AddDefCmd(Point(1, 1), o, true, false)",
      "q.ClearCommands()", "q.KillCommand()", "q.AddCommand(false, \"move\")",
      "q.AddCommand(false, \"move\", Point(1, 1))", "q.AddCommand(false, \"attack\", o)",
      "q.AddCommand(false, \"attack\", none)", "q.AddCommandOffset(false, \"move\", Point(1, 1))",
      "q.SetCommand(\"nosuch\")", "q.SetCommand(\"move\", Point(1, 1))", "q.SetCommand(\"attack\", o)",
      "q.SetCommand(\"attack\", none)", "q.SetCommandOffset(\"move\", Point(1, 1))", "DistributeExperience(q, 5)",
      "AttackArea(q, \"North\")", "MoveToArea(q, \"South\")", "NearestObj(q, Point(1, 1))", "NearestObj(q, o)",
      "NearestObj(q, none)", "q.AddToGroup(\"g\")", "q.RemoveFromGroup(\"g\")", "q.RemoveFromGroup(\"nosuch\")",
      "q.RemoveFromAllGroups()", "q.Face(Point(1, 1))", "q.SetFood(1)", "q.SetFood(-1)", "q.InHolder(\"Town\")",
      "q.InHolder(\"Nowhere\")", "q.AddToHolder(\"Nowhere\")", "q.GetAverageDirection()", "q.SetParty(false)",
      "q.SetMessengerStatus(false)", "q.SetFeeding(false)", "q.count()", "q.IsEmpty()", "q.Contains(o)",
      "q.IsValid()", "q.GetObjList()",
  };
  RunUntil(10);
  for (const char* call : calls) {
    // The script's own variable takes and drops its reference within the run, so a lasting
    // difference comes from the called method.
    const int32_t before = g->refcount;
    const std::string body = std::string("{ Obj none; Query q; q = Group(\"q\"); ") + call + "; }";
    Run("void, Obj o", body.c_str(), {Ref(o->handle)});
    EXPECT_EQ(g->refcount, before) << call;
    // Stops the loop if a call has removed the unit, since the later calls count on it.
    ASSERT_EQ(GetObjectByHandle(u->handle), u) << call;
  }
  // No call in the list moves the unit into "Town", so it does not go with the settlement and
  // needs no Forget.
  map->DeleteSettlements();
}

}  // namespace
