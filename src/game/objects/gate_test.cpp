// Gates: the grille's timed moves, the broken gate, the look-around, the
// pass line's walk and its restore, the script functions and the saved
// gate with its refused forms.
#include "game/objects/gate.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/objects/gate_natives.h"
#include "game/objects/objects_test_support.h"
#include "persist/object_handles.h"
#include "persist/persist_stream_binary.h"
#include "storage/hpfs_test_file.h"

namespace {

// The string is filled when the file is closed, so Close has to come before the return.
std::string GateSave(CZNPersistent* o) {
  std::string bytes;
  auto* file = new CTestMemFile();
  file->SaveOnClose(&bytes);
  CZNPersistStreamSave save;
  save.Attach(file, true);
  save.PersistObject(o, "obj");
  save.Close();
  return bytes;
}

// On success *error is null. An object may come back together with an error, so callers delete the
// result in either case.
CZNPersistent* GateLoad(const std::string& bytes, const char** error) {
  CZNPersistStreamLoad load;
  load.Attach(new CTestMemFile(bytes), true);
  CZNPersistent* p = nullptr;
  *error = load.LoadObject(&p, "obj");
  return p;
}

class GateTest : public objects_test::ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    RegisterGateClasses();
    // The object fixture's routines, then the gate's.
    static const ScriptRegistration routines[] = {RegisterScriptTypes, scriptapi_test::RegisterTestNotes,
                                                  objects_test::RegisterObjectTestNatives,
                                                  RegisterUnitScriptFunctions, RegisterGateFunctions};
    // The count must match the array above; the gate's routine comes last because its base type
    // Building has to exist first.
    ASSERT_EQ(InitScriptHost(routines, 5, nullptr), nullptr);
    ASSERT_EQ(ParseRunnerSignatures(), nullptr);
  }
  // Biter and Deer differ only in minattack, 3 against 0, which is what LookAround tells animals
  // apart by.
  void WriteScripts() override {
    ObjectsTest::WriteScripts();
    dir.Write("classes/gatehouse.sc.xml",
              "<class id='Gatehouse' parent='Dummy' cpp_class='CZNGate'><properties maxhealth='1000' radius='40'/></class>");
    dir.Write("classes/soldier.sc.xml", "<class id='Soldier' parent='Dummy' cpp_class='CZNUnit'/>");
    dir.Write("classes/biter.sc.xml",
              "<class id='Biter' parent='Animal' cpp_class='CZNUnit'><properties minattack='3'/></class>");
    dir.Write("classes/deer.sc.xml", "<class id='Deer' parent='Animal' cpp_class='CZNUnit'><properties minattack='0'/></class>");
    dir.Write("classes/peasant.sc.xml", "<class id='PeasantAmbient' parent='Dummy' cpp_class='CZNUnit'/>");
  }
  CZNGate* Gatehouse(int32_t player, TPoint at) {
    CZNGate* g = KindOf<CZNGate>(New("Gatehouse"));
    // ASSERT_NE cannot be used in a function that returns a value, so the failure is noted here,
    // null is returned and the test itself stops on it.
    EXPECT_NE(g, nullptr);
    if (!g) return nullptr;
    g->SetPlayer(player);
    g->SetPos(at, false, false);
    return g;
  }
  CZNScriptObj* UnitAt(const char* cls, int32_t player, TPoint at) {
    CZNScriptObj* u = New(cls);
    EXPECT_NE(u, nullptr);
    if (!u) return nullptr;
    u->SetPlayer(player);
    u->SetPos(at, false, false);
    return u;
  }
  // Runs the gate's steps every `step` ms from `from` to `to` (inclusive),
  // recording the grille at each.
  static std::vector<int32_t> Steps(CZNGate* g, uint32_t from, uint32_t to, uint32_t step = 70) {
    std::vector<int32_t> out;
    for (uint32_t t = from; t <= to; t += step) {
      g->StepGate(t);
      out.push_back(g->grilley);
    }
    return out;
  }
  // Each cell holds 0 or 1, so the sum is the number of blocked cells.
  int32_t Blocked() const {
    int32_t n = 0;
    for (uint32_t y = 0; y < map->pass.CellsY(); ++y)
      for (uint32_t x = 0; x < map->pass.CellsX(); ++x) n += int32_t(map->pass.Get(x, y));
    return n;
  }
};

TEST_F(GateTest, OpeningFromClosedFollowsGameTime) {
  // No class, no entity and no place in the gate list; the move needs none of them.
  CZNGate g(TPoint{0, 0}, TPoint{0, 0});
  g.OpenNow();
  const std::vector<int32_t> h = Steps(&g, 0, 2100);
  struct Case {
    uint32_t t;
    int32_t grilley;
    bool passable;
  };
  // Height is t * 70 / 2000 rounded down: 560 gives 19.6, 630 gives 22.05 and 1960 gives 68.6. At
  // 2030 the result 71 is cut to 70. The pair 560 and 630 lies on either side of the pass height
  // of 20.
  const Case cases[] = {{0, 0, false}, {560, 19, false}, {630, 22, true}, {1960, 68, true}, {2030, 70, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(h[c.t / 70], c.grilley) << c.t;
    EXPECT_EQ(h[c.t / 70] > CZNGate::kPassHeight, c.passable) << c.t;
  }
  // Still readable after the move, since coming to rest clears only bmovestarted.
  EXPECT_EQ(g.vtmovetime, 2000);
  EXPECT_TRUE(g.IsFullyOpen());
  EXPECT_EQ(g.StepGate(2170), CZNGate::kStepResting) << "at rest at the top";
  EXPECT_EQ(g.bmovestarted, 0);
}

TEST_F(GateTest, ClosingAndTurningBackMidMove) {
  CZNGate g(TPoint{0, 0}, TPoint{0, 0});
  // Set by hand to stand half-way with no move begun; CloseNow needs state 1, or it would return
  // at once.
  g.state = 1;
  g.grilley = 35;
  g.CloseNow();
  EXPECT_EQ(g.StepGate(5000), CZNGate::kStepMoving);
  EXPECT_EQ(g.vtmovetime, 1000) << "half the height, half the time";
  // 980 of 1000 ms cover 980 * 35 / 1000 = 34 of the 35, so 1 is left just before the end.
  g.StepGate(5980);
  EXPECT_EQ(g.grilley, 1);
  g.StepGate(6000);
  EXPECT_EQ(g.grilley, 0);
  EXPECT_TRUE(g.IsClosed());
  EXPECT_EQ(g.StepGate(6070), CZNGate::kStepResting);

  // Opening again half-way down starts a new move from where the grille is.
  g.OpenNow();
  // The first step after an order only records the start, so the height is still 0 here and 500 ms
  // later it is 500 * 70 / 2000 = 17.
  g.StepGate(7000);
  g.StepGate(7500);  // 17 up
  ASSERT_EQ(g.grilley, 17);
  g.CloseNow();
  EXPECT_EQ(g.bmovestarted, 0);
  g.StepGate(7600);
  EXPECT_EQ(g.cmovestart, 17);
  EXPECT_EQ(g.vtmovetime, 17 * 2000 / 70);
  EXPECT_EQ(g.bPassAplied, 1) << "the move starts below the threshold";
  // 17 * 2000 / 70 is 485 in whole numbers, so exactly this long after the start the grille is
  // down.
  g.StepGate(7600 + 485);
  EXPECT_EQ(g.grilley, 0);
}

TEST_F(GateTest, ABrokenGateStaysDownAndPassable) {
  CZNGate g(TPoint{0, 0}, TPoint{0, 0});
  g.state = 1;
  g.grilley = 50;
  // OnBroken sets only the state and the grille, so the damage has to be given by hand for OpenNow
  // and StepGate to see a broken gate.
  g.damagestate = kDamageBroken;
  g.OnBroken();
  EXPECT_EQ(g.state, 0);
  EXPECT_EQ(g.grilley, 0);
  g.OpenNow();
  EXPECT_EQ(g.state, 0) << "opening a broken gate does nothing";
  EXPECT_EQ(g.StepGate(100), CZNGate::kStepMoving);
  EXPECT_EQ(g.grilley, 0);
  EXPECT_TRUE(g.IsPassable()) << "broken, with the grille down";
  // Any damage short of broken leaves the answer to the height, and the grille is at 0.
  g.damagestate = kDamageHeavy;
  EXPECT_FALSE(g.IsPassable());
  g.state = 7;
  EXPECT_EQ(g.StepGate(200), CZNGate::kStepMoving) << "an unknown state only waits";
  EXPECT_EQ(g.grilley, 0);
  // The flag was set by the first step although the gate was broken, because that mark comes
  // before the damage test.
  EXPECT_EQ(g.bFirstInit, 1);
}

TEST_F(GateTest, LookAroundSortsFriendsFromEnemies) {
  // Set on the gate owner's side only, since LookAround reads the owner's relations and not those
  // of player 3.
  GetGamePlayer(1)->relations[3] |= kRelCeaseFire;
  CZNGate* g = Gatehouse(1, TPoint{1000, 1000});
  ASSERT_NE(g, nullptr);
  struct Case {
    const char* name;
    const char* cls;
    int32_t player;
    bool hidden, dead;
    int32_t enemies, friends;
  };
  const Case cases[] = {
      {"own soldier", "Soldier", 1, false, false, 0, 1},
      {"ally under cease-fire", "Soldier", 3, false, false, 0, 1},
      {"enemy soldier", "Soldier", 2, false, false, 1, 0},
      {"hidden enemy", "Soldier", 2, true, false, 0, 0},
      {"dead enemy", "Soldier", 2, false, true, 0, 0},
      {"harmless animal", "Deer", 2, false, false, 0, 0},
      {"biting animal", "Biter", 2, false, false, 1, 0},
      {"peasant", "PeasantAmbient", 2, false, false, 0, 0},
  };
  for (const Case& c : cases) {
    // Each unit stands 100 map units from the gate: inside the radius of 200, outside the one of
    // 50.
    CZNScriptObj* u = UnitAt(c.cls, c.player, TPoint{1100, 1000});
    ASSERT_NE(u, nullptr) << c.name;
    if (c.hidden) u->AddFlags(kMapObjHidden);
    if (c.dead) u->health = 0;
    // Starting from 7 shows that LookAround writes both fields, the zeros included.
    g->enemiesaround = g->friendsaround = 7;
    g->LookAround(200);
    EXPECT_EQ(g->enemiesaround, c.enemies) << c.name;
    EXPECT_EQ(g->friendsaround, c.friends) << c.name;
    g->LookAround(50);
    EXPECT_EQ(g->enemiesaround + g->friendsaround, 0) << c.name << ": out of reach";
    // Removed before the next case, so that each look finds one unit at most.
    delete u;
  }
  delete g;
}

TEST_F(GateTest, PassLineWalk) {
  struct Case {
    TPoint a, b;
    std::vector<TPoint> cells;
  };
  // In the first case err runs 6, 2, -2, so the row changes after the third cell. The second goes
  // 2 cells left and 3 up and lists (2,2) twice, once as a step's own cell and once as the cell
  // below. In the third the walk starts at cell (-2,-2), and of its eight visits only the lower
  // cells of the last two steps lie on the map.
  const Case cases[] = {
      // Flat: row 0 for x 0-2, row 1 for 3-7, row 2 for 8-10, each with the
      // cell below.
      {{0, 0}, {160, 32}, {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}, {3, 1}, {3, 2}, {4, 1}, {4, 2}, {5, 1},
                           {5, 2}, {6, 1}, {6, 2}, {7, 1}, {7, 2}, {8, 2}, {8, 3}, {9, 2}, {9, 3}, {10, 2}, {10, 3}}},
      // Backwards and steep.
      {{48, 48}, {16, 0}, {{3, 3}, {3, 4}, {2, 2}, {2, 3}, {2, 1}, {2, 2}, {1, 0}, {1, 1}}},
      // Off the map's top-left corner: those cells are left out.
      {{-40, -40}, {16, -16}, {{0, 0}, {1, 0}}},
  };
  for (const Case& c : cases) {
    CZNGate g(c.a, c.b);
    const std::vector<TPoint> got = g.PassLineCells();
    // Sizes are asserted first because the loop below indexes both lists by the length of `got`.
    ASSERT_EQ(got.size(), c.cells.size()) << c.a.x << "," << c.a.y;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].x, c.cells[i].x) << i;
      EXPECT_EQ(got[i].y, c.cells[i].y) << i;
    }
  }
}

TEST_F(GateTest, PassPointsComeFromTheEntity) {
  auto* e = new CZNEntity();
  // Offsets from the gate's position: 864 - 80 = 784 for A, and 864 + 80 = 944 for B.
  e->points[0] = TZNEntityPoint{-80, 0, 5};
  e->points[1] = TZNEntityPoint{80, 16, 5};
  e->pointCount = 2;
  GiveEntity("Gatehouse", e);
  CZNGate* g = Gatehouse(1, TPoint{864, 1792});
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->GetPassPointA().x, 784);
  EXPECT_EQ(g->GetPassPointA().y, 1792);
  EXPECT_EQ(g->GetPassPointB().x, 944);
  EXPECT_EQ(g->GetPassPointB().y, 1808);
  // Cells 49-59 of rows 112 and 113 (the line steps down once, half-way).
  g->ClosePassLine();
  // 784 / 16 = 49 and 944 / 16 = 59 make 11 steps of two cells each. No cell repeats on this flat
  // line, so 22 visits are 22 cells.
  EXPECT_EQ(Blocked(), 22);
  EXPECT_EQ(map->pass.Get(49, 112), 1u);
  // The far end lies in row 113, so this is the cell below it.
  EXPECT_EQ(map->pass.Get(59, 114), 1u);
  g->OpenPassLine();
  EXPECT_EQ(Blocked(), 0);
  // A gate whose entity has fewer than two points has its line at its place.
  e->pointCount = 1;
  EXPECT_EQ(g->GetPassPointB().x, 864);
  delete g;
}

TEST_F(GateTest, ClosingAndReopeningAStraightSteepLine) {
  // Both points are in column 6, from row 6 to row 22: 17 steps and 34 visits, but only the 18
  // cells of rows 6 to 23.
  CZNGate g(TPoint{100, 100}, TPoint{100, 356});
  ASSERT_EQ(Blocked(), 0);
  g.ClosePassLine();
  EXPECT_EQ(Blocked(), 18);
  EXPECT_EQ(g.savedpass.size(), 34u) << "each inner cell is visited twice";
  g.ClosePassLine();  // a second close keeps the first bits
  g.OpenPassLine();
  EXPECT_EQ(Blocked(), 0) << "a forward restore would leave 16";

  // Cells blocked before stay blocked; a second open changes nothing.
  map->pass.Set(6, 10, 1);
  map->pass.Set(6, 23, 1);
  g.ClosePassLine();
  g.OpenPassLine();
  g.OpenPassLine();
  EXPECT_EQ(Blocked(), 2);
  EXPECT_EQ(map->pass.Get(6, 10), 1u);
  EXPECT_EQ(map->pass.Get(6, 23), 1u);
  map->pass.Set(6, 10, 0);
  map->pass.Set(6, 23, 0);

  // Fewer saved bytes than cells (a loaded line): only those are restored.
  g.ClosePassLine();
  // The first four visits are (6,6), (6,7), (6,7) and (6,8): three different cells, so 15 of the
  // 18 stay blocked.
  g.savedpass.resize(4);
  g.OpenPassLine();
  EXPECT_EQ(Blocked(), 18 - 3);
}

TEST_F(GateTest, ScriptFunctions) {
  CZNGate* g = Gatehouse(1, TPoint{500, 500});
  ASSERT_NE(g, nullptr);
  g->state = 1;
  g->grilley = 70;
  // Stale on purpose: the last note of the script is 0 only if LookAround clears it.
  g->enemiesaround = 1;
  scriptapi_test::g_notes.clear();
  std::vector<std::string> reports;
  ScriptErrorSink previous = nullptr;
  void* previousUser = nullptr;
  // A lambda without captures converts to the plain function pointer; the list of reports travels
  // through the user pointer instead.
  SetScriptErrorSink([](const char* text, void* user) { static_cast<std::vector<std::string>*>(user)->push_back(text); },
                     &reports, &previous, &previousUser);
  Order(g,
        "{ Gate x; Gate none; x = this.AsGate();"
        "  if (x.IsOpened()) Note(1); else Note(0);"
        "  if (x.IsClosed()) Note(1); else Note(0);"
        "  if (x.AreEnemiesAround()) Note(1); else Note(0);"
        "  if (x.AreFriendsAround()) Note(1); else Note(0);"
        "  if (none.IsOpened()) Note(1); else Note(0);"
        "  if (none.IsClosed()) Note(1); else Note(0);"
        "  x.CloseNow(); Note(2);"
        "  none.OpenNow(); Note(3);"
        "  x.LookAround(300);"
        "  if (x.AreEnemiesAround()) Note(1); else Note(0);"
        "  Sleep(100000); }");
  RunUntil(GetGame()->GetGameTimeValue() + 20);
  // In order: opened, not closed, enemies, no friends; then for `none` opened and not closed; then
  // the two moves; then no enemies after the look-around.
  EXPECT_EQ(scriptapi_test::g_notes, (std::vector<int32_t>{1, 0, 1, 0, 1, 0, 2, 3, 0}))
      << "an invalid gate counts as opened, not closed; the latent calls continue at once";
  EXPECT_EQ(g->state, 0) << "CloseNow";
  EXPECT_EQ(g->bmovestarted, 0);
  // Put back before the next ASSERT, which may leave the test early while the sink still points at
  // the local list.
  SetScriptErrorSink(previous, previousUser, nullptr, nullptr);
  // One each for IsOpened, IsClosed and OpenNow on `none`; the calls on x report nothing.
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[0], "The function 'Gate::IsOpened' called for an uninitialized or invalid object.");
  EXPECT_EQ(reports[2], "The function 'Gate::OpenNow' called for an uninitialized or invalid object.");
  delete g;
}

TEST_F(GateTest, SavedAndRefused) {
  CZNGate* g = Gatehouse(2, TPoint{800, 800});
  ASSERT_NE(g, nullptr);
  g->state = 1;
  g->grilley = 33;
  g->bmovestarted = 1;
  g->vtmovestart = 400;
  g->vtmovetime = 2000;
  g->cmovestart = 0;
  g->cmovedist = 70;
  g->friendsaround = 1;
  g->bFirstInit = 1;
  // Two bytes are the most a one-cell line may have, so this save sits right at the limit that
  // loading checks.
  g->savedpass = {0, 1};
  const std::string bytes = GateSave(g);
  const uint16_t handle = g->handle;
  // The first gate is gone before the load, so that the loaded one can take the same handle, as
  // checked below.
  delete g;
  RunUntil(GetGame()->GetGameTimeValue() + 10);

  const char* error = nullptr;
  CZNGate* loaded = KindOf<CZNGate>(GateLoad(bytes, &error));
  ASSERT_EQ(error, nullptr);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->handle, handle);
  EXPECT_EQ(loaded->grilley, 33);
  EXPECT_EQ(loaded->vtmovetime, 2000);
  EXPECT_EQ(loaded->friendsaround, 1);
  EXPECT_EQ(loaded->savedpass, (std::vector<uint8_t>{0, 1}));
  EXPECT_EQ(GateSave(loaded), bytes) << "saved again, the same bytes";

  struct Bad {
    const char* name;
    int32_t grilley, bmovestarted, vtmovetime;
    size_t saved;
  };
  // Each row breaks one rule and keeps the others, so a refusal can come from that rule alone. The
  // first two rows have time 0 as well, which is allowed while no move is under way.
  const Bad bad[] = {
      {"grille above the top", 71, 0, 0, 0},
      {"grille below the bottom", -1, 0, 0, 0},
      {"a running move of no time", 10, 1, 0, 0},
      {"a running move of negative time", 10, 1, -5, 0},
      {"more saved bytes than the line visits", 10, 0, 0, 3},
  };
  delete loaded;
  RunUntil(GetGame()->GetGameTimeValue() + 10);
  for (const Bad& b : bad) {
    // Starts from the good save, spoils the fields and saves again; saving checks none of them, so
    // the refusal has to come from the load.
    CZNGate* copy = KindOf<CZNGate>(GateLoad(bytes, &error));
    ASSERT_NE(copy, nullptr) << b.name;
    copy->grilley = b.grilley;
    copy->bmovestarted = b.bmovestarted;
    copy->vtmovetime = b.vtmovetime;
    // The class has no entity: its line is one cell, two visits.
    copy->savedpass.assign(b.saved, 0);
    const std::string worse = GateSave(copy);
    delete copy;
    RunUntil(GetGame()->GetGameTimeValue() + 10);
    // Reset so that a result of the load before cannot pass for this one.
    error = nullptr;
    CZNPersistent* p = GateLoad(worse, &error);
    EXPECT_STREQ(error, "INVALIDFORMAT") << b.name;
    delete p;
    RunUntil(GetGame()->GetGameTimeValue() + 10);
  }
  // One cut falls in the middle and one takes only the last byte. Any error will do here, since
  // the place of the cut decides which one comes up.
  for (size_t cut : {bytes.size() / 2, bytes.size() - 1}) {
    error = nullptr;
    CZNPersistent* p = GateLoad(bytes.substr(0, cut), &error);
    EXPECT_NE(error, nullptr) << cut;
    delete p;
    RunUntil(GetGame()->GetGameTimeValue() + 10);
  }
}

}  // namespace
