// Areas: shapes from the map file, containment (edges, hidden objects,
// units inside holders), adventure exits and their party check, the area
// script functions and the saved and written forms.
#include "game/objects/area.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/objects/building.h"
#include "game/objects/holder.h"
#include "game/objects/objects_test_support.h"
#include "game/objects/settlement.h"
#include "game/objects/ship.h"
#include "game/objects/unit.h"
#include "game/movement/pathfinder.h"
#include "game/scriptapi/name_registry.h"
#include "game/scriptapi/obj_list.h"
#include "game/shell/game_adv.h"
#include "game/map/xml_out.h"
#include "persist/persist_stream_binary.h"
#include "persist/thread_dispatch.h"
#include "script/compiled_script_run.h"
#include "script/script_compiler.h"
#include "storage/hpfs_test_file.h"

namespace {

using objects_test::ObjectsTest;
using Handles = std::deque<uint16_t>;

// An adventure game whose map table the test fills.
class TableAdventure : public CZNGameAdv {
 public:
  // The folder is the key and the listed name the value, so a lookup by name has to search the
  // values and gives back the key, as when "Vale B" leads to "b" in the party test.
  void AddMap(const std::string& folder, const std::string& name) { m_mapList[folder] = name; }
};

// Gives each test an adventure game on the base fixture's map, the area script functions, a set of
// small script classes and a sink that collects script errors. Objects made through Make are
// deleted in TearDown; those made through New alone need another owner.
class AreaTest : public ObjectsTest {
 protected:
  void SetUp() override {
    // The base set-up comes first because the map and the plain game used below come from it.
    ObjectsTest::SetUp();
    // The fixture's plain game gives way to an adventure (the map stays).
    SetCurrentMap(nullptr);
    // The old game is deleted while no map is current, and the map is made current again once the
    // new game is in place.
    delete game;
    adventure = new TableAdventure();
    game = adventure;
    g_shell.game = game;
    SetCurrentMap(map);
    // The fresh game's sixteen players get their numbers here, before a test refers to an owner or
    // a local player by number.
    for (int32_t i = 0; i < 16; ++i) game->GetPlayer(i)->SetID(i);
    // Player 2 is chosen so that ownership taken from the local player can be told from the
    // default owner 0 of the helpers.
    game->SetLocalPlayer(2);
    static const ScriptRegistration routines[] = {RegisterScriptTypes, scriptapi_test::RegisterTestNotes,
                                                  objects_test::RegisterObjectTestNatives,
                                                  RegisterUnitScriptFunctions, RegisterAreaFunctions};
    ASSERT_EQ(InitScriptHost(routines, std::size(routines), nullptr), nullptr);
    ASSERT_EQ(ParseRunnerSignatures(), nullptr);
    RegisterAreaClass();
    // The class registry is rebuilt after the area class has been registered, since the class
    // files name CZNArea and CZNAdvArea as their native classes.
    delete g_scRegistry;
    g_scRegistry = new CZNSCRegistry();
    ASSERT_EQ(g_scRegistry->LoadAll("classes"), nullptr) << LogText();
    CreateNameRegistries();
    CreatePathfinder(false);
    // A lambda used as a plain function pointer can't capture the fixture, so the error list
    // travels through the user pointer.
    SetScriptErrorSink([](const char* text, void* user) { static_cast<std::vector<std::string>*>(user)->push_back(text); },
                       &errors);
  }
  // Takes things down in dependency order: the sink goes first because it points at a member, then
  // the objects, and the base fixture last. The shell's requests are global, so they are reset to
  // keep a map change from showing up in the next test.
  void TearDown() override {
    SetScriptErrorSink(nullptr, nullptr);
    for (CZNScriptObj* o : made) delete o;
    DestroyAllQueries();
    DestroyPathfinder();
    g_shell.requests = ShellRequests();
    ObjectsTest::TearDown();
  }
  // AdvArea has Zone as its parent but its own native class. Hall is marked as a central building
  // and has room for five units, which the holder test needs.
  void WriteScripts() override {
    ObjectsTest::WriteScripts();
    dir.Write("classes/zone.sc.xml", "<class id='Zone' cpp_class='CZNArea'><method sig='idle' vs='s/idle.vs'/></class>");
    dir.Write("classes/advarea.sc.xml",
              "<class id='AdvArea' parent='Zone' cpp_class='CZNAdvArea'><method sig='idle' vs='s/idle.vs'/></class>");
    dir.Write("classes/unitlike.sc.xml", "<class id='Walker' parent='Dummy' cpp_class='CZNUnit'/>");
    dir.Write("classes/hall.sc.xml",
              "<class id='Hall' parent='Dummy' cpp_class='CZNBuilding'>"
              " <properties maxhealth='200' is_central_building='1' max_units='5'/></class>");
    dir.Write("classes/boat.sc.xml",
              "<class id='Boat' parent='Dummy' cpp_class='CZNShip'><properties max_units_to_board='8'/></class>");
  }

  // Use this for objects that the test keeps. An object that passes to a holder or to the map must
  // come from New, or it would be deleted twice.
  CZNScriptObj* Make(const char* className) {
    CZNScriptObj* o = New(className);
    if (o) made.push_back(o);
    return o;
  }
  // Passing "AdvArea" as the class gives an exit with the same shape. A null name leaves the area
  // unnamed and out of reach of lookups by name.
  CZNArea* Circle(const char* name, int32_t x, int32_t y, int32_t r, const char* cls = "Zone") {
    auto* a = KindOf<CZNArea>(Make(cls));
    EXPECT_NE(a, nullptr);
    a->SetCircle(x, y, r);
    if (name) a->SetName(name);
    return a;
  }
  CZNArea* Rect(const char* name, int32_t l, int32_t t, int32_t r, int32_t b) {
    auto* a = KindOf<CZNArea>(Make("Zone"));
    EXPECT_NE(a, nullptr);
    TRect shape;
    shape.Set(l, t, r, b);
    a->SetRect(shape);
    if (name) a->SetName(name);
    return a;
  }
  // `kept`: the fixture deletes it (a unit that enters a holder belongs to
  // the holder).
  CZNUnit* Walker(int32_t x, int32_t y, int32_t player = 0, bool kept = true) {
    // With `kept` false the unit stays off the list that TearDown deletes, so the caller must put
    // it into a holder.
    auto* u = KindOf<CZNUnit>(kept ? Make("Walker") : New("Walker"));
    EXPECT_NE(u, nullptr);
    u->SetPlayer(player);
    u->SetPos(TPoint{x, y}, true, true);
    return u;
  }
  // A settlement of player 0 around a new central building at p; the map
  // deletes it with its buildings.
  CZNSettlement* Settle(const TPoint& p) {
    auto* b = KindOf<CZNBuilding>(New("Hall"));
    EXPECT_NE(b, nullptr);
    b->SetPlayer(0);
    b->SetPos(p, true, true);
    const int32_t id = CZNSettlement::FirstFreeIndex(map);
    auto* st = new CZNSettlement(id, 0, Class("Hall"), 100, 20, 5, 0, 0, 1000, 1000);
    // The free index may lie past the end of the table, for example 0 in an empty one, so the
    // table grows to id + 1 before the slot is written.
    if (static_cast<size_t>(id) >= map->settlements.size()) map->settlements.resize(static_cast<size_t>(id) + 1);
    map->settlements[static_cast<size_t>(id)] = st;
    st->AddBuilding(b->handle);
    return st;
  }
  // Compiles and runs one script body and returns its first result as text. A void body gives an
  // empty string, and so does a failed compile, which is reported as a test failure as well.
  std::string Run(const char* signature, const char* body, const std::vector<ScriptArg>& args = {}) {
    uint32_t size = 0;
    uint8_t* block = CompileScriptText(body, signature, &size);
    EXPECT_NE(block, nullptr) << body << "\n" << LogText();
    if (!block) return "";
    ScriptRunResult result;
    EXPECT_EQ(RunScriptForResults(block, args, &result), nullptr) << body;
    FreeCompiledScript(block);
    return result.values.empty() ? "" : result.values[0];
  }
  uint32_t Now() { return Sync()->GetCurrentTime(); }

  // The same object as `game`, held by its derived type for AddMap and the entry point.
  TableAdventure* adventure = nullptr;
  // Objects that TearDown deletes. A test that deletes one itself must erase it from here first.
  std::vector<CZNScriptObj*> made;
  // Script errors in the order they were reported. They pile up across runs, so a test that
  // compares them exactly clears the list between scripts.
  std::vector<std::string> errors;
};

// The rectangle's odd width shows the rounding: (2000 + 2401) / 2 is 2200.5 and the centre is
// 2200. Its key "TYPE" shows that property names match whatever their case.
TEST_F(AreaTest, ShapesFromTheMapFileGiveCentreAndBounds) {
  struct Case {
    PropertyList properties;
    bool circular;
    TPoint centre;
    TRect bounds;
  } cases[] = {
      {{{"type", "1"}, {"ptx", "1000"}, {"pty", "900"}, {"r", "300"}}, true, {1000, 900}, {700, 600, 1300, 1200}},
      {{{"TYPE", "0"}, {"left", "2000"}, {"top", "2000"}, {"right", "2401"}, {"bottom", "2200"}},
       false,
       {2200, 2100},
       {2000, 2000, 2401, 2200}},
  };
  for (const Case& c : cases) {
    CZNArea* a = KindOf<CZNArea>(Make("Zone"));
    ASSERT_NE(a, nullptr);
    a->LoadProperties(c.properties);
    EXPECT_EQ(a->IsCircular(), c.circular);
    EXPECT_EQ(a->GetCenter().x, c.centre.x);
    EXPECT_EQ(a->GetCenter().y, c.centre.y);
    EXPECT_EQ(a->GetBoundingRect(), c.bounds);
    EXPECT_EQ(a->x, c.centre.x) << "the object stands at the centre";
  }
  CZNArea* a = Circle(nullptr, 50, 60, 10);
  // A radius and an x without a type must not be half applied: the circle at (50, 60) with radius
  // 10 keeps its bounds of 40 to 60 by 50 to 70.
  a->LoadProperties({{"ptx", "1000"}, {"r", "5"}});
  EXPECT_EQ(a->GetBoundingRect(), (TRect{40, 50, 60, 70})) << "without a type the shape stays";
  EXPECT_NE(LogText().find("Can't read Area params"), std::string::npos);
}

// Separates two ways to get null: a registered object of another kind is passed over silently,
// while an unregistered name is logged.
TEST_F(AreaTest, GetAreaByNameGivesTheNamedAreaOrNull) {
  CZNArea* zone = Circle("North", 500, 500, 100);
  Make("Dummy")->SetName("Gate");
  EXPECT_EQ(GetAreaByName("North"), zone);
  EXPECT_EQ(GetAreaByName("Gate"), nullptr) << "a named object that is no area";
  EXPECT_EQ(LogText().find("Cannot find area"), std::string::npos) << "both names are registered";
  EXPECT_EQ(GetAreaByName("South"), nullptr);
  EXPECT_NE(LogText().find("GetAreaByName: Cannot find area named South"), std::string::npos) << LogText();
  // This also drops the name registries, which stands for a lookup made while no game data is
  // loaded. They are created again at the end for the fixture.
  DestroyAllQueries();
  EXPECT_EQ(GetAreaByName("North"), nullptr) << "no registry outside a game's data";
  CreateNameRegistries();
}

// Rims and edges count as inside. For the ring, offsets 60 and 80 give 3600 + 6400 = 100 squared,
// which is in, while 71 and 71 give 10082, which is out.
TEST_F(AreaTest, ShapesHoldTheirRimAndEdges) {
  const CZNArea* ring = Circle(nullptr, 1000, 1000, 100);
  const CZNArea* box = Rect(nullptr, 2000, 2000, 2400, 2200);
  const CZNArea* wide = Circle(nullptr, 0, 0, 100000);
  // An area whose shape was never set must hold no point, not even the origin.
  const CZNArea* unset = KindOf<CZNArea>(Make("Zone"));
  struct Case {
    const CZNArea* area;
    int32_t x, y;
    bool inside;
  } cases[] = {
      {ring, 1100, 1000, true},   {ring, 1000, 900, true},    {ring, 1060, 1080, true},  // distance exactly 100
      {ring, 1101, 1000, false},  {ring, 1071, 1071, false},  {box, 2000, 2000, true},
      {box, 2400, 2200, true},    {box, 2400, 2000, true},    {box, 2401, 2100, false},
      {box, 2200, 1999, false},   {wide, 4095, 4095, true},   {unset, -1, -1, false},
      {unset, 0, 0, false},
  };
  // Offsets near 2^32 square past 2^63: far points are outside, whatever the
  // radius, and the widest circle holds its own rim.
  const CZNArea* far = Circle(nullptr, INT32_MIN, INT32_MIN, INT32_MAX);
  EXPECT_FALSE(far->ContainsPoint(INT32_MAX, INT32_MAX));
  // From INT32_MIN to -1 is 2147483647, exactly the radius INT32_MAX, so this point lies on the
  // rim.
  EXPECT_TRUE(far->ContainsPoint(INT32_MIN, -1));
  EXPECT_FALSE(ring->ContainsPoint(INT32_MAX, INT32_MIN));
  for (const Case& c : cases) {
    EXPECT_EQ(c.area->ContainsPoint(c.x, c.y), c.inside) << c.x << "," << c.y;
    // A negative point is checked by coordinates alone; no unit is placed off the map for it.
    if (c.x < 0) continue;
    const CZNUnit* u = Walker(c.x, c.y);
    EXPECT_EQ(c.area->Contains(u, 0, nullptr), c.inside) << c.x << "," << c.y;
  }
}

// The expected values read with viewer n standing for player n - 1 and 0 for no viewer. Viewer 1
// is then player 0, who doesn't see player 1's unit, viewer 2 is the owner, and viewer 3 shares
// the owner's view. Viewer 17 has no player behind it and isn't limited.
TEST_F(AreaTest, HiddenObjectsAreInsideOnlyForViewersSeeingTheirOwner) {
  const CZNArea* ring = Circle(nullptr, 1000, 1000, 300);
  CZNUnit* u = Walker(1000, 1000, 1);
  u->AddFlags(kMapObjHidden);
  game->GetPlayer(0)->seeflags = 1;      // sees itself only
  game->GetPlayer(1)->seeflags = 2;
  game->GetPlayer(2)->seeflags = 1 | 2;  // shares player 1's view
  const std::pair<int32_t, bool> viewers[] = {{0, true}, {1, false}, {2, true}, {3, true}, {17, true}};
  for (const auto& [viewer, inside] : viewers) EXPECT_EQ(ring->Contains(u, viewer, nullptr), inside) << viewer;
  // Once the flag is gone, the viewer that was refused above finds the unit inside.
  u->RemoveFlags(kMapObjHidden);
  EXPECT_TRUE(ring->Contains(u, 1, nullptr));
}

// A unit in a holder counts where its building or ship stands, not where it was when it entered.
// The guard walked in from (1500, 1500), so the field there no longer holds it, while the town
// around the hall does.
TEST_F(AreaTest, UnitsInABuildingOrShipInsideCount) {
  CZNSettlement* st = Settle(TPoint{1000, 1000});
  CZNUnit* guard = Walker(1500, 1500, 0, false);
  // The holder belongs to the settlement, not to the building itself, which is why the town's list
  // below names the settlement's holder.
  ASSERT_EQ(guard->EnterHolder(st->GetHolder(), true), 1);
  auto* boat = KindOf<CZNShip>(Make("Boat"));
  ASSERT_NE(boat, nullptr);
  boat->SetPos(TPoint{3000, 3000}, true, true);
  CZNUnit* sailor = Walker(3100, 3000, 0, false);
  ASSERT_EQ(sailor->EnterHolder(boat->GetHolder(), true), 1);
  CZNUnit* walker = Walker(1050, 1000);
  const CZNArea* town = Circle(nullptr, 1000, 1000, 100);
  const CZNArea* harbour = Rect(nullptr, 2900, 2900, 3100, 3100);
  const CZNArea* field = Rect(nullptr, 1200, 1200, 1800, 1800);  // where the guard stood
  struct Case {
    const CZNArea* area;
    const CZNUnit* unit;
    bool inside;
  } cases[] = {
      {town, guard, true},     {town, sailor, false},    {town, walker, true},  {harbour, sailor, true},
      {harbour, guard, false}, {field, guard, false},    {field, walker, false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.area->Contains(c.unit, 0, nullptr), c.inside);
  EXPECT_EQ(town->CollectHolders(), (AreaHolderList{st->GetHolder()->handle}));
  EXPECT_EQ(harbour->CollectHolders(), (AreaHolderList{boat->GetHolder()->handle}));
  ObjList inside;
  inside.handles.push_back(0xFFFF);
  // The sailor is elsewhere and 12345 is not the handle of a unit made here, so both are left out.
  // The entry already in the list has to survive, because results are appended.
  town->CollectInside(Handles{sailor->handle, walker->handle, 12345, guard->handle}, 0, &inside);
  EXPECT_EQ(inside.handles, (Handles{0xFFFF, walker->handle, guard->handle})) << "appended in list order";
  // A second building of the same settlement: its holder is listed once.
  auto* tower = KindOf<CZNBuilding>(New("Hall"));
  // The tower is 20 units off the centre both ways, well inside the radius of 100, so both
  // buildings are found and lead to one holder.
  tower->SetPos(TPoint{1020, 1020}, true, true);
  st->AddBuilding(tower->handle);
  EXPECT_EQ(town->CollectHolders().size(), 1u);
}

// Two heroes stand in the circle, at distances 0 and 100 of 200, and the third is far off, so the
// check must refuse until he arrives at distance 150.
TEST_F(AreaTest, TheWholePartyInsideRequestsTheNextMapWithinASecond) {
  adventure->AddMap("b", "Vale B");
  CZNArea* exit = Circle("ToB", 2000, 2000, 200, "AdvArea");
  auto* adv = KindOf<CZNAdvArea>(exit);
  ASSERT_NE(adv, nullptr);
  adv->SetExit("Vale B", "Arrival");
  CZNUnit* heroes[] = {Walker(2000, 2000), Walker(2100, 2000), Walker(500, 500)};
  for (CZNUnit* h : heroes) game->AddPartyMember(h);
  RunUntil(Now() + 5000);
  EXPECT_EQ(g_shell.requests.changeMap, 0) << "two of three inside";
  heroes[2]->SetPos(TPoint{2000, 2150}, true, true);
  const uint32_t arrived = Now();
  // One full interval after the arrival takes in a check wherever the periodic thread stood at
  // that moment.
  RunUntil(arrived + CZNAdvArea::kCheckInterval);
  EXPECT_EQ(g_shell.requests.changeMap, 1);
  EXPECT_EQ(g_shell.requests.changeMapName, "b") << "the listed name gives its folder";
  EXPECT_EQ(adventure->GetEntryPoint(), "Arrival");
  EXPECT_NE(adv->FindThread(kThreadAdvAreaPartyExit), nullptr) << "the check goes on";
}

// Follows the check thread of two exits: one never gets a next map, the other gets one later and
// is switched off and on by script.
TEST_F(AreaTest, ExitsWithoutNamesOrDisabledDoNotCheck) {
  auto* blank = KindOf<CZNAdvArea>(Circle("Blank", 1000, 1000, 500, "AdvArea"));
  auto* exit = KindOf<CZNAdvArea>(Circle("Exit", 3000, 3000, 500, "AdvArea"));
  ASSERT_TRUE(blank && exit);
  game->AddPartyMember(Walker(1000, 1000));
  EXPECT_NE(blank->FindThread(kThreadAdvAreaPartyExit), nullptr) << "scheduled by Init";
  // Long enough for the check scheduled by Init to run once and end itself. The exit that has no
  // names yet goes through the same.
  RunUntil(Now() + 1500);
  EXPECT_EQ(blank->FindThread(kThreadAdvAreaPartyExit), nullptr) << "ends without a next map";
  Run("void", "{ DisableArea(\"Blank\"); EnableArea(\"Blank\"); }");
  EXPECT_TRUE(blank->IsEnabled());
  EXPECT_EQ(blank->FindThread(kThreadAdvAreaPartyExit), nullptr) << "enabling starts no check without names";

  // Naming the exit starts its check again after the first one has ended.
  exit->SetExit("b", "Arrival");
  EXPECT_NE(exit->FindThread(kThreadAdvAreaPartyExit), nullptr);
  Run("void", "{ DisableArea(\"Exit\"); }");
  EXPECT_FALSE(exit->IsEnabled());
  EXPECT_EQ(exit->FindThread(kThreadAdvAreaPartyExit), nullptr);
  Run("void", "{ EnableArea(\"Exit\"); }");
  ThreadRecord* check = exit->FindThread(kThreadAdvAreaPartyExit);
  ASSERT_NE(check, nullptr);
  // Enabling waits a full interval before the first check and doesn't run it at once.
  EXPECT_EQ(check->targetTime, Now() + CZNAdvArea::kCheckInterval);
  EXPECT_TRUE(errors.empty());
  // A disabled exit with the party inside asks nothing.
  exit->Disable();
  // The old hero stands at the blank exit and would keep the party incomplete, so he is replaced
  // by one inside this exit. Being disabled is then the one reason for no request.
  game->GetParty().handles.clear();
  game->AddPartyMember(Walker(3000, 3000));
  RunUntil(Now() + 3000);
  EXPECT_EQ(g_shell.requests.changeMap, 0);
}

TEST_F(AreaTest, NoPartyOrNoAdventureAsksNothing) {
  auto* exit = KindOf<CZNAdvArea>(Circle("Exit", 3000, 3000, 500, "AdvArea"));
  exit->SetExit("b", "Arrival");
  // The exit is named and enabled and its check comes due several times, so a party of nobody must
  // not pass as a party that is wholly inside.
  RunUntil(Now() + 3000);
  EXPECT_EQ(g_shell.requests.changeMap, 0) << "an empty party";
}

// A missing area still gives a point, (-1, -1) or (1000, 1000) depending on the function, along
// with one report. The random point function reports itself under a name without "Get".
TEST_F(AreaTest, ScriptFunctionsFindAreasByName) {
  Circle("Ring", 1000, 900, 100);
  Rect("Box", 2000, 2000, 2401, 2200);
  struct Case {
    const char* body;
    const char* result;
    const char* report;
  } cases[] = {
      {"{ return AreaCenter(\"Ring\"); }", "(1000, 900)", nullptr},
      {"{ return AreaCenter(\"Box\"); }", "(2200, 2100)", nullptr},
      {"{ return AreaCenter(\"Nope\"); }", "(-1, -1)",
       "Could not find area named 'Nope' in function 'AreaCenter'. Check the spelling."},
      {"{ return GetRandomPointInArea(\"Nope\"); }", "(1000, 1000)",
       "Could not find area named 'Nope' in function 'RandomPointInArea'. Check the spelling."},
  };
  for (const Case& c : cases) {
    // Cleared for each case so that the comparison covers the reports of this script alone.
    errors.clear();
    EXPECT_EQ(Run("point", c.body), c.result) << c.body;
    EXPECT_EQ(errors, c.report ? std::vector<std::string>{c.report} : std::vector<std::string>{}) << c.body;
  }
  const std::pair<const char*, const char*> voids[] = {
      {"{ EnableArea(\"Nope\"); }", "Could not find area named 'Nope' in function 'EnableArea'. Check the spelling."},
      {"{ DisableArea(\"\"); }", "Could not find area named '' in function 'DisableArea'. Check the spelling."},
      {"{ DisableArea(\"Ring\"); EnableArea(\"Box\"); }", nullptr},  // plain areas: nothing
  };
  for (const auto& [body, report] : voids) {
    errors.clear();
    Run("void", body);
    EXPECT_EQ(errors, report ? std::vector<std::string>{report} : std::vector<std::string>{}) << body;
  }
}

TEST_F(AreaTest, PlacedExitsBelongToTheLocalPlayerAndCheckWhenNamed) {
  Run("void, rect r",
      "{ _AdvPlaceAreaRect(\"East\", r, \"b\", \"Arrival\");"
      "  _AdvPlaceAreaCirc(\"West\", Point(900, 800), 50, \"\", \"Arrival\"); }",
      {ScriptArg::Rect(100, 200, 301, 400)});
  // The message after << is evaluated when the check fails, and then the list has a first entry,
  // so front() is valid there.
  EXPECT_TRUE(errors.empty()) << errors.front();
  auto* east = KindOf<CZNAdvArea>(GetAreaByName("East"));
  auto* west = KindOf<CZNAdvArea>(GetAreaByName("West"));
  ASSERT_TRUE(east && west);
  // Areas created by script bypass Make, so they are added by hand for TearDown to delete.
  made.push_back(east);
  made.push_back(west);
  EXPECT_FALSE(east->IsCircular());
  EXPECT_EQ(east->GetBoundingRect(), (TRect{100, 200, 301, 400}));
  // The centre of 100 and 301 is 200.5, rounded down to 200.
  EXPECT_EQ(east->x, 200);
  EXPECT_EQ(east->GetPlayerNumber(), 2);
  EXPECT_EQ(east->GetNextMap(), "b");
  EXPECT_NE(east->FindThread(kThreadAdvAreaPartyExit), nullptr);
  EXPECT_TRUE(west->IsCircular());
  // The point (900, 800) with radius 50 gives 850 to 950 by 750 to 850.
  EXPECT_EQ(west->GetBoundingRect(), (TRect{850, 750, 950, 850}));
  EXPECT_EQ(west->FindThread(kThreadAdvAreaPartyExit), nullptr) << "no next map: no check";
}

TEST_F(AreaTest, PlacingWithoutTheAdvAreaClassReports) {
  // AdvArea now names a native class that is no area, so the script function creates an object it
  // can't use and has to get rid of it.
  dir.Write("classes/advarea.sc.xml", "<class id='AdvArea' parent='Dummy' cpp_class='CZNScriptObj'/>");
  delete g_scRegistry;
  g_scRegistry = new CZNSCRegistry();
  ASSERT_EQ(g_scRegistry->LoadAll("classes"), nullptr);
  Run("void", "{ _AdvPlaceAreaCirc(\"West\", Point(900, 800), 50, \"b\", \"A\"); }");
  EXPECT_EQ(errors, std::vector<std::string>{"UNKNOWN ERROR CREATING AREA"});
  errors.clear();
  RunUntil(Now() + 10);  // the wrong object's deletion completes
  EXPECT_EQ(GetAreaByName("West"), nullptr);
}

// When no draw hits open ground, the last one is returned although it is blocked, so a caller gets
// a point in the area but not always a passable one.
TEST_F(AreaTest, AnAllBlockedAreaGivesItsTwentiethDraw) {
  // Pass cells are 16 map units: block 160..479 both ways.
  for (int32_t cy = 10; cy < 30; ++cy)
    for (int32_t cx = 10; cx < 30; ++cx) map->pass.Set(cx, cy, 1);
  Rect("Rock", 200, 200, 400, 400);
  CLcgRandom replay;
  // The replay starts from the game's generator state, which has to be read before the script runs
  // and moves it on.
  replay.SetSeed(game->GetSyncRandom().GetState());
  TPoint expected{};
  for (int i = 0; i < 20; ++i) {
    // x is drawn before y, the order the area uses; swapping them would give other points from the
    // same state.
    expected.x = replay.Range(200, 400);
    expected.y = replay.Range(200, 400);
  }
  const std::string p = Run("point", "{ return GetRandomPointInArea(\"Rock\"); }");
  EXPECT_EQ(p, "(" + std::to_string(expected.x) + ", " + std::to_string(expected.y) + ")");
  EXPECT_EQ(PassBitAt(expected.x, expected.y), 1u);
  EXPECT_EQ(game->GetSyncRandom().GetState(), replay.GetState()) << "exactly 20 draws";
  // One open cell in a small area: the search stops on it.
  map->pass.Set(12, 12, 0);
  // Cell 12 covers 12 * 16 = 192 to 207, so this area is exactly the open cell and any draw in it
  // is passable.
  Rect("Hole", 192, 192, 207, 207);
  EXPECT_EQ(Run("point", "{ return GetRandomPointInArea(\"Hole\"); }").empty(), false);
  const CZNArea* hole = GetAreaByName("Hole");
  for (int i = 0; i < 5; ++i) {
    const TPoint q = const_cast<CZNArea*>(hole)->RandomPassablePoint(20);
    EXPECT_EQ(PassBitAt(q.x, q.y), 0u);
  }
}

// The bytes are handed over when the file closes, so the stream has to be closed before they are
// returned.
std::string SaveObject(CZNPersistent* o) {
  std::string bytes;
  auto* file = new CTestMemFile();
  file->SaveOnClose(&bytes);
  CZNPersistStreamSave save;
  save.Attach(file, true);
  save.PersistObject(o, "obj");
  save.Close();
  return bytes;
}

// Reads one object back from bytes. If the load fails, the objects made so far are destroyed and
// the error name is left in *error.
CZNPersistent* LoadObject(const std::string& bytes, const char** error) {
  CZNPersistStreamLoad load;
  load.Attach(new CTestMemFile(bytes), true);
  CZNPersistent* p = nullptr;
  *error = load.LoadObject(&p, "obj");
  if (*error) load.DestroyCreatedObjects();
  return p;
}

TEST_F(AreaTest, AnExitKeepsItsShapeNamesAndCheckThroughSaveAndLoad) {
  auto* exit = KindOf<CZNAdvArea>(Rect(nullptr, 0, 0, 0, 0));
  ASSERT_EQ(exit, nullptr) << "a Zone is no exit";
  exit = KindOf<CZNAdvArea>(Circle(nullptr, 700, 800, 90, "AdvArea"));
  exit->SetExit("b", "Arrival");
  // Switching off and on schedules the check anew, which gives the save a known due time to bring
  // back.
  exit->Disable();
  exit->Enable();
  const uint32_t due = exit->FindThread(kThreadAdvAreaPartyExit)->targetTime;
  const std::string bytes = SaveObject(exit);
  const uint16_t handle = exit->handle;
  // The original goes before the load so that its handle is free for the loaded copy, and it
  // leaves the list first so that TearDown doesn't delete it again.
  std::erase(made, exit);
  delete exit;
  const char* error = nullptr;
  auto* loaded = KindOf<CZNAdvArea>(LoadObject(bytes, &error));
  ASSERT_EQ(error, nullptr);
  ASSERT_NE(loaded, nullptr);
  made.push_back(loaded);
  EXPECT_EQ(loaded->handle, handle);
  EXPECT_TRUE(loaded->IsCircular());
  // The radius is kept squared: 90 * 90 = 8100.
  EXPECT_EQ(loaded->Circle().radiusSquared, 8100);
  EXPECT_EQ(loaded->GetBoundingRect(), (TRect{610, 710, 790, 890}));
  EXPECT_EQ(loaded->GetNextMap(), "b");
  EXPECT_EQ(loaded->GetTargetArea(), "Arrival");
  EXPECT_TRUE(loaded->IsEnabled());
  ASSERT_NE(loaded->FindThread(kThreadAdvAreaPartyExit), nullptr);
  EXPECT_EQ(loaded->FindThread(kThreadAdvAreaPartyExit)->targetTime, due);
  // Every cut of the stream is refused with an error name.
  std::erase(made, loaded);
  delete loaded;
  // Samples lengths from 0 upward in steps of 7 and stops short of the full size, so the complete
  // stream is never among the cuts.
  for (size_t cut = 0; cut < bytes.size(); cut += 7) {
    CZNPersistent* p = LoadObject(bytes.substr(0, cut), &error);
    EXPECT_NE(error, nullptr) << cut;
    EXPECT_EQ(p, nullptr);
  }
}

// The mixed-case key "NextMap" is accepted on reading, and the angle brackets of "Gate <1>" come
// out as \l and \g.
TEST_F(AreaTest, ExitPropertiesAreWrittenFirstAndReadBack) {
  auto* exit = KindOf<CZNAdvArea>(Make("AdvArea"));
  exit->LoadProperties({{"type", "0"}, {"left", "10"}, {"top", "20"}, {"right", "30"}, {"bottom", "40"},
                        {"NextMap", "b"}, {"targetarea", "Gate <1>"}});
  EXPECT_FALSE(exit->IsCircular());
  EXPECT_EQ(exit->GetNextMap(), "b");
  EXPECT_EQ(exit->GetTargetArea(), "Gate <1>");
  std::string text;
  {
    // The inner scope closes the file, which is what fills `text`, so the comparison has to wait
    // until after it.
    CTestMemFile file;
    file.SaveOnClose(&text);
    XmlOut out(&file);
    EXPECT_EQ(exit->SaveProperties(&out), nullptr);
  }
  const std::string head = "\r\n\tnextmap=\"b\"\r\n\ttargetarea=\"Gate \\l1\\g\"\r\n\ttype=\"0\"\r\n\ttop=\"20\""
                           "\r\n\tbottom=\"40\"\r\n\tright=\"30\"\r\n\tleft=\"10\"";
  // The comparison covers the start of the output; whatever follows the shape is left open.
  EXPECT_EQ(text.substr(0, head.size()), head) << text;
}

}  // namespace
