// Ships: the passengers' holder, volleys and attack pauses that follow the
// crew, the launch curve and the scripted launch, boarding with its
// notices and cancels, unboarding onto free land, repair from passengers,
// the transport order, the script functions' defaults, the shipyard's
// CreateShip, and the saved ship coming back whole while bad streams are
// refused.
#include "game/objects/ship.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/map/terrain.h"
#include "game/movement/path_coop.h"
#include "game/objects/building.h"
#include "game/objects/building_natives.h"
#include "game/scriptapi/script_api_table.h"
#include <fstream>
#include <sstream>
#include "game/objects/holder.h"
#include "game/objects/objects_test_support.h"
#include "game/objects/settlement.h"
#include "game/objects/settlement_natives.h"
#include "game/objects/unit.h"
#include "game/objects/wagon.h"
#include "game/objects/warehouse.h"
#include "game/scriptapi/obj_list.h"
#include "game/shell/ai_hooks.h"
#include "game/shell/group_dispatch.h"
#include "game/shell/order_hooks.h"
#include "persist/object_handles.h"
#include "persist/persist_stream_binary.h"
#include "persist/thread_dispatch.h"
#include "script/compiled_script_run.h"
#include "script/script_compiler.h"
#include "storage/hpfs_test_file.h"

namespace {

// The bytes reach the string through SaveOnClose, so the stream has to be closed before the string
// is returned.
std::string ShipSave(CZNPersistent* o) {
  std::string bytes;
  auto* file = new CTestMemFile();
  file->SaveOnClose(&bytes);
  CZNPersistStreamSave save;
  save.Attach(file, true);
  save.PersistObject(o, "obj");
  save.Close();
  return bytes;
}

// Leaves the error null on success. The pointer starts as null, so a caller may delete the result
// even after a refused stream that yielded no object.
CZNPersistent* ShipLoad(const std::string& bytes, const char** error) {
  CZNPersistStreamLoad load;
  load.Attach(new CTestMemFile(bytes), true);
  CZNPersistent* p = nullptr;
  *error = load.LoadObject(&p, "obj");
  return p;
}

// Points compared as pairs.
std::pair<int32_t, int32_t> Xy(const TPoint& p) { return {p.x, p.y}; }
// Keeps the order of the points, so comparing two lists also checks the row order that
// UnboardPoints promises.
std::vector<std::pair<int32_t, int32_t>> Xys(const std::vector<TPoint>& v) {
  std::vector<std::pair<int32_t, int32_t>> out;
  for (const TPoint& p : v) out.push_back(Xy(p));
  return out;
}

// Texts caught by ShipSink since the last clear. Tests that count reports clear it before each
// script call.
std::vector<std::string> g_shipReports;
void ShipSink(const char* text, void*) { g_shipReports.push_back(text); }

// CancelNotice (Obj unit): the notice a unit's boarding order sends when it
// ends: the ship it wanted unlists it (as the class scripts do).
int32_t CancelNotice(ScriptStack* s, const uint8_t*) {
  // The unit's own shiptoboard decides which ship hears the notice. NotifyBoardUnitCancel resets
  // that field to 0xFFFF unless the ship is cancelling itself, and the cancel test relies on that
  // difference.
  auto* u = KindOf<CZNUnit>(ResolveScriptObject(s->PopRef()));
  if (u)
    if (auto* ship = KindOf<CZNShip>(GetObjectByHandle(u->shiptoboard))) ship->NotifyBoardUnitCancel(u);
  return 0;
}
// The onfinish script of the Sailor class calls CancelNotice, so this has to be among the routines
// given to the script host.
int32_t RegisterShipTestNatives(ScriptHost* h) {
  h->RegisterFunction(CancelNotice, "CancelNotice", kScriptVoid, {kScriptTypeObj});
  return 0;
}

class ShipTest : public objects_test::ObjectsTest {
 protected:
  // The host gets its natives before the class registry is built, because the classes name scripts
  // that call those natives. The ship constants are shared by all ships and come last, with the
  // previous values kept for TearDown.
  void SetUp() override {
    ObjectsTest::SetUp();
    static const ScriptRegistration routines[] = {
        RegisterScriptTypes,         scriptapi_test::RegisterTestNotes, objects_test::RegisterObjectTestNatives,
        RegisterUnitScriptFunctions, RegisterSettlementFunctions,      RegisterWarehouseFunctions,
        RegisterObjListMethods,      RegisterShipFunctions,            RegisterShipTestNatives,
        RegisterQueryFunctions,      RegisterBuildingFunctions};
    // The 11 is the length of the array above; adding a routine there means raising it here too,
    // or the new one is not counted.
    ASSERT_EQ(InitScriptHost(routines, 11, nullptr), nullptr);
    delete g_scRegistry;
    g_scRegistry = new CZNSCRegistry();
    ASSERT_EQ(g_scRegistry->LoadAll("classes"), nullptr) << LogText();
    saved = ShipConstants();
    // With 3000 empty and 1000 full, a ship of 8 places shortens its attack pause by 2000 / 8 =
    // 250 ms per passenger. An empty time other than -1 also keeps ShipConstants from reading the
    // ini again.
    SetShipConstants(TShipConstants{1000, 3000, 1000});
    g_shipReports.clear();
    SetScriptErrorSink(ShipSink, nullptr);
  }
  // The error sink and the ship constants outlive a single test, so both are put back here;
  // otherwise the next test would run with these values.
  void TearDown() override {
    SetScriptErrorSink(nullptr, nullptr);
    SetShipConstants(saved);
    ObjectsTest::TearDown();
  }
  void WriteScripts() override {
    ObjectsTest::WriteScripts();
    // Note(70) is written once per start, so the number of 70s tells how often boardunit was
    // started. The long sleep keeps it the running method while a test looks at it.
    dir.Write("s/boardunit.vs", "// void, Obj this, Obj target\n{ Note(70); Sleep(100000); }\n");
    dir.Write("s/boardship.vs", "// void, Obj this, Obj target\n{ Sleep(100000); }\n");
    // Runs when a boardship order ends, also when it is aborted, and so sends the ship the notice
    // that CancelBoarding must ignore.
    dir.Write("s/boardfinish.vs", "// void, Obj This, bool bCanceled\n{ CancelNotice(This); }\n");
    dir.Write("classes/boat.sc.xml",
              "<class id='Boat' parent='Dummy' cpp_class='CZNShip'>"
              " <method sig='boardunit' vs='s/boardunit.vs'/>"
              " <properties max_units_to_board='8' water_unit='1' radius='40'/></class>");
    // Has neither max_units_to_board nor boardunit, so it covers both the ship without places and
    // the ship that can merely list a unit.
    dir.Write("classes/raft.sc.xml", "<class id='Raft' parent='Dummy' cpp_class='CZNShip'/>");
    dir.Write("classes/shipl.sc.xml",
              "<class id='ShipL' parent='Dummy' cpp_class='CZNShip'><properties max_units_to_board='8'/></class>");
    // The repair_rate gives a ship with a sailor aboard something to repair with; the repair test
    // needs a rate above zero.
    dir.Write("classes/sailor.sc.xml",
              "<class id='Sailor' parent='Dummy' cpp_class='CZNUnit'>"
              " <method sig='boardship' vs='s/boardship.vs' onfinish='s/boardfinish.vs'/>"
              " <properties repair_rate='16'/></class>");
    // LaunchTarget takes the exit and the build_ship_variation from a settlement's central
    // building, so the yard has to be marked as one.
    dir.Write("classes/yard.sc.xml",
              "<class id='Yard' parent='Dummy' cpp_class='CZNBuilding'>"
              "<properties maxhealth='200' is_central_building='1' max_units='30' build_ship_variation='2'/></class>");
  }

  // Stands at (1000, 1000) by default; the distances, grid cells and launch positions in the tests
  // are worked out from that point.
  CZNShip* Boat(const char* cls = "Boat", TPoint at = TPoint{1000, 1000}) {
    CZNShip* s = KindOf<CZNShip>(New(cls));
    EXPECT_NE(s, nullptr);
    if (s) {
      s->SetPlayer(1);
      s->SetPos(at, true, true);
    }
    return s;
  }
  // Stands 100 from a default Boat, which is inside the boarding reach of 150.
  CZNUnit* Sailor(TPoint at = TPoint{1100, 1000}) {
    auto* u = KindOf<CZNUnit>(New("Sailor"));
    EXPECT_NE(u, nullptr);
    u->SetPlayer(1);
    u->SetPos(at, true, true);
    return u;
  }
  // Enters by force, unlike BoardUnit. That is how a Raft with no places can still be given two
  // passengers in the volley test.
  CZNUnit* Aboard(CZNShip* s) {
    CZNUnit* u = Sailor();
    EXPECT_EQ(u->EnterHolder(s->GetHolder(), true), 1);
    return u;
  }
  // Starts `body` as the ship's order script ("void, Ship this").
  void ShipOrder(CZNShip* s, const std::string& body) {
    // Gives each call a script name of its own (shiporder1, shiporder2 and so on), so a later body
    // does not meet an earlier one in the script registry.
    static int n = 0;
    const std::string name = "shiporder" + std::to_string(++n);
    ASSERT_EQ(g_scriptRegistry->CompileAndRegisterScript(name.c_str(), body.c_str(), "void, Ship this", false),
              nullptr)
        << body << LogText();
    // Pending commands and the script in slot 0 are removed first, so that the new body is what
    // runs in that slot.
    s->ClearCommands(true);
    s->StopScript(0, false, true);
    const ScriptArg self = ScriptArg::Ref(ScriptRef{s->handle, 0});
    ASSERT_EQ(s->StartScript(0, name.c_str(), 1, 0, &self, 1), nullptr);
  }
  // Compiles the body, runs it to its end and returns its first result as text, or an empty string
  // when it does not compile or returns nothing. The compiled block belongs to this function and
  // is freed after the run.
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
  // Advances game time by 10 ms. Deleted objects are looked up, and newly started scripts checked,
  // after this step rather than straight after the call.
  void Settle() { RunUntil(GetGame()->GetGameTimeValue() + 10); }

  TShipConstants saved;
};

TEST_F(ShipTest, AShipOwnsAHolderNamingIt) {
  CZNShip* s = Boat();
  ASSERT_NE(s, nullptr);
  CZNHolder* h = s->GetHolder();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->ship, s->handle);
  EXPECT_EQ(h->settlement, 0xFFFF);
  EXPECT_EQ(h->maxunits, 8);
  EXPECT_EQ(h->GetOwner(), s);
  EXPECT_EQ(s->aitrans.x, -1);
  CZNShip* raft = Boat("Raft");
  EXPECT_EQ(raft->GetHolder()->maxunits, 0) << "no places without the class value";
  // Both handles are copied while the ship still exists, since after the delete they are the one
  // way left to ask for the holder and the passenger.
  const uint16_t holder = s->boardHolder;
  CZNUnit* u = Aboard(s);
  const uint16_t passenger = u->handle;
  delete s;
  Settle();
  EXPECT_EQ(GetObjectByHandle(holder), nullptr) << "the holder goes with its ship";
  EXPECT_EQ(GetObjectByHandle(passenger), nullptr) << "and the passengers with it";
  delete raft;
}

TEST_F(ShipTest, VolleySizeAndAttackPauseFollowTheCrew) {
  struct Case {
    const char* cls;
    int passengers;
    int volley;
    int wait;
  };
  // E 3000, F 1000; a class without places (or below 1) counts as empty.
  const Case cases[] = {{"Boat", 0, 3, 3000}, {"Boat", 4, 13, 2000}, {"Boat", 8, 23, 1000},
                        {"Boat", 1, 5, 2750}, {"Raft", 0, 3, 3000},  {"Raft", 2, 3, 3000}};
  // With one passenger of 8 the volley is 3 + 20 * 1 / 8 = 3 + 2 = 5, the half being dropped, and
  // the pause is 3000 - 1 * 2000 / 8 = 2750. A Raft stays at 3 and 3000 even with two aboard,
  // because a capacity below 1 must not be divided by.
  for (const Case& c : cases) {
    CZNShip* s = Boat(c.cls);
    for (int i = 0; i < c.passengers; ++i) Aboard(s);
    EXPECT_EQ(s->PassengerCount(), c.passengers);
    // The first call reports a change even for an empty ship: volleySize starts at 0 and the
    // smallest size is 3.
    EXPECT_TRUE(s->UpdateVolleySize());
    EXPECT_EQ(s->volleySize, c.volley) << c.cls << " " << c.passengers;
    EXPECT_FALSE(s->UpdateVolleySize()) << "unchanged the second time";
    EXPECT_EQ(s->AttackWait(), c.wait) << c.cls << " " << c.passengers;
    // Deleting the ship takes its passengers along, so the next case starts with an empty sea.
    delete s;
    Settle();
  }
}

TEST_F(ShipTest, AVolleySpacesItsShotsAndPausesAfterTheLast) {
  CZNShip* s = Boat();
  const uint32_t t0 = s->GetNow();
  int32_t state = -1;
  // Empty: 3 shots, 3333 ms apart at most.
  int32_t e = s->VolleyStep(nullptr, &state);
  EXPECT_EQ(state, 0);
  EXPECT_EQ(s->volleySize, 3);
  EXPECT_EQ(s->volleyStart, t0);
  // The wait after a shot is held to a range, while the wait of a step that comes too early is
  // checked exactly below.
  EXPECT_GE(e, 1111);
  EXPECT_LE(e, 3333);
  EXPECT_EQ(s->volleyShot, 1);
  // No game time has passed since the first shot, so the whole spacing of 3333 ms is still to wait
  // and no shot is counted.
  int32_t wait = s->VolleyStep(nullptr, &state);
  EXPECT_EQ(state, 1) << "too early for the second shot";
  EXPECT_EQ(wait, 3333);
  RunUntil(t0 + 3333);
  s->VolleyStep(nullptr, &state);
  EXPECT_EQ(state, 0);
  RunUntil(t0 + 6666);
  e = s->VolleyStep(nullptr, &state);
  EXPECT_EQ(state, 0);
  EXPECT_EQ(s->volleyShot, 0) << "after the third shot the volley starts again";
  // After the last shot the start is moved ahead of now by the returned wait, so the pause is kept
  // in volleyStart itself.
  EXPECT_EQ(s->volleyStart, t0 + 6666 + uint32_t(e));
  // A crew that changes the size restarts the volley at once.
  Aboard(s);
  // Two passengers give 3 + 20 * 2 / 8 = 8. The changed size overrides the pause still ahead: the
  // step fires at the current time, which is t0 + 6666.
  Aboard(s);
  s->VolleyStep(nullptr, &state);
  EXPECT_EQ(state, 0);
  EXPECT_EQ(s->volleySize, 8);
  EXPECT_EQ(s->volleyShot, 1);
  EXPECT_EQ(s->volleyStart, t0 + 6666);
}

TEST_F(ShipTest, TheLaunchCurveTableFollowsTheFormula) {
  // The row to meet exactly: 250 ms of 1000, offset (400, 0) is +58.
  EXPECT_EQ(CZNShip::LaunchPosition(TPoint{1000, 500}, TPoint{400, 0}, 250, 1000).x, 1058);
  // At 250 of 1000 ms the angle is 750 * 1.57 / 1000 = 1.1775, its cosine about 0.383 and the
  // square about 0.147. Times 400 that is 58.7, cut to 58. An offset of 0 leaves y where it was.
  EXPECT_EQ(CZNShip::LaunchPosition(TPoint{1000, 500}, TPoint{400, 0}, 250, 1000).y, 500);
  // The durations include one that does not divide evenly (777) and one with few steps (50); the
  // offsets cover both directions, none at all and a long glide.
  for (int32_t T : {1000, 777, 3000, 50}) {
    for (int32_t o : {400, -400, 123, 0, 2000}) {
      for (int32_t c = 0; c < T; ++c) {
        const double f = std::cos(double(T - c) * 1.57 / T);
        const int32_t want = static_cast<int32_t>(1000.0 + o * f * f);
        const int32_t got = CZNShip::LaunchPosition(TPoint{1000, 0}, TPoint{o, 0}, c, T).x;
        // One unit of difference is allowed because the code interpolates in an integer table
        // while the expected value comes from floating point, and truncation can then fall on
        // either side of a whole number.
        ASSERT_LE(std::abs(got - want), 1) << "T " << T << " o " << o << " c " << c;
      }
    }
  }
  // At time 0 the cosine of 1.57 is almost zero, so the glide begins on the target point itself
  // and ends at target plus offset. The point called target is therefore the start of the
  // movement.
  EXPECT_EQ(CZNShip::LaunchPosition(TPoint{10, 20}, TPoint{400, -300}, 0, 1000).x, 10);
  EXPECT_EQ(CZNShip::LaunchPosition(TPoint{10, 20}, TPoint{400, -300}, 1000, 1000).y, -280);
  EXPECT_EQ(CZNShip::LaunchPosition(TPoint{10, 20}, TPoint{400, -300}, 5, 0).x, 410) << "T 0 never divides";
}

TEST_F(ShipTest, ALaunchGlidesOutShowsItsFramesAndEnds) {
  // Animation 16 lasts 500 ms and gets 10 frames, so the launch takes 1000 ms of glide and then
  // 500 ms of build frames. At 1250 ms the frame is 250 * (10 - 2) / 500 + 1 = 5, the one looked
  // for below.
  CZNEntity* e = objects_test::MakeEntity({{16, 0, 0, 500, 0}, {0, 0, 0, 100, 0}});
  e->anims[16]->frames = 10;
  GiveEntity("Boat", e);
  CZNShip* s = Boat();
  const uint32_t t0 = s->GetNow();
  ShipOrder(s, "{ Ship::ShowBuildAnimation(this, Point(400, 0)); Note(1); Sleep(100000); }");
  scriptapi_test::g_notes.clear();
  std::vector<int32_t> xs, frames;
  bool disabled = true;
  // Samples at the same 50 ms pace at which the latent function asks to be called again, and runs
  // past the end of the launch at about 1500 ms.
  for (uint32_t t = t0 + 50; t <= t0 + 1700; t += 50) {
    RunUntil(t);
    xs.push_back(s->x);
    frames.push_back(s->BuildFrame);
    // The check stops at 1400 ms, a little before the launch ends, because commands are enabled
    // again from then on.
    if (t < t0 + 1400) disabled = disabled && !s->IsCommandEnabled(1) && s->bBuildAnimation;
  }
  EXPECT_TRUE(disabled) << "no command while the launch runs";
  // A ship in no garrison launches where it stands.
  EXPECT_NE(std::find(xs.begin(), xs.end(), 1058), xs.end()) << "+58 at 250 ms";
  // The glide sets no position once its time is up, so the ship rests where the last step put it.
  // A step at 950 ms gives 400 * 0.9938, about 397, hence 1397 and not 1400.
  EXPECT_GE(xs.back(), 1395);
  EXPECT_LE(xs.back(), 1400);
  EXPECT_NE(std::find(frames.begin(), frames.end(), 5), frames.end()) << "build frames after the slide";
  EXPECT_EQ(s->bBuildAnimation, 0);
  EXPECT_EQ(s->BuildFrame, 0);
  EXPECT_EQ(s->bFixVariation, 0);
  EXPECT_EQ(s->dwFlags & kMapObjNoAnimVisual, 0u);
  EXPECT_TRUE(s->IsCommandEnabled(1));
  // A single note shows that the script went on after the latent call returned, and did so once.
  EXPECT_EQ(scriptapi_test::g_notes, std::vector<int32_t>{1});
}

// A unit boards from where the ship would put it ashore: closer than 150,
// or within 192 of the ship along both axes (a ship moored off a shore of
// sand and shallows has no land within 150).
TEST_F(ShipTest, BoardingTakesUnitsInTheUnboardingSquareWhileThereIsRoom) {
  CZNShip* s = Boat();
  struct Case {
    int dx, dy;
    bool boards;
  };
  // The point (-192, 192) is about 271 away and still boards, since the square is tested per axis.
  // One unit too many on a single axis, as in (180, -193), is enough to refuse. Four of the cases
  // board, which leaves room on a ship of 8.
  for (const Case& c : {Case{149, 0, true}, Case{0, -149, true}, Case{192, 0, true}, Case{193, 0, false},
                        Case{0, 193, false}, Case{-192, 192, true}, Case{180, -193, false}, Case{300, 0, false}}) {
    CZNUnit* u = Sailor(TPoint{1000 + c.dx, 1000 + c.dy});
    s->unitstoboard.AddUnique(u->handle);
    EXPECT_EQ(s->BoardUnit(u), c.boards) << c.dx << "," << c.dy;
    EXPECT_EQ(u->holder == s->boardHolder, c.boards);
    EXPECT_EQ(s->unitstoboard.Contains(u->handle), !c.boards) << "a boarded unit leaves the list";
  }
  // A full ship takes no one and forgets its candidates.
  while (s->PassengerCount() < 8) Aboard(s);
  // Just 10 units away, so distance cannot be the reason for the refusal; the lack of room is.
  CZNUnit* late = Sailor(TPoint{1010, 1000});
  s->unitstoboard.AddUnique(late->handle);
  EXPECT_FALSE(s->BoardUnit(late));
  EXPECT_FALSE(s->AreUnitsToBoard());
  EXPECT_EQ(s->unitstoboard.Count(), 0);
}

TEST_F(ShipTest, CandidatesAreTheNearestLivingUnitsNotAboard) {
  CZNShip* s = Boat();
  CZNUnit* far = Sailor(TPoint{1300, 1000});
  CZNUnit* nearA = Sailor(TPoint{1000, 1100});
  CZNUnit* nearB = Sailor(TPoint{1100, 1000});
  CZNUnit* aboard = Aboard(s);
  CZNUnit* dead = Sailor(TPoint{1001, 1000});
  // Both near units are exactly 100 away and nearA is listed first. The dead unit at distance 1
  // and the passenger would be picked wrongly if distance alone counted.
  for (CZNUnit* u : {far, nearA, nearB, aboard, dead}) s->unitstoboard.AddUnique(u->handle);
  dead->health = 0;
  EXPECT_EQ(s->BestCandidateToBoard(), nearA) << "the first of equals";
  EXPECT_FALSE(s->unitstoboard.Contains(dead->handle));
  EXPECT_TRUE(s->unitstoboard.Contains(aboard->handle)) << "listed, though not a candidate";
  // The handle is taken before the delete because the list is searched for it afterwards.
  const uint16_t gone = far->handle;
  delete far;
  Settle();
  EXPECT_TRUE(s->AreUnitsToBoard());
  EXPECT_FALSE(s->unitstoboard.Contains(gone));
  s->unitstoboard.handles.clear();
  EXPECT_EQ(s->BestCandidateToBoard(), nullptr);
  EXPECT_FALSE(s->AreUnitsToBoard());
}

TEST_F(ShipTest, NoticesStartBoardingAndTheShipsOwnCancelIgnoresTheUnits) {
  CZNShip* s = Boat();
  // Lets the ship's initial script start first, so that the notes and the method seen later come
  // from the notices.
  Settle();
  CZNUnit* a = Sailor();
  CZNUnit* b = Sailor(TPoint{1200, 1000});
  scriptapi_test::g_notes.clear();
  s->NotifyBoardUnit(a);
  Settle();
  EXPECT_EQ(s->GetMethod(), "boardunit");
  EXPECT_EQ(a->shiptoboard, s->handle);
  s->NotifyBoardUnit(b);
  // The repeated notice for the first unit must neither list it twice nor start boardunit again.
  s->NotifyBoardUnit(a);
  Settle();
  EXPECT_EQ(scriptapi_test::g_notes, std::vector<int32_t>{70}) << "a running boardunit is not restarted";
  EXPECT_EQ(s->unitstoboard.handles, (std::deque<uint16_t>{a->handle, b->handle}));
  // A unit's own cancel unlists it.
  s->NotifyBoardUnitCancel(b);
  EXPECT_EQ(b->shiptoboard, 0xFFFF);
  EXPECT_FALSE(s->unitstoboard.Contains(b->handle));
  s->NotifyBoardUnit(b);
  // The ship's cancel aborts the boarding orders; their end notices,
  // sent while it runs, do not unlist anyone before the list is emptied.
  for (CZNUnit* u : {a, b}) {
    // Gives both units a real boardship order aimed at the ship, so that aborting it runs the
    // onfinish script and sends a cancel notice back.
    CZNCmd* c = CreateCommand(u, "boardship", 2, CmdArgs{TPoint{0, 0}, static_cast<uint16_t>(s->handle)});
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(u->GiveCommand(c, true));
  }
  Settle();
  ASSERT_EQ(a->GetMethod(), "boardship");
  s->CancelBoarding();
  Settle();
  EXPECT_NE(a->GetMethod(), "boardship");
  EXPECT_NE(b->GetMethod(), "boardship");
  EXPECT_EQ(a->shiptoboard, s->handle) << "the notice was ignored";
  EXPECT_EQ(s->unitstoboard.Count(), 0);
  // The shield has to be lowered again, or later cancels from the units themselves would be
  // ignored too.
  EXPECT_EQ(s->bShieldUnitCancel, 0);
}

TEST_F(ShipTest, AClassWithoutBoardunitOnlyListsTheUnit) {
  CZNShip* s = Boat("Raft");
  Settle();
  // Read after the ship has settled, so that a start of its usual script is not mistaken for an
  // effect of the notice.
  const std::string before = s->GetMethod();
  CZNUnit* a = Sailor();
  s->NotifyBoardUnit(a);
  Settle();
  EXPECT_TRUE(s->unitstoboard.Contains(a->handle));
  EXPECT_EQ(s->GetMethod(), before);
}

TEST_F(ShipTest, UnboardingUsesFreeLandAndKeepsTheRestAboard) {
  CZNShip* s = Boat();
  // Everything around the ship is blocked but three cells; one of them is
  // water.
  for (int32_t ty = (1000 - 192) / 16; ty <= (1000 + 192) / 16; ++ty)
    for (int32_t tx = (1000 - 192) / 16; tx <= (1000 + 192) / 16; ++tx) map->pass.Set(uint32_t(tx), uint32_t(ty), 1);
  const TPoint freeA{1000 - 192 + 16 * 3, 1000 - 192 + 16 * 4}, freeB{1000 + 192, 1000 - 192};
  const TPoint wet{1000, 1000 + 192};
  // The grid begins at 808 with steps of 16, so it meets tiles 50 to 74 once each. Of the reopened
  // points freeB lies in row 0 and freeA in row 4, which puts freeB first in the result.
  for (TPoint p : {freeA, freeB, wet}) map->pass.Set(uint32_t(p.x / 16), uint32_t(p.y / 16), 0);
  // The terrain is set at 32 units beyond the point on both axes because IsPointInWater looks
  // there. For (1000, 1192) that is (1032, 1224).
  map->terrain->types.SetAt(uint32_t(wet.x + 32), uint32_t(wet.y + 32), kTerrainWater);
  EXPECT_EQ(Xys(s->UnboardPoints()), Xys({freeB, freeA})) << "in row order";
  // A free cell in the shallows is a pocket closed on every side: no land.
  const TPoint shallow{1000 - 192, 1000 + 16};
  map->pass.Set(uint32_t(shallow.x / 16), uint32_t(shallow.y / 16), 0);
  map->terrain->types.SetAt(uint32_t(shallow.x + 32), uint32_t(shallow.y + 32), 12);
  EXPECT_EQ(Xys(s->UnboardPoints()), Xys({freeB, freeA})) << "the shallows";
  // Blocked again so that two landing points remain for the three passengers that follow.
  map->pass.Set(uint32_t(shallow.x / 16), uint32_t(shallow.y / 16), 1);
  EXPECT_TRUE(IsPointInWater(wet));
  EXPECT_FALSE(IsPointInWater(freeA));
  EXPECT_FALSE(IsPointInWater(TPoint{4090, 4090})) << "beyond the map";
  CZNUnit* first = Aboard(s);
  CZNUnit* second = Aboard(s);
  CZNUnit* third = Aboard(s);
  s->UnboardAllUnits();
  EXPECT_EQ(s->PassengerCount(), 1);
  EXPECT_EQ(third->holder, s->boardHolder) << "no land left for the last";
  // Each point is drawn at random and used once, so the test accepts either point for either unit
  // but not the same one for both.
  EXPECT_TRUE(Xy(first->GetPos()) == Xy(freeA) || Xy(first->GetPos()) == Xy(freeB));
  EXPECT_TRUE(Xy(second->GetPos()) == Xy(freeA) || Xy(second->GetPos()) == Xy(freeB));
  EXPECT_NE(Xy(first->GetPos()), Xy(second->GetPos()));
  // Only passengers of this ship leave, in list order.
  CZNUnit* stranger = Sailor(TPoint{1500, 1500});
  map->pass.Set(uint32_t(freeA.x / 16), uint32_t(freeA.y / 16), 0);
  map->pass.Set(uint32_t(freeB.x / 16), uint32_t(freeB.y / 16), 1);
  // The stranger comes first in the list while a single point is free. Skipping it must not use up
  // that point, or the real passenger would stay aboard.
  s->UnboardUnits({stranger->handle, third->handle});
  EXPECT_EQ(Xy(third->GetPos()), Xy(freeA));
  EXPECT_EQ(Xy(stranger->GetPos()), Xy(TPoint{1500, 1500}));
}

TEST_F(ShipTest, PassengersRepairTheShipAndShipsDoNotEat) {
  CZNShip* s = Boat();
  s->maxhealth = 100;
  s->SetHealth(40);
  // Set by hand so that the repair thread has a flag to clear; it does so even when no passenger
  // repairs anything.
  s->SetUnitFlags(kUnitFeeding, true);
  ThreadRecord* r = s->FindThread(kThreadShipRepair);
  ASSERT_NE(r, nullptr) << "scheduled by Init";
  s->OnThread(r);
  EXPECT_EQ(s->health, 40) << "no passengers, no repair";
  EXPECT_FALSE(s->TestUnitFlags(kUnitFeeding));
  Aboard(s);
  // The expected gain is read from the holder, so the test does not depend on how the holder
  // derives it from its passengers.
  const int32_t rate = s->GetHolder()->GetRepairRate();
  ASSERT_GT(rate, 0);
  // One repair interval as set in SetUp, so exactly one repair is expected.
  RunUntil(s->GetNow() + 1000);
  EXPECT_EQ(s->health, 40 + rate);
  s->SetHealth(99);
  RunUntil(s->GetNow() + 1000);
  EXPECT_EQ(s->health, 100) << "never beyond maxhealth";
}

TEST_F(ShipTest, ATransportOrderLandsThePassengersAndIsCleared) {
  CZNShip* s = Boat();
  CZNUnit* a = Aboard(s);
  CZNUnit* b = Aboard(s);
  // Static because the hook below is a lambda without captures and can reach nothing else. Statics
  // keep their values when the test is run again, hence the clearing.
  static std::vector<uint16_t> landed;
  static std::string command;
  landed.clear();
  command.clear();
  const AIHooks savedHooks = GetAIHooks();
  GetAIHooks().landTransport = [](const ObjList& units, const char* c, int32_t x, int32_t y) {
    landed.assign(units.handles.begin(), units.handles.end());
    command = std::string(c) + "@" + std::to_string(x) + "," + std::to_string(y);
  };
  s->SetAiTransport("advance", TPoint{640, 1280});
  s->ApplyAiTransport();
  // The hooks are shared by the whole program and are put back before the checks, so a failed
  // check cannot leave this one installed.
  GetAIHooks() = savedHooks;
  EXPECT_EQ(landed, (std::vector<uint16_t>{a->handle, b->handle}));
  EXPECT_EQ(command, "advance@640,1280");
  EXPECT_EQ(s->PassengerCount(), 0);
  EXPECT_TRUE(a->IsOnMap());
  EXPECT_EQ(s->aitranssig, "");
  EXPECT_EQ(Xy(s->aitrans), Xy(TPoint{-1, -1}));
}

TEST_F(ShipTest, ScriptFunctionsAnswerAndReportForAMissingShip) {
  CZNShip* s = Boat();
  Aboard(s);
  s->SetAiTransport("move", TPoint{7, 8});
  const ScriptArg ship = ScriptArg::Ref(ScriptRef{s->handle, 0});
  // Stands for an object that was never set. Each function must then push its default, and report
  // when it has a label.
  const ScriptArg none = ScriptArg::Ref(ScriptRef{kNoHandle, 0});
  struct Case {
    const char* sig;
    const char* body;
    const char* withShip;
    const char* withNone;
    const char* report;
  };
  const Case cases[] = {
      {"int, Ship s", "{ return Ship::UnitsCount(s); }", "1", "0", "'UnitsCount'"},
      {"int, Ship s", "{ return Ship::UnitsMax(s); }", "8", "0", "'UnitsMax'"},
      {"bool, Ship s", "{ return Ship::HasAiTransport(s); }", "true", "false", "'HasAiTransport'"},
      {"point, Ship s", "{ return Ship::GetTransPt(s); }", "(7, 8)", "(-1, -1)", nullptr},
      {"point, Ship s", "{ return Ship::FindPointToStay(s); }", nullptr, "(-1, -1)", nullptr},
      {"bool, Ship s", "{ return Ship::IsBuilding(s); }", "false", "false", "'IsBuilding'"},
      {"int, Ship s", "{ return Ship::NumUnitsToBoard(s); }", "0", "0", "'NumUnitsToBoard'"},
      {"bool, Ship s", "{ return Ship::AreUnitsToBoard(s); }", "false", "false", "'AreUnitsToBoard'"},
      {"int, Ship s", "{ return Ship::GetUnitsOnBoard(s).count(); }", "1", "0", nullptr},
      {"bool, Ship s", "{ return IsPointInWater(Point(10, 10)); }", "false", "false", nullptr},
  };
  // A null withShip marks an answer that cannot be fixed in advance: FindPointToStay draws its
  // point at random. A null report marks the functions that stay silent for a missing ship.
  for (const Case& c : cases) {
    if (c.withShip) {
      EXPECT_EQ(Run(c.sig, c.body, {ship}), c.withShip) << c.body;
    }
    g_shipReports.clear();
    EXPECT_EQ(Run(c.sig, c.body, {none}), c.withNone) << c.body;
    if (c.report) {
      ASSERT_EQ(g_shipReports.size(), 1u) << c.body;
      EXPECT_EQ(g_shipReports[0], std::string("The function ") + c.report +
                                  " called for an uninitialized or invalid object.");
    } else {
      EXPECT_TRUE(g_shipReports.empty()) << c.body;
    }
  }
  // A missing unit is reported first, as the second parameter.
  g_shipReports.clear();
  // Both parameters are missing, yet one report is expected: the unit is tested first and ends the
  // check before the ship is looked at.
  EXPECT_EQ(Run("bool, Ship s, Unit u", "{ return Ship::BoardUnit(s, u); }", {none, none}), "false");
  ASSERT_EQ(g_shipReports.size(), 1u);
  EXPECT_EQ(g_shipReports[0], "Parameter #1 in function 'BoardUnit' is uninitialized or invalid object.");
}

TEST_F(ShipTest, AShipyardMakesAShipInItsGarrisonWithTheOpponentsHooksOff) {
  CZNSettlement* st = map->GetSettlement(0, 3, Class("Yard"));
  ASSERT_NE(st, nullptr);
  st->KillAllThreads();
  auto* yard = KindOf<CZNBuilding>(New("Yard"));
  yard->SetPos(TPoint{2000, 2000}, true, true);
  yard->SetPlayer(3);
  st->AddBuilding(yard->handle);
  static int hookCalls = 0;
  hookCalls = 0;
  const AIHooks savedHooks = GetAIHooks();
  // Creating the ship must not reach the computer opponent, so each of these hooks would be
  // counted if it were called while CreateShip runs.
  GetAIHooks().registerObject = [](CZNUnit*) { ++hookCalls; };
  GetAIHooks().onObjectPlaced = [](CZNUnit*) { ++hookCalls; };
  GetAIHooks().onUnitPositionChanged = [](CZNUnit*, int32_t, int32_t, int32_t, int32_t) { ++hookCalls; };
  const std::string out =
      Run("int, Settlement s", "{ return s.CreateShip().UnitsMax(); }",
          {ScriptArg::Ref(ScriptRef{st->handle, 0})});
  // Read before the saved hooks return, since it asks whether CreateShip itself put the hooks
  // back.
  const bool hooked = GetAIHooks().registerObject != nullptr;
  GetAIHooks() = savedHooks;
  EXPECT_EQ(out, "8");
  EXPECT_EQ(hookCalls, 0);
  EXPECT_TRUE(hooked) << "the hooks are back afterwards";
  const std::vector<CZNUnit*> held = st->GetHolder()->Units();
  ASSERT_EQ(held.size(), 1u);
  auto* ship = KindOf<CZNShip>(held[0]);
  ASSERT_NE(ship, nullptr);
  EXPECT_EQ(ship->GetPlayerNumber(), 3);
}

// A harbour whose exits lie in the shallows or on land (a random map's: a
// hall on a sand shore, shallows wider than its exits reach): its ship
// launches on the free deep water nearest the hall whose glide ends in reach
// of the shore, not at the hall on land. The yard here has no exit points.
TEST_F(ShipTest, AHarbourWithoutDeepWaterExitsLaunchesOnTheNearestOpenSea) {
  // Land up to x 2175, shallows (blocked) to 2303, deep water beyond.
  for (uint32_t cy = 0; cy < 64; ++cy)
    for (uint32_t cx = 34; cx < 64; ++cx) map->terrain->types.Set(cx, cy, cx < 36 ? 12 : kTerrainWater);
  // IsPointInWater looks 32 units ahead, so the shallows from 2176 to 2303 count for points from
  // 2144 to 2271, which are tiles 134 to 141. The first open tile is 142 with its centre at 142 *
  // 16 + 8 = 2280.
  for (uint32_t ty = 0; ty < 256; ++ty)
    for (uint32_t tx = 134; tx <= 141; ++tx) map->pass.Set(tx, ty, 1);
  CZNSettlement* st = map->GetSettlement(0, 3, Class("Yard"));
  ASSERT_NE(st, nullptr);
  st->KillAllThreads();
  auto* yard = KindOf<CZNBuilding>(New("Yard"));
  yard->SetPos(TPoint{2000, 2000}, true, true);
  yard->SetPlayer(3);
  st->AddBuilding(yard->handle);
  EXPECT_EQ(Run("int, Settlement s", "{ return s.CreateShip().UnitsMax(); }", {ScriptArg::Ref(ScriptRef{st->handle, 0})}),
            "8");
  const std::vector<CZNUnit*> held = st->GetHolder()->Units();
  ASSERT_EQ(held.size(), 1u);
  auto* ship = KindOf<CZNShip>(held[0]);
  ASSERT_NE(ship, nullptr);
  // The offset points due south, along the shore, so x stays at the value chosen for the start and
  // can be checked exactly.
  ShipOrder(ship, "{ Ship::ShowBuildAnimation(this, Point(0, 100)); Note(1); Sleep(100000); }");
  scriptapi_test::g_notes.clear();
  // Stops as soon as the note after the launch appears and gives up after 100 steps of 100 ms, so
  // a launch that never ends fails instead of hanging.
  for (int i = 0; i < 100 && scriptapi_test::g_notes.empty(); ++i) RunUntil(ship->GetNow() + 100);
  ASSERT_EQ(scriptapi_test::g_notes, std::vector<int32_t>{1}) << "the launch ended";
  EXPECT_EQ(ship->x, 2280) << "tile 142, the first of the deep water";
  EXPECT_GE(ship->y, 2008 + 80) << "glided from tile 125 toward 100 units south";
  EXPECT_LE(ship->y, 2108);
  EXPECT_TRUE(IsPointInWater(ship->GetPos()));
}

TEST_F(ShipTest, SavedWithPassengersCandidatesAndVolleyTiming) {
  CZNShip* s = Boat();
  CZNUnit* sailor = Aboard(s);
  CZNUnit* waiting = Sailor();
  s->unitstoboard.AddUnique(waiting->handle);
  s->SetAiTransport("advance", TPoint{640, 1280});
  s->BuildFrame = 4;
  s->lFixVariation = 2;
  int32_t state = 0;
  // Moves the clock so that the saved volleyStart differs from the time at which the ship was
  // made.
  RunUntil(s->GetNow() + 100);
  s->VolleyStep(nullptr, &state);
  const uint32_t volleyStart = s->volleyStart;
  const uint16_t shipHandle = s->handle;
  const uint16_t sailorHandle = sailor->handle;
  const std::string bytes = ShipSave(s);
  s->unitstoboard.handles.clear();
  // The original has to go first, because the loaded ship and its passenger are expected under the
  // same handles. The waiting sailor stays, so the saved list still names a living unit.
  delete s;
  Settle();
  ASSERT_EQ(GetObjectByHandle(sailorHandle), nullptr);

  const char* error = nullptr;
  CZNShip* loaded = KindOf<CZNShip>(ShipLoad(bytes, &error));
  ASSERT_EQ(error, nullptr);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->handle, shipHandle);
  EXPECT_EQ(loaded->aitranssig, "advance");
  EXPECT_EQ(Xy(loaded->aitrans), Xy(TPoint{640, 1280}));
  EXPECT_EQ(loaded->BuildFrame, 4);
  EXPECT_EQ(loaded->lFixVariation, 2);
  EXPECT_EQ(loaded->unitstoboard.handles, std::deque<uint16_t>{waiting->handle});
  // One passenger aboard: 3 + 20 / 8 = 5, as VolleyStep set it before the save.
  EXPECT_EQ(loaded->volleySize, 5);
  EXPECT_EQ(loaded->volleyStart, volleyStart);
  EXPECT_EQ(loaded->volleyShot, 1);
  CZNHolder* h = loaded->GetHolder();
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(h->Units().size(), 1u);
  EXPECT_EQ(h->Units()[0]->handle, sailorHandle);
  // Compares the whole record, so a field that is written but not read back shows up even if no
  // line above names it.
  EXPECT_EQ(ShipSave(loaded), bytes) << "saved again, the same bytes";
  delete loaded;
  Settle();

  // Cuts the stream at a third, at half and one byte before its end; the last cut shows that even
  // a nearly whole record is refused.
  for (size_t cut : {bytes.size() / 3, bytes.size() / 2, bytes.size() - 1}) {
    error = nullptr;
    CZNPersistent* p = ShipLoad(bytes.substr(0, cut), &error);
    EXPECT_NE(error, nullptr) << cut;
    delete p;
    Settle();
  }
}

TEST_F(ShipTest, OrdersSeeAGarrisonAsAHolderWithoutAShip) {
  CZNShip* s = Boat();
  ASSERT_NE(s, nullptr);
  CZNUnit* crew = Aboard(s);
  CZNSettlement* st = map->GetSettlement(0, 1, Class("Yard"));
  ASSERT_NE(st, nullptr);
  st->KillAllThreads();
  CZNUnit* kept = Sailor(TPoint{3000, 3000});
  ASSERT_EQ(kept->EnterHolder(st->GetHolder(), true), 1);
  CZNUnit* free = Sailor(TPoint{3000, 1000});
  EXPECT_EQ(HookHolderOf(crew), s->boardHolder);
  EXPECT_EQ(HookHolderOwner(s->boardHolder), s);
  EXPECT_EQ(HookHolderOf(kept), st->GetHolder()->handle);
  EXPECT_EQ(HookHolderOwner(st->GetHolder()->handle), nullptr);
  EXPECT_EQ(HookHolderOf(free), 0xFFFF);
  // The crew aimed at a garrisoned unit: refused, no unboarding towards a
  // unit that has no place on the map; at a unit on land: unboard.
  bool unboard = true;
  // The flag starts as true, so the refusal has to clear it and cannot merely leave it alone.
  EXPECT_FALSE(CheckUnboardTarget(s->handle, 2, kept->handle, 0, 0, &unboard));
  EXPECT_FALSE(unboard);
  EXPECT_TRUE(CheckUnboardTarget(s->handle, 2, free->handle, 0, 0, &unboard));
  EXPECT_TRUE(unboard);
  // A target aboard the same ship is accepted without going ashore. The call before left the flag
  // true, so this result must be written as well.
  EXPECT_TRUE(CheckUnboardTarget(s->handle, 2, crew->handle, 0, 0, &unboard));
  EXPECT_FALSE(unboard);
}

TEST_F(ShipTest, AHolderOfAnotherShipIsRefused) {
  CZNShip* s = Boat();
  CZNShip* other = Boat();
  // The false name is put in just for the save and taken back before the ship is deleted. The
  // other ship stays alive, so the record is refused for naming the wrong ship and not for an
  // unknown handle.
  s->GetHolder()->ship = other->handle;
  const std::string bytes = ShipSave(s);
  s->GetHolder()->ship = s->handle;
  delete s;
  Settle();
  const char* error = nullptr;
  CZNPersistent* p = ShipLoad(bytes, &error);
  EXPECT_STREQ(error, "INVALIDFORMAT");
  delete p;
  Settle();
  delete other;
}

TEST_F(ShipTest, TheBundledShipScriptsCompile) {
  for (const char* rel : {"classes/ships/idle.vs", "classes/ships/boardunit.vs", "classes/ships/unboard.vs",
                          "classes/ships/land.vs", "classes/ships/buildship.vs", "classes/units/boardship.vs",
                          "classes/units/boardship_end.vs"}) {
    std::ifstream in(std::string(DM_GAMEDATA) + "/folder/data/" + rel);
    ASSERT_TRUE(in) << rel;
    std::stringstream text;
    text << in.rdbuf();
    const std::string body = text.str();
    // The first line of a script holds its signature after the comment marks and a blank, three
    // characters in all. From a first line reading "// void, Ship this" this takes "void, Ship
    // this".
    const std::string signature = body.substr(3, body.find('\n') - 3);
    uint32_t size = 0;
    // The scripts are compiled but not run, which is enough to find a call that no longer matches
    // a function registered in SetUp.
    uint8_t* block = CompileScriptText(body.c_str(), signature.c_str(), &size);
    EXPECT_NE(block, nullptr) << rel << "\n" << LogText();
    if (block) FreeCompiledScript(block);
  }
}

}  // namespace
