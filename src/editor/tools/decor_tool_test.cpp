// The decoration tool's feedback over a live map view: the decoration shown
// under the pointer, the tints of the decorations under the brush and the
// outline of the disc.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "editor/tools/decor_tool.h"
#include "editor/tools/edit_undo.h"
#include "editor/tools/tool_map_test_support.h"
#include "game/map/projection.h"
#include "game/view/decor_types.h"
#include "game/view/object_visuals.h"
#include "game/view/view.h"
#include "game/view/visual_test_support.h"
#include "gfx/bitmap.h"
#include "gfx/dc.h"
#include "persist/object_handles.h"
#include "sprites/palette_shader_cache.h"

namespace {

using toolstest::ToolMapTest;
using Cell = std::pair<int32_t, int32_t>;
using Cells = std::vector<Cell>;

Cell P(TPoint p) { return {p.x, p.y}; }

// Sets up what the feedback needs beyond the plain map: a view that makes visuals, an undo buffer,
// and pictures for types 2, 3 and 7. Type 9 is left without one for the test of an empty feedback.
class DecorFeedback : public ToolMapTest {
 protected:
  void SetUp() override {
    ToolMapTest::SetUp();
    dir.Write("data/zbins.xml", "<zbins><zbin startz=\"0\" sort=\"1\"/></zbins>");
    SetEditUndo(new CZNEditUndo(64 << 20));
    view = new CZNView;
    // The edges are inclusive, so this is a view of 1024 by 768 at the origin.
    view->SetViewport(TRect{0, 0, 1023, 767}, nullptr);
    for (int32_t t : {2, 3, 7}) {
      entities.push_back(visualtest::MakeEntity(visualtest::MakeImage(8, 8, 1, 2, TRect{0, 0, 7, 7}),
                                                TPoint{-4, -8}, 0, {}));
      // The table keeps a bare pointer; the entities vector owns the entity and has to outlive the
      // view's use of it.
      g_decorTypes.entities[t] = entities.back().get();
    }
  }
  void TearDown() override {
    // The view goes first, while the entities its visuals draw from still exist. The type table is
    // emptied next to last for the same reason: its pointers would outlive the fixture's entities.
    DestroyMapView();
    delete GetEditUndo();
    SetEditUndo(nullptr);
    g_decorTypes = DecorTypeTables();
    g_decorAnimCount = 0;
    ResetHandles();
    ToolMapTest::TearDown();
  }
  static TPoint V(int32_t x, int32_t y) { return MapToScreen(TPoint{x, y}); }
  // The grid decorations' visuals, the feedback left out.
  std::vector<CZNVisibleDecorObj*> GridDecors() {
    // The pointers hold until the next refresh or scroll, which may replace the visuals, so tests
    // ask again after such a step.
    std::vector<CZNVisibleDecorObj*> out;
    view->ForEachItem([&](CZNDrawItem* item) {
      if (item->layer != 0) return;
      auto* d = dynamic_cast<CZNVisibleDecorObj*>(item->visible);
      if (d && !d->IsFeedback()) out.push_back(d);
    });
    return out;
  }
  // Counts what the view really holds. A size of 1 thus proves that an old feedback was deleted,
  // which the tool's own pointer could not show.
  std::vector<CZNVisibleDecorObj*> Feedbacks() {
    std::vector<CZNVisibleDecorObj*> out;
    view->ForEachItem([&](CZNDrawItem* item) {
      auto* d = dynamic_cast<CZNVisibleDecorObj*>(item->visible);
      if (item->layer == 0 && d && d->IsFeedback()) out.push_back(d);
    });
    return out;
  }
  // Demands exactly one op at strength 7, so a tint applied twice or mixed with another fails.
  static bool Is(CZNVisibleDecorObj* d, uint32_t op) {
    const ShaderOpList& ops = d->GetDrawParams()->image.ops;
    return ops.count == 1 && (ops.mask & 0xFF) == op && ops.values[0] == 7;
  }
  static bool Plain(CZNVisibleDecorObj* d) { return d->GetDrawParams()->image.ops.count == 0; }
  // Grid decorations at the cells, made visible.
  void Decorate(const Cells& cells) {
    // The grid is written directly, which makes no visuals; they appear with the refresh below.
    // 0x0002 is type 2 at place 0.
    for (const Cell& c : cells) map->decor.Set(uint32_t(c.first), uint32_t(c.second), 0x0002);
    RefreshViewDecors();
  }
  // The tinted cells (in cells) of the view's grid decorations.
  Cells Darkened() {
    Cells out;
    for (CZNVisibleDecorObj* d : GridDecors())
      if (Is(d, SHADER_OP_REDDEN)) out.push_back({d->GetCell().x / 64, d->GetCell().y / 64});
      else EXPECT_TRUE(Plain(d)) << d->GetCell().x << "," << d->GetCell().y;
    std::sort(out.begin(), out.end());
    return out;
  }

  CZNView* view = nullptr;
  std::vector<std::unique_ptr<CZNEntity>> entities;
};

TEST_F(DecorFeedback, TheFeedbackFollowsThePointerInsideItsCell) {
  CZNDecorToolWnd tool({7});
  tool.SetBrushSize(0);
  // The x offsets round as (9 + 2) / 4 = 2, (10 + 2) / 4 = 3, (61 + 2) / 4 = 15 and (62 + 2) / 4 =
  // 16; the y offset 24 gives 6 in each row.
  struct Row {
    int32_t x, y;  // map point under the pointer
    Cell cell;
    int32_t index;
  } rows[] = {
      {5 * 64 + 9, 6 * 64 + 24, {320, 384}, 2 + 16 * 6},
      {5 * 64 + 10, 6 * 64 + 24, {320, 384}, 3 + 16 * 6},  // half rounds up
      {5 * 64 + 61, 6 * 64 + 24, {320, 384}, 15 + 16 * 6},
      {5 * 64 + 62, 6 * 64 + 24, {384, 384}, 0 + 16 * 6},  // h = 16: the next cell's 0
  };
  for (const Row& r : rows) {
    const TPoint v = V(r.x, r.y);
    tool.OnMouseMove(v.x, v.y);
    CZNVisibleDecorObj* f = tool.Feedback();
    ASSERT_NE(f, nullptr) << r.x;
    EXPECT_EQ(Feedbacks().size(), 1u) << "the old feedback went";
    EXPECT_EQ(P(f->GetCell()), r.cell) << r.x;
    EXPECT_EQ(f->GetValue(), uint32_t(r.index) << 8 | 7u) << r.x;
    // The feedback sits at the rounded place, not under the exact pointer: in the first row at
    // (320 + 8, 384 + 24) = (328, 408), although the pointer is at x = 329.
    const TPoint at = V(r.cell.first + 4 * (r.index % 16), r.cell.second + 4 * (r.index / 16));
    EXPECT_EQ(Cell(f->GetX(), f->GetY()), P(at)) << r.x;
    EXPECT_TRUE(Is(f, SHADER_OP_LIGHTEN));
  }
}

TEST_F(DecorFeedback, SingleModeDarkensTheDecorationInThePointersCell) {
  Decorate({{5, 6}, {6, 6}});
  CZNDecorToolWnd tool({7});
  tool.SetBrushSize(0);
  TPoint v = V(5 * 64 + 20, 6 * 64 + 20);
  tool.OnMouseMove(v.x, v.y);
  // Asked for after the move, because the search uses the cell the move has set.
  CZNVisibleDecorObj* lit = tool.FindHighlightedDecor();
  ASSERT_NE(lit, nullptr);
  EXPECT_FALSE(lit->IsFeedback());
  EXPECT_EQ(P(lit->GetCell()), Cell(320, 384));
  EXPECT_EQ(Darkened(), Cells({{5, 6}}));
  v = V(6 * 64 + 20, 6 * 64 + 20);
  tool.OnMouseMove(v.x, v.y);
  EXPECT_EQ(Darkened(), Cells({{6, 6}})) << "the one left behind loses its tint";
  v = V(8 * 64 + 20, 6 * 64 + 20);
  tool.OnMouseMove(v.x, v.y);
  EXPECT_EQ(tool.FindHighlightedDecor(), nullptr);
  EXPECT_TRUE(Darkened().empty());
}

TEST_F(DecorFeedback, BrushTintsFollowTheDiscAndSurviveAStroke) {
  Cells cells;
  for (int32_t y = 2; y <= 12; ++y)
    for (int32_t x = 2; x <= 12; ++x) cells.push_back({x, y});
  Decorate(cells);
  // Without types this is the delete tool, which has no feedback at any size.
  CZNDecorToolWnd tool({});
  tool.SetBrushSize(1);
  TPoint v = V(7 * 64, 7 * 64);
  tool.OnMouseMove(v.x, v.y);
  EXPECT_EQ(tool.Feedback(), nullptr) << "no feedback decoration outside single mode";
  EXPECT_EQ(Darkened(), Cells({{6, 7}, {7, 6}, {7, 7}, {7, 8}, {8, 7}}));
  v = V(9 * 64, 7 * 64);
  tool.OnMouseMove(v.x, v.y);
  // The disc moved by two cells, so (8, 7) lies in both discs and keeps its tint while the other
  // four lose theirs.
  EXPECT_EQ(Darkened(), Cells({{8, 7}, {9, 6}, {9, 7}, {9, 8}, {10, 7}}));
  // Deleting makes the view's visuals again; what is left under the disc is
  // tinted again at once.
  tool.SetBrushSize(2);
  tool.OnMouseMove(v.x + 1, v.y);
  tool.OnLeftDown(v.x, v.y);
  EXPECT_EQ(map->decor.Get(9, 7), 0u);
  EXPECT_TRUE(Darkened().empty()) << "the disc is empty now";
  v = V(9 * 64, 9 * 64);
  tool.OnMouseMove(v.x, v.y);
  // The size-2 disc has 13 cells. Five of them, (8, 8), (9, 7), (9, 8), (9, 9) and (10, 8), also
  // lay in the disc cleared around (9, 7), which leaves 8.
  EXPECT_EQ(Darkened().size(), 8u) << "the size-2 disc around (9, 9) minus the cleared cells";
}

TEST_F(DecorFeedback, AfterPlacingRightClickAndUndoTheFeedbackIsMadeAgain) {
  CZNDecorToolWnd tool({2, 3});
  tool.SetBrushSize(0);
  const TPoint v = V(5 * 64 + 20, 6 * 64 + 20);
  tool.OnMouseMove(v.x, v.y);
  ASSERT_NE(tool.Feedback(), nullptr);
  // Read before the press, since placing draws the next type and CurrentType may differ
  // afterwards.
  const uint16_t placed = tool.CurrentType();
  tool.OnLeftDown(v.x, v.y);
  tool.OnLeftUp(v.x, v.y);
  EXPECT_EQ(map->decor.Get(5, 6) & 0xFF, placed);
  ASSERT_NE(tool.Feedback(), nullptr) << "the refresh after placing keeps a feedback";
  EXPECT_EQ(Feedbacks().size(), 1u);
  EXPECT_EQ(tool.Feedback()->GetValue() & 0xFF, tool.CurrentType());
  EXPECT_EQ(Darkened(), Cells({{5, 6}})) << "the new decoration lies under the pointer";
  const uint16_t before = tool.CurrentType();
  tool.OnRightDown(v.x, v.y);
  // With two different types in the list, one step must lead to the other one.
  EXPECT_NE(tool.CurrentType(), before);
  EXPECT_EQ(tool.Feedback()->GetValue() & 0xFF, tool.CurrentType()) << "the right click shows the next type";
  // The press opened one group, so a single step takes back the whole placement. The tool is then
  // told through OnUndone, which rebuilds its feedback and tints from the restored grid.
  ASSERT_EQ(GetEditUndo()->Undo(1), 1);
  tool.OnUndone();
  EXPECT_EQ(map->decor.Get(5, 6), 0u);
  ASSERT_NE(tool.Feedback(), nullptr);
  EXPECT_EQ(Feedbacks().size(), 1u);
  EXPECT_TRUE(Darkened().empty());
  ASSERT_EQ(GetEditUndo()->Redo(1), 1);
  // The inherited notification is expected to have the same effect as OnUndone: one feedback, and
  // the restored decoration dark again.
  tool.OnRedone();
  EXPECT_EQ(map->decor.Get(5, 6) & 0xFF, placed);
  ASSERT_NE(tool.Feedback(), nullptr);
  EXPECT_EQ(Feedbacks().size(), 1u);
  EXPECT_EQ(Darkened(), Cells({{5, 6}}));
}

TEST_F(DecorFeedback, TheDeleteKeyTakesTheHighlightedDecoration) {
  Decorate({{5, 6}});
  CZNDecorToolWnd tool({7});
  tool.SetBrushSize(0);
  const TPoint v = V(5 * 64 + 20, 6 * 64 + 20);
  tool.OnMouseMove(v.x, v.y);
  ASSERT_NE(tool.FindHighlightedDecor(), nullptr);
  // The tool has a type and is no delete tool; the key works in single mode on the cell under the
  // pointer.
  tool.OnNotify(0x202, 46, 0);
  EXPECT_EQ(map->decor.Get(5, 6), 0u);
  EXPECT_EQ(tool.FindHighlightedDecor(), nullptr);
  // The one decoration on the map is gone from the view too, not just from the grid.
  EXPECT_TRUE(GridDecors().empty());
  ASSERT_NE(tool.Feedback(), nullptr) << "the feedback made again";
  EXPECT_EQ(Feedbacks().size(), 1u);
}

TEST_F(DecorFeedback, ATypeWithoutPictureShowsAnEmptyFeedback) {
  CZNDecorToolWnd bare({9});  // no entity for type 9
  bare.SetBrushSize(0);
  bare.OnMouseMove(V(300, 300).x, V(300, 300).y);
  // Whether a feedback exists depends on the type being non-zero, not on there being something to
  // draw.
  ASSERT_NE(bare.Feedback(), nullptr);
  EXPECT_TRUE(bare.Feedback()->GetRect().IsEmpty());
  // Placing it writes the cell and repaints nothing.
  bare.OnLeftDown(V(300, 300).x, V(300, 300).y);
  // 300 lies in cell 4, since 4 * 64 = 256; the low byte leaves out the place.
  EXPECT_EQ(map->decor.Get(4, 4) & 0xFF, 9u);
  EXPECT_NE(bare.Feedback(), nullptr);
}

TEST_F(DecorFeedback, TheFeedbackGoesWithTheToolAndWithTheView) {
  Decorate({{5, 6}});
  {
    // The inner scope ends the tool while the view lives on, so the checks after it see what the
    // destructor left behind.
    CZNDecorToolWnd tool({7});
    tool.SetBrushSize(0);
    const TPoint v = V(5 * 64 + 20, 6 * 64 + 20);
    tool.OnMouseMove(v.x, v.y);
    ASSERT_EQ(Feedbacks().size(), 1u);
    ASSERT_EQ(Darkened().size(), 1u);
  }
  EXPECT_TRUE(Feedbacks().empty());
  EXPECT_TRUE(Darkened().empty()) << "tints cleared with the tool";
  // Ending the tool removes its preview and tints, while the real decoration keeps its visual.
  ASSERT_EQ(GridDecors().size(), 1u);
  // Scrolled away, the view deletes the feedback; the tool makes a new one
  // when the pointer moves and ends without touching the old.
  CZNDecorToolWnd tool({7});
  tool.SetBrushSize(0);
  tool.OnMouseMove(V(200, 200).x, V(200, 200).y);
  ASSERT_NE(tool.Feedback(), nullptr);
  view->SetViewport(TRect{2900, 1800, 3923, 2567}, nullptr);
  // The view deleted the visual and the tool's pointer was cleared with it, so neither a later
  // move nor the destructor deletes it again.
  EXPECT_EQ(tool.Feedback(), nullptr);
  tool.OnViewScrolled(0, 0);
  ASSERT_NE(tool.Feedback(), nullptr) << "made again where the pointer now is";
  EXPECT_EQ(Feedbacks().size(), 1u);
}

TEST_F(DecorFeedback, DecorationsScrolledInUnderTheBrushAreTinted) {
  Decorate({{20, 10}});
  // The pointer starts at the view's centre, on the decoration.
  const TPoint v = V(20 * 64, 10 * 64);
  // 1024 by 768 around the decoration. The computed centre falls one unit left of and above v,
  // which still rounds to the same cell.
  const TRect around{v.x - 512, v.y - 384, v.x + 511, v.y + 383};
  view->SetViewport(around, nullptr);
  CZNDecorToolWnd tool({});
  tool.SetBrushSize(1);
  tool.OnViewScrolled(0, 0);
  ASSERT_EQ(Darkened(), Cells({{20, 10}}));
  // Away and back by a whole view: the decoration's visual is made anew.
  view->SetViewport(TRect{around.left + 2000, around.top, around.right + 2000, around.bottom}, nullptr);
  view->SetViewport(around, nullptr);
  ASSERT_EQ(GridDecors().size(), 1u);
  // The new visual starts without a tint, and the tool has not been told of the scroll yet.
  EXPECT_TRUE(Darkened().empty());
  tool.OnViewScrolled(0, 0);
  EXPECT_EQ(Darkened(), Cells({{20, 10}}));
}

TEST_F(DecorFeedback, OnlyBrushModesDrawTheOutlineAndCorners) {
  CBitmap bitmap;
  ASSERT_EQ(bitmap.Create(1024, 768, PIXEL_TYPE_555, nullptr, 1, 0), nullptr);
  CMemoryDC dc(&bitmap);
  // Starting from 0 means that any pixel of value 0x7FFF counted below was drawn by the tool.
  dc.FillRect(TShortRect{0, 0, 1023, 767}, 0);
  auto lit = [&] {
    int32_t n = 0;
    for (int32_t y = 0; y < 768; ++y)
      for (int32_t x = 0; x < 1024; ++x) n += bitmap.GetPixel(x, y) == 0x7FFF;
    return n;
  };
  CZNDecorToolWnd single({7});
  single.SetBrushSize(0);
  single.OnMouseMove(V(640, 640).x, V(640, 640).y);
  single.DrawOnMap(&dc);
  EXPECT_EQ(lit(), 0) << "single mode shows the feedback decoration, no outline";
  CZNDecorToolWnd brush({7});
  brush.SetBrushSize(1);
  brush.OnMouseMove(V(640, 640).x, V(640, 640).y);
  brush.DrawOnMap(&dc);
  const TPoint centre = V(640, 640);
  EXPECT_EQ(bitmap.GetPixel(centre.x, centre.y), 0x7FFFu) << "a cross at the centre cell's corner";
  // The arms reach 5 units from the corner. 20 units out is past the arm and well short of the
  // next cross, 64 units away, so that pixel must stay dark.
  EXPECT_EQ(bitmap.GetPixel(centre.x + 5, centre.y), 0x7FFFu);
  EXPECT_NE(bitmap.GetPixel(centre.x + 20, centre.y), 0x7FFFu);
  // The outline's first point lies at angle 0, at 64 * 1 + 32 = 96 units along x from the cell
  // point.
  const TPoint rim = V(640 + 96, 640);
  EXPECT_EQ(bitmap.GetPixel(rim.x, rim.y), 0x7FFFu) << "the circle of radius 96";
  EXPECT_GT(lit(), 5 * 14);
}

}  // namespace
