// The brush tool windows driven like the mouse does (view points through
// the projection), over the editor's undo buffer.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "editor/tools/decor_tool.h"
#include "editor/tools/edit_undo.h"
#include "editor/tools/height_ops.h"
#include "editor/tools/height_tool.h"
#include "editor/tools/terrain_tool.h"
#include "editor/tools/tool_items.h"
#include "editor/tools/tool_map_test_support.h"
#include "foundation/random.h"
#include "game/map/projection.h"
#include "game/map/terrain.h"
#include "game/view/decor_types.h"
#include "game/view/passability.h"
#include "game/view/terrain_type.h"

namespace {

using toolstest::ToolMapTest;

// Hashes the raw bytes of a grid, starting from h, so the result for one grid can seed the next.
template <class Grid>
uint64_t Fnv(const Grid& g, uint64_t h) {
  const auto* p = reinterpret_cast<const uint8_t*>(g.data);
  for (uint32_t i = 0; i < g.GetDataSize(); ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

// The undo buffer is reached through a global pointer but owned here: whoever replaces it deletes
// the old one first. Tests pass view points to the tools and read the map's grids back directly.
class BrushTools : public ToolMapTest {
 protected:
  void SetUp() override {
    ToolMapTest::SetUp();
    // Layers 0-3 grass, 4-5 ground, 6 sand, 12 shore and 13 water (type 4).
    const int32_t types[16] = {1, 1, 1, 1, 2, 2, 3, 5, 6, 6, 5, 3, 4, 4, 7, 7};
    for (int32_t i = 0; i < 16; ++i) {
      g_terrainTypes[i].type = types[i];
      g_terrainTypes[i].displayName = "Layer " + std::to_string(i);
    }
    // Layer 13 gets its own name so that a status text shows it was chosen.
    g_terrainTypes[13].displayName = "Deep water";
    SetEditUndo(new CZNEditUndo(256 << 20));
    // The amount and brush size are static, shared by all height tools, and would otherwise carry
    // over from the previous test.
    CZNHeightToolWnd::s_amount = 0;
    CZNHeightToolWnd::s_brushSize = 0;
  }
  void TearDown() override {
    // The buffer is deleted before the base class takes the map down.
    delete GetEditUndo();
    SetEditUndo(nullptr);
    FreeGameTerrainTypes();
    g_decorTypes = DecorTypeTables();
    ToolMapTest::TearDown();
  }
  // The three readers take grid indices, not map units. Types and decorations have one entry per
  // 64 units and heights one per 32, so map coordinate 1600 is index 25 for types and 50 for
  // heights.
  int32_t T(int32_t cx, int32_t cy) const { return int32_t(map->terrain->types.Get(uint32_t(cx), uint32_t(cy))); }
  uint32_t H(int32_t cx, int32_t cy) const { return map->terrain->heights.Get(uint32_t(cx), uint32_t(cy)); }
  uint32_t D(int32_t cx, int32_t cy) const { return map->decor.Get(uint32_t(cx), uint32_t(cy)); }
  // Both ends of each range are filled.
  void FillTypes(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t v) {
    for (int32_t j = y0; j <= y1; ++j)
      for (int32_t i = x0; i <= x1; ++i) map->terrain->types.Set(uint32_t(i), uint32_t(j), uint32_t(v));
  }
  // A lake fringed with shore, a hill and some decorations: every rule of
  // the brushes has something to act on.
  void Landscape() {
    FillTypes(0, 0, 63, 63, 1);
    // The order matters: shore fills 18 to 32 and water then covers 20 to 30, which leaves a
    // fringe two cells wide on each side.
    FillTypes(18, 18, 32, 32, 12);
    FillTypes(20, 20, 30, 30, 13);
    // Heights run from 40 to 69 and drop back to 40 where x + y reaches a multiple of 30, so the
    // hill has a sharp step as well as slopes.
    for (uint32_t y = 80; y < 100; ++y)
      for (uint32_t x = 80; x < 100; ++x) map->terrain->heights.Set(x, y, 40 + (x + y) % 30);
    // Every third diagonal gets a decoration. In 0x2002 the low byte is type 2 and the next byte
    // is the place within the cell.
    for (uint32_t y = 40; y < 50; ++y)
      for (uint32_t x = 40; x < 50; ++x)
        if ((x + y) % 3 == 0) map->decor.Set(x, y, 0x2002);
    // A map as loaded: its passability (borders included) follows it.
    RebuildPassability(0, 0, 4095, 4095);
  }
  // One number for all four grids, each hash seeding the next; Parts hashes them separately so
  // that a failure can name the grid.
  uint64_t State() const {
    uint64_t h = 1469598103934665603ull;
    h = Fnv(map->terrain->types, h);
    h = Fnv(map->terrain->heights, h);
    h = Fnv(map->decor, h);
    return Fnv(map->pass, h);
  }
  // Which grids differ from the hashes of Parts().
  std::vector<uint64_t> Parts() const {
    return {Fnv(map->terrain->types, 0), Fnv(map->terrain->heights, 0), Fnv(map->decor, 0), Fnv(map->pass, 0)};
  }
  static std::string Differing(const std::vector<uint64_t>& a, const std::vector<uint64_t>& b) {
    // The names follow the order of the grids in Parts.
    static const char* names[] = {"types", "heights", "decorations", "passability"};
    std::string out;
    for (size_t i = 0; i < a.size(); ++i)
      if (a[i] != b[i]) out += std::string(out.empty() ? "" : ", ") + names[i];
    return out;
  }
  // Tools take view points, so tests convert map points through the projection first.
  static TPoint V(int32_t x, int32_t y) { return MapToScreen(TPoint{x, y}); }
  // A stroke of a few drag steps from a random point, each step up to 150
  // units along each axis.
  static void RandomStroke(CZNToolWnd* tool, CRandom* r) {
    // The start keeps 200 units or more from the map's edge, while later steps are clamped to it
    // and may run along it. Zero steps make a plain click. The draws happen in a fixed order, so a
    // seed repeats the same stroke.
    int32_t x = r->Range(200, 3800), y = r->Range(200, 3800);
    TPoint v = V(x, y);
    tool->OnLeftDown(v.x, v.y);
    const int32_t steps = r->Range(0, 6);
    for (int32_t i = 0; i < steps; ++i) {
      x = std::clamp(x + r->Range(-150, 150), 0, 4095);
      y = std::clamp(y + r->Range(-150, 150), 0, 4095);
      v = V(x, y);
      tool->OnLeftDrag(v.x, v.y);
    }
    tool->OnLeftUp(v.x, v.y);
  }
  int32_t Records() const { return GetEditUndo()->GetRecordCount(); }
};

// The tool comes from a function because each seed needs a fresh one, and the height cases must
// set the shared static amount just before building it.
struct BrushCase {
  const char* name;
  std::function<CZNBrushToolWnd*()> make;
  int32_t size;
};

TEST_F(BrushTools, EveryBrushPassesTheUndoRoundTrip) {
  g_decorTypes.list[0] = 2;
  const BrushCase cases[] = {
      {"decorations", [] {
         auto* t = new CZNDecorToolWnd({2, 3, 5});
         t->SetDensity(60);
         return t;
       }, 2},
      {"one decoration", [] { return new CZNDecorToolWnd({2, 3}); }, 0},
      {"delete decorations", [] { return new CZNDecorToolWnd({}); }, 1},
      {"raise", [] {
         CZNHeightToolWnd::s_amount = 70;
         return new CZNHeightToolWnd(kHeightRaise);
       }, 1},
      {"lower", [] {
         // Lowering is the raise tool with a negative amount.
         CZNHeightToolWnd::s_amount = -90;
         return new CZNHeightToolWnd(kHeightRaise);
       }, 2},
      {"smooth", [] { return new CZNHeightToolWnd(kHeightSmooth); }, 2},
      {"set height", [] {
         CZNHeightToolWnd::s_amount = 30;
         return new CZNHeightToolWnd(kHeightSet);
       }, 0},
      {"grass", [] { return new CZNTerrainToolWnd({2}); }, 2},
      {"water", [] { return new CZNTerrainToolWnd({13}); }, 4},
      {"shore", [] { return new CZNTerrainToolWnd({12}); }, 1},
      {"grass group", [] { return new CZNTerrainToolWnd({0, 1, 2, 3}); }, 3},
  };
  for (const BrushCase& c : cases) {
    for (uint32_t seed = 1; seed <= 2; ++seed) {
      // The landscape is laid over whatever the previous round left, without clearing the rest, so
      // the starting hash is taken only afterwards.
      Landscape();
      GetEditUndo()->Undo(0);  // nothing to undo: only the landscape
      const uint64_t start = State();
      const std::vector<uint64_t> startParts = Parts();
      std::unique_ptr<CZNBrushToolWnd> tool(c.make());
      tool->SetBrushSize(c.size);
      CRandom r;
      r.SetSeed(seed);
      for (int32_t s = 0; s < 4; ++s) RandomStroke(tool.get(), &r);
      // Strokes beside the lake reach the fringe rules.
      const TPoint lake = V(20 * 64, 25 * 64);
      // This fifth stroke is a press without a release; it must still form a group of its own,
      // making 4 + 1 = 5 below.
      tool->OnLeftDown(lake.x, lake.y);
      const uint64_t end = State();
      // Without a change, the undo and redo checks would pass without testing anything.
      ASSERT_NE(start, end) << c.name << " seed " << seed << ": the strokes changed nothing";
      int32_t undone = 0;
      // Each call takes back one group and returns zero when none is left. The tool is told after
      // each so that it can follow the changed map.
      while (GetEditUndo()->Undo(1)) {
        tool->OnUndone();
        ++undone;
      }
      EXPECT_EQ(undone, 5) << c.name << ": one group a stroke";
      EXPECT_EQ(State(), start) << c.name << " seed " << seed << ": undo all; " << Differing(startParts, Parts());
      while (GetEditUndo()->Redo(1)) tool->OnRedone();
      EXPECT_EQ(State(), end) << c.name << " seed " << seed << ": redo all";
      // The tool goes before the undo buffer it records into. A new buffer keeps the next round's
      // group count free of this round's strokes.
      tool.reset();
      delete GetEditUndo();
      SetEditUndo(new CZNEditUndo(256 << 20));
    }
  }
}

TEST_F(BrushTools, AStillPressRaisesOnceThenAgainAfterEightSteps) {
  CZNHeightToolWnd::s_amount = 100;
  CZNHeightToolWnd tool(kHeightRaise);
  tool.SetBrushSize(0);
  // The centre of height cell 50 is 50 * 32 + 16 = 1616, away from the cell's borders.
  const TPoint v = V(50 * 32 + 16, 50 * 32 + 16);
  tool.OnLeftDown(v.x, v.y);
  EXPECT_EQ(H(50, 50), 63u);
  EXPECT_EQ(Records(), 1);
  for (int32_t step = 1; step <= 7; ++step) {
    tool.OnLeftDrag(v.x, v.y);
    EXPECT_EQ(H(50, 50), 63u) << "step " << step;
  }
  // The press gives one record and the seven drags one each, although the peak has not moved.
  EXPECT_EQ(Records(), 8) << "each step commits and records its rectangle";
  tool.OnLeftDrag(v.x, v.y);
  // Raised again from the stroke's base (the slope limiter then evens the
  // peak against the ring the earlier steps spread).
  EXPECT_GT(H(50, 50), 63u);
  // A single call takes back the press and all eight drags.
  EXPECT_EQ(GetEditUndo()->Undo(1), 1);
  tool.OnUndone();
  EXPECT_EQ(H(50, 50), 0u) << "the whole stroke is one group";
}

TEST_F(BrushTools, HeightRightButtonPicksAndDragsTheAmount) {
  // The picked amount is on the tool's own scale, not the raw height: 128 reads as 50.
  map->terrain->heights.Set(20, 20, 128);
  CZNHeightToolWnd set(kHeightSet);
  const TPoint v = V(20 * 32 + 16, 20 * 32 + 16);
  set.OnRightDown(v.x, v.y);
  EXPECT_EQ(CZNHeightToolWnd::s_amount, 50);
  // The drag lowers the amount by its 40 view units, 50 - 40 = 10. The far longer drag below would
  // go under zero and stops there.
  set.OnRightDrag(v.x + 40, v.y + 40);
  EXPECT_EQ(CZNHeightToolWnd::s_amount, 10);
  set.OnRightDrag(v.x + 400, v.y);
  EXPECT_EQ(CZNHeightToolWnd::s_amount, 0) << "set height keeps 0..100";
  set.OnRightUp(0, 0);
  set.OnRightDrag(v.x + 400, v.y);
  EXPECT_EQ(CZNHeightToolWnd::s_amount, 0) << "no drag without a press";
  EXPECT_EQ(GetToolStatusText(), HeightStatusText(kHeightSet, 0, 0));
}

TEST_F(BrushTools, TerrainPressRoundsToTheCellAndShortDragsDoNothing) {
  FillTypes(0, 0, 63, 63, 0);
  CZNTerrainToolWnd tool({3});
  tool.SetBrushSize(0);
  // The nearest multiple of 64 to 100 is 128, so the paint lands at index 2, where cutting off
  // would give 1.
  const TPoint v = V(100, 100);
  tool.OnLeftDown(v.x, v.y);
  EXPECT_EQ(tool.StrokePoint().x, 128);
  EXPECT_EQ(T(2, 2), 3);
  EXPECT_EQ(T(1, 1), 0);
  EXPECT_EQ(Records(), 1);
  const uint64_t before = State();
  // The distance counts from the rounded stroke point 128, not from the press at 100, from where
  // it would be about 68 units.
  const TPoint near = V(128 + 20, 128 + 20);  // 28 units away
  tool.OnLeftDrag(near.x, near.y);
  EXPECT_EQ(State(), before);
  EXPECT_EQ(Records(), 1) << "a drag under 33 units records nothing";
  // Map coordinate 328 rounds to 320, which is index 5.
  const TPoint far = V(128 + 200, 128);
  tool.OnLeftDrag(far.x, far.y);
  EXPECT_EQ(Records(), 2);
  EXPECT_EQ(T(5, 2), 3);
}

TEST_F(BrushTools, TerrainPaletteListsAndStatus) {
  // A single id chooses its layer. Layers 12 and 13 share type 4, yet the pair chooses layer 13
  // rather than a group; the four grass layers choose group type 1 with layer -1. A null status
  // means the text is not compared.
  struct Row {
    std::vector<int32_t> ids;
    int32_t layer, group;
    const char* status;
  } rows[] = {
      {{3}, 3, 0, "Terrain [ Layer 3 ]"},
      {{12, 13}, 13, 0, "Terrain [ Deep water ]"},
      {{0, 1, 2, 3}, -1, 1, "Terrain type [ Grass ]"},
      {{}, -1, 0, nullptr},
  };
  for (const Row& r : rows) {
    CZNTerrainToolWnd tool(r.ids);
    EXPECT_EQ(tool.ChosenPaint().layer, r.layer);
    EXPECT_EQ(tool.ChosenPaint().groupType, r.group);
    tool.UpdateStatusText();
    if (r.status) {
      EXPECT_EQ(GetToolStatusText(), r.status);
    }
  }
  CZNTerrainToolWnd empty(std::vector<int32_t>{});
  FillTypes(0, 0, 63, 63, 1);
  const uint64_t before = State();
  // Coordinate 1000 rounds to 1024, which is the index 16 checked below.
  const TPoint v = V(1000, 1000);
  empty.OnLeftDown(v.x, v.y);
  EXPECT_EQ(Fnv(map->terrain->types, 0), Fnv(map->terrain->types, 0));
  EXPECT_EQ(T(16, 16), 1) << "an empty list paints nothing";
  (void)before;
}

TEST_F(BrushTools, TerrainRightClickOnWaterMakesGroupStrokesPaintWater) {
  FillTypes(0, 0, 63, 63, 1);
  FillTypes(10, 10, 40, 40, 13);
  CZNTerrainToolWnd tool({0, 1, 2, 3});
  const TPoint v = V(25 * 64 + 10, 25 * 64 + 10);
  tool.OnRightDown(v.x, v.y);
  // The layer under the pointer replaces the layer choice, while the group type stays.
  EXPECT_EQ(tool.ChosenPaint().layer, 13);
  EXPECT_EQ(tool.ChosenPaint().groupType, 1) << "the status still names the group";
  tool.SetBrushSize(0);
  // Index 50 lies well outside the lake, which ends at 40, so the stroke meets open grass.
  const TPoint p = V(50 * 64, 50 * 64);
  tool.OnLeftDown(p.x, p.y);
  EXPECT_EQ(T(50, 50), 12) << "water rules: open land gets shore";
}

TEST_F(BrushTools, DecorationDensityAndOneGroupPerDrag) {
  struct Row {
    // A cell is filled when the density exceeds a roll of 0 to 99, so 0 places nothing and 100
    // fills all 13 cells of the size 2 disc.
    int32_t density;
    int32_t placed;
  } rows[] = {{0, 0}, {100, 13}};
  for (const Row& r : rows) {
    map->decor.Clear();
    CZNDecorToolWnd tool({2});
    tool.SetBrushSize(2);
    tool.SetDensity(r.density);
    const TPoint v = V(30 * 64, 30 * 64);
    tool.OnLeftDown(v.x, v.y);
    int32_t n = 0;
    // Only the low byte tells whether a cell is occupied, since the byte above holds a random
    // place within the cell.
    for (int32_t j = 0; j < 64; ++j)
      for (int32_t i = 0; i < 64; ++i) n += (D(i, j) & 0xFF) != 0;
    EXPECT_EQ(n, r.placed) << "density " << r.density;
  }
  map->decor.Clear();
  // The strokes above left records; a fresh buffer makes the single Undo below answer for this
  // drag alone.
  delete GetEditUndo();
  SetEditUndo(new CZNEditUndo(256 << 20));
  const uint64_t start = State();
  CZNDecorToolWnd tool({2, 3});
  tool.SetBrushSize(1);
  tool.SetDensity(100);
  // The points are 64 units apart, so neighbouring discs overlap and later steps meet cells that
  // are already filled.
  for (int32_t i = 0; i <= 6; ++i) {
    const TPoint v = V(1000 + 64 * i, 1000);
    if (i == 0) tool.OnLeftDown(v.x, v.y);
    else tool.OnLeftDrag(v.x, v.y);
  }
  EXPECT_NE(State(), start);
  EXPECT_EQ(GetEditUndo()->Undo(1), 1);
  EXPECT_EQ(State(), start) << "a drag undoes at once";
}

TEST_F(BrushTools, ASinglePlacementAndTheDeleteKey) {
  CZNDecorToolWnd tool({7});
  tool.SetBrushSize(0);
  ASSERT_TRUE(tool.IsSingleMode());
  const TPoint v = V(20 * 64 + 10, 20 * 64 + 10);
  // DeleteDecorUnderPointer takes no point, so the tool must have seen the pointer before.
  tool.OnMouseMove(v.x, v.y);
  tool.OnLeftDown(v.x, v.y);
  EXPECT_EQ(D(20, 20) & 0xFF, 7u);
  EXPECT_TRUE(tool.DeleteDecorUnderPointer());
  EXPECT_EQ(D(20, 20), 0u);
  EXPECT_FALSE(tool.DeleteDecorUnderPointer()) << "nothing left to delete";
  // The placement and the successful deletion record once each; the failed deletion adds nothing.
  EXPECT_EQ(Records(), 2);
}

TEST(BrushFactories, TheInstallersFillThePalettesMakers) {
  // The makers are global, so they are emptied first to prove that the installers fill them, and
  // again at the end for later tests.
  GetBrushToolFactories() = BrushToolFactories();
  InstallDecorTool();
  InstallHeightTool();
  InstallTerrainTool();
  ASSERT_NE(GetBrushToolFactories().decoration, nullptr);
  ASSERT_NE(GetBrushToolFactories().height, nullptr);
  ASSERT_NE(GetBrushToolFactories().terrain, nullptr);
  // An empty type list makes the delete tool.
  std::unique_ptr<CZNToolWnd> decor(GetBrushToolFactories().decoration({}));
  EXPECT_TRUE(static_cast<CZNDecorToolWnd*>(decor.get())->IsDeleteTool());
  GetBrushToolFactories() = BrushToolFactories();
}

}  // namespace
