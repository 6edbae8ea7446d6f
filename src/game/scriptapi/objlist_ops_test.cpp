/*
 * Script fragments run against real game objects to check what each list method does to them and
 * what it reports. A test makes its objects, lets RunUntil advance the clock so that they stand in
 * "idle", runs a fragment through OnList or Run, and then looks at order queues, object fields and
 * the collected error texts. The error list grows from one script run to the next, so tests clear
 * it before a phase whose reports they compare exactly. Aborted orders may need another RunUntil
 * before the queue shows its final state.
 */
#include "game/scriptapi/objlist_ops.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "game/map/map_slot.h"
#include "game/objects/settlement_test_support.h"
#include "game/scriptapi/attached_query.h"
#include "game/scriptapi/group_query.h"
#include "game/scriptapi/name_registry.h"
#include "game/scriptapi/object_api_test_support.h"
#include "game/shell/cmd_registry.h"
#include "persist/object_handles.h"
#include "script/script_arg.h"

namespace {

using objapi_test::ObjectApiTest;
using objapi_test::Ref;
using Strings = std::vector<std::string>;
using XY = std::pair<int32_t, int32_t>;

// The object API fixture with the unit class "Scout", the class "Peasant"
// that has no order but "idle", and the name registries. Scripts build
// their list from the Obj arguments a and b (and c).
class ObjListOpsTest : public ObjectApiTest {
 protected:
  // The two class files must be written before LoadAll reads the folder. The registry is replaced
  // by a new one, so class pointers taken before this point are no longer valid. LoadAll signals
  // success with null.
  void SetUp() override {
    ObjectApiTest::SetUp();
    dir.Write("classes/scout.sc.xml", objapi_test::ReadTestData("classes/scout.sc.xml"));
    dir.Write("classes/peasant.sc.xml",
              "<class id='Peasant' cpp_class='CZNScriptObj'><method sig='idle' vs='s/idle.vs'/>"
              "<properties maxhealth='100' radius='10'/></class>");
    delete g_scRegistry;
    g_scRegistry = new CZNSCRegistry();
    ASSERT_EQ(g_scRegistry->LoadAll("classes"), nullptr) << LogText();
    CreateNameRegistries();
  }
  // Groups made by one test must not reach the next, so the queries are destroyed here, before the
  // base fixture takes down its own state.
  void TearDown() override {
    DestroyAllQueries();
    ObjectApiTest::TearDown();
  }
  // KindOf yields null for an object of another kind and the result is used at once, so this
  // relies on the Scout class file loaded in SetUp making a CZNUnit.
  CZNUnit* Unit(int32_t x, int32_t y) {
    auto* u = KindOf<CZNUnit>(New("Scout", x, y));
    u->AddFlags(kMapObjUnit);
    return u;
  }
  // Runs `body` after "ObjList l; ObjList r; Obj none;" and an Add of each
  // object.
  std::string OnList(const std::vector<CZNScriptObj*>& objects, const std::string& body,
                     const char* result = "void") {
    // Signature, script text and arguments grow together and must stay in the same order. Two
    // objects with body "X" give the signature "void, Obj o0, Obj o1" and the text "{ ObjList l;
    // ObjList r; Obj none; l.Add(o0); l.Add(o1); X }". A body can therefore name single objects as
    // o0 and o1, use r for a list result, and pass none as an object that was never set.
    std::string signature = result;
    std::string text = "{ ObjList l; ObjList r; Obj none; ";
    std::vector<ScriptArg> args;
    for (size_t i = 0; i < objects.size(); ++i) {
      const std::string name = "o" + std::to_string(i);
      signature += ", Obj " + name;
      text += "l.Add(" + name + "); ";
      args.push_back(Ref(objects[i]->handle));
    }
    text += body + " }";
    return Run(signature.c_str(), text.c_str(), args);
  }
  // An order that is not a point order gives a pair far from every expected point, so the
  // comparison fails instead of reading a wrong type.
  static XY PointOf(const CZNScriptObj* o, uint32_t index) {
    const auto* c = KindOf<CZNCmdPoint>(o->GetCommand(index));
    return c ? XY{c->pt.x, c->pt.y} : XY{-99999, -99999};
  }
};

// The soldiers stand at x 100 and 300, so the middle is (200, 100) and their offsets are -100 and
// +100. SetCommandOffset limits the results to the map: Point(4090, -10) gives x 3990 and 4190,
// the latter cut to 4095, and y becomes 0. AddCommandOffset does not limit them, so Point(50, -10)
// leaves the first soldier with (-50, -10).
TEST_F(ObjListOpsTest, OffsetOrdersKeepTheShape) {
  struct Case {
    const char* body;
    XY a, b;
    // Queue position of the new order: an added one stands behind the running "idle" at 1, a
    // replacing one is at 0.
    uint32_t index;
  } cases[] = {
      {"l.AddCommandOffset(false, \"move\", Point(1000, 500));", {900, 500}, {1100, 500}, 1},
      {"l.SetCommandOffset(\"move\", Point(50, 500));", {0, 500}, {150, 500}, 0},
      {"l.SetCommandOffset(\"move\", Point(4090, -10));", {3990, 0}, {4095, 0}, 0},
      {"l.AddCommandOffset(false, \"move\", Point(50, -10));", {-50, -10}, {150, -10}, 1},
  };
  for (const Case& c : cases) {
    CZNScriptObj* a = New("Soldier", 100, 100);
    CZNScriptObj* b = New("Soldier", 300, 100);
    // The clock carries on through the cases, so the time is relative; a fixed value would already
    // have passed in the second round and the new soldiers would not get to run.
    RunUntil(Sync()->GetCurrentTime() + 10);
    OnList({a, b}, c.body);
    EXPECT_EQ(PointOf(a, c.index), c.a) << c.body;
    EXPECT_EQ(PointOf(b, c.index), c.b) << c.body;
    EXPECT_TRUE(errors.empty()) << c.body;
  }
}

// Two dead objects are in the list so that one report per call can be told from one report per
// object. The live one comes first and shows that the dead do not stop the call.
TEST_F(ObjListOpsTest, DeadObjectsGetNothingAndAreReportedOnce) {
  struct Case {
    const char* body;
    const char* text;
  } cases[] = {
      {"l.AddCommand(false, \"work\");", "ObjList::AddCommandVoid dead units in obj list"},
      {"l.AddCommand(false, \"move\", Point(1, 1));", "ObjList::AddCommandPoint dead units in obj list"},
      {"l.AddCommand(false, \"attack\", o0);", "ObjList::AddCommandObject dead units in obj list"},
      {"l.AddCommandOffset(false, \"move\", Point(1, 1));", "ObjList::AddCommandPointOffset dead units in obj list"},
      {"l.SetCommand(\"work\");", "ObjList::SetCommandVoid dead units in obj list"},
      {"l.SetCommand(\"move\", Point(1, 1));", "ObjList::SetCommandPoint dead units in obj list"},
      {"l.SetCommand(\"attack\", o0);", "ObjList::SetCommandObject dead units in obj list"},
      {"l.SetCommandOffset(\"move\", Point(1, 1));", "ObjList::SetCommandPointOffset dead units in obj list"},
      {"l.KillCommand();", "ObjList::KillCommand dead units in obj list"},
      {"l.ClearCommands();", "ObjList::ClearCommands dead units in obj list"},
  };
  for (const Case& c : cases) {
    CZNScriptObj* live = New("Soldier", 100, 100);
    CZNScriptObj* dead1 = New("Soldier", 200, 100);
    CZNScriptObj* dead2 = New("Soldier", 300, 100);
    RunUntil(Sync()->GetCurrentTime() + 10);
    // All three get a queue of "idle" and "work" while alive. A dead object's queue can then be
    // seen to stay untouched, which matters for KillCommand and ClearCommands, where an empty
    // queue would prove nothing.
    OnList({live, dead1, dead2}, "l.AddCommand(false, \"work\");");
    dead1->health = 0;
    dead2->health = 0;
    errors.clear();
    OnList({live, dead1, dead2}, c.body);
    EXPECT_EQ(errors, Strings{c.text}) << c.body;
    EXPECT_EQ(Queue(dead1), (Strings{"idle", "work"})) << c.body;
    // Every body changes this queue in some way; even adding "work" again makes it longer than the
    // two entries.
    EXPECT_NE(Queue(live), (Strings{"idle", "work"})) << c.body << ": the live object got it";
  }
}

// The flag true puts an order directly behind the running one, not before it: "idle", "move"
// becomes "idle", "work", "move". The order "train" is passed over without a report only in the
// form that takes just a name; with a point it is reported like any unknown command.
TEST_F(ObjListOpsTest, AddCommandToTheFrontAndTrainPassedOverSilently) {
  CZNScriptObj* a = New("Soldier", 100, 100);
  RunUntil(10);
  OnList({a}, "l.AddCommand(false, \"move\", Point(5, 5)); l.AddCommand(true, \"work\"); l.AddCommand(false, \"train\");");
  EXPECT_EQ(Queue(a), (Strings{"idle", "work", "move"}));
  EXPECT_TRUE(errors.empty());
  OnList({a}, "l.AddCommand(false, \"xyz\"); l.AddCommand(false, \"train\", Point(1, 1));");
  EXPECT_EQ(errors, (Strings{"ObjList::AddCommandVoid - Command xyz not found",
                             "ObjList::AddCommandPoint - Command train not found"}));
}

TEST_F(ObjListOpsTest, SetCommandOfAnOrderNobodyHasLeavesEveryObjectIdle) {
  CZNScriptObj* a = New("Soldier", 100, 100);
  CZNScriptObj* b = New("Peasant", 200, 100);
  RunUntil(10);
  // The report comes once for each object, hence two equal texts from one call, unlike the
  // dead-units text.
  OnList({a, b}, "l.AddCommand(false, \"idle\"); l.SetCommand(\"xyz\");");
  // SetCommand aborts the running order although it had none to put in its place. The aborted
  // order needs time to end before the queue is compared.
  RunUntil(100);
  EXPECT_EQ(Queue(a), Strings{"idle"});
  EXPECT_EQ(Queue(b), Strings{"idle"});
  EXPECT_EQ(errors, (Strings{"ObjList::SetCommandVoid - Command xyz not found",
                             "ObjList::SetCommandVoid - Command xyz not found"}));
  // One class has it, the other not.
  errors.clear();
  // The same call now succeeds for the Soldier and fails for the Peasant, so each object is judged
  // by its own class and one failure does not hold back the others.
  OnList({a, b}, "l.SetCommand(\"work\");");
  RunUntil(200);
  EXPECT_EQ(Queue(a), Strings{"work"});
  EXPECT_EQ(Queue(b), Strings{"idle"});
  EXPECT_EQ(errors, Strings{"ObjList::SetCommandVoid - Command work not found"});
}

// The target is argument 3 of AddCommand, after the flag and the name, but argument 2 of
// SetCommand, which has no flag. The reports must carry these different numbers.
TEST_F(ObjListOpsTest, TargetFormsCheckTheirArgumentsFirstEvenInTheEditor) {
  CZNScriptObj* a = New("Soldier", 100, 100);
  CZNScriptObj* t = New("Soldier", 500, 100, 1);
  RunUntil(10);
  // The editor round comes first, so the flag is false again when the loop ends.
  for (bool editor : {true, false}) {
    g_shell.editor = editor;
    errors.clear();
    OnList({a}, "l.AddCommand(false, \"attack\", none); l.SetCommand(\"attack\", none);");
    EXPECT_EQ(errors, (Strings{"Parameter #3 in function 'ObjList::AddCommand' is uninitialized or invalid object.",
                               "Parameter #2 in function 'ObjList::SetCommand' is uninitialized or invalid object."}))
        << editor;
    EXPECT_EQ(Queue(a), Strings{"idle"});
  }
  // With valid targets the editor gives no order.
  g_shell.editor = true;
  errors.clear();
  Run("void, Obj a, Obj t",
      "{ ObjList l; l.Add(a); l.AddCommand(false, \"attack\", t); l.SetCommand(\"work\"); l.KillCommand();"
      " l.AddCommandOffset(false, \"move\", Point(1, 1)); }",
      {Ref(a->handle), Ref(t->handle)});
  // Back to play before the same attack order is given again: it now arrives, so the unchanged
  // queue above is due to the editor and not to the arguments.
  g_shell.editor = false;
  EXPECT_EQ(Queue(a), Strings{"idle"});
  EXPECT_TRUE(errors.empty());
  Run("void, Obj a, Obj t", "{ ObjList l; l.Add(a); l.AddCommand(false, \"attack\", t); }",
      {Ref(a->handle), Ref(t->handle)});
  ASSERT_EQ(Queue(a), (Strings{"idle", "attack"}));
  EXPECT_EQ(KindOf<CZNCmdObject>(a->GetCommand(1))->target, t->handle);
}

TEST_F(ObjListOpsTest, RegistryOrdersAndWhatObjectsMayExecute) {
  dir.Write("data/commands.xml", "<commands><cmd name='Walk' method='move' offset='1'/><cmd name='Hit' method='attack'/></commands>");
  ASSERT_EQ(CreateCommandRegistry("data/commands.xml"), nullptr);
  CZNScriptClass* soldier = g_scRegistry->FindClass("Soldier");
  // Walk becomes the default order of the Soldier class. The ExecDefaultCmd call below names no
  // order and yields "move" because of this entry.
  g_cmdRegistry->AddDefaultCommand(soldier, "", g_cmdRegistry->GetCommandInfoByName("Walk"), false);
  g_cmdRegistry->Resolve(g_scRegistry);
  CZNScriptObj* a = New("Soldier", 100, 100);
  CZNScriptObj* b = New("Soldier", 300, 100);
  CZNScriptObj* dead = New("Soldier", 500, 100);
  RunUntil(10);
  dead->health = 0;
  const int32_t hit = g_cmdRegistry->FindCommandId("Hit");
  // Disabled for this one object, not for its class, so the other soldiers can still execute Hit.
  b->DisableCommand(hit);
  // GetCanExecCmd does not look at health: of three soldiers only the one with the disabled
  // command drops out, which leaves 2.
  EXPECT_EQ(OnList({a, b, dead}, "r = l.GetCanExecCmd(\"Hit\"); return r.count();", "int"), "2")
      << "a and the dead object";
  EXPECT_EQ(OnList({a, b, dead}, "r = l.GetCanExecCmd(\"nosuch\"); return r.count();", "int"), "0");
  EXPECT_TRUE(errors.empty()) << "an unknown name is not reported";
  // The last argument true replaces the queue, so "move" stands alone without "idle" before it.
  OnList({a, b}, "l.ExecCmd(\"Walk\", Point(1200, 700), none, true);");
  EXPECT_EQ(Queue(a), Strings{"move"});
  EXPECT_EQ(Queue(b), Strings{"move"});
  // An unknown name is reported once for the call, although the list holds two objects, and the
  // text differs in form from that of the AddCommand methods.
  OnList({a, b}, "l.ExecCmd(\"Run\", Point(1, 1), none, true);");
  EXPECT_EQ(errors, Strings{"Invalid command 'Run' for script function 'ExecCmd'"});
  errors.clear();
  // With a single object in the list the order receives exactly the given point, (50, 60).
  OnList({a}, "l.ExecDefaultCmd(Point(50, 60), none, true, false);");
  EXPECT_EQ(Queue(a), Strings{"move"});
  EXPECT_EQ(PointOf(a, 0), (XY{50, 60}));
  EXPECT_TRUE(errors.empty());
  // The command registry is global and was made by this test, so it is released here.
  DestroyCommandRegistry();
}

TEST_F(ObjListOpsTest, OwnerFoodAndFacing) {
  CZNUnit* u = Unit(100, 100);
  CZNScriptObj* s = New("Soldier", 200, 100);
  // The values just outside the valid range on both sides. The owner must stay as it was after
  // each.
  for (int32_t bad : {0, 17}) {
    errors.clear();
    Run("void, Obj a, int p", "{ ObjList l; l.Add(a); l.SetPlayer(p); }", {Ref(u->handle), ScriptArg::Int(bad)});
    EXPECT_EQ(errors, Strings{"ObjList::SetPlayer: the parameter should be between 1 and 16 !"}) << bad;
  }
  EXPECT_EQ(u->GetPlayerNumber(), 0);
  errors.clear();
  // Scripts count players from 1 and objects store an index from 0, so 3 is stored as 2. Setting
  // player 1 afterwards shows that a stored 0 comes from the call and is not merely the starting
  // value.
  OnList({u, s}, "l.SetPlayer(3);");
  EXPECT_EQ(u->GetPlayerNumber(), 2);
  EXPECT_EQ(s->GetPlayerNumber(), 2);
  OnList({u, s}, "l.SetPlayer(1);");
  EXPECT_EQ(u->GetPlayerNumber(), 0) << "player 1 is the one with index 0";
  // The refused -2 must leave the 9 from the first call in place, and it is reported once for the
  // call, not once for each object.
  OnList({u, s}, "l.SetFood(9); l.SetFood(-2);");
  EXPECT_EQ(u->food, 9);
  EXPECT_TRUE(u->dwFlags & kMapObjCarriesFood);
  EXPECT_EQ(errors, Strings{"ObjList::SetFood: the parameter should be positive!"});
  RunUntil(10);
  // The soldier stands at (200, 100), so the target lies 800 straight along y: the x part of the
  // direction is 0 and the y part positive. The queued "work" is there to be aborted.
  OnList({s}, "l.AddCommand(false, \"work\"); l.Face(Point(200, 900));");
  EXPECT_GT(s->GetDirY(), 0);
  EXPECT_EQ(s->GetDirX(), 0);
  RunUntil(100);
  EXPECT_EQ(Queue(s), Strings{"idle"}) << "facing aborts every order";
}

TEST_F(ObjListOpsTest, HoldersCountTheirOwnGarrisonsUnitsOnly) {
  CZNSettlement* town = MakeListedSettlement("Town");
  MakeListedSettlement("Fort");
  CZNUnit* a = Unit(100, 100);
  CZNUnit* b = Unit(200, 100);
  CZNScriptObj* building = New("Soldier", 300, 100);
  building->AddFlags(kMapObjBuilding);
  OnList({a}, "l.AddToHolder(\"Town\");");
  OnList({b}, "l.AddToHolder(\"Fort\");");
  EXPECT_EQ(a->holder, town->GetHolder()->handle);
  // Only the first unit counts: the second is in the other settlement's holder and the building is
  // in none.
  EXPECT_EQ(OnList({a, b, building}, "return l.InHolder(\"Town\");", "int"), "1");
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(OnList({a, b}, "return l.InHolder(\"Nowhere\");", "int"), "0");
  // The settlement name is looked up once for the call, so two units give one report, and both
  // stay in the holders they had.
  OnList({a, b}, "l.AddToHolder(\"Nowhere\");");
  EXPECT_EQ(errors,
            (Strings{"Could not find settlement named 'Nowhere' in function 'ObjList::InHolder'. Check the spelling.",
                     "Could not find settlement named 'Nowhere' in function 'ObjList::AddToHolder'. Check the spelling."}));
  EXPECT_EQ(a->holder, town->GetHolder()->handle) << "nothing moved";
  Forget(a);
  Forget(b);
  map->DeleteSettlements();
}

// The object is in three groups so that removal from one can be checked first and removal from all
// remaining ones after it.
TEST_F(ObjListOpsTest, GroupsTakeTheAliveOnly) {
  CZNScriptObj* a = New("Soldier", 100, 100);
  CZNScriptObj* dead = New("Soldier", 200, 100);
  dead->health = 0;
  OnList({a, dead}, "l.AddToGroup(\"x\"); l.AddToGroup(\"y\"); l.AddToGroup(\"z\");");
  // FindOrCreateGroup makes a group that is missing, so finding one proves nothing; the handles
  // inside are what is compared.
  for (const char* g : {"x", "y", "z"})
    EXPECT_EQ(FindOrCreateGroup(g)->result.handles, std::deque<uint16_t>{a->handle}) << g;
  OnList({a}, "l.RemoveFromGroup(\"x\");");
  EXPECT_TRUE(FindOrCreateGroup("x")->result.handles.empty());
  OnList({a}, "l.RemoveFromAllGroups();");
  EXPECT_TRUE(FindOrCreateGroup("y")->result.handles.empty());
  EXPECT_TRUE(FindOrCreateGroup("z")->result.handles.empty());
  EXPECT_TRUE(errors.empty());
  // RemoveFromGroup reports an unknown name, whereas AddToGroup above accepted names that had not
  // been used before.
  OnList({a}, "l.RemoveFromGroup(\"nosuch\");");
  EXPECT_EQ(errors,
            Strings{"Could not find group named 'nosuch' in function 'ObjList::RemoveFromGroup'. Check the spelling."});
}

TEST_F(ObjListOpsTest, SetVisibleHidesAHerosAttachedUnitsToo) {
  CZNHero* hero = NewHero("Soldier", 100, 100);
  CZNScriptObj* follower = New("Soldier", 120, 100);
  CZNScriptObj* other = New("Soldier", 500, 100);
  // The army also lists a handle that was not taken from any object made here. The call must get
  // past it and still reach the follower.
  hero->army.handles = {follower->handle, 60000};
  OnList({hero}, "l.SetVisible(false);");
  EXPECT_TRUE(hero->dwFlags & kMapObjHidden);
  EXPECT_TRUE(follower->dwFlags & kMapObjHidden);
  EXPECT_FALSE(other->dwFlags & kMapObjHidden);
  OnList({hero}, "l.SetVisible(true);");
  EXPECT_FALSE(hero->dwFlags & kMapObjHidden);
  EXPECT_FALSE(follower->dwFlags & kMapObjHidden);
}

// A handle whose object is gone is skipped without a report by every
// method, and each method gives the receiver's reference back (the fixture
// checks that no list leaks).
TEST_F(ObjListOpsTest, MissingObjectsAreSkippedSilently) {
  const char* calls[] = {
      "l.AddToGroup(\"g\")", "l.RemoveFromGroup(\"g\")", "l.RemoveFromAllGroups()", "l.KillCommand()",
      "l.ClearCommands()", "l.AddCommand(false, \"work\")", "l.AddCommand(false, \"move\", Point(1, 1))",
      "l.AddCommand(false, \"attack\", t)", "l.AddCommandOffset(false, \"move\", Point(1, 1))",
      "l.ExecDefaultCmd(Point(1, 1), t, true, false)", "l.SetCommand(\"work\")",
      "l.SetCommand(\"move\", Point(1, 1))", "l.SetCommand(\"attack\", t)",
      "l.SetCommandOffset(\"move\", Point(1, 1))", "l.GetCanExecCmd(\"x\")", "l.Face(Point(1, 1))",
      "l.SetFood(1)", "l.SetPlayer(2)", "l.InHolder(\"Town\")", "l.AddToHolder(\"Town\")", "l.SetVisible(false)",
  };
  // The settlement and the group named in the calls must exist, or the failed name lookup would
  // add a report that has nothing to do with the missing object.
  MakeListedSettlement("Town");
  FindOrCreateGroup("g");
  // A living target, so that the argument check of the attack forms passes and the list entry is
  // the only handle without an object.
  CZNScriptObj* t = New("Soldier", 500, 100);
  CZNScriptObj* gone = New("Soldier", 600, 100);
  // The handle is read while the object still exists; after the delete it is all that is left to
  // put in the list.
  const uint16_t goneHandle = gone->handle;
  Forget(gone);
  delete gone;
  for (const char* call : calls) {
    errors.clear();
    const std::string body = std::string("{ ObjList l; l.Add(g); ") + call + "; }";
    Run("void, Obj t, Obj g", body.c_str(), {Ref(t->handle), Ref(goneHandle)});
    // The message part is evaluated only when the check fails, so at(0) is not reached with an
    // empty list.
    EXPECT_TRUE(errors.empty()) << call << ": " << errors.at(0);
  }
  map->DeleteSettlements();
}

}  // namespace
