#include "game/map/exploration.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <random>
#include <string>
#include <tuple>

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

// Tidy's work on a partly explored cell, word by word, against the rule
// level by level: a cell with every level at 15 is dropped as explored; one
// already completing, or with at most 102 levels below 15 and no corner at
// 15, raises every level under 15 by one. Grids of random levels, of levels
// mostly at 15, of few levels left and of corners at 15, each tidied until
// the cell is explored.
TEST_F(Exploration, TidyRaisesLevelsAsThePlainRule) {
  std::mt19937 random(20261216);
  auto pick = [&](uint32_t lo, uint32_t hi) { return std::uniform_int_distribution<uint32_t>(lo, hi)(random); };
  for (int32_t round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    const int32_t p = int32_t(pick(0, 7));
    ex->ExploreAround(512, 512, 300, 1u << p);
    ZNGrid32x4* g = ex->partGrids[p].at(CZNExploration::Key(0, 0)).get();
    std::array<uint32_t, 1024> levels;
    const uint32_t kind = pick(0, 3), left = pick(0, 140);
    for (uint32_t i = 0; i < 1024; ++i) {
      uint32_t v = pick(0, 15);
      if (kind == 1) v = pick(0, 20) == 0 ? pick(0, 14) : 15;
      if (kind >= 2) v = i < left ? pick(0, 14) : 15;
      levels[i] = v;
    }
    if (kind == 2) std::shuffle(levels.begin(), levels.end(), random);
    if (kind == 3) levels[0] = levels[31] = levels[992] = levels[1023] = pick(0, 1) ? 15 : 3;
    for (uint32_t i = 0; i < 1024; ++i) g->Set(i % 32, i / 32, levels[i]);
    bool completing = false;
    for (int32_t step = 0; step < 40 && ex->GetState(0, 0, p) == 2; ++step) {
      // Tidy's next step works this cell.
      ex->scanX = ex->scanY = ex->scanPlayer = 0;
      uint32_t below = 0;
      for (uint32_t v : levels) below += v != 15;
      if (below == 0) {
        ex->Tidy();
        EXPECT_EQ(ex->GetState(0, 0, p), 3u);
        EXPECT_EQ(ex->FindDetail(0, 0, p), nullptr);
        break;
      }
      if (below <= 102 && levels[0] != 15 && levels[31] != 15 && levels[992] != 15 && levels[1023] != 15)
        completing = true;
      if (completing)
        for (uint32_t& v : levels) v += v < 15;
      ex->Tidy();
      ASSERT_EQ(ex->FindDetail(0, 0, p), g);
      for (uint32_t i = 0; i < 1024; ++i) ASSERT_EQ(g->Get(i % 32, i / 32), levels[i]) << "level " << i << " step " << step;
      EXPECT_EQ((ex->GetPending(0, 0) >> (2 * p)) & 3u, completing ? 2u : 0u);
      // Pending again, as a unit walking there marks it.
      ex->pendingGrid.SetAt(0, 0, ex->pendingGrid.GetAt(0, 0) | (1u << (2 * p)));
    }
    ex->ExploreAll();
    ex = std::make_unique<CZNExploration>(4096, &bounds);
  }
}

// Tidy's scan for the next pending (cell, player) against the walk written
// plainly: from the cursor's player on in its cell, then cell after cell
// (rows of cells, wrapping round the map), stopping at a cell with anything
// pending or back at the start. Pending bits without detail grids (a step
// only clears them) are set sparsely, often nowhere at all, with the cursor
// anywhere: the cursor and every pending bit stay as the plain walk leaves
// them.
TEST_F(Exploration, TidyScansAsThePlainWalk) {
  std::mt19937 random(20261217);
  auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(random); };
  constexpr int32_t kCells = 4;  // 4096 / 1024 a side
  std::array<uint32_t, kCells * kCells> pending{};
  int32_t scanX = 0, scanY = 0, scanPlayer = 0;
  auto plainTidy = [&] {
    const int32_t startX = scanX, startY = scanY;
    auto advance = [&] {
      scanPlayer = 0;
      scanX += 1024;
      if (scanX >= 4096) {
        scanX = 0;
        scanY += 1024;
        if (scanY >= 4096) scanY = 0;
      }
    };
    auto at = [&]() -> uint32_t& { return pending[size_t(scanY / 1024 * kCells + scanX / 1024)]; };
    for (;;) {
      for (int32_t p = scanPlayer; p < 8; ++p) {
        if ((at() >> (2 * p)) & 3) {
          at() &= ~(3u << (2 * p));
          scanPlayer = p + 1;
          if (scanPlayer > 7) advance();
          return;
        }
      }
      advance();
      if (at() != 0) return;
      if (scanX == startX && scanY == startY) return;
    }
  };
  for (int32_t step = 0; step < 4000; ++step) {
    switch (pick(0, 5)) {
      case 0:  // nothing pending anywhere
        pending.fill(0);
        break;
      case 1:  // a few pending bits
        for (int32_t k = pick(1, 3); k > 0; --k) {
          const int32_t cell = pick(0, kCells * kCells - 1), p = pick(0, 7);
          pending[size_t(cell)] |= uint32_t(pick(1, 3)) << (2 * p);
        }
        break;
      case 2:  // the cursor anywhere
        scanX = pick(0, kCells - 1) * 1024;
        scanY = pick(0, kCells - 1) * 1024;
        scanPlayer = pick(0, 7);
        break;
      default:
        break;
    }
    for (int32_t cell = 0; cell < kCells * kCells; ++cell)
      ex->pendingGrid.SetAt(uint32_t(cell % kCells * 1024), uint32_t(cell / kCells * 1024), pending[size_t(cell)]);
    ex->scanX = scanX;
    ex->scanY = scanY;
    ex->scanPlayer = scanPlayer;
    ex->Tidy();
    plainTidy();
    ASSERT_EQ(ex->scanX, scanX) << "step " << step;
    ASSERT_EQ(ex->scanY, scanY) << "step " << step;
    ASSERT_EQ(ex->scanPlayer, scanPlayer) << "step " << step;
    for (int32_t cell = 0; cell < kCells * kCells; ++cell)
      ASSERT_EQ(ex->GetPending(cell % kCells * 1024, cell / kCells * 1024), pending[size_t(cell)])
          << "cell " << cell << " step " << step;
  }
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

// A fog over many partly explored cells, each with levels of its own: every
// entry takes the bilinear level of the four 32-unit lattice points around
// it, each read from the cell that holds it (points on a cell's edge from
// the next cell), where that is below the entry's value.
TEST_F(Exploration, FeedFogReadsEachPointFromItsOwnCell) {
  // Circles of several sizes around cell corners and edges leave cells
  // partly explored with different levels.
  const int32_t around[][3] = {{1024, 1024, 300}, {2040, 1030, 500}, {1500, 2048, 700}, {3000, 3000, 200},
                               {2048, 2900, 400}, {700, 2500, 260}};
  for (const auto& a : around) ex->ExploreAround(a[0], a[1], a[2], 1);
  int32_t partial = 0;
  for (int32_t cy = 0; cy < 4096; cy += 1024)
    for (int32_t cx = 0; cx < 4096; cx += 1024) partial += ex->GetState(cx, cy, 0) == 2 ? 1 : 0;
  ASSERT_GE(partial, 6);
  auto levelAt = [&](int32_t px, int32_t py) -> int32_t {
    if (px < 0 || py < 0 || px >= 4096 || py >= 4096) return 0;
    const uint32_t st = ex->GetState(px, py, 0);
    if (st != 2) return st == 3 ? 15 * 1024 : 0;
    const ZNGrid32x4* g = ex->FindDetail(px, py, 0);
    return g ? int32_t(g->GetAt(px % 1024, py % 1024)) * 1024 : 0;
  };
  constexpr int32_t kColumns = 250, kRows = 250;
  std::vector<uint16_t> buf(size_t(kColumns) * kRows, 20000);
  FogBufferView fog;
  fog.values = buf.data();
  fog.originX = 8;
  fog.originY = 24;
  fog.columns = fog.rows = fog.stride = kColumns;
  ex->FeedFog(&fog, 0, 0, 4095, 4095, 0);
  int32_t lowered = 0;
  for (int32_t j = 0; j < kRows; ++j) {
    for (int32_t i = 0; i < kColumns; ++i) {
      const int32_t mx = fog.originX + 16 * i, my = fog.originY + 16 * j;
      int32_t want = 20000;
      const uint32_t st = ex->GetState(mx, my, 0);
      if (st == 0) {
        want = 0;
      } else if (st == 2) {
        const int32_t x0 = mx / 32 * 32, y0 = my / 32 * 32, fx = mx - x0, fy = my - y0;
        const int32_t l00 = levelAt(x0, y0), l10 = levelAt(x0 + 32, y0);
        const int32_t l01 = levelAt(x0, y0 + 32), l11 = levelAt(x0 + 32, y0 + 32);
        const int32_t t = l00 + (l10 - l00) * fx / 32, b = l01 + (l11 - l01) * fx / 32;
        want = std::min(want, t + (b - t) * fy / 32);
        lowered += want > 0 && want < 15 * 1024 ? 1 : 0;
      }
      ASSERT_EQ(buf[size_t(j) * kColumns + i], want) << i << "," << j;
    }
  }
  EXPECT_GT(lowered, 100);
}

// Random explores, areas, tidying (which completes cells and drops their
// grids), loads of saved states and explorations of everything: after each
// step every cell's detail grid, as FindDetail answers it, is the one the
// ordered maps hold, and there is one exactly for the cells in state 2.
TEST_F(Exploration, FindDetailFollowsEveryGridAddedAndDropped) {
  std::mt19937 random(77123);
  auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(random); };
  auto check = [&](int32_t step) {
    for (int32_t p = 0; p < 8; ++p) {
      for (int32_t cy = 0; cy < 4096; cy += 1024) {
        for (int32_t cx = 0; cx < 4096; cx += 1024) {
          auto it = ex->partGrids[p].find(CZNExploration::Key(int16_t(cx), int16_t(cy)));
          const ZNGrid32x4* held = it == ex->partGrids[p].end() ? nullptr : it->second.get();
          ASSERT_EQ(ex->FindDetail(cx + pick(0, 1023), cy + pick(0, 1023), p), held)
              << cx << "," << cy << " player " << p << " step " << step;
          ASSERT_EQ(held != nullptr, ex->GetState(cx, cy, p) == 2) << cx << "," << cy << " step " << step;
        }
      }
    }
  };
  for (int32_t step = 0; step < 600; ++step) {
    const int32_t kind = pick(0, 99);
    if (kind < 60) {
      ex->ExploreAround(pick(-200, 4300), pick(-200, 4300), pick(50, 700), uint32_t(pick(1, 255)));
    } else if (kind < 75) {
      ex->ExploreArea(pick(-200, 4300), pick(-200, 4300), pick(100, 1600), uint32_t(pick(1, 255)));
    } else if (kind < 97) {
      for (int32_t k = pick(1, 200); k > 0; --k) ex->Tidy();
    } else {
      const std::string bytes = Save(ex.get());
      ex->ExploreAll();
      check(step);
      ASSERT_EQ(Load(ex.get(), bytes), nullptr);
    }
    check(step);
    if (HasFatalFailure()) return;
  }
}

// The painting of ExploreAround written plainly, one lattice point after
// the other with every mask entry read through a bounds check, on detail
// levels kept apart from the exploration.
class PlainExploreAround {
 public:
  using Levels = std::array<uint8_t, 32 * 32>;
  using Key = std::tuple<int32_t, int32_t, int32_t>;  // cell left, cell top, player

  explicit PlainExploreAround(const TRect& bounds) : m_bounds(bounds) {}

  void Explore(int32_t x, int32_t y, int32_t radius, uint32_t playerMask) {
    playerMask &= 0xFF;
    if (radius <= 0 || playerMask == 0) return;
    const int32_t R = radius + 48;
    const int32_t baseX = Floor(x, 1024), baseY = Floor(y, 1024);
    for (int32_t cx = baseX - 1024; cx <= baseX + 1024; cx += 1024) {
      for (int32_t cy = baseY - 1024; cy <= baseY + 1024; cy += 1024) {
        if (cx < 0 || cy < 0 || cx > m_bounds.right || cy > m_bounds.bottom) continue;
        if (cx + 1024 <= x - R || cx > x + R || cy + 1024 <= y - R || cy > y + R) continue;
        for (int32_t p = 0; p < 8; ++p)
          if (playerMask & (1u << p)) Paint(&levels[Key(cx, cy, p)], cx, cy, x, y, R);
      }
    }
  }

  std::map<Key, Levels> levels;

 private:
  static int32_t Floor(int32_t v, int32_t step) {
    int32_t q = v / step;
    if (v < 0 && q * step != v) --q;
    return q * step;
  }
  void Paint(Levels* grid, int32_t cx, int32_t cy, int32_t x, int32_t y, int32_t R) {
    const int32_t* mask = m_masks.Get(R);
    const int32_t s = CircleMaskCache::SizeOf(R);
    const int32_t h = (R / 16 + 2) * 16;
    auto entry = [&](int32_t col, int32_t row) -> int32_t {
      if (col < 0 || row < 0 || col > 2 * s || row > 2 * s) return 0;
      return mask[row * CircleMaskCache::kColumns + col];
    };
    for (int32_t py = cy; py < cy + 1024; py += 32) {
      for (int32_t px = cx; px < cx + 1024; px += 32) {
        if (px < x - R + 16 || px > x + R - 16 || py < y - R + 16 || py > y + R - 16) continue;
        const int32_t mx = px - (x - h), my = py - (y - h);
        const int32_t c = mx / 16, r = my / 16, fx = mx % 16, fy = my % 16;
        const int32_t top = entry(c, r) + (entry(c + 1, r) - entry(c, r)) * fx / 16;
        const int32_t bottom = entry(c, r + 1) + (entry(c + 1, r + 1) - entry(c, r + 1)) * fx / 16;
        const int32_t v = (top + (bottom - top) * fy / 16) / 512;
        uint8_t& level = (*grid)[(py - cy) / 32 * 32 + (px - cx) / 32];
        if (v > level) level = static_cast<uint8_t>(v);
      }
    }
  }

  TRect m_bounds;
  CircleMaskCache m_masks{96};
};

// Walks, jumps and stands of units with random sights (past the largest
// mask, too) and players, some around the map's edges, on detail grids
// seeded with random levels and whole words at 15: the exploration's
// painting leaves exactly the levels and grids of the plain one.
TEST_F(Exploration, ExploreAroundPaintsAsThePlainRule) {
  std::mt19937 random(20261212);
  auto pick = [&](int32_t lo, int32_t hi) {
    return std::uniform_int_distribution<int32_t>(lo, hi)(random);
  };
  PlainExploreAround plain(bounds);
  auto compare = [&](int32_t step) {
    size_t grids = 0;
    for (int32_t p = 0; p < 8; ++p) grids += ex->DetailCount(p);
    ASSERT_EQ(grids, plain.levels.size()) << "step " << step;
    for (const auto& [key, levels] : plain.levels) {
      const auto& [cx, cy, p] = key;
      const ZNGrid32x4* g = ex->FindDetail(cx, cy, p);
      ASSERT_NE(g, nullptr) << cx << "," << cy << " player " << p;
      for (uint32_t i = 0; i < 1024; ++i)
        ASSERT_EQ(g->Get(i % 32, i / 32), levels[i]) << cx << "," << cy << " player " << p
                                                     << " cell " << i << " step " << step;
    }
  };
  // Overwrites every detail grid, here and in the plain levels alike. Some
  // rows are at 15 throughout, and as many at 15 but for one level.
  auto scramble = [&] {
    for (auto& [key, levels] : plain.levels) {
      const auto& [cx, cy, p] = key;
      ZNGrid32x4* g = ex->partGrids[p].at(CZNExploration::Key(int16_t(cx), int16_t(cy))).get();
      for (uint32_t w = 0; w < 128; ++w) {
        const int32_t kind = pick(0, 3);
        for (uint32_t k = 0; k < 8; ++k) {
          const uint32_t i = (w / 4) * 32 + (w % 4) * 8 + k;
          const uint32_t v = kind == 0 ? 15 : kind == 1 ? 0 : uint32_t(pick(0, 15));
          levels[i] = uint8_t(v);
          g->Set(i % 32, i / 32, v);
        }
      }
      for (uint32_t row = 0; row < 32; ++row) {
        const int32_t kind = pick(0, 9);
        if (kind > 1) continue;
        const int32_t hole = kind == 0 ? -1 : pick(0, 31);
        for (uint32_t col = 0; col < 32; ++col) {
          const uint32_t v = int32_t(col) == hole ? uint32_t(pick(0, 14)) : 15;
          levels[row * 32 + col] = uint8_t(v);
          g->Set(col, row, v);
        }
      }
    }
  };
  int32_t x = 2000, y = 2000, radius = 600;
  uint32_t players = 1;
  for (int32_t step = 0; step < 3000; ++step) {
    switch (pick(0, 9)) {
      case 0:  // a new unit anywhere, partly off the map
        x = pick(-700, 4800);
        y = pick(-700, 4800);
        radius = pick(0, 10) == 0 ? pick(900, 1400) : pick(1, 900);
        players = uint32_t(pick(0, 255));
        break;
      case 1:  // standing still
        break;
      case 2:
        scramble();
        break;
      default:  // a walk step
        x += pick(-64, 64);
        y += pick(-64, 64);
        break;
    }
    ex->ExploreAround(x, y, radius, players);
    plain.Explore(x, y, radius, players);
    if (step % 100 == 99) compare(step);
    if (HasFatalFailure()) return;
  }
  compare(3000);
  EXPECT_GT(plain.levels.size(), 50u);
}

}  // namespace
