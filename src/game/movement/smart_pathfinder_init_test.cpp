#include "game/movement/smart_pathfinder_init.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "game/movement/movement_test_support.h"
#include "game/movement/smart_graph_build.h"
#include "game/movement/smart_pathfinder.h"
#include "game/shell/config_ini.h"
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
