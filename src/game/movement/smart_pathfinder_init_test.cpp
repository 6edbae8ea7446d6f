#include "game/movement/smart_pathfinder_init.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "game/map/app_config.h"
#include "game/movement/movement_test_support.h"
#include "game/movement/smart_graph_build.h"
#include "game/movement/smart_pathfinder.h"
#include "persist/class_registry.h"
#include "persist/object_handles.h"
#include "persist/persist_stream_binary.h"
#include "script/compiled_script_registry.h"
#include "script/script_host.h"
#include "storage/hpfs_test_file.h"
#include "testsupport/temp_dir.h"

namespace {

// Saves and loads only the build state (the bool "delayed" and its record).
class InitRoot : public CZNPersistent {
 public:
  void Persist(CZNPersistStream* stream) override { PersistPathfinderInit(stream); }
};

std::string SaveInit() {
  std::string bytes;
  auto* file = new CTestMemFile();
  file->SaveOnClose(&bytes);
  CZNPersistStreamSave save;
  save.Attach(file, true);
  InitRoot root;
  save.PersistObjectRef(root, "root");
  save.Close();
  return bytes;
}

// The pathfinder part of a saved game: "pathfinder", then the build's.
class PathfinderRoot : public CZNPersistent {
 public:
  void Persist(CZNPersistStream* stream) override { PersistPathfinder(stream); }
};

std::string SavePathfinder() {
  std::string bytes;
  auto* file = new CTestMemFile();
  file->SaveOnClose(&bytes);
  CZNPersistStreamSave save;
  save.Attach(file, true);
  PathfinderRoot root;
  save.PersistObjectRef(root, "root");
  save.Close();
  return bytes;
}

const char* LoadPathfinder(const std::string& bytes) {
  CZNPersistStreamLoad load;
  load.Attach(new CTestMemFile(bytes), true);
  try {
    PathfinderRoot root;
    load.PersistObjectRef(root, "root");
  } catch (const CZNPersistException& e) {
    return e.error;
  }
  return nullptr;
}

const char* LoadInit(const std::string& bytes) {
  CZNPersistStreamLoad load;
  load.Attach(new CTestMemFile(bytes), true);
  try {
    InitRoot root;
    load.PersistObjectRef(root, "root");
  } catch (const CZNPersistException& e) {
    return e.error;
  }
  return nullptr;
}

// The graph as text: what `map spf` prints of it.
std::string Describe(const TSmartPathData& g) {
  std::string out = std::to_string(g.areas.size()) + " " + std::to_string(g.links.size()) + " " +
                    std::to_string(g.complexAreas.size()) + " " + std::to_string(g.linkPoints) + "\n";
  for (const TSmartArea& a : g.areas) {
    out += std::to_string(a.center.x) + "," + std::to_string(a.center.y) + ":";
    for (const TSmartAreaLink& l : a.links) out += " " + std::to_string(l.area) + "/" + std::to_string(l.link);
    out += "\n";
  }
  for (const TLinkData& l : g.links) out += std::to_string(l.length) + " " + std::to_string(l.points.size()) + "\n";
  return out;
}

}  // namespace

class SmartInitTest : public MovementTest {
 protected:
  void SetUp() override {
    MovementTest::SetUp();
    ResetHandles();
    RegisterPersistentClasses();
    RegisterMovementClasses();
  }
  void TearDown() override {
    DiscardPathfinderInit();
    MovementTest::TearDown();
    DestroyClassRegistry();
    ResetHandles();
  }
  void DrawWalls() {
    DrawMap(2048, {});
    for (int32_t y = 2; y < 110; ++y) Block(40, y);
    for (int32_t y = 20; y < 126; ++y) Block(90, y);
    for (int32_t x = 50; x < 80; ++x) Block(x, 64);
  }
  // Runs the remaining steps of the build in progress in the script's order.
  static void Finish(int stage) {
    if (stage <= 0)
      while (SPFFindAreasQuant()) {
      }
    if (stage <= 1) {
      SPFInitData();
      SPFInitDirectionData();
      SPFInitPointToAreaData();
      SPFInitConnectData();
    }
    if (stage <= 2)
      while (SPFCalcConnectHighResQuant()) {
      }
    if (stage <= 3) SPFIncreaseConnect();
    while (SPFIncreaseConnectQuant()) {
    }
    SPFDone();
  }
};

TEST_F(SmartInitTest, StepsWithoutABuildDoNothing) {
  DrawMap(1024, {});
  EXPECT_FALSE(SPFFindAreasQuant());
  SPFInitData();
  SPFInitDirectionData();
  SPFInitPointToAreaData();
  SPFInitConnectData();
  EXPECT_FALSE(SPFCalcConnectHighResQuant());
  SPFIncreaseConnect();
  EXPECT_FALSE(SPFIncreaseConnectQuant());
  SPFDone();
  EXPECT_EQ(g_pathfinder, nullptr);
  EXPECT_EQ(GetPathfinderInit(), nullptr);
}

TEST_F(SmartInitTest, SlicedBuildEqualsTheSynchronousOne) {
  DrawWalls();
  CZNSmartPathfinder sync(true);
  ASSERT_NE(sync.data, nullptr);
  DrawWalls();
  CreatePathfinder(false);  // the tile pathfinder serves meanwhile
  TSmartPathfinderInit* init = BeginPathfinderInit();
  EXPECT_EQ(BeginPathfinderInit(), init);  // a second start makes no second build
  CZNSmartPathfinder* pf = init->pf;
  Finish(0);
  EXPECT_EQ(GetPathfinderInit(), nullptr);
  ASSERT_EQ(g_pathfinder, pf);
  EXPECT_EQ(Describe(*pf->data), Describe(*sync.data));
}

TEST_F(SmartInitTest, ConnectRowsAndShortcutQuantaCount) {
  DrawMap(4096, {});
  BeginPathfinderInit();
  while (SPFFindAreasQuant()) {
  }
  SPFInitData();
  SPFInitDirectionData();
  SPFInitPointToAreaData();
  SPFInitConnectData();
  ASSERT_EQ(GetPathfinderInit()->builder->W, 256);
  int trues = 0;
  while (SPFCalcConnectHighResQuant()) ++trues;
  EXPECT_EQ(trues, 251);
  EXPECT_EQ(GetPathfinderInit()->ly, 254);
  SPFIncreaseConnect();
  TSmartPathfinderInit* init = GetPathfinderInit();
  ASSERT_GE(init->newLinks.size(), 25u);
  init->newLinks.resize(25);
  EXPECT_TRUE(SPFIncreaseConnectQuant());
  EXPECT_EQ(init->dwIdx, 10u);
  EXPECT_TRUE(SPFIncreaseConnectQuant());
  EXPECT_EQ(init->dwIdx, 20u);
  EXPECT_FALSE(SPFIncreaseConnectQuant());
  EXPECT_EQ(init->dwIdx, 25u);
}

TEST_F(SmartInitTest, BuildSavedAtEachStageFinishesToTheSameGraph) {
  DrawWalls();
  CZNSmartPathfinder sync(true);
  ASSERT_NE(sync.data, nullptr);
  const std::string expected = Describe(*sync.data);
  for (int stage = 0; stage <= 3; ++stage) {
    DrawWalls();
    BeginPathfinderInit();
    // Part of the stage before saving.
    if (stage >= 0)
      for (int i = 0; i < 3; ++i) SPFFindAreasQuant();
    if (stage >= 1) {
      while (SPFFindAreasQuant()) {
      }
      SPFInitData();
      SPFInitDirectionData();
      SPFInitPointToAreaData();
      SPFInitConnectData();
    }
    if (stage >= 2)
      for (int i = 0; i < 40; ++i) SPFCalcConnectHighResQuant();
    if (stage >= 3) {
      while (SPFCalcConnectHighResQuant()) {
      }
      SPFIncreaseConnect();
      SPFIncreaseConnectQuant();
    }
    const std::string bytes = SaveInit();
    DiscardPathfinderInit();
    ASSERT_EQ(LoadInit(bytes), nullptr) << stage;
    ASSERT_NE(GetPathfinderInit(), nullptr);
    EXPECT_EQ(SaveInit(), bytes) << stage;
    CreatePathfinder(false);  // the tile pathfinder that serves meanwhile
    CZNSmartPathfinder* pf = GetPathfinderInit()->pf;
    Finish(stage == 0 ? 0 : stage == 1 ? 2 : stage == 2 ? 2 : 4);
    ASSERT_EQ(g_pathfinder, pf) << stage;
    EXPECT_EQ(Describe(*pf->data), expected) << stage;
    DestroyPathfinder();
  }
}

TEST_F(SmartInitTest, DamagedBuildRecordsFailWithoutABuild) {
  DrawWalls();
  BeginPathfinderInit();
  for (int i = 0; i < 3; ++i) SPFFindAreasQuant();
  const std::string bytes = SaveInit();
  DiscardPathfinderInit();
  // Nothing in progress: one byte 0.
  EXPECT_EQ(SaveInit(), std::string(1, '\0'));
  for (size_t cut : {size_t(1), size_t(10), bytes.size() / 2, bytes.size() - 1}) {
    EXPECT_NE(LoadInit(bytes.substr(0, cut)), nullptr) << cut;
    EXPECT_EQ(GetPathfinderInit(), nullptr) << cut;
  }
  std::string bad = bytes;
  bad[0] = 2;
  EXPECT_STREQ(LoadInit(bad), "INVALIDFORMAT");
  // Another map side.
  DrawMap(1024, {});
  EXPECT_STREQ(LoadInit(bytes), "INVALIDFORMAT");
  EXPECT_EQ(GetPathfinderInit(), nullptr);
}

// A game about to be restored gets only the tile pathfinder: the save
// brings the saved kind (a graph is neither built nor started for nothing);
// a save without a pathfinder gets the one NewPF asks for.
TEST_F(SmartInitTest, RestoredGamesTakeTheSavedPathfinder) {
  DrawWalls();
  struct Restore {
    int32_t newPF;
    bool saveSmart;   // else the tile pathfinder is saved
    bool saveNull;    // no pathfinder in the save
    const char* kind; // after the load
  } cases[] = {
      {2, false, false, "CZNTilePathfinder"},
      {0, true, false, "CZNSmartPathfinder"},
      {2, true, false, "CZNSmartPathfinder"},
      {2, false, true, "CZNSmartPathfinder"},
      {0, false, true, "CZNTilePathfinder"},
  };
  for (const Restore& c : cases) {
    SCOPED_TRACE(std::to_string(c.newPF) + " " + c.kind);
    DestroyPathfinder();
    if (c.saveSmart) g_pathfinder = new CZNSmartPathfinder(true);
    else if (!c.saveNull) g_pathfinder = new CZNTilePathfinder();
    const std::string bytes = SavePathfinder();
    g_config.newPF = c.newPF;
    CreatePathfinder(false, true);
    EXPECT_STREQ(g_pathfinder->GetClassName(), "CZNTilePathfinder");
    EXPECT_EQ(GetPathfinderInit(), nullptr);
    ASSERT_EQ(LoadPathfinder(bytes), nullptr);
    ASSERT_NE(g_pathfinder, nullptr);
    EXPECT_STREQ(g_pathfinder->GetClassName(), c.kind);
    if (auto* smart = KindOf<CZNSmartPathfinder>(g_pathfinder)) {
      EXPECT_NE(smart->data, nullptr);
    }
    EXPECT_EQ(GetPathfinderInit(), nullptr);
  }
  g_config.newPF = 0;
}

// The console command starts no build without the script host (the tools
// that run no game), and never a second one.
TEST_F(SmartInitTest, BuildSPFCommandStartsOneBuild) {
  DrawWalls();
  EXPECT_EQ(BuildSPFCommand(nullptr, nullptr), 0);
  EXPECT_EQ(GetPathfinderInit(), nullptr);
  TSmartPathfinderInit* init = BeginPathfinderInit();
  EXPECT_EQ(BuildSPFCommand(nullptr, nullptr), 0);
  EXPECT_EQ(GetPathfinderInit(), init);
}

// RunPathfinderInit compiles data/pathfinderinit.vs first: a script that
// does not compile starts nothing and the tile pathfinder stays. The real
// script then runs in the map's slot 10 on game time and installs the same
// graph as the synchronous build; "BuildSPF" twice starts one build.
TEST_F(SmartInitTest, BuildScriptRunsOnGameTimeAndABrokenOneKeepsTheTiles) {
  static const ScriptRegistration routines[] = {RegisterSmartPathfinderFunctions};
  ASSERT_EQ(InitScriptHost(routines, 1, nullptr), nullptr);
  g_scriptRegistry = new CompiledScriptRegistry();
  DrawWalls();
  CZNSmartPathfinder whole(true);
  ASSERT_NE(whole.data, nullptr);
  DrawWalls();
  g_config.newPF = 0;
  CreatePathfinder(false);
  CZNPathfinder* tiles = g_pathfinder;

  dir.Write("data/pathfinderinit.vs", "{ SPFFindAreas_Quant( }");
  BuildSPFCommand(nullptr, nullptr);
  EXPECT_EQ(GetPathfinderInit(), nullptr);
  EXPECT_FALSE(GetCurrentMap()->IsScriptRunning(10));
  EXPECT_EQ(g_pathfinder, tiles);

  std::ifstream shipped(std::string(DM_GAMEDATA) + "/folder/data/pathfinderinit.vs", std::ios::binary);
  dir.Write("data/pathfinderinit.vs", std::string(std::istreambuf_iterator<char>(shipped), {}));
  BuildSPFCommand(nullptr, nullptr);
  TSmartPathfinderInit* init = GetPathfinderInit();
  ASSERT_NE(init, nullptr);
  EXPECT_TRUE(GetCurrentMap()->IsScriptRunning(10));
  BuildSPFCommand(nullptr, nullptr);
  EXPECT_EQ(GetPathfinderInit(), init);
  CZNSmartPathfinder* pf = init->pf;
  for (uint32_t t = 0; t < 100000 && GetPathfinderInit(); t += 100) sync.RunUntil(t);
  EXPECT_EQ(GetPathfinderInit(), nullptr);
  ASSERT_EQ(g_pathfinder, pf);
  EXPECT_EQ(Describe(*pf->data), Describe(*whole.data));
  EXPECT_FALSE(GetCurrentMap()->IsScriptRunning(10));

  GetCurrentMap()->KillAllThreads();
  delete g_scriptRegistry;
  g_scriptRegistry = nullptr;
  FreeScriptHost();
}

// The shipped script paces the build as the map's slot 10 is started: one
// slice every 100 ms of game time (the call interval), nothing between two
// slices, and in each slice a bounded part of the work, so the build spans
// many frames and a save can fall in the middle of any of its stages.
TEST_F(SmartInitTest, TheShippedScriptBuildsOneBoundedSliceEveryCallInterval) {
  static const ScriptRegistration routines[] = {RegisterSmartPathfinderFunctions};
  ASSERT_EQ(InitScriptHost(routines, 1, nullptr), nullptr);
  g_scriptRegistry = new CompiledScriptRegistry();
  // Rooms behind walls with doors: more areas than one slice makes.
  DrawMap(8192, {});
  for (int32_t k = 16; k < 512; k += 16)
    for (int32_t i = 0; i < 512; ++i)
      if (i % 16 != 8) {
        Block(k, i);
        Block(i, k);
      }
  CreatePathfinder(false);
  std::ifstream shipped(std::string(DM_GAMEDATA) + "/folder/data/pathfinderinit.vs", std::ios::binary);
  dir.Write("data/pathfinderinit.vs", std::string(std::istreambuf_iterator<char>(shipped), {}));
  BuildSPFCommand(nullptr, nullptr);
  ASSERT_NE(GetPathfinderInit(), nullptr);
  CZNMap* map = GetCurrentMap();

  // What the build has done: areas made, graph created, next row, pairs
  // collected, pairs added.
  using Progress = std::array<int64_t, 5>;
  auto progress = [] {
    const TSmartPathfinderInit* s = GetPathfinderInit();
    if (!s) return Progress{-1, -1, -1, -1, -1};
    return Progress{s->builder->areaCount, s->pf->data ? 1 : 0, s->ly, int64_t(s->newLinks.size()), s->dwIdx};
  };
  // Per slice at most: a few areas (a fill each), a few rows of cells, a
  // few quanta of ten pairs.
  constexpr int64_t kAreas = 64, kRows = 64, kPairs = 10 * 16;
  uint32_t slices = 0;
  bool sawAreas = false, sawRows = false, sawPairs = false;
  Progress before = progress();
  uint32_t due = 0;  // the script's next slice
  for (uint32_t t = 0; t <= 200000 && GetPathfinderInit(); ++t) {
    sync.RunUntil(t);
    const Progress now = progress();
    if (t != due) {
      ASSERT_EQ(now, before) << "work done at " << t << " between slices";
      continue;
    }
    ++slices;
    if (!GetPathfinderInit()) break;
    EXPECT_LE(now[0] - before[0], kAreas) << t;
    EXPECT_LE(now[2] - std::max<int64_t>(before[2], 2), kRows) << t;
    EXPECT_LE(now[4] - before[4], kPairs) << t;
    sawAreas = sawAreas || (now[0] > 0 && now[1] == 0);
    sawRows = sawRows || (now[2] > 2 && now[3] == 0);
    sawPairs = sawPairs || (now[4] > 0 && now[4] < now[3]);
    const ThreadRecord* record = map->FindThread(kScriptThreadBase + 10);
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->targetTime, t + 100) << "the slice at " << t << " was not followed after 100 ms";
    due = t + 100;
    before = now;
  }
  EXPECT_EQ(GetPathfinderInit(), nullptr);
  EXPECT_STREQ(g_pathfinder->GetClassName(), "CZNSmartPathfinder");
  EXPECT_TRUE(sawAreas && sawRows && sawPairs) << "a stage ended within one slice";
  EXPECT_GT(slices, 10u);

  map->KillAllThreads();
  delete g_scriptRegistry;
  g_scriptRegistry = nullptr;
  FreeScriptHost();
}
