#include "game/map/exploration.h"

#include <gtest/gtest.h>

#include <string>

#include "game/map/map_test_support.h"
#include "persist/persist_stream_binary.h"
#include "persist/thread_dispatch.h"
#include "storage/hpfs_test_file.h"

namespace {

class Exploration : public MapTest {
 protected:
  void SetUp() override {
    MapTest::SetUp();
    bounds.Set(0, 0, 4095, 4095);
    ex = std::make_unique<CZNExploration>(4096, &bounds);
  }
  void TearDown() override {
    ex.reset();
    MapTest::TearDown();
  }
  std::string Save(CZNExploration* e) {
    std::string bytes;
    auto* f = new CTestMemFile();
    f->SaveOnClose(&bytes);
    CZNPersistStreamSave save;
    save.Attach(f, true);
    e->Persist(&save);
    save.Close();
    return bytes;
  }
  const char* Load(CZNExploration* e, const std::string& bytes) {
    CZNPersistStreamLoad load;
    load.Attach(new CTestMemFile(bytes), true);
    try {
      e->Persist(&load);
    } catch (const CZNPersistException& x) {
      return x.error;
    }
    return nullptr;
  }
  TRect bounds;
  std::unique_ptr<CZNExploration> ex;
};

TEST_F(Exploration, ExploreAreaCoversMiddleCellsAndPaintsTheRest) {
  ex->ExploreArea(2048, 2048, 2048, 1);
  int full = 0, partial = 0;
  for (int cy = 0; cy < 4096; cy += 1024) {
    for (int cx = 0; cx < 4096; cx += 1024) {
      uint32_t st = ex->GetState(cx, cy, 0);
      bool middle = (cx == 1024 || cx == 2048) && (cy == 1024 || cy == 2048);
      EXPECT_EQ(st, middle ? 3u : 2u) << cx << "," << cy;
      EXPECT_EQ(ex->FindDetail(cx, cy, 0) != nullptr, !middle);
      full += st == 3;
      partial += st == 2;
      EXPECT_EQ(ex->GetState(cx, cy, 1), 0u);
    }
  }
  EXPECT_EQ(full, 4);
  EXPECT_EQ(partial, 12);
  EXPECT_EQ(ex->DetailCount(0), 12u);
  EXPECT_TRUE(ex->IsExplored(TPoint{1000, 1000}, 0));
  EXPECT_FALSE(ex->IsExplored(TPoint{0, 0}, 0));
  EXPECT_FALSE(ex->IsExplored(TPoint{1000, 1000}, 1));
  EXPECT_TRUE(ex->IsExplored(TPoint{0, 0}, 8));
  EXPECT_TRUE(ex->IsExplored(TPoint{2048, 2048}, 0));
}

TEST_F(Exploration, ExploreAroundOnlyRaisesLevels) {
  ex->ExploreAround(500, 500, 200, 0x3);
  ASSERT_EQ(ex->GetState(0, 0, 0), 2u);
  ASSERT_EQ(ex->GetState(0, 0, 1), 2u);
  EXPECT_EQ(ex->GetState(1024, 0, 0), 0u);  // the circle does not reach it
  EXPECT_EQ(ex->GetPending(0, 0), 0x5u);
  const ZNGrid32x4* g = ex->FindDetail(0, 0, 0);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->GetAt(512, 512), 15u);
  EXPECT_EQ(g->GetAt(0, 0), 0u);
  EXPECT_TRUE(ex->IsExplored(TPoint{500, 500}, 0));
  EXPECT_FALSE(ex->IsExplored(TPoint{10, 1000}, 0));
  std::string before = Save(ex.get());
  ex->ExploreAround(500, 500, 200, 0x3);  // standing still changes nothing
  EXPECT_EQ(Save(ex.get()), before);
  EXPECT_EQ(ex->DetailCount(0), 1u);
  ex->ExploreAround(500, 500, 0, 0x3);
  ex->ExploreAround(500, 500, 100, 0);
  EXPECT_EQ(Save(ex.get()), before);
}

TEST_F(Exploration, TidyCompletesANearlyExploredCell) {
  ex->ExploreArea(512, 512, 700, 1);  // most of cell (0, 0), corners unexplored
  ASSERT_EQ(ex->GetState(0, 0, 0), 2u);
  int runs = 0;
  while (ex->GetState(0, 0, 0) == 2 && runs < 2000) {
    ex->Tidy();
    ++runs;
  }
  EXPECT_EQ(ex->GetState(0, 0, 0), 3u);
  EXPECT_EQ(ex->FindDetail(0, 0, 0), nullptr);
  EXPECT_EQ(ex->GetPending(0, 0) & 3u, 0u);
  EXPECT_GT(runs, 1);
}

TEST_F(Exploration, TidyRunsAsThread13) {
  ex->Start();
  ex->ExploreArea(512, 512, 700, 1);
  for (uint32_t t = 0; t < 129 * 400 && ex->GetState(0, 0, 0) == 2; t += 129) sync.RunUntil(t);
  EXPECT_EQ(ex->GetState(0, 0, 0), 3u);
  ASSERT_NE(ex->FindThread(kThreadExplorationUpdate), nullptr);
}

TEST_F(Exploration, ExploreAllAndSaveLoad) {
  ex->ExploreArea(2048, 2048, 2048, 1);
  ex->ExploreAround(3500, 300, 300, 0x80);
  std::string bytes = Save(ex.get());
  CZNExploration back(4096, &bounds);
  ASSERT_EQ(Load(&back, bytes), nullptr);
  EXPECT_EQ(back.DetailCount(0), 12u);
  EXPECT_EQ(back.DetailCount(7), 1u);
  EXPECT_EQ(back.GetPending(3072, 0), 0u);  // pending bits are not saved
  EXPECT_TRUE(back.IsExplored(TPoint{1000, 1000}, 0));
  EXPECT_EQ(Save(&back), bytes);

  ex->ExploreAll();
  EXPECT_EQ(ex->allExplored, 1u);
  for (int p = 0; p < 8; ++p) EXPECT_EQ(ex->DetailCount(p), 0u);
  EXPECT_EQ(ex->GetPending(3072, 0), 0u);
  EXPECT_TRUE(ex->IsExplored(TPoint{0, 0}, 5));
  CZNExploration all(4096, &bounds);
  ASSERT_EQ(Load(&all, Save(ex.get())), nullptr);
  EXPECT_EQ(all.GetState(0, 0, 7), 3u);
  EXPECT_EQ(all.DetailCount(0), 0u);
}

TEST_F(Exploration, LoadRefusesOtherSizesAndTruncations) {
  ex->ExploreArea(2048, 2048, 2048, 1);
  std::string bytes = Save(ex.get());
  CZNExploration wide(8192, nullptr);
  EXPECT_EQ(Load(&wide, bytes), ERR_INVALIDFORMAT);
  for (size_t cut : {size_t(3), size_t(30), bytes.size() / 2, bytes.size() - 1}) {
    CZNExploration e(4096, &bounds);
    EXPECT_NE(Load(&e, bytes.substr(0, cut)), nullptr) << cut;
  }
}

TEST_F(Exploration, FeedFogBlackensUnexplored) {
  ex->ExploreArea(2048, 2048, 2048, 1);
  uint16_t buf[4][4];
  for (auto& row : buf) for (uint16_t& v : row) v = 20000;
  FogBufferView fog;
  fog.values = &buf[0][0];
  fog.originX = 1000;
  fog.originY = 1000;
  fog.columns = fog.rows = fog.stride = 4;
  ex->FeedFog(&fog, 0, 0, 4095, 4095, 0);
  EXPECT_EQ(buf[0][0], 15 * 1024);  // (1000, 1000): full detail level
  EXPECT_EQ(buf[3][3], 20000);      // (1048, 1048): a fully explored cell
  uint16_t far = 20000;
  FogBufferView one{&far, 0, 0, 1, 1, 1};
  ex->FeedFog(&one, 0, 0, 4095, 4095, 0);
  EXPECT_EQ(far, 0);
  far = 20000;
  ex->FeedFog(&one, 0, 0, 4095, 4095, 1);
  EXPECT_EQ(far, 0);
  far = 20000;
  ex->FeedFog(&one, 0, 0, 4095, 4095, 8);
  EXPECT_EQ(far, 20000);
}

}  // namespace
