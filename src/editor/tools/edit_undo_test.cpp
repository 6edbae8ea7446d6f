#include "editor/tools/edit_undo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "game/map/height_edit.h"
#include "game/map/map_test_support.h"
#include "game/map/terrain.h"
#include "game/view/passability.h"
#include "game/map/zn_grid.h"

namespace {

// Every grid the undo buffer touches, and light, as plain words.
struct Grids {
  std::vector<uint32_t> types, heights, light, decor, pass;
  bool operator==(const Grids&) const = default;
};

// Which grid differs, and where first.
std::string Diff(const Grids& a, const Grids& b) {
  const std::pair<const char*, const std::vector<uint32_t>*> named[][2] = {
      {{"types", &a.types}, {"", &b.types}},    {{"heights", &a.heights}, {"", &b.heights}},
      {{"light", &a.light}, {"", &b.light}},    {{"decor", &a.decor}, {"", &b.decor}},
      {{"pass", &a.pass}, {"", &b.pass}}};
  std::string out;
  for (const auto& n : named) {
    const auto& x = *n[0].second;
    const auto& y = *n[1].second;
    for (size_t i = 0; i < x.size() && i < y.size(); ++i)
      if (x[i] != y[i]) {
        out += std::string(n[0].first) + " word " + std::to_string(i) + " " + std::to_string(x[i]) + "/" +
               std::to_string(y[i]) + "; ";
        break;
      }
  }
  return out;
}

template <class G>
std::vector<uint32_t> Words(const G& g) {
  const uint32_t n = g.GetDataSize() / 4;
  return std::vector<uint32_t>(g.data, g.data + n);
}

class EditUndoTest : public MapTest {
 protected:
  void SetUp() override {
    MapTest::SetUp();
    map = NewMap(4096, 4096);
    ASSERT_NE(map->terrain, nullptr);
    ComputeLight(map->terrain->heights, &map->terrain->light, 0, 0, 4095, 4095);
    RebuildPassability(0, 0, 4095, 4095);
  }
  // A step as a tool records it: the rectangle widened by what the derived
  // grids change around it (decoration footprints reach past the cells).
  void Step(CZNEditUndo* undo, const TRect& r, int32_t newGroup, int32_t flags, uint32_t value) {
    undo->Push(r.left - 128, r.top - 128, r.right + 128, r.bottom + 128, newGroup, flags);
    Paint(r, value);
  }
  Grids Take() const {
    return Grids{Words(map->terrain->types), Words(map->terrain->heights), Words(map->terrain->light),
                 Words(map->decor), Words(map->pass)};
  }
  // One brush step as a tool makes it: heights, types and decorations of
  // the rectangle, then light and passability derived from them.
  void Paint(const TRect& r, uint32_t value) {
    for (int32_t y = r.top; y <= r.bottom; y += 16)
      for (int32_t x = r.left; x <= r.right; x += 16) {
        map->terrain->heights.SetAt(x, y, (value * 7 + x / 32) & 0xFF);
        map->terrain->types.SetAt(x, y, value % 14);
        map->decor.SetAt(x, y, value & 0x3);
      }
    ComputeLight(map->terrain->heights, &map->terrain->light, r.left - 32, r.top - 32, r.right, r.bottom);
    RebuildPassability(r.left, r.top, r.right, r.bottom);
  }
  CZNMap* map = nullptr;
};

TEST_F(EditUndoTest, RecordSizesCountEveryCellTheRectangleTouches) {
  struct Case {
    TRect r;
    int32_t flags;
    size_t terrain, heights, decor, pass;
  } cases[] = {
      {{896, 896, 1152, 1152}, 15, 25, 81, 25, 289},  // PushSquare (1024, 1024, 128)
      {{63, 63, 128, 128}, kUndoTerrain, 9, 0, 0, 0}, // cells 0..2 both ways
      {{-100, -50, 10, 10}, kUndoHeights, 0, 1, 0, 0},
      {{4000, 4000, 9000, 9000}, kUndoPass, 0, 0, 0, 36},  // 250..255 both ways
  };
  for (const Case& c : cases) {
    TZNUndoRecord rec(map, c.r.left, c.r.top, c.r.right, c.r.bottom, c.flags, 1);
    EXPECT_EQ(rec.terrain.size(), c.terrain);
    EXPECT_EQ(rec.heights.size(), c.heights);
    EXPECT_EQ(rec.decor.size(), c.decor);
    EXPECT_EQ(rec.pass.size(), c.pass);
    EXPECT_GE(rec.left, 0);
    EXPECT_LE(rec.right, 4095);
  }
  CZNEditUndo undo(1 << 22);
  undo.PushSquare(1024, 1024, 128, 1, 15);
  EXPECT_EQ(undo.GetMemoryInUse(), 445);
}

TEST_F(EditUndoTest, TwoStrokesUndoNewestFirstAndRedoBack) {
  CZNEditUndo undo(1 << 22);
  const Grids start = Take();
  Step(&undo, {0, 0, 255, 255}, 1, 15, 3);
  Step(&undo, {128, 128, 511, 511}, 0, 15, 4);  // same stroke
  const Grids afterFirst = Take();
  Step(&undo, {256, 300, 767, 600}, 1, 15, 5);
  const Grids afterSecond = Take();
  ASSERT_EQ(undo.Undo(1), 1);
  EXPECT_EQ(Diff(Take(), afterFirst), "");
  EXPECT_EQ(undo.GetChangedRect(), (TRect{128, 172, 895, 728}));
  ASSERT_EQ(undo.Undo(1), 1);
  EXPECT_EQ(Diff(Take(), start), "");
  EXPECT_EQ(undo.Undo(1), 0);
  ASSERT_EQ(undo.Redo(1), 1);
  EXPECT_EQ(Diff(Take(), afterFirst), "");
  ASSERT_EQ(undo.Redo(1), 1);
  EXPECT_EQ(Diff(Take(), afterSecond), "");
  EXPECT_EQ(undo.Redo(1), 0);
}

TEST_F(EditUndoTest, APushAfterAnUndoDropsTheRedoHistory) {
  CZNEditUndo undo(1 << 22);
  undo.Push(0, 0, 255, 255, 1, 15);
  Paint({0, 0, 255, 255}, 3);
  ASSERT_EQ(undo.Undo(1), 1);
  undo.Push(0, 0, 127, 127, 1, 15);
  EXPECT_EQ(undo.Redo(1), 0);
  EXPECT_EQ(undo.GetRecordCount(), 1);
  EXPECT_EQ(undo.GetMemoryInUse(), undo.UndoList().front()->GetSize());
}

TEST_F(EditUndoTest, EvictionDropsWholeOldGroupsAndKeepsTheNewest) {
  // Each 256-unit pass record is 17 x 17 = 289 bytes.
  CZNEditUndo undo(1000);
  undo.Push(0, 0, 256, 256, 1, kUndoPass);  // group 1
  undo.Push(0, 0, 256, 256, 0, kUndoPass);  // group 1
  undo.Push(0, 0, 256, 256, 1, kUndoPass);  // group 2: 867 bytes in all
  undo.Push(0, 0, 256, 256, 1, kUndoPass);  // group 3: over the limit
  ASSERT_EQ(undo.GetRecordCount(), 2);
  EXPECT_EQ(undo.UndoList().back()->group, 2) << "group 1 went whole";
  EXPECT_EQ(undo.GetMemoryInUse(), 578);
  // A record larger than the limit keeps only its own group.
  undo.Push(0, 0, 2047, 2047, 0, kUndoPass);  // group 3 again
  undo.Push(0, 0, 4095, 4095, 0, kUndoPass);
  ASSERT_EQ(undo.GetRecordCount(), 3);
  for (const TZNUndoRecord* r : undo.UndoList()) EXPECT_EQ(r->group, 3);
}

TEST_F(EditUndoTest, TerrainOnlyUndoRecomputesPassWhileAStoredPassIsRestored) {
  CZNEditUndo undo(1 << 22);
  const TRect r{512, 512, 767, 767};
  // A bit set by hand is kept only by the record that stores passability.
  map->pass.SetAt(600, 600, 1);
  undo.Push(r.left, r.top, r.right, r.bottom, 1, kUndoTerrain | kUndoPass);
  undo.Push(r.left, r.top, r.right, r.bottom, 1, kUndoTerrain);
  ASSERT_EQ(undo.Undo(1), 1);
  EXPECT_EQ(map->pass.GetAt(600, 600), 0u) << "recomputed from the terrain";
  ASSERT_EQ(undo.Undo(1), 1);
  EXPECT_EQ(map->pass.GetAt(600, 600), 1u) << "restored as stored";
}

TEST_F(EditUndoTest, SeededRandomStrokesUndoToTheStartAndRedoToTheEnd) {
  std::mt19937 rng(20261214);
  for (int32_t y = 0; y < 4096; y += 32)
    for (int32_t x = 0; x < 4096; x += 32) map->terrain->heights.SetAt(x, y, rng() & 0xFF);
  ComputeLight(map->terrain->heights, &map->terrain->light, 0, 0, 4095, 4095);
  RebuildPassability(0, 0, 4095, 4095);
  CZNEditUndo undo(1 << 22);
  const Grids start = Take();
  for (int stroke = 0; stroke < 12; ++stroke) {
    const int32_t steps = 1 + static_cast<int32_t>(rng() % 5);
    for (int32_t s = 0; s < steps; ++s) {
      // Rows near the top and bottom edge are left alone: their blocked
      // border rows follow the heights of the whole column.
      const int32_t x = static_cast<int32_t>(rng() % 4200) - 50, y = 700 + static_cast<int32_t>(rng() % 2600);
      const int32_t half = 16 + static_cast<int32_t>(rng() % 200);
      TRect r{std::max(x - half, 0), std::max(y - half, 0), std::min(x + half, 4095), std::min(y + half, 4095)};
      if (r.left > r.right || r.top > r.bottom) continue;
      Step(&undo, r, s == 0, 15, rng());
    }
  }
  const Grids end = Take();
  while (undo.Undo(1)) {}
  EXPECT_EQ(Diff(Take(), start), "");
  while (undo.Redo(1)) {}
  EXPECT_EQ(Diff(Take(), end), "");
}

}  // namespace

// The objects' side: footprints stamped by placement survive an undo that
// restores the pass grid of before, and a deleted object's footprint goes.
#include "editor/tools/object_feedback.h"
#include "editor/tools/tools_dialog.h"
#include "editor/tools/tools_test_support.h"
#include "game/view/entity.h"

namespace {

class FootprintTest : public toolstest::ToolsTest {
 protected:
  void SetUp() override {
    ToolsTest::SetUp();
    FillTerrain(1);
    CZNEntity* e = Class("GaulHouse")->GetEntity();
    e->footprint = new ZNGrid<16, 1>(2048, 2048);
    for (uint32_t cy = 62; cy <= 66; ++cy)
      for (uint32_t cx = 61; cx <= 65; ++cx) e->footprint->Set(cx, cy, 1);
    e->footprintBounds = TRect{1, 1, -1, -1};
    UpdateFootprintBounds(e);
    RebuildPassability(0, 0, 4095, 4095);
  }
  void TearDown() override {
    CZNEntity* e = Class("GaulHouse")->GetEntity();
    delete e->footprint;
    e->footprint = nullptr;
    ToolsTest::TearDown();
  }
};

TEST_F(FootprintTest, ABuildingPlacedAfterAStrokeStaysBlockedAfterItsUndo) {
  CZNEditUndo undo(1 << 22);
  undo.Push(1500, 1500, 2500, 2500, 1, kUndoTerrain | kUndoPass);
  map->terrain->types.SetAt(1600, 1600, 2);
  CZNScriptObj* house = Put("GaulHouse", 2000, 2000);
  const TRect r = GetObjectMapRect(house);
  ASSERT_LE(r.left, r.right);
  ASSERT_EQ(map->pass.GetAt(2000, 2000), 1u) << "the footprint is stamped";
  ASSERT_EQ(undo.Undo(1), 1);
  EXPECT_EQ(map->pass.GetAt(2000, 2000), 1u) << "stamped again over the restored grid";
  EXPECT_EQ(map->terrain->types.GetAt(1600, 1600), 1u);
  // Deleting the house frees its cells.
  EditorOnObjectRemoved(house);
  EXPECT_EQ(map->pass.GetAt(2000, 2000), 0u);
}

}  // namespace

namespace {

TEST_F(FootprintTest, ABuildingOverBlockedCellsIsRefused) {
  Found("GaulTownHall", 1500, 2000, 0);
  CZNObjectFeedback fb;
  CZNMapObj* house = fb.CreatePreview(TPoint{2000, 2000}, Class("GaulHouse"), 0);
  EXPECT_EQ(fb.CheckPlacement(house), 1) << fb.GetMessage();
  // Another house's footprint where this one would stand.
  CZNScriptObj* other = Put("GaulHouse", 2000, 2000);
  GetObjectMapRect(other);
  EXPECT_EQ(fb.CheckPlacement(house), 0);
  EXPECT_STREQ(fb.GetMessage(), "Building is on impassable");
}

}  // namespace
