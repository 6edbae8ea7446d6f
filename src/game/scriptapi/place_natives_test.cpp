#include "game/scriptapi/place_natives.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "game/scriptapi/input_controls.h"
#include "game/map/map.h"
#include "game/objects/holder.h"
#include "game/objects/settlement.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/group_query.h"
#include "game/scriptapi/object_api_test_support.h"
#include "game/shell/cmd_concrete.h"
#include "game/shell/cmd_pump.h"
#include "game/view/entity.h"
#include "persist/object_handles.h"
#include "persist/thread_manager.h"
#include "ui/ui_test_support.h"

namespace {

using objapi_test::ObjectApiTest;

class PlaceTest : public ObjectApiTest {
 protected:
  // The fixture's classes plus a unit class, "Recruit", and "Marker", a
  // map object that is no script object, and "Shade", a script object
  // class without entity. The game has a console.
  void SetUp() override {
    ObjectApiTest::SetUp();
    dir.Write("classes/recruit.sc.xml", "<class id='Recruit' parent='Soldier' cpp_class='CZNUnit'/>");
    dir.Write("classes/marker.sc.xml", "<class id='Marker' parent='Soldier' cpp_class='CZNMapObj'/>");
    dir.Write("classes/shade.sc.xml", "<class id='Shade' cpp_class='CZNScriptObj'><method sig='idle' vs='s/idle.vs'/></class>");
    delete g_scRegistry;
    g_scRegistry = new CZNSCRegistry();
    ASSERT_EQ(g_scRegistry->LoadAll("classes"), nullptr) << LogText();
    g_scRegistry->FindClass("Soldier")->SetEntity(&entity);
    CreateNameRegistries();
    consoleManager = std::make_unique<ThreadManager>(1000, 32);
    game->AdoptConsole(NewGameConsole(consoleManager.get(), &font.font, 10, 20, 12));
  }
  void TearDown() override {
    game->AdoptConsole(nullptr);
    DestroyAllQueries();
    // What the scripts made, then the settlement (which takes its garrison
    // with it).
    for (uint32_t h = 0; h < kSyncHandleCount; ++h) {
      auto* m = KindOf<CZNMapObj>(GetObjectByHandle(h));
      auto* u = KindOf<CZNUnit>(m);
      if (m && (!u || u->holder == 0xFFFF) && !IsFixtureObject(m)) delete m;
    }
    map->DeleteSettlements();
    ObjectApiTest::TearDown();
  }
  bool IsFixtureObject(const CZNMapObj* m) const {
    for (const CZNScriptObj* o : objects)
      if (o == m) return true;
    return false;
  }
  // The console's used lines, oldest first.
  std::vector<std::string> ConsoleLines() const {
    std::vector<std::string> lines;
    for (int32_t i = 0; i < GetGameConsoleLineCount(); ++i) lines.push_back(GetGameConsoleLine(i));
    return lines;
  }
  // Every map object of the class, in handle order (creation order for a
  // fresh table).
  std::vector<CZNMapObj*> ObjectsOf(const char* cls) const {
    std::vector<CZNMapObj*> found;
    for (uint32_t h = 0; h < kSyncHandleCount; ++h) {
      auto* m = KindOf<CZNMapObj>(GetObjectByHandle(h));
      if (m && m->GetScriptClass() && m->GetScriptClass()->GetId() == cls) found.push_back(m);
    }
    return found;
  }
  void RunVoid(const std::string& call) { Run("void", ("{ " + call + "; }").c_str()); }
  // Runs a placement and answers the handle it gave (0xFFFF for none).
  uint16_t Place(const std::string& call) {
    const std::string body = "{ return " + call + "; }";
    const std::string r = Run("Obj", body.c_str());
    unsigned h = 0xFFFF;
    int offset = 0;
    EXPECT_EQ(std::sscanf(r.c_str(), "ref(%u, %d)", &h, &offset), 2) << r;
    if (h != 0xFFFF) placed.push_back(static_cast<uint16_t>(h));
    return static_cast<uint16_t>(h);
  }
  // The objects standing on the map's cells.
  uint32_t ObjectsOnMap() const {
    uint32_t n = 0;
    for (uint32_t i = 0; i < map->SlotRows() * 128; ++i)
      for (const MapSlotObj* o = map->slots[i].first; o; o = o->next) ++n;
    return n;
  }
  std::vector<uint16_t> placed;
  CZNEntity entity;
  uitest::BoxFont font;
  std::unique_ptr<ThreadManager> consoleManager;
};

// Refusals: nothing made, the error text, the invalid object.
TEST_F(PlaceTest, RefusalsMakeNothingAndReport) {
  map->GetSettlement(0, 0, nullptr, -1, -1, -1, -1, -1, -1, -1, "Keep");
  const struct {
    const char* call;
    const char* text;
  } cases[] = {
      {"Place(\"Soldier\", Point(10, 10), 0)", "Function \"Place\": Player number should be between 1 and 16"},
      {"Place(\"Soldier\", Point(10, 10), 17)", "Function \"Place\": Player number should be between 1 and 16"},
      {"Place(\"Soldier\", Point(4096, 10), 1)", "Function Place used with invalid position"},
      {"Place(\"Soldier\", Point(-1, 0), 1)", "Function Place used with invalid position"},
      {"Place(\"Nope\", Point(10, 10), 1)", "Could not find class named 'Nope' in function 'Place'. Check the spelling."},
      {"PlaceInHolder(\"Soldier\", \"Keep\", 0)",
       "Function \"PlaceInHolder\": Player number should be between 1 and 16"},
      {"PlaceInHolder(\"Soldier\", \"keep\", 1)",
       "Could not find settlement named 'keep' in function 'PlaceInHolder'. Check the spelling."},
      {"PlaceInHolder(\"Nope\", \"Keep\", 1)",
       "Could not find class named 'Nope' in function 'PlaceInHolder'. Check the spelling."},
      {"PlaceInHolder(\"Soldier\", \"Keep\", 1)",
       "Function PlaceInHolder could not create a non-unit object (Soldier), and returned empty value"},
      {"PlaceInHolder(\"Marker\", \"Keep\", 1)",
       "Function PlaceInHolder could not create a map object (Marker), and returned empty value"},
      {"_PlaceEx(\"Soldier\", 10, 10, 0)", "Function \"_PlaceEx\": Player number should be between 1 and 16"},
      {"_PlaceEx(\"Soldier\", 10, 10, 17)", "Function \"_PlaceEx\": Player number should be between 1 and 16"},
  };
  const uint32_t before = ObjectsOnMap();
  for (const auto& c : cases) {
    errors.clear();
    EXPECT_EQ(Place(c.call), 0xFFFF) << c.call;
    ASSERT_EQ(errors.size(), 1u) << c.call;
    EXPECT_EQ(errors[0], c.text) << c.call;
  }
  EXPECT_EQ(ObjectsOnMap(), before);
  EXPECT_EQ(map->settlements[0]->GetHolder()->units, 0);
  EXPECT_TRUE(ObjectsOf("Soldier").empty());
  EXPECT_TRUE(ObjectsOf("Marker").empty());
}

TEST_F(PlaceTest, PlaceMakesAnObjectOfThePlayerAtThePointOrNowhere) {
  const uint16_t h = Place("Place(\"Soldier\", Point(4095, 200), 3)");
  auto* o = KindOf<CZNScriptObj>(GetObjectByHandle(h));
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->GetPlayerNumber(), 2);
  EXPECT_EQ(o->GetPos().x, 4095);
  EXPECT_EQ(o->GetPos().y, 200);
  auto* nowhere = KindOf<CZNScriptObj>(GetObjectByHandle(Place("Place(\"Soldier\", Point(-1, -1), 1)")));
  ASSERT_NE(nowhere, nullptr);
  EXPECT_EQ(nowhere->GetPos().x, -1);
  EXPECT_TRUE(errors.empty()) << errors[0];
}

// The new unit enters the named settlement's garrison, forced past its
// capacity, and stands on no map cell.
TEST_F(PlaceTest, PlaceInHolderPutsTheUnitIntoTheGarrison) {
  map->GetSettlement(0, 0, nullptr, -1, -1, -1, -1, -1, -1, -1, "Other");
  CZNSettlement* keep = map->GetSettlement(1, 1, nullptr, -1, -1, -1, -1, -1, -1, -1, "Keep");
  ASSERT_NE(keep, nullptr);
  const uint32_t before = ObjectsOnMap();
  const uint16_t h = Place("PlaceInHolder(\"Recruit\", \"Keep\", 2)");
  auto* u = KindOf<CZNUnit>(GetObjectByHandle(h));
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->GetPlayerNumber(), 1);
  EXPECT_EQ(u->holder, keep->GetHolder()->handle);
  EXPECT_TRUE(keep->GetHolder()->Contains(h));
  EXPECT_EQ(keep->GetHolder()->units, 1);
  EXPECT_EQ(map->settlements[0]->GetHolder()->units, 0);
  EXPECT_EQ(ObjectsOnMap(), before);
  EXPECT_TRUE(errors.empty()) << errors[0];
}

// The block forms and _Summon refuse a player outside 1..16 before anything
// happens: no object, no group, no command.
TEST_F(PlaceTest, VoidFormsRefuseBadPlayers) {
  game->SetLocalPlayer(0);
  const struct {
    const char* call;
    const char* text;
  } cases[] = {
      {"_PlaceBlockEx(\"Soldier\", 0, 100, 100, 2, 2, 10, 10)",
       "Function \"_PlaceBlockEx\": Player number should be between 1 and 16"},
      {"_PlaceBlockEx(\"Soldier\", 17, 100, 100, 2, 2, 10, 10, \"G\")",
       "Function \"_PlaceBlockEx\": Player number should be between 1 and 16"},
      {"_Summon(\"Soldier\", 100, 100, 0)", "Function \"_Summon\": Player number should be between 1 and 16"},
      {"_Summon(\"Soldier\", 100, 100, -5)", "Function \"_Summon\": Player number should be between 1 and 16"},
  };
  for (const auto& c : cases) {
    errors.clear();
    RunVoid(c.call);
    ASSERT_EQ(errors.size(), 1u) << c.call;
    EXPECT_EQ(errors[0], c.text) << c.call;
  }
  EXPECT_TRUE(ObjectsOf("Soldier").empty());
  CZNAQuery* group = nullptr;
  EXPECT_NE(GetGroupsRegistry()->Find("G", &group), nullptr);
  EXPECT_TRUE(game->GetPump().GetLocalQueues().IsEmpty());
}

// A class whose engine class is no script object: the object stands at the
// point, the result is invalid, and the report names the class.
TEST_F(PlaceTest, PlaceOfAPlainMapObjectLeavesItButAnswersInvalid) {
  EXPECT_EQ(Place("Place(\"Marker\", Point(700, 800), 4)"), 0xFFFF);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "Function Place used to create a map object (Marker), and returned empty value");
  const auto markers = ObjectsOf("Marker");
  ASSERT_EQ(markers.size(), 1u);
  EXPECT_EQ(markers[0]->GetPos().x, 700);
  EXPECT_EQ(markers[0]->GetPos().y, 800);
  // A unit placed nowhere stands on no cell.
  const uint32_t before = ObjectsOnMap();
  auto* u = KindOf<CZNUnit>(GetObjectByHandle(Place("Place(\"Recruit\", Point(-1, -1), 1)")));
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->GetPlayerNumber(), 0);
  EXPECT_TRUE(IsNowhere(u->GetPos()));
  EXPECT_EQ(ObjectsOnMap(), before);
}

// _PlaceEx keeps its point 48 units inside the map (4096 x 4096: 48 to
// 4047) and reports on the console, never through the script error report.
TEST_F(PlaceTest, PlaceExClampsInsideTheMapAndReportsOnTheConsole) {
  const struct {
    const char* call;
    bool made;  // a script object results
    int32_t x, y, id;
    const char* console;  // "" for no line
  } cases[] = {
      {"_PlaceEx(\"Soldier\", 0, 0, 1)", true, 48, 48, 0, ""},
      {"_PlaceEx(\"Recruit\", 5000, -7, 2)", true, 4047, 48, 1, ""},
      {"_PlaceEx(\"Soldier\", 2000, 4047, 16)", true, 2000, 4047, 15, ""},
      {"_PlaceEx(\"Soldier\", -2147483647, 2147483647, 3)", true, 48, 4047, 2, ""},
      {"_PlaceEx(\"Nope\", 10, 10, 1)", false, 0, 0, 0, "PlaceEx cannot create object 'Nope'!"},
      {"_PlaceEx(\"Marker\", 4095, 10, 1)", false, 4047, 48, 0, "MapObj created (Marker)"},
  };
  for (const auto& c : cases) {
    ClearGameConsole();
    const uint16_t h = Place(c.call);
    EXPECT_TRUE(errors.empty()) << c.call;
    EXPECT_EQ(ConsoleLines(), c.console[0] ? std::vector<std::string>{c.console} : std::vector<std::string>{})
        << c.call;
    if (c.made) {
      auto* o = KindOf<CZNScriptObj>(GetObjectByHandle(h));
      ASSERT_NE(o, nullptr) << c.call;
      EXPECT_EQ(o->GetPos().x, c.x) << c.call;
      EXPECT_EQ(o->GetPos().y, c.y) << c.call;
      EXPECT_EQ(o->GetPlayerNumber(), c.id) << c.call;
    } else {
      EXPECT_EQ(h, 0xFFFF) << c.call;
    }
  }
  const auto markers = ObjectsOf("Marker");
  ASSERT_EQ(markers.size(), 1u);
  EXPECT_EQ(markers[0]->GetPos().x, 4047);
  EXPECT_EQ(markers[0]->GetPos().y, 48);
}

// A block of nx by ny objects, x outer and y inner; the group form adds
// each to the group in that order.
TEST_F(PlaceTest, PlaceBlockExPlacesColumnsOfTheBlockInOrder) {
  RunVoid("_PlaceBlockEx(\"Recruit\", 3, 1000, 2000, 3, 2, 64, 32, \"Block\")");
  RunVoid("_PlaceBlockEx(\"Soldier\", 2, 500, 600, 2, 1, -100, 7)");
  EXPECT_TRUE(errors.empty()) << errors[0];
  const std::vector<std::pair<int32_t, int32_t>> expected = {{1000, 2000}, {1000, 2032}, {1064, 2000},
                                                             {1064, 2032}, {1128, 2000}, {1128, 2032}};
  CZNAQuery* found = nullptr;
  ASSERT_EQ(GetGroupsRegistry()->Find("Block", &found), nullptr);
  auto* group = KindOf<CZNGroupQuery>(found);
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(group->result.handles.size(), expected.size());
  const auto recruits = ObjectsOf("Recruit");
  ASSERT_EQ(recruits.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    auto* o = KindOf<CZNScriptObj>(GetObjectByHandle(group->result.handles[i]));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o, recruits[i]) << "creation order " << i;
    EXPECT_EQ(o->GetPos().x, expected[i].first) << i;
    EXPECT_EQ(o->GetPos().y, expected[i].second) << i;
    EXPECT_EQ(o->GetPlayerNumber(), 2);
    EXPECT_NE(KindOf<CZNUnit>(o), nullptr);
  }
  const auto soldiers = ObjectsOf("Soldier");
  ASSERT_EQ(soldiers.size(), 2u);
  EXPECT_EQ(soldiers[0]->GetPos().x, 500);
  EXPECT_EQ(soldiers[1]->GetPos().x, 400);
  EXPECT_EQ(soldiers[1]->GetPos().y, 600);
}

// A class that cannot be made, or has no entity, stops the block at its
// first object and writes the log line; the group form still leaves the
// group registered. Empty blocks make and log nothing.
TEST_F(PlaceTest, PlaceBlockExStopsAtAClassItCannotMake) {
  const std::string logBefore = LogText();
  const struct {
    const char* call;
    const char* logged;  // the class named in the log, or null
  } cases[] = {
      {"_PlaceBlockEx(\"Shade\", 1, 100, 100, 3, 2, 10, 10, \"Fresh\")", "Shade"},
      {"_PlaceBlockEx(\"Nope\", 1, 100, 100, 1, 1, 10, 10)", "Nope"},
      {"_PlaceBlockEx(\"Soldier\", 1, 100, 100, 0, 5, 10, 10, \"Empty\")", nullptr},
      {"_PlaceBlockEx(\"Soldier\", 1, 100, 100, 4, -1, 10, 10)", nullptr},
  };
  for (const auto& c : cases) {
    const size_t before = LogText().size();
    RunVoid(c.call);
    const std::string added = LogText().substr(before);
    // Once, as the last text (the registry logs an unknown class first).
    if (c.logged) {
      EXPECT_TRUE(added.ends_with(std::string("\r\n Coulnd't instantiate class ") + c.logged)) << added;
      EXPECT_EQ(Count(added, "Coulnd't"), 1u) << added;
    } else {
      EXPECT_EQ(added, "") << c.call;
    }
  }
  EXPECT_TRUE(errors.empty()) << errors[0];
  EXPECT_TRUE(ObjectsOf("Shade").empty());
  EXPECT_TRUE(ObjectsOf("Soldier").empty());
  for (const char* name : {"Fresh", "Empty"}) {
    CZNAQuery* found = nullptr;
    ASSERT_EQ(GetGroupsRegistry()->Find(name, &found), nullptr) << name;
    EXPECT_EQ(found->GetResult().Count(), 0) << name;
  }
}

// Once the synchronised handles run out a block ends, whatever its size.
TEST_F(PlaceTest, PlaceBlockExEndsWhenTheHandlesRunOut) {
  CHandleObject filler;
  std::vector<uint16_t> taken;
  for (uint16_t h; (h = AllocSyncHandle(&filler)) != kNoHandle;) taken.push_back(h);
  ASSERT_GT(taken.size(), 100u);
  const size_t before = LogText().size();
  RunVoid("_PlaceBlockEx(\"Soldier\", 1, 100, 100, 100000, 100000, 1, 1)");
  EXPECT_TRUE(ObjectsOf("Soldier").empty());
  EXPECT_EQ(Count(LogText().substr(before), "Coulnd't instantiate class Soldier"), 1u);
  // With handles free again the next block is made.
  for (int i = 0; i < 10; ++i) {
    FreeHandle(taken.back());
    taken.pop_back();
  }
  RunVoid("_PlaceBlockEx(\"Soldier\", 1, 100, 100, 100000, 100000, 1, 1)");
  EXPECT_EQ(ObjectsOf("Soldier").size(), 10u);
  for (uint16_t h : taken) FreeHandle(h);
}

// _Summon makes nothing at once: it queues the summon command for the
// local player, whose Execute makes the object.
TEST_F(PlaceTest, SummonQueuesTheCommandThatMakesTheObject) {
  game->SetLocalPlayer(2);
  RunVoid("_Summon(\"Recruit\", 300, 400, 5)");
  EXPECT_TRUE(errors.empty()) << errors[0];
  EXPECT_TRUE(ObjectsOf("Recruit").empty());
  const NetTick& local = game->GetPump().GetLocalQueues();
  for (int32_t p = 0; p < 16; ++p) EXPECT_EQ(local.lists[p].size(), p == 2 ? 1u : 0u) << p;
  ASSERT_EQ(local.lists[2].size(), 1u);
  auto* command = KindOf<CZNCmdSummonObject>(local.lists[2].front());
  ASSERT_NE(command, nullptr);
  EXPECT_EQ(command->GetPlayerId(), 2);
  EXPECT_EQ(command->summonPlayer, 4);
  EXPECT_EQ(command->point.x, 300);
  EXPECT_EQ(command->point.y, 400);
  EXPECT_EQ(command->className, "Recruit");
  command->Execute();
  const auto recruits = ObjectsOf("Recruit");
  ASSERT_EQ(recruits.size(), 1u);
  EXPECT_EQ(KindOf<CZNScriptObj>(recruits[0])->GetPlayerNumber(), 4);
  EXPECT_EQ(recruits[0]->GetPos().x, 300);
  EXPECT_EQ(recruits[0]->GetPos().y, 400);
}

// SummonObject with whatever a command from a peer may carry.
TEST_F(PlaceTest, SummonObjectMakesNothingForBadIdsOrClasses) {
  const struct {
    const char* cls;
    int32_t id;
    bool handle;       // a handle results
    const char* made;  // the class of the object made, or null
  } cases[] = {
      {"Recruit", -1, false, nullptr},   {"Recruit", 16, false, nullptr}, {"Recruit", 2147483647, false, nullptr},
      {"Nope", 0, false, nullptr},       {"", 0, false, nullptr},         {"Marker", 3, false, "Marker"},
      {"Recruit", 15, true, "Recruit"},
  };
  for (const auto& c : cases) {
    const uint16_t h = SummonObject(c.cls, c.id, TPoint{900, 1000});
    EXPECT_EQ(h != 0xFFFF, c.handle) << c.cls << " " << c.id;
    if (c.handle) {
      auto* o = KindOf<CZNScriptObj>(GetObjectByHandle(h));
      ASSERT_NE(o, nullptr);
      EXPECT_EQ(o->GetPlayerNumber(), c.id);
    }
  }
  EXPECT_EQ(ObjectsOf("Recruit").size(), 1u);
  const auto markers = ObjectsOf("Marker");
  ASSERT_EQ(markers.size(), 1u);
  EXPECT_EQ(markers[0]->GetPos().x, 900);
  EXPECT_EQ(markers[0]->GetPos().y, 1000);
  EXPECT_EQ(SummonObject(nullptr, 0, TPoint{1, 1}), 0xFFFF);
}

}  // namespace
