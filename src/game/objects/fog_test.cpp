/*
 * Checks the fog of war: the values it computes per lattice point, how they fade and scroll, which
 * units it hides, and how it darkens the picture. The fog keeps one value for each 16 map units.
 * Unexplored ground is 0, explored ground out of sight 8192, and ground well inside a unit's sight
 * 15872. Tests place units, call Compute to fill the buffer without fading, and read entries back;
 * the drawing tests then compare pixels with the darkening worked out from those values. The view
 * has to exist before the fog is fitted to it.
 */
#include "game/view/fog.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "foundation/file_service.h"
#include "foundation/os_file_service.h"
#include "game/map/exploration.h"
#include "game/map/terrain.h"
#include "game/objects/objects_test_support.h"
#include "game/view/bitmap_lock.h"
#include "game/view/object_visuals.h"
#include "game/view/terrain_masks.h"
#include "game/view/terrain_test_support.h"
#include "game/view/terrain_type.h"
#include "game/view/view.h"
#include "game/view/zoom_picture.h"
#include "gfx/bitmap.h"
#include "gfx/dc.h"
#include "persist/thread_dispatch.h"
#include "persist/persist_stream_binary.h"
#include "storage/hpfs_test_file.h"
#include "testsupport/temp_dir.h"

namespace {

// World with two players, of whom 0 is the local one whose units give sight, a fully explored map
// and a view of 1024 by 634 pixels at the map's origin.
class FogTest : public objects_test::ObjectsTest {
 protected:
  void WriteScripts() override {
    ObjectsTest::WriteScripts();
    // Sight 300 in the class: no cover shortcut for its objects.
    dir.Write("classes/short.sc.xml",
              "<class id='Short' cpp_class='CZNScriptObj'><method sig='idle' vs='s/idle.vs'/>"
              "<properties maxhealth='75' sight='300' radius='16'/></class>");
    dir.Write("data/zbins.xml", "<zbins><zbin startz=\"0\" sort=\"1\"/></zbins>");
  }
  void SetUp() override {
    ObjectsTest::SetUp();
    for (int32_t n = 0; n < 2; ++n) game->GetPlayer(n)->SetID(n);
    game->SetLocalPlayer(0);
    // With the whole map explored, a point out of sight reads 8192 rather than 0; tests that need
    // black ground replace the exploration object.
    map->exploration->ExploreAll();
    view = new CZNView;
    view->SetScrollBoundsFromRect(map->rect);
    view->SetViewport(TRect{0, 0, 1023, 633}, nullptr);
    fog = new CZNFog(game->GetRealTimeThreadManager());
    // Fits the buffer to the viewport set just above; before this call the fog has not been told
    // of the view.
    fog->OnViewChanged();
  }
  void TearDown() override {
    // The fog goes before the view. The persistence test has already deleted its fog and left a
    // null pointer, for which delete does nothing.
    delete fog;
    DestroyMapView();
    ObjectsTest::TearDown();
  }
  // Places an object for a player and marks it as a unit. The sight is set on the object and may
  // differ from its class's, which matters for the cover shortcut.
  CZNScriptObj* Unit(const char* cls, int32_t player, int32_t x, int32_t y, int32_t sight = 400) {
    CZNScriptObj* o = New(cls);
    EXPECT_NE(o, nullptr);
    o->SetPlayer(player);
    o->AddFlags(kMapObjUnit);
    o->sight = sight;
    o->SetPos(TPoint{x, y}, false, false);
    return o;
  }
  // Recomputes the whole fog rectangle and sets the final values at once, where Tick would
  // approach them in steps.
  void Compute() {
    const TRect r = fog->GetFogRect();
    fog->ComputeRect(r.left, r.top, r.right, r.bottom, true);
  }
  // Takes map coordinates but ignores the rectangle's origin, so it is right only while the fog
  // rectangle starts at (0, 0), as it does after SetUp.
  uint16_t At(int32_t x, int32_t y) { return fog->Shown(x / 16, y / 16); }
  // Copies the values row by row, so that entry (i, j) is found at j * pitch + i.
  std::vector<uint16_t> Buffer() {
    std::vector<uint16_t> out;
    for (int32_t j = 0; j < fog->GetRows(); ++j)
      for (int32_t i = 0; i < fog->GetPitch(); ++i) out.push_back(fog->Shown(i, j));
    return out;
  }

  CZNView* view = nullptr;
  CZNFog* fog = nullptr;
};

TEST(FogTables, DitherLevelsAndDarkening) {
  CZNFog fog;
  // One row of the dither pattern before scaling by 32, so the values run from -512 to 512. The
  // pattern repeats after 8 columns and after 8 rows, and the positive variant replaces negative
  // values by 0.
  const int32_t row0[8] = {-16, 8, -10, 14, -14, 10, -8, 16};
  for (int32_t j = 0; j < 16; ++j) {
    EXPECT_EQ(fog.DitherSigned(0, j), row0[j % 8] * 32) << j;
    EXPECT_EQ(fog.DitherPositive(0, j), std::max(row0[j % 8], 0) * 32) << j;
    EXPECT_EQ(fog.DitherSigned(8, j), fog.DitherSigned(0, j));
  }
  // The scales equal k * 35 / 16 rounded down: level 11 gives 385 / 16 = 24.
  const int32_t scales[17] = {0, 2, 4, 6, 8, 10, 13, 15, 17, 19, 21, 24, 26, 28, 30, 32, 35};
  for (int32_t k = 0; k <= 16; ++k) EXPECT_EQ(CZNFog::LevelScale(k), scales[k]) << k;
  // 0x39CE holds 14 and 0x4210 holds 16 in each of the three five-bit channels, where white holds
  // 31.
  EXPECT_EQ(CZNFog::Darken(0x7FFF, 7), 0x39CE);
  EXPECT_EQ(CZNFog::Darken(0x7FFF, 8), 0x4210);
  EXPECT_EQ(CZNFog::Darken(0x7FFF, 0), 0);
  EXPECT_EQ(CZNFog::Darken(0x7FFF, 16), 0x7FFF);
  // Channels apart: red alone, green alone, blue alone at level 8.
  EXPECT_EQ(CZNFog::Darken(0x7C00, 8), 16 << 10);
  EXPECT_EQ(CZNFog::Darken(0x03E0, 8), 16 << 5);
  EXPECT_EQ(CZNFog::Darken(0x001F, 8), 16);
}

TEST_F(FogTest, FitsTheViewWithHeightsBelowIt) {
  // The rectangle reaches far below the viewport's last row, 633, because high ground further down
  // the map is drawn upward into the view.
  EXPECT_EQ(fog->GetFogRect(), (TRect{0, 0, 1056, 1296}));
  EXPECT_EQ(fog->GetPitch(), 67);
  // There are 1056 / 16 + 1 = 67 columns and 1296 / 16 + 1 = 82 rows, both ends included; at two
  // bytes an entry that makes 67 * 82 * 2 = 10988.
  EXPECT_EQ(fog->GetBufferBytes(), 10988);
  EXPECT_EQ(fog->GetLayer()->GetRect(), view->GetViewport());
}

TEST_F(FogTest, SightCircleValuesByDistance) {
  const struct {
    int32_t distance;
    uint16_t value;
  } rows[] = {{0, 15872}, {368, 15872}, {369, 15641}, {380, 13067}, {384, 12112}, {400, 8192}, {500, 8192}};
  // With a sight of 400 the value is full up to 368 and then falls with the square of the
  // distance. At 384 the rest is 160000 - 147456 = 12544, times 7680 / 24576 gives 3920, and 8192
  // + 3920 = 12112.
  for (const auto& row : rows) {
    // The unit stands on the same lattice row as the point read, so its distance is exactly the
    // number in the table.
    CZNScriptObj* u = Unit("Dummy", 0, 880 - row.distance, 512);
    Compute();
    EXPECT_EQ(At(880, 512), row.value) << row.distance;
    u->RemoveFromMap();
    delete u;
  }
}

// Every entry of the buffer against the sight circles it lies in: kCentre
// within (sight - 32) of a unit, a value falling to 8192 at the sight's edge
// beyond it (the highest of all the units'), explored ground elsewhere.
// Units off the lattice, at the buffer's edges and beyond them, with a sight
// below 32 (all centre), just above it and far above the fog's size.
TEST_F(FogTest, EveryEntryHoldsTheValueOfTheCirclesItLiesIn) {
  // The last two units stand outside the fog rectangle, yet their circles reach into it: x = 1300
  // with sight 400 covers the ground from 900 on.
  const struct {
    int32_t x, y, sight;
  } units[] = {{517, 403, 400}, {9, 7, 250}, {1050, 1290, 333}, {700, 650, 20},
               {300, 900, 47},  {810, 811, 33}, {0, 1296, 64},   {400, 120, 2000},
               {1300, 500, 400}, {520, 1500, 300}};
  // Each round adds one more unit, so a failure at a given n points to the unit that brought it.
  for (size_t n = 1; n <= std::size(units); ++n) {
    std::vector<CZNScriptObj*> placed;
    // The class Short keeps the cover shortcut out, so all the units placed take part in the
    // computation.
    for (size_t k = 0; k < n; ++k) placed.push_back(Unit("Short", 0, units[k].x, units[k].y, units[k].sight));
    Compute();
    const TRect r = fog->GetFogRect();
    for (int32_t j = 0; j < fog->GetRows(); ++j) {
      for (int32_t i = 0; i < fog->GetPitch(); ++i) {
        int32_t want = 8192;
        for (size_t k = 0; k < n; ++k) {
          // The squares are taken in 64 bits and the entry's position is counted from the
          // rectangle's corner.
          const int64_t dx = r.left + 16 * i - units[k].x, dy = r.top + 16 * j - units[k].y;
          const int64_t t = dx * dx + dy * dy, f = int64_t(units[k].sight) * units[k].sight;
          const int64_t g = int64_t(units[k].sight - 32) * (units[k].sight - 32);
          if (t > f) continue;
          // The quotient is formed before the multiplication and the result is truncated. The
          // comparison is exact, so another order of the double operations could differ by one.
          const int32_t v = t <= g ? 15872 : 8192 + int32_t(double(f - t) * (7680.0 / double(f - g)));
          want = std::max(want, v);
        }
        ASSERT_EQ(fog->Shown(i, j), want) << "units " << n << " entry " << i << "," << j;
      }
    }
    for (CZNScriptObj* u : placed) {
      u->RemoveFromMap();
      delete u;
    }
  }
}

TEST_F(FogTest, ExplorationLowersAndModesSwitch) {
  Unit("Dummy", 0, 512, 512);
  delete map->exploration;
  // A new exploration object knows no explored ground, which pulls even the unit's own position
  // down to 0.
  map->exploration = new CZNExploration(4096, &map->rect);
  Compute();
  EXPECT_EQ(At(512, 512), 0) << "unexplored ground is black even in sight";
  fog->VisibleOff();
  map->exploration->ExploreAll();
  Compute();
  EXPECT_EQ(At(512, 512), 15360) << "exploration alone";
  EXPECT_EQ(At(2000, 1200), 15360);
  // With both modes off Compute leaves the buffer alone, so the 15360 of the previous computation
  // is still there.
  fog->ExplVisibleOff();
  Compute();
  EXPECT_EQ(At(512, 512), 15360) << "both off: nothing computed";
}

TEST_F(FogTest, HidesUnitsInUnseenGround) {
  Unit("Dummy", 0, 512, 512);
  GiveEntity("Dummy", objects_test::MakeEntity({{0, 0, 0, 100, 100}}));
  Compute();
  struct Case {
    const char* cls;
    int32_t x;
    uint32_t flags;
    bool shareView;
    // The expected answer of IsObjShown, which is 1 for a hidden object and 0 for a shown one.
    int32_t hidden;
  } cases[] = {
      {"Dummy", 896, 0, false, 1},  {"Dummy", 880, 0, false, 0},           {"Dummy", 896, 0, true, 0},
      {"Wolf", 896, 0, false, 0},   {"Dummy", 880, kMapObjHidden, false, 1}, {"Dummy", 3000, 0, false, 1},
  };
  for (const Case& c : cases) {
    CZNScriptObj* e = Unit(c.cls, 1, c.x, 512);
    e->AddFlags(c.flags);
    // Player 1's relation toward the local player 0; the bit 0x10 is what shares its view.
    game->GetPlayer(1)->relations[0] = c.shareView ? 0x10 : 0;
    // The object owns its visual (deleted with it).
    auto* visual = new CZNVisibleObj(e);
    EXPECT_EQ(fog->IsObjShown(visual), c.hidden) << c.cls << " at " << c.x;
    // Without the visible mode the answer is 0 in all these cases, even for the object that
    // carries the hidden flag.
    fog->VisibleOff();
    EXPECT_EQ(fog->IsObjShown(visual), 0) << "fog off hides nothing";
    fog->VisibleOn();
    e->RemoveFromMap();
    delete e;
  }
}

TEST_F(FogTest, FadesInFourStepsOnTheRealTimeThread) {
  Compute();
  ASSERT_EQ(At(512, 512), 8192);
  Unit("Dummy", 0, 512, 512);
  for (int32_t t = 1; t <= 3; ++t) {
    // New sight is picked up on the fourth tick only; the three before it raise the counter and
    // leave the buffer as it was.
    fog->Tick();
    EXPECT_EQ(fog->GetTickCount(), t);
    EXPECT_EQ(At(512, 512), 8192) << "tick " << t << " only counts";
  }
  fog->Tick();
  EXPECT_EQ(fog->GetTickCount(), 0);
  // One fade step is a quarter of the way from 8192 to 15872: 7680 / 4 = 1920.
  EXPECT_EQ(At(512, 512), 8192 + 1920);
  EXPECT_FALSE(fog->GetDirtyRects().empty());
  // Ticks 5 to 7 add the remaining three steps, so the fade goes on at each tick and does not wait
  // for the next recomputation.
  for (int32_t t = 5; t <= 7; ++t) fog->Tick();
  EXPECT_EQ(At(512, 512), 15872);
  // The thread runs on the real-time manager at min(100000 / speed, 100).
  game->GetGameTime().SetSpeed(2000);
  fog->Start();
  ThreadRecord* r = fog->FindThread(kThreadFogTick);
  ASSERT_NE(r, nullptr);
  game->GetRealTimeThreadManager()->RunUntil(r->targetTime);
  // The record is looked up again after running the clock, since the tick has scheduled its next
  // run by then.
  r = fog->FindThread(kThreadFogTick);
  ASSERT_NE(r, nullptr);
  // 100000 / 2000 = 50 ms. At speed 500 the quotient would be 200, which the upper limit cuts to
  // 100.
  EXPECT_EQ(r->targetTime - game->GetRealTimeThreadManager()->GetCurrentTime(), 50u);
  game->GetGameTime().SetSpeed(500);
  // The run already pending keeps its old time; the new speed shows in the interval set when that
  // run is done.
  game->GetRealTimeThreadManager()->RunUntil(r->targetTime);
  r = fog->FindThread(kThreadFogTick);
  EXPECT_EQ(r->targetTime - game->GetRealTimeThreadManager()->GetCurrentTime(), 100u);
}

TEST_F(FogTest, ScrollingComputesOnlyTheExposedColumns) {
  Unit("Dummy", 0, 700, 500);
  Compute();
  const std::vector<uint16_t> before = Buffer();
  const int32_t pitch = fog->GetPitch(), rows = fog->GetRows();
  // Cleared so that the counter holds the work of the next scroll alone.
  fog->computedEntries = 0;
  view->SetViewport(TRect{32, 0, 1055, 633}, nullptr);
  EXPECT_EQ(fog->GetFogRect().left, 32);
  // 32 units are two lattice columns of 16, each with one entry per row.
  EXPECT_EQ(fog->computedEntries, uint64_t(2 * rows)) << "two new columns";
  const std::vector<uint16_t> after = Buffer();
  // Scrolling right by two columns moves old entry i + 2 to i. The last two columns have no old
  // counterpart and are checked against the full computation below.
  for (int32_t j = 0; j < rows; ++j)
    for (int32_t i = 0; i + 2 < pitch; ++i) ASSERT_EQ(after[j * pitch + i], before[j * pitch + i + 2]) << i << "," << j;
  // The same as computing the moved rectangle from scratch.
  Compute();
  EXPECT_EQ(Buffer(), after);
  // Moving back up and left keeps rows and columns in place too.
  view->SetViewport(TRect{0, 0, 1023, 633}, nullptr);
  EXPECT_EQ(Buffer(), before);
}

TEST_F(FogTest, CoverShortcutDropsCoveredCentresWithoutChangingTheBuffer) {
  // Short has to come first: it computes with all nine units and leaves the reference that the
  // Dummy round is compared with.
  for (const char* cls : {"Short", "Dummy"}) {
    std::vector<CZNScriptObj*> units;
    for (int32_t dy = -1; dy <= 1; ++dy)
      for (int32_t dx = -1; dx <= 1; ++dx) units.push_back(Unit(cls, 0, 1100 + 256 * dx, 800 + 256 * dy));
    Compute();
    // Static so that the buffer of the first round is still there in the second.
    static std::vector<uint16_t> reference;
    if (std::string(cls) == "Short") {
      EXPECT_EQ(CZNFog::SightObjects().size(), 9u);
      reference = Buffer();
    } else {
      EXPECT_EQ(CZNFog::SightObjects().size(), 8u) << "the centre is dropped";
      EXPECT_EQ(Buffer(), reference);
    }
    for (CZNScriptObj* u : units) {
      u->RemoveFromMap();
      delete u;
    }
  }
}

TEST_F(FogTest, SamplingAtTheLastRowAndColumnStaysInside) {
  Unit("Dummy", 0, 1000, 1290);
  Compute();
  const TRect r = fog->GetFogRect();
  const int32_t lastI = fog->GetPitch() - 1, lastJ = fog->GetRows() - 1;
  // Positions beyond the last lattice point are limited to it, so no entry past the buffer is
  // read; the same holds before the first one.
  EXPECT_EQ(fog->Sample(r.right + 7, r.bottom + 9), fog->Shown(lastI, lastJ));
  EXPECT_EQ(fog->Sample(r.left + 16 * lastI + 8, 100), fog->Sample(r.left + 16 * lastI, 100));
  EXPECT_EQ(fog->Sample(-500, -500), fog->Shown(0, 0));
  // Interpolation between lattice points rounds down.
  const int32_t a = fog->Shown(10, 10), b = fog->Shown(11, 10);
  // 168 lies halfway between columns 10 and 11. Integer division truncates toward zero, so 1 is
  // taken off when a negative product leaves a remainder: a difference of -3 gives -24 / 16 = -1
  // and then -2.
  EXPECT_EQ(fog->Sample(168, 160), a + (b - a) * 8 / 16 - ((b - a) * 8 % 16 < 0 ? 1 : 0));
}

TEST_F(FogTest, DrawDarkensByTheDitheredLevel) {
  CBitmap frame;
  ASSERT_EQ(frame.Create(1024, 634, PIXEL_TYPE_555, nullptr, 1, 0), nullptr);
  Unit("Dummy", 0, 300, 300);
  Compute();
  // Each drawing starts from a white frame, so the darkening of an earlier one cannot add up.
  auto draw = [&]() {
    CMemoryDC dc(&frame);
    dc.FillRect(frame.GetRect(), 0x7FFF);
    fog->Draw(&dc, nullptr);
  };
  draw();
  // In sight: untouched. Far away, explored and unseen: the 8192 value
  // darkened by its dither.
  EXPECT_EQ(frame.GetPixel(300, 200), 0x7FFF);
  for (int32_t x = 900; x < 916; ++x) {
    // 8192 plus a dither of -512 to 512 gives 7680 to 8704, so the shift by 10 yields level 7 or
    // 8. The dither takes the row first and the column second, both modulo 16.
    const int32_t w = 8192 + fog->DitherSigned(500 & 15, x & 15);
    EXPECT_EQ(frame.GetPixel(x, 500), CZNFog::Darken(0x7FFF, w >> 10)) << x;
  }
  // Unexplored: black.
  delete map->exploration;
  map->exploration = new CZNExploration(4096, &map->rect);
  Compute();
  draw();
  EXPECT_EQ(frame.GetPixel(300, 200), 0);
  // Both modes off: nothing drawn.
  fog->VisibleOff();
  fog->ExplVisibleOff();
  draw();
  EXPECT_EQ(frame.GetPixel(300, 200), 0x7FFF);
}

TEST_F(FogTest, UnseenGroundDarkensEveryChannelByTheTables) {
  // Explored, unseen everywhere: uniform 8192 pieces over pixels of every
  // colour; each pixel is the table darkening of its dithered level.
  Compute();
  CBitmap frame;
  ASSERT_EQ(frame.Create(1024, 634, PIXEL_TYPE_555, nullptr, 1, 0), nullptr);
  // The multipliers spread the pixels over the 16-bit range, the top bit included, so that
  // channels are tested in many combinations.
  for (int32_t y = 0; y < 48; ++y)
    for (int32_t x = 0; x < 64; ++x) frame.SetPixel(x, y, static_cast<uint32_t>((x * 1031 + y * 977) & 0xFFFF));
  {
    CMemoryDC dc(&frame);
    // The clip includes its last row and column and so covers just the 64 by 48 pixels filled
    // above.
    dc.SetClipRect(TShortRect{0, 0, 63, 47});
    fog->Draw(&dc, nullptr);
  }
  for (int32_t y = 0; y < 48; ++y)
    for (int32_t x = 0; x < 64; ++x) {
      const uint16_t p = static_cast<uint16_t>((x * 1031 + y * 977) & 0xFFFF);
      const int32_t w = 8192 + fog->DitherSigned(y & 15, x & 15);
      ASSERT_EQ(frame.GetPixel(x, y), CZNFog::Darken(p, w >> 10)) << x << "," << y;
    }
}

// Each strip edge is walked only over the lattice rows that can reach the
// rectangle drawn: a rectangle must come out as the same rectangle of a
// drawing of the whole view. Steep random relief up to the greatest height
// makes lattice rows cross on screen; sight circles, explored and
// unexplored ground give values of every kind.
TEST_F(FogTest, ARectangleIsDrawnAsTheWholeViewDrawsIt) {
  uint32_t seed = 99;
  // A small generator with a fixed seed; the shift by 8 keeps its results positive, so the
  // remainders taken from them are too.
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int32_t>(seed >> 8);
  };
  CZNTerrain* t = map->terrain;
  ASSERT_NE(t, nullptr);
  for (uint32_t c = 0; c < t->heights.CellsX(); ++c)
    for (uint32_t r = 0; r < t->heights.CellsY(); ++r) t->heights.Set(c, r, static_cast<uint32_t>(next() % 256));
  delete map->exploration;
  map->exploration = new CZNExploration(4096, &map->rect);
  for (int32_t i = 0; i < 6; ++i) map->exploration->ExploreArea(next() % 1024, 1800 + next() % 1400, 500, 1);
  for (int32_t i = 0; i < 160; ++i) Unit("Dummy", 0, next() % 1024, 1900 + next() % 1200, 40 + next() % 120);
  const TRect v{0, 1500, 1023, 2133};
  view->SetViewport(v, nullptr);
  fog->OnViewChanged();
  Compute();
  auto pattern = [](int32_t x, int32_t y) { return static_cast<uint16_t>(((x * 7) ^ (y * 13)) & 0x7FFF); };
  auto drawn = [&](const TRect& clip) {
    auto b = std::make_unique<CBitmap>();
    EXPECT_EQ(b->Create(1024, 634, PIXEL_TYPE_555, nullptr, 1, 0), nullptr);
    {
      // The lock lasts for this block only, so it is released before the drawing context works on
      // the bitmap.
      BitmapLock lock(b.get());
      for (int32_t y = 0; lock.ok() && y < 634; ++y) {
        auto* row = static_cast<uint16_t*>(b->PixelAddress(0, y));
        for (int32_t x = 0; x < 1024; ++x) row[x] = pattern(x, y);
      }
    }
    CMemoryDC dc(b.get());
    // Moves the origin so that map point (0, 1500) falls on pixel (0, 0); the clip rectangle can
    // then be given in map coordinates.
    dc.OffsetOrigin(static_cast<int16_t>(-v.left), static_cast<int16_t>(-v.top));
    dc.SetClipRect(TShortRect{static_cast<int16_t>(clip.left), static_cast<int16_t>(clip.top),
                              static_cast<int16_t>(clip.right), static_cast<int16_t>(clip.bottom)});
    fog->Draw(&dc, nullptr);
    return b;
  };
  const std::unique_ptr<CBitmap> whole = drawn(v);
  std::vector<TRect> rects = {{100, 1500, 163, 1540}, {8, 1800, 71, 1920}, {500, 2090, 611, 2133},
                              {0, 1650, 1023, 1660}, {1000, 2000, 1023, 2001}};
  // Starts lie inside the view and the far sides are cut to its edges, so each random rectangle
  // holds at least one pixel.
  for (int32_t i = 0; i < 24; ++i) {
    const int32_t x = next() % 1000, y = v.top + next() % 600;
    rects.push_back(TRect{x, y, std::min(x + next() % 200, 1023), std::min(y + next() % 150, v.bottom)});
  }
  int32_t darkened = 0;
  for (const TRect& r : rects) {
    const std::unique_ptr<CBitmap> part = drawn(r);
    for (int32_t y = r.top; y <= r.bottom; ++y)
      for (int32_t x = r.left; x <= r.right; ++x) {
        const uint32_t want = static_cast<uint32_t>(whole->GetPixel(x, y - v.top));
        ASSERT_EQ(static_cast<uint32_t>(part->GetPixel(x, y - v.top)), want) << x << "," << y;
        // Counts pixels the fog has changed. Without the check at the end, a fog that drew nothing
        // would pass, as both pictures would show the bare pattern.
        darkened += want != pattern(x, y - v.top);
      }
  }
  EXPECT_GT(darkened, 1000);
}

TEST_F(FogTest, PersistsOnlyItsTwoModes) {
  fog->VisibleOff();
  std::string bytes;
  auto* file = new CTestMemFile();
  file->SaveOnClose(&bytes);
  {
    CZNPersistStreamSave save;
    save.Attach(file, true);
    fog->Persist(&save);
    save.Close();
  }
  // Two 32-bit values, low byte first: 0 for the mode switched off above and 1 for the other. The
  // length is given because the zero bytes would otherwise end the string at once.
  EXPECT_EQ(bytes, std::string("\0\0\0\0\1\0\0\0", 8));
  CZNFog loaded;
  CZNPersistStreamLoad load;
  load.Attach(new CTestMemFile(bytes), true);
  ASSERT_NO_THROW(loaded.Persist(&load));
  // Loading runs the initialisation, which switches both modes on.
  EXPECT_TRUE(loaded.IsVisible());
  EXPECT_TRUE(loaded.IsExplVisible());
  delete fog;
  fog = nullptr;
}

}  // namespace
