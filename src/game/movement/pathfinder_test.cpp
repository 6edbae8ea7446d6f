#include "game/movement/pathfinder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

#include "foundation/int_math.h"
#include "game/map/app_config.h"
#include "game/movement/dest_lock.h"
#include "game/movement/movement_test_support.h"
#include "game/movement/path_retry.h"

namespace {

class DestMapTest : public MovementTest {
 protected:
  void SetUp() override {
    MovementTest::SetUp();
    DrawMap(512, {});
  }
  // A unit standing (no path) at the point.
  CZNUnit* Unit(int32_t x, int32_t y, int32_t radius = 16) {
    units.push_back(std::make_unique<CZNUnit>());
    CZNUnit* u = units.back().get();
    u->classRadius = radius;
    u->SetPos(x, y);
    return u;
  }
  // A lock at the point held by the unit's retrying path.
  CZNDestLock* HeldLock(CZNUnit* unit, TPoint at) {
    auto* retry = new CZNPathRetry(unit);
    unit->SetPath(retry);
    retry->lock = new CZNDestLock(at, unit);
    retry->lock->holder = retry;
    return retry->lock;
  }
  void TearDown() override {
    units.clear();
    MovementTest::TearDown();
  }
  std::vector<std::unique_ptr<CZNUnit>> units;
};

TEST_F(DestMapTest, SamplesGoIntoFourSlotsPerTile) {
  LocalTileMap& m = g_localTileMap;
  Block(3, 3);
  m.SetupCircle(100, 100, 60, nullptr);
  for (int i = 0; i < 5; ++i) m.AddSample(96 + i, 97);  // tile (6, 6)
  m.AddSample(3 * 16 + 4, 3 * 16 + 4);                   // impassable
  m.AddSample(-1, 100);                                  // off the map
  m.AddSample(100, 512);
  m.AddSample(300, 300);                                 // outside the window
  m.Finalize();
  ASSERT_EQ(m.Samples().size(), 4u);
  EXPECT_EQ(m.Samples()[3].x, 99);  // the fifth was dropped
  const TPoint* cell = m.GetCellSamples(6, 6);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell[0].x, 96);
  EXPECT_EQ(m.GetCellSamples(3, 3)[0].x, -1);
  EXPECT_EQ(m.GetCellSamples(40, 40), nullptr);
  // Tile column 6 is window column 6 - 2: bytes 4 to 7 of row 4 count it.
  EXPECT_EQ(m.CountByte(3, 4), 0);
  for (int c = 4; c < 8; ++c) EXPECT_EQ(m.CountByte(c, 4), 4) << c;
  EXPECT_EQ(m.CountByte(8, 4), 0);
  // The best point is the stored sample nearest the centre.
  EXPECT_EQ(m.BestPoint().x, 99);
  // A new set-up frees what was stored.
  m.SetupCircle(100, 100, 60, nullptr);
  EXPECT_EQ(m.GetCellSamples(6, 6)[0].x, -1);
  for (int c = 0; c < LocalTileMap::kRowStride; ++c) EXPECT_EQ(m.CountByte(c, 4), 0);
  m.Finalize();
  EXPECT_FALSE(m.HasSamples());
  EXPECT_EQ(m.BestPoint().x, 100);  // no sample: the centre
}

TEST_F(DestMapTest, RingsAndTheSinglePoint) {
  LocalTileMap& m = g_localTileMap;
  m.SetupCircle(200, 200, 100, nullptr);
  m.AddRing(200, 200, 101);
  m.AddRing(200, 200, 0);
  m.Finalize();
  ASSERT_EQ(m.Samples().size(), 17u);
  EXPECT_EQ(m.Samples()[0].x, 300);
  EXPECT_EQ(m.Samples()[0].y, 200);
  EXPECT_EQ(m.Samples()[4].x, 200);  // trunc(200 + 100 * 0.00079...)
  EXPECT_EQ(m.Samples()[4].y, 299);
  EXPECT_EQ(m.Samples()[8].x, 100);  // trunc(200 - 99.99996...)
  EXPECT_EQ(m.Samples()[16].x, 200);
  EXPECT_EQ(m.BestPoint().x, 200);
}

TEST_F(DestMapTest, LargeRectanglesKeep132TilesAroundTheirCentre) {
  DrawMap(4096, {});
  LocalTileMap& m = g_localTileMap;
  m.SetupCircle(2048, 2048, 1100, nullptr);  // 138 tiles wide
  TRect w = m.Window();
  EXPECT_EQ(w.right - w.left + 1, 132);
  EXPECT_EQ(w.bottom - w.top + 1, 132);
  EXPECT_EQ(w.left, 128 - 66);
  m.AddSample(2048 - 1090, 2048);  // outside the clamped window: dropped
  m.AddSample(2048 + 500, 2048);
  m.Finalize();
  ASSERT_EQ(m.Samples().size(), 1u);
  EXPECT_EQ(m.Samples()[0].x, 2548);
}

// A centre near the ends of the int32 range (a damaged save's destination)
// gives a clamped window and no overflow.
TEST_F(DestMapTest, CirclesAtTheEndsOfTheIntRangeAreClamped) {
  LocalTileMap& m = g_localTileMap;
  m.SetupCircle(INT32_MAX - 5, INT32_MIN + 5, 1000, nullptr);
  TRect w = m.Window();
  EXPECT_EQ(w.right, INT32_MAX >> 4);
  EXPECT_EQ(w.top, INT32_MIN >> 4);
  EXPECT_LE(w.right - w.left + 1, 132);
  m.SetupCircle(0, 0, INT32_MAX, nullptr);
  m.Finalize();
  EXPECT_FALSE(m.HasSamples());
  m.SetupCircle(100, 100, 60, nullptr);
}

TEST_F(DestMapTest, BlockersRemoveRingSamplesOnce) {
  LocalTileMap& m = g_localTileMap;
  CZNUnit* routed = Unit(20, 20, 10);
  Unit(300, 200, 16);  // standing
  CZNUnit* moving = Unit(200, 300, 16);
  moving->AddFlags(kMapObjWalking);
  CZNUnit* dead = Unit(100, 200, 16);
  dead->health = 0;
  HeldLock(routed, TPoint{200, 100});  // its own lock
  m.SetupCircle(200, 200, 100, routed);
  m.AddRing(200, 200, 101);
  m.Finalize();
  // Only the standing unit removes samples: those within 16 + 10 of it.
  std::vector<TPoint> s = m.Samples();
  EXPECT_EQ(s.size(), 15u);
  for (const TPoint& p : s) {
    int64_t dx = p.x - 300, dy = p.y - 200;
    EXPECT_GT(dx * dx + dy * dy, 26 * 26);
  }
  // Finalize again removes nothing more; a standing unit placed now is not seen.
  Unit(200, 300, 40);
  m.Finalize();
  EXPECT_EQ(m.Samples().size(), 15u);
  // The best point stays where it was stored even when a blocker removed it.
  m.SetupCircle(290, 200, 20, routed);
  m.AddRing(300, 200, 0);
  m.Finalize();
  EXPECT_FALSE(m.HasSamples());
  EXPECT_EQ(m.BestPoint().x, 300);
}

TEST_F(DestMapTest, ForeignLocksBlockAndOwnLocksDoNot) {
  CZNUnit* routed = Unit(20, 20, 10);
  CZNUnit* other = Unit(400, 400, 20);
  CZNDestLock* lock = HeldLock(other, TPoint{200, 200});  // the owner's radius: 20
  EXPECT_TRUE(IsPathBlocker(lock));
  EXPECT_FALSE(IsDestSpotFree(routed, 225, 200, 10));  // 25 < 10 + 20
  EXPECT_TRUE(IsDestSpotFree(routed, 230, 200, 10));
  EXPECT_TRUE(IsDestSpotFree(other, 200, 200, 10));    // its own lock
  EXPECT_TRUE(IsDestSpotFree(routed, 400, 400, 10));   // a moving unit
  lock->radius = 50;
  EXPECT_FALSE(IsDestSpotFree(routed, 245, 200, 10));  // 45 < 10 + 50
  // A lock whose path is gone blocks its former owner too; deleting the
  // lock first leaves the path without one.
  auto* retry = KindOf<CZNPathRetry>(other->GetPath());
  delete lock;
  EXPECT_EQ(retry->lock, nullptr);
  other->SetPath(nullptr);
}

// IsDestSpotFree as it reads when every cell's list is followed from its
// objects: the reference the slot listings and the finder must equal.
bool PlainSpotFree(CZNUnit* unit, int32_t x, int32_t y, int32_t radius) {
  SetRoutedUnit(unit);
  const int32_t reach = radius + BlockerMargin(unit);
  CZNMap* map = GetCurrentMap();
  if (reach < 0) return true;
  const int64_t r2 = int64_t(reach) * reach;
  for (int32_t cy = std::max(0, (y - reach) >> 8); cy <= std::min(int32_t(map->SlotRows()) - 1, (y + reach) >> 8); ++cy)
    for (int32_t cx = std::max(0, (x - reach) >> 8); cx <= std::min(127, (x + reach) >> 8); ++cx)
      for (MapSlotObj* o = map->slots[cy * 128 + cx].first; o; o = o->next) {
        const int64_t dx = int64_t(o->x) - x, dy = int64_t(o->y) - y;
        if (dx * dx + dy * dy > r2 || !IsPathBlocker(o)) continue;
        const int64_t d = IntSqrt(uint32_t(std::min<int64_t>(dx * dx + dy * dy, 0xFFFFFFFF)));
        if (d < int64_t(radius) + BlockerRadius(o)) return false;
      }
  return true;
}

// A spot is taken when the whole-unit distance to a standing blocker is
// below the two radii: exactly at the sum it is free; a reach of 0 or less
// takes nothing, one beyond the largest distance takes everything in range.
TEST_F(DestMapTest, ASpotIsTakenBelowTheSumOfTheRadii) {
  DrawMap(2048, {});
  CZNUnit* routed = Unit(20, 20, 10);
  Unit(1000, 1000, 20)->health = 10;
  struct Case {
    int32_t x, y, radius;
    bool free;
  } cases[] = {
      {1030, 1000, 10, true},     // 30: at the sum
      {1029, 1000, 10, false},    // 29
      {1021, 1021, 10, false},    // d2 882: 29
      {1022, 1021, 10, true},     // d2 925: 30
      {1000, 1000, -20, true},    // reach 0
      {1000, 1000, -19, false},   // reach 1 on the blocker
      {2000, 2000, 70000, false}, // a reach past the largest distance
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsDestSpotFree(routed, c.x, c.y, c.radius), c.free) << c.x << "," << c.y << " r " << c.radius;
    EXPECT_EQ(PlainSpotFree(routed, c.x, c.y, c.radius), c.free) << c.x << "," << c.y << " r " << c.radius;
  }
}

// On a field of standing, walking and dead units of many radii, locks held
// by them (some with radii of their own) and ownerless locks, the finder and
// IsDestSpotFree answer as the plain walk of the cells' lists at every spot
// of seeded random lines, for routed units inside and outside the field
// (whose own locks never block). The field is spread over the map, or a
// dense crowd of a few cells where most spots are taken; the lines run
// through it and out of it in every direction, with steps from none (every
// spot the same) to long ones, and meet cells of one, two and four per
// spot. Between lines units move within their cells, to other cells and off
// the map, die and start or stop walking, so that the listings kept from
// earlier lines must be taken again where a cell changed.
TEST_F(DestMapTest, FreeSpotFinderAnswersAsThePlainWalk) {
  struct Case {
    const char* name;
    uint32_t seed;
    int32_t count, lo, hi;  // units at random in [lo, hi] on both axes
    int32_t lineLo, lineHi;
    int32_t minFree, minTaken;
  };
  const Case cases[] = {
      {"spread", 27, 300, 0, 2047, -100, 2150, 1000, 800},
      {"crowd", 53, 900, 700, 1340, 500, 1540, 500, 1400},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    // The previous case's units leave their map before it goes.
    for (auto& u : units) u->SetPath(nullptr);
    units.clear();
    DrawMap(2048, {});
    std::mt19937 random(t.seed);
    auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(random); };
    std::vector<std::unique_ptr<CZNDestLock>> ownerless;
    for (int i = 0; i < t.count; ++i) {
      CZNUnit* u = Unit(pick(t.lo, t.hi), pick(t.lo, t.hi), pick(0, 40));
      if (pick(0, 3) == 0) u->AddFlags(kMapObjWalking);
      if (pick(0, 9) == 0) u->health = 0;
      if (pick(0, 2) == 0) {
        CZNDestLock* lock = HeldLock(u, TPoint{pick(t.lo, t.hi), pick(t.lo, t.hi)});
        if (pick(0, 1) == 0) lock->radius = pick(1, 60);
      }
    }
    for (int i = 0; i < 40; ++i) {
      ownerless.push_back(std::make_unique<CZNDestLock>(TPoint{pick(t.lo, t.hi), pick(t.lo, t.hi)}, nullptr));
      ownerless.back()->radius = pick(0, 50);
    }
    CZNUnit* outsider = units.front().get();
    int free = 0, taken = 0;
    struct Line {
      CZNUnit* routed = nullptr;
      int32_t radius = 0;
      TPoint origin, step;
    } prev;
    auto plainFirstFree = [&](const Line& l, int32_t n) {
      for (int32_t k = 1; k <= n; ++k)
        if (PlainSpotFree(l.routed, l.origin.x + k * l.step.x, l.origin.y + k * l.step.y, l.radius)) return k;
      return 0;
    };
    for (int line = 0; line < 200; ++line) {
      for (int i = 0; i < 20; ++i) {
        CZNUnit* u = units[size_t(pick(1, int32_t(units.size()) - 1))].get();
        switch (pick(0, 4)) {
          case 0: u->SetPos(TPoint{(u->x & ~255) + pick(0, 255), (u->y & ~255) + pick(0, 255)}, false, false); break;
          case 1: u->SetPos(TPoint{pick(t.lo, t.hi), pick(t.lo, t.hi)}, false, false); break;
          case 2: u->SetPos(TPoint{-1, -1}, false, false); break;
          case 3: u->health = u->health ? 0 : 10; break;
          default:
            if (u->dwFlags & kMapObjWalking)
              u->RemoveFlags(kMapObjWalking);
            else
              u->AddFlags(kMapObjWalking);
        }
      }
      if (prev.routed && line % 2 == 0) {
        // The unit nearest the previous line's first spot (mostly the one
        // that took it) starts walking or dies.
        const TPoint spot{prev.origin.x + prev.step.x, prev.origin.y + prev.step.y};
        CZNUnit* nearest = nullptr;
        int64_t best = INT64_MAX;
        for (auto& u : units) {
          const int64_t dx = int64_t(u->x) - spot.x, dy = int64_t(u->y) - spot.y;
          if (u.get() != prev.routed && dx * dx + dy * dy < best) {
            best = dx * dx + dy * dy;
            nearest = u.get();
          }
        }
        if (nearest && line % 4 == 0)
          nearest->AddFlags(kMapObjWalking);
        else if (nearest)
          nearest->health = 0;
      }
      if (prev.routed) {
        // The previous line asked again after the changes, twice: the
        // remembered answer where it still holds, else a new search.
        const int32_t expected = plainFirstFree(prev, 60);
        ASSERT_EQ(FirstFreeSpot(prev.routed, prev.radius, prev.origin, prev.step, 60), expected) << "line " << line;
        ASSERT_EQ(FirstFreeSpot(prev.routed, prev.radius, prev.origin, prev.step, 60), expected) << "line " << line;
        EXPECT_EQ(GetRoutedUnit(), prev.routed);
      }
      CZNUnit* routed = pick(0, 3) == 0 ? outsider : units[size_t(pick(0, int32_t(units.size()) - 1))].get();
      const int32_t radius = pick(-45, 48);
      const TPoint origin{pick(t.lineLo, t.lineHi), pick(t.lineLo, t.lineHi)};
      const int32_t span = line % 3 == 0 ? 90 : 24;
      TPoint step{pick(-span, span), pick(-span, span)};
      if (line % 50 == 7) step = TPoint{0, 0};
      FreeSpotFinder finder(routed, radius, origin, step);
      int32_t firstFree = 0;
      bool plain[61] = {};
      for (int32_t k = 1; k <= 60; ++k) {
        const int32_t x = origin.x + k * step.x, y = origin.y + k * step.y;
        const bool expected = PlainSpotFree(routed, x, y, radius);
        plain[k] = expected;
        ASSERT_EQ(IsDestSpotFree(routed, x, y, radius), expected) << "line " << line << " spot " << x << "," << y;
        ASSERT_EQ(finder.IsFree(k), expected) << "line " << line << " spot " << k << " at " << x << "," << y;
        EXPECT_EQ(GetRoutedUnit(), routed);
        if (expected && !firstFree) firstFree = k;
        (expected ? free : taken)++;
      }
      // The first free spot of the line, from a finder of its own, and of
      // its first spots alone (none free among them, or the same).
      SetRoutedUnit(nullptr);
      ASSERT_EQ(FreeSpotFinder(routed, radius, origin, step).FirstFree(60), firstFree) << "line " << line;
      EXPECT_EQ(GetRoutedUnit(), routed);
      const int32_t few = 1 + line % 7;
      ASSERT_EQ(FreeSpotFinder(routed, radius, origin, step).FirstFree(few), firstFree <= few ? firstFree : 0)
          << "line " << line;
      ASSERT_EQ(FirstFreeSpot(routed, radius, origin, step, 60), firstFree) << "line " << line;
      prev = Line{routed, radius, origin, step};
      // Spots tried with gaps, the first of them far along the line: cells
      // first listed there keep only what lies ahead.
      FreeSpotFinder skipping(routed, radius, origin, step);
      for (int32_t k = pick(1, 30); k <= 60; k += pick(1, 9))
        ASSERT_EQ(skipping.IsFree(k), plain[k]) << "line " << line << " spot " << k;
    }
    EXPECT_GT(free, t.minFree);
    EXPECT_GT(taken, t.minTaken);
    ownerless.clear();
    for (auto& u : units) u->SetPath(nullptr);
  }
}

// The slot scans list exactly what a plain walk of the cells lists, in the
// same order (by row, column and list), for seeded random circles and
// rectangles from one cell to many, also past the map's edges.
TEST_F(DestMapTest, SlotScansListAsThePlainWalk) {
  CZNMap* map = DrawMap(4096, {});
  std::mt19937 random(91);
  auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(random); };
  std::vector<std::unique_ptr<MapSlotObj>> objects;
  for (int i = 0; i < 3000; ++i) {
    objects.push_back(std::make_unique<MapSlotObj>());
    // Crowds in a few cells, the rest spread.
    if (i % 3 == 0)
      objects.back()->SetPos(pick(700, 1300), pick(700, 1300));
    else
      objects.back()->SetPos(pick(0, 4095), pick(0, 4095));
  }
  auto plain = [&](const TRect& r, auto&& inside) {
    std::vector<MapSlotObj*> list;
    for (int32_t cy = 0; cy < int32_t(map->SlotRows()); ++cy)
      for (int32_t cx = 0; cx < 128; ++cx) {
        if (cx < (r.left >> 8) || cx > (r.right >> 8) || cy < (r.top >> 8) || cy > (r.bottom >> 8)) continue;
        for (MapSlotObj* o = map->slots[cy * 128 + cx].first; o; o = o->next)
          if (inside(o)) list.push_back(o);
      }
    return list;
  };
  std::vector<MapSlotObj*> found;
  size_t listed = 0;
  for (int i = 0; i < 400; ++i) {
    // Some objects move within their cells, to other cells, off the map
    // and back, leave, or come new, so that the cells' listings taken by
    // earlier scans go out of date.
    for (int m = 0; m < 30; ++m) {
      MapSlotObj* o = objects[size_t(pick(0, int32_t(objects.size()) - 1))].get();
      switch (pick(0, 5)) {
        case 0:
        case 1:
          if (o->x >= 0) o->SetPos((o->x & ~255) + pick(0, 255), (o->y & ~255) + pick(0, 255));
          break;
        case 2: o->SetPos(pick(0, 4095), pick(0, 4095)); break;
        case 3: o->SetPos(-1, -1); break;
        case 4: objects.erase(objects.begin() + pick(0, int32_t(objects.size()) - 1)); break;
        default:
          objects.push_back(std::make_unique<MapSlotObj>());
          objects.back()->SetPos(pick(700, 1300), pick(700, 1300));
      }
    }
    const TPoint c{pick(-300, 4400), pick(-300, 4400)};
    const int32_t radius = i % 4 == 0 ? pick(200, 1500) : pick(0, 300);
    CollectObjsInCircle(c, radius, &found);
    const int64_t r2 = int64_t(radius) * radius;
    const TRect box{c.x - radius, c.y - radius, c.x + radius, c.y + radius};
    ASSERT_EQ(found, plain(box, [&](MapSlotObj* o) {
      const int64_t dx = o->x - c.x, dy = o->y - c.y;
      return dx * dx + dy * dy <= r2;
    })) << "circle " << i;
    const TRect rect{c.x, c.y, c.x + pick(0, 1600), c.y + pick(0, 1600)};
    CollectObjsInRect(rect, &found);
    ASSERT_EQ(found, plain(rect, [&](MapSlotObj* o) {
      return o->x >= rect.left && o->x <= rect.right && o->y >= rect.top && o->y <= rect.bottom;
    })) << "rectangle " << i;
    listed += found.size();
  }
  EXPECT_GT(listed, 10000u);
  objects.clear();
}

TEST_F(DestMapTest, TileLinesFollowBresenham) {
  struct Case {
    int32_t x0, y0, x1, y1;
    std::vector<TPoint> tiles;
  } cases[] = {
      {0, 0, 3, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
      {0, 0, 2, 1, {{0, 0}, {1, 1}, {2, 1}}},  // a tie advances the shorter axis
      {5, 5, 5, 5, {{5, 5}}},
      {4, 4, 1, 1, {{4, 4}, {3, 3}, {2, 2}, {1, 1}}},
      {0, 3, 1, 0, {{0, 3}, {0, 2}, {1, 1}, {1, 0}}},
  };
  for (const Case& c : cases) {
    std::vector<TPoint> seen;
    WalkTileLine(c.x0, c.y0, c.x1, c.y1, [&](int32_t x, int32_t y) {
      seen.push_back(TPoint{x, y});
      return true;
    });
    ASSERT_EQ(seen.size(), c.tiles.size()) << c.x0 << "," << c.y0;
    for (size_t i = 0; i < seen.size(); ++i) {
      EXPECT_EQ(seen[i].x, c.tiles[i].x);
      EXPECT_EQ(seen[i].y, c.tiles[i].y);
    }
  }
  Block(2, 1);
  TileTrace t;
  TraceTileLine(0, 0, 3, 1, &t);
  EXPECT_EQ(t.clear, 0);
  EXPECT_EQ(t.blocked.x, 2);
  EXPECT_EQ(t.lastFree.x, 1);
  TraceTileLine(0, 0, 40, 0, &t);  // leaves the 32-tile map: blocked
  EXPECT_EQ(t.clear, 0);
  EXPECT_EQ(t.blocked.x, 32);
}

// TraceTileLine against the walk written plainly with TileBlocked, on
// seeded random walls and lines that start, end or run off the map on every
// side: the same first blocked tile, last free tile and answer.
TEST_F(DestMapTest, TileTracesMatchAPlainWalk) {
  std::mt19937 random(41);
  auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(random); };
  for (int32_t i = 0; i < 120; ++i) Block(pick(0, 31), pick(0, 31));
  for (int32_t k = 0; k < 4000; ++k) {
    const int32_t x0 = pick(-12, 44), y0 = pick(-12, 44), x1 = pick(-12, 44), y1 = pick(-12, 44);
    TileTrace plain;
    plain.clear = 1;
    plain.lastFree = TPoint{-100, -100};
    WalkTileLine(x0, y0, x1, y1, [&](int32_t x, int32_t y) {
      if (TileBlocked(x, y)) {
        plain.clear = 0;
        plain.blocked = TPoint{x, y};
        return false;
      }
      plain.lastFree = TPoint{x, y};
      return true;
    });
    TileTrace t;
    TraceTileLine(x0, y0, x1, y1, &t);
    ASSERT_EQ(t.clear, plain.clear) << x0 << "," << y0 << " to " << x1 << "," << y1;
    ASSERT_EQ(t.lastFree.x, plain.lastFree.x);
    ASSERT_EQ(t.lastFree.y, plain.lastFree.y);
    if (!plain.clear) {
      ASSERT_EQ(t.blocked.x, plain.blocked.x);
      ASSERT_EQ(t.blocked.y, plain.blocked.y);
    }
  }
}

TEST_F(DestMapTest, DirectPathWithAndWithoutAUnit) {
  CreatePathfinder(false);
  CZNUnit* routed = Unit(50, 50, 16);
  CZNSPath path(20);
  PathRequest req;
  req.startX = 50;
  req.startY = 50;
  req.path = &path;
  // Samples and a free line: straight to the nearest sample.
  g_localTileMap.SetupCircle(300, 50, 40, nullptr);
  g_localTileMap.AddRing(300, 50, 41);
  EXPECT_EQ(g_pathfinder->FindPath(req), 1);
  ASSERT_EQ(path.points.size(), 2u);
  EXPECT_EQ(path.points[1].x, 260);
  EXPECT_EQ(path.GetResultCode(), kRouteReached);
  // No samples (the centre is impassable) without a unit: to the best point.
  Block(300 >> 4, 50 >> 4);
  g_localTileMap.SetupCircle(300, 60, 0, nullptr);
  g_localTileMap.AddRing(300, 50, 0);
  // ... whose tile is blocked: the line meets it and the search runs.
  EXPECT_EQ(g_pathfinder->FindPath(req), 1);
  EXPECT_EQ(path.GetResultCode(), kRouteShort);
  Block(300 >> 4, 50 >> 4, 0);
  // With a unit and no samples: the first spot with room from the best
  // point toward the start, in steps of the unit's radius.
  Unit(300, 50, 16);  // sitting on the destination
  req.unit = routed;
  g_localTileMap.SetupCircle(300, 50, 0, routed);
  g_localTileMap.AddRing(300, 50, 0);
  EXPECT_EQ(g_pathfinder->FindPath(req), 1);
  ASSERT_EQ(path.points.size(), 2u);
  EXPECT_EQ(path.points[1].x, 300 - 2 * 16);  // n = 250 / 16 = 15, step -250 / 15 = -16
  EXPECT_EQ(path.GetResultCode(), kRouteReached);
  // No room anywhere on the line (one step of 30 reaches the start, 30 from
  // the sitting unit): [start, start], code 1, no length.
  req.startX = 330;
  g_localTileMap.SetupCircle(300, 50, 0, routed);
  g_localTileMap.AddRing(300, 50, 0);
  EXPECT_EQ(g_pathfinder->FindPath(req), 0);
  ASSERT_EQ(path.points.size(), 2u);
  EXPECT_EQ(path.points[1].x, 330);
  EXPECT_EQ(path.GetResultCode(), kRouteShort);
  // A class radius of 0 takes no steps.
  req.startX = 50;
  routed->classRadius = 0;
  g_localTileMap.SetupCircle(300, 50, 0, routed);
  g_localTileMap.AddRing(300, 50, 0);
  EXPECT_EQ(g_pathfinder->FindPath(req), 0);
  EXPECT_EQ(path.points[1].x, 50);
  EXPECT_EQ(path.GetResultCode(), kRouteShort);
}

TEST_F(DestMapTest, PathfinderLifeCycle) {
  g_config.newPF = 0;
  CreatePathfinder(true);
  EXPECT_EQ(g_pathfinder, nullptr);  // the editor has none
  CreatePathfinder(false);
  EXPECT_NE(KindOf<CZNTilePathfinder>(g_pathfinder), nullptr);
  g_config.newPF = 1;
  CreatePathfinder(false);  // the smart pathfinder is not built: tiles
  EXPECT_NE(KindOf<CZNTilePathfinder>(g_pathfinder), nullptr);
  g_config.newPF = 0;
  DestroyPathfinder();
  EXPECT_EQ(g_pathfinder, nullptr);
}

}  // namespace

namespace {

// The state a destination map shows after Finalize: its samples, every
// window tile's slots and the count bytes.
void ExpectSameMap(const LocalTileMap& a, const LocalTileMap& b, int ask) {
  SCOPED_TRACE(testing::Message() << "ask " << ask);
  ASSERT_EQ(a.Samples().size(), b.Samples().size());
  for (size_t i = 0; i < a.Samples().size(); ++i) {
    EXPECT_EQ(a.Samples()[i].x, b.Samples()[i].x);
    EXPECT_EQ(a.Samples()[i].y, b.Samples()[i].y);
  }
  const TRect w = a.Window();
  for (int32_t tx = w.left; tx <= w.right; ++tx)
    for (int32_t ty = w.top; ty <= w.bottom; ++ty)
      for (int32_t s = 0; s < LocalTileMap::kSlots; ++s)
        ASSERT_EQ(a.GetCellSamples(tx, ty)[s].x, b.GetCellSamples(tx, ty)[s].x) << tx << "," << ty;
  for (int32_t r = 0; r < LocalTileMap::kWindow; ++r)
    for (int32_t c = 0; c < LocalTileMap::kRowStride; ++c) ASSERT_EQ(a.CountByte(c, r), b.CountByte(c, r));
}

}  // namespace

// A unit asking again and again for a destination inside a crowd: a map that
// remembers which blockers took its samples away equals a new map set up the
// same way, while the crowd moves, starts walking, dies, and leaves gaps.
TEST_F(DestMapTest, RememberedClearingAnswersAsAFreshMap) {
  DrawMap(2048, {});
  std::mt19937 random(77);
  auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(random); };
  const TPoint dest{1000, 1000};
  for (int i = 0; i < 160; ++i) Unit(pick(880, 1120), pick(880, 1120), pick(8, 24))->health = 10;
  for (int i = 0; i < 20; ++i) HeldLock(Unit(pick(0, 2047), pick(0, 2047), 12), TPoint{pick(880, 1120), pick(880, 1120)});
  CZNUnit* routed = Unit(400, 400, 14);
  HeldLock(routed, dest);
  auto remembering = std::make_unique<LocalTileMap>();
  int cleared = 0, kept = 0;
  for (int ask = 0; ask < 120; ++ask) {
    const int32_t range = ask % 5 == 4 ? 80 : 40;
    auto setUp = [&](LocalTileMap& m) {
      m.SetupCircle(dest.x, dest.y, range, routed);
      for (int32_t r = range, k = 0; k < 6 && r >= 0; ++k, r -= 40) m.AddRing(dest.x, dest.y, r);
      m.Finalize();
    };
    auto fresh = std::make_unique<LocalTileMap>();
    setUp(*fresh);
    setUp(*remembering);
    ExpectSameMap(*fresh, *remembering, ask);
    EXPECT_EQ(GetRoutedUnit(), routed);
    (fresh->HasSamples() ? kept : cleared)++;
    // A few of the crowd change: most asks find the same blockers.
    for (int i = pick(0, 3); i > 0; --i) {
      CZNUnit* u = units[size_t(pick(0, 159))].get();
      switch (pick(0, 4)) {
        case 0: u->SetPos(TPoint{pick(850, 1150), pick(850, 1150)}, false, false); break;
        case 1: u->SetPos(TPoint{pick(0, 2047), pick(0, 2047)}, false, false); break;
        case 2: u->health = u->health ? 0 : 10; break;
        case 3:
          if (u->dwFlags & kMapObjWalking)
            u->RemoveFlags(kMapObjWalking);
          else
            u->AddFlags(kMapObjWalking);
          break;
        default: u->SetPos(TPoint{u->x + pick(-20, 20), u->y + pick(-20, 20)}, false, false); break;
      }
    }
  }
  EXPECT_GT(cleared, 20);
  EXPECT_GT(kept, 5);
}

// One small blocker on each sample: moving any one of them a little frees its
// sample, which a remembered clearing must see.
TEST_F(DestMapTest, RememberedClearingSeesOneBlockerStepAside) {
  DrawMap(2048, {});
  const TPoint dest{1000, 1000};
  CZNUnit* routed = Unit(400, 400, 4);
  auto setUp = [&](LocalTileMap& m) {
    m.SetupCircle(dest.x, dest.y, 40, routed);
    m.AddRing(dest.x, dest.y, 40);
    m.AddRing(dest.x, dest.y, 0);
    m.Finalize();
  };
  LocalTileMap probe;
  probe.SetupCircle(dest.x, dest.y, 40, nullptr);
  probe.AddRing(dest.x, dest.y, 40);
  probe.AddRing(dest.x, dest.y, 0);
  probe.Finalize();
  std::vector<CZNUnit*> blockers;
  for (const TPoint& p : probe.Samples()) {
    blockers.push_back(Unit(p.x, p.y, 4));
    blockers.back()->health = 10;
  }
  ASSERT_GT(blockers.size(), 10u);
  auto remembering = std::make_unique<LocalTileMap>();
  int ask = 0;
  for (CZNUnit* b : blockers) {
    for (int step = 0; step < 3; ++step) {
      LocalTileMap fresh;
      setUp(fresh);
      setUp(*remembering);
      ExpectSameMap(fresh, *remembering, ask++);
      // Asked as it is, then with the blocker 20 aside, then back.
      if (step == 0) b->SetPos(TPoint{b->x + 20, b->y}, false, false);
      if (step == 1) b->SetPos(TPoint{b->x - 20, b->y}, false, false);
    }
  }
}
