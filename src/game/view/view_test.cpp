#include "game/view/view.h"

#include <algorithm>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "gfx/bitmap.h"
#include "gfx/dc.h"
#include "game/view/draw_item.h"
#include "game/view/view_test_support.h"
#include "game/view/visible.h"

namespace {

class ViewTest : public ViewFolderTest {
 protected:
  ViewTest() {
    m_dir.Write("data/zbins.xml", "<zbins><zbin startz=\"0\" sort=\"1\"/></zbins>");
    m_view = new CZNView;
    m_view->SetScrollBoundsFromRect(TRect{0, 0, 4095, 4095});
  }
  ~ViewTest() override { DestroyMapView(); }

  std::vector<TRect> TakeAll(int32_t capacity = 512) {
    std::vector<TRect> out(capacity);
    out.resize(m_view->GetDirtyRects(out.data(), capacity));
    return out;
  }

  CZNView* m_view;
};

TEST_F(ViewTest, ScrollBoundsOfA4096Map) {
  EXPECT_EQ(m_view->GetScrollBounds(), (TRect{0, 0, 4063, 2608}));
  EXPECT_EQ(g_view, m_view);
}

TEST_F(ViewTest, ViewportLeftAlignsToFourAndStaysInBounds) {
  struct Case {
    TRect request, result;
  } cases[] = {
      {{101, 0, 1124, 633}, {100, 0, 1123, 633}},
      {{102, 0, 1125, 633}, {104, 0, 1127, 633}},
      {{103, 10, 1126, 643}, {104, 10, 1127, 643}},
      {{0, 2500, 1023, 3133}, {0, 1975, 1023, 2608}},
      {{-50, -9, 973, 624}, {0, 0, 1023, 633}},
      // Wider than the dirty cells cover: cut to 2048.
      {{0, 0, 4999, 99}, {0, 0, 2047, 99}},
  };
  for (const Case& c : cases) {
    // A request equal to the current viewport is not aligned; start elsewhere.
    m_view->SetViewport(TRect{400, 400, 401, 401}, nullptr);
    m_view->SetViewport(c.request, nullptr);
    EXPECT_EQ(m_view->GetViewport(), c.result) << c.request.left << "," << c.request.top;
  }
}

TEST_F(ViewTest, ViewportWiderThanTheBoundsEndsOnTheRightBound) {
  m_view->SetScrollBoundsFromRect(TRect{0, 0, 1023, 1023});
  m_view->SetViewport(TRect{0, 0, 1023, 99}, nullptr);
  EXPECT_EQ(m_view->GetViewport(), (TRect{-32, 0, 991, 99}));
}

TEST_F(ViewTest, ViewportLargerThanTheCellGridIsCut) {
  m_view->SetViewport(TRect{0, 0, 2999, 1999}, nullptr);
  EXPECT_EQ(m_view->GetViewport(), (TRect{0, 0, 2047, 1199}));
  // All of it is dirty and comes out as cell rectangles inside it.
  int64_t area = 0;
  for (const TRect& r : TakeAll()) area += int64_t(r.right - r.left + 1) * (r.bottom - r.top + 1);
  EXPECT_EQ(area, 2048 * 1200);
}

struct DirtyCase {
  const char* name;
  std::vector<TRect> marks;  // relative to the viewport's top-left
  int32_t capacity;
  std::vector<std::vector<TRect>> calls;  // rectangles of successive calls
};

TEST_F(ViewTest, DirtyCellsComeOutAsCellRectangles) {
  const DirtyCase cases[] = {
      {"one cell", {{0, 0, 15, 15}}, 512, {{{0, 0, 15, 15}}, {}}},
      {"two by two", {{0, 0, 16, 16}}, 512, {{{0, 0, 31, 31}}}},
      {"two runs", {{0, 0, 3, 3}, {32, 0, 40, 5}}, 512, {{{0, 0, 15, 15}, {32, 0, 47, 15}}}},
      {"row below starts earlier",
       {{16, 0, 31, 15}, {0, 16, 31, 31}},
       512,
       {{{16, 0, 31, 15}, {0, 16, 31, 31}}}},
      {"row below differs on the right",
       {{0, 0, 15, 31}, {16, 16, 31, 31}},
       512,
       {{{0, 0, 15, 15}, {0, 16, 31, 31}}}},
      {"past the right edge",
       {{1000, 0, 5000, 5}},
       512,
       {{{992, 0, 1023, 15}}}},
      {"outside", {{2000, 0, 2100, 5}, {-40, -40, -1, -1}}, 512, {{}}},
      {"capacity one",
       {{0, 0, 1, 1}, {100, 100, 101, 101}, {500, 300, 501, 301}},
       1,
       {{{0, 0, 15, 15}}, {{96, 96, 111, 111}}, {{496, 288, 511, 303}}, {}}},
      {"spans words", {{16 * 30, 40, 16 * 33 + 2, 40}}, 512, {{{480, 32, 543, 47}}}},
  };
  for (const DirtyCase& c : cases) {
    m_view->SetViewport(TRect{64, 32, 64 + 1023, 32 + 633}, nullptr);
    TakeAll();
    EXPECT_FALSE(m_view->IsDirty());
    for (TRect r : c.marks) {
      r.OffsetBy(64, 32);
      m_view->InvalidateRect(r);
    }
    for (const auto& expected : c.calls) {
      std::vector<TRect> got = TakeAll(c.capacity);
      std::vector<TRect> want = expected;
      for (TRect& r : want) r.OffsetBy(64, 32);
      EXPECT_EQ(got, want) << c.name;
    }
  }
}

TEST_F(ViewTest, FrameMarksOnlyTheOutline) {
  m_view->SetViewport(TRect{0, 0, 1023, 633}, nullptr);
  TakeAll();
  m_view->InvalidateFrame(TRect{0, 0, 100, 100});
  std::vector<TRect> got = TakeAll();
  EXPECT_EQ(got, (std::vector<TRect>{{0, 0, 111, 15}, {0, 16, 15, 95}, {96, 16, 111, 95},
                                     {0, 96, 111, 111}}));
  m_view->InvalidateFrame(TRect{0, 0, -1, -1});
  EXPECT_FALSE(m_view->IsDirty());
}

TEST_F(ViewTest, CellMaskSectors) {
  m_view->SetViewport(TRect{0, 0, 1023, 633}, nullptr);
  EXPECT_EQ(m_view->CellMask(m_view->GetViewport()), 0xFFFFFFFFu);
  EXPECT_EQ(m_view->CellMask(TRect{0, 0, 10, 10}), 1u);
  EXPECT_EQ(m_view->CellMask(TRect{1000, 600, 1100, 700}), 0x80000000u);
  // Sector width 128, height 159: x 127..128 spans two columns.
  EXPECT_EQ(m_view->CellMask(TRect{127, 0, 128, 158}), 3u);
  EXPECT_EQ(m_view->CellMask(TRect{127, 0, 128, 159}), 0x303u);
  EXPECT_EQ(m_view->CellMask(TRect{2000, 0, 2100, 10}), 0u);
  EXPECT_EQ(m_view->CellMask(TRect{5, 5, 4, 4}), 0u);
}

TEST_F(ViewTest, ScrollingMovesTheKeptBlockAndMarksTheStrips) {
  CBitmap frame;
  ASSERT_EQ(frame.Create(1024, 634, PIXEL_TYPE_555, nullptr, 1, 0), nullptr);
  m_view->SetViewport(TRect{0, 0, 1023, 633}, &frame);
  TakeAll();
  frame.SetPixel(100, 50, 0x1234);
  m_view->SetViewport(TRect{64, 0, 64 + 1023, 633}, &frame);
  EXPECT_EQ(frame.GetPixel(36, 50), 0x1234);
  EXPECT_EQ(TakeAll(), (std::vector<TRect>{{960 + 64, 0, 1023 + 64, 633}}));
  // Pending dirt is re-based: a cell dirty before the move stays dirty at its
  // screen place.
  m_view->InvalidateRect(TRect{200, 200, 201, 201});
  m_view->SetViewport(TRect{128, 64, 128 + 1023, 64 + 633}, &frame);
  std::vector<TRect> got = TakeAll();
  EXPECT_NE(std::find(got.begin(), got.end(), TRect{192, 192, 207, 207}), got.end());
  // Besides it only the exposed strips: the right one and the one below.
  int64_t area = 0;
  for (const TRect& r : got) area += int64_t(r.right - r.left + 1) * (r.bottom - r.top + 1);
  // Cells: the right strip's columns over rows 0-34, rows 35-39 whole.
  EXPECT_EQ(area, 16 * 16 + 64 * 560 + 1024 * 74);
  EXPECT_EQ(m_view->HasMoved(), true);
}

TEST_F(ViewTest, OverFullPendingListStandsInAsTheOldViewport) {
  m_view->SetViewport(TRect{0, 0, 1023, 633}, nullptr);
  TakeAll();
  // 600 separate cells: more than 512 pending rectangles.
  for (int32_t i = 0; i < 600; ++i) {
    const int32_t x = (i % 30) * 32, y = (i / 30) * 32;
    m_view->InvalidateRect(TRect{x, y, x, y});
  }
  CBitmap frame;
  ASSERT_EQ(frame.Create(1024, 634, PIXEL_TYPE_555, nullptr, 1, 0), nullptr);
  m_view->SetViewport(TRect{4, 0, 1027, 633}, &frame);
  // The old viewport stands in: everything the new one shares with it is dirty.
  std::vector<TRect> got = TakeAll();
  int64_t area = 0;
  for (const TRect& r : got) area += int64_t(r.right - r.left + 1) * (r.bottom - r.top + 1);
  EXPECT_EQ(area, 1024 * 634);
}

class CountingVisible : public CZNVisible {
 public:
  void Draw(CDC*, CZNDrawItem*) override { ++draws; }
  int draws = 0;
  CZNDrawItem item;
};

TEST_F(ViewTest, DrawCallsVisiblesInTheRectanglesSectorsAndOutlinesTheFrame) {
  m_view->SetViewport(TRect{0, 0, 1023, 633}, nullptr);
  TakeAll();
  auto* near = new CountingVisible;
  auto* far = new CountingVisible;
  near->SetRect(0, 0, 20, 20);
  far->SetRect(900, 600, 920, 620);
  near->item.Insert(near, 10, 0);
  far->item.Insert(far, 10, 0);

  std::vector<CZNDrawItem*> list;
  m_view->CollectDrawItems(&list, false);
  EXPECT_TRUE(list.empty());
  m_view->CollectDrawItems(&list, true);
  EXPECT_EQ(list.size(), 2u);
  near->MarkDirty();
  m_view->CollectDrawItems(&list, false);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0], &near->item);

  CBitmap frame;
  ASSERT_EQ(frame.Create(1024, 634, PIXEL_TYPE_555, nullptr, 1, 0), nullptr);
  CMemoryDC dc(&frame);
  m_view->SetSelectionFrame(TRect{2, 2, 8, 8});
  m_view->CollectDrawItems(&list, true);
  m_view->Draw(&dc, TRect{0, 0, 31, 31}, list.data(), static_cast<int32_t>(list.size()));
  EXPECT_EQ(near->draws, 1);
  EXPECT_EQ(far->draws, 0);
  EXPECT_EQ(frame.GetPixel(2, 5), 0xFFFF);
  // The visibles still linked are deleted with the view.
  auto* it = m_view->VisibleIterBegin();
  int count = 0;
  for (; it->IsValid(); m_view->VisibleIterNext(it)) ++count;
  delete it;
  EXPECT_EQ(count, 2);
}

TEST_F(ViewTest, HiddenVisiblesMarkNothing) {
  m_view->SetViewport(TRect{0, 0, 1023, 633}, nullptr);
  TakeAll();
  CountingVisible v;
  v.SetRect(0, 0, 5, 5);
  v.SetHidden(1);
  EXPECT_TRUE(m_view->IsDirty());
  TakeAll();
  v.MarkDirty();
  EXPECT_FALSE(m_view->IsDirty());
  v.SetHidden(1);
  EXPECT_FALSE(m_view->IsDirty());
  v.SetHidden(0);
  EXPECT_EQ(TakeAll(), (std::vector<TRect>{{0, 0, 15, 15}}));
}

// A visible owned outside the view and kept at the viewport's top right, as
// the global spells' overlay is (shell/game_view_test.cpp checks that one).
class PinnedOverlay final : public CZNVisible {
 public:
  PinnedOverlay() {
    Follow();
    m_item.Insert(this, 100000, 0);
  }
  void Draw(CDC*, CZNDrawItem*) override {}
  bool OnViewChanged() override {
    Follow();
    m_item.x = m_x;
    m_item.y = m_y;
    m_item.Resort();
    return false;
  }
  bool DeletedWithView() const override { return false; }
  const CZNDrawItem& Item() const { return m_item; }

 private:
  void Follow() {
    const TRect v = g_view->GetViewport();
    SetRect(v.right - 300, v.top + 10, v.right - 1, v.top + 29);
    SetPosition(v.right - 300, v.top + 10);
  }
  CZNDrawItem m_item;
};

// Streaming keeps a visible that answers false to the viewport's change,
// however far the viewport jumps, and the view going only unlinks a visible
// it does not own.
TEST_F(ViewTest, AVisibleOwnedElsewhereFollowsTheViewportAndOutlivesTheView) {
  m_view->SetViewport(TRect{0, 0, 1023, 767}, nullptr);
  auto overlay = std::make_unique<PinnedOverlay>();
  auto linked = [&] {
    int32_t n = 0;
    m_view->ForEachItem([&](CZNDrawItem* item) { n += item == &overlay->Item(); });
    return n;
  };
  EXPECT_EQ(linked(), 1);
  m_view->SetViewport(TRect{2000, 1500, 3023, 2267}, nullptr);
  EXPECT_EQ(linked(), 1);
  EXPECT_EQ(overlay->Item().x, 3023 - 300);
  EXPECT_EQ(overlay->Item().y, 1510);
  DestroyMapView();
  m_view = nullptr;
  EXPECT_FALSE(overlay->Item().IsLinked());
  EXPECT_EQ(overlay->GetRect().left, 3023 - 300);  // still alive
}

// An overlay kept at the top right of the open area, as the status pane is.
class OpenAreaOverlay final : public CZNVisible {
 public:
  OpenAreaOverlay() {
    Follow();
    m_item.Insert(this, 100000, 0);
  }
  void Draw(CDC*, CZNDrawItem*) override {}
  bool OnViewChanged() override {
    Follow();
    return false;
  }
  bool DeletedWithView() const override { return false; }

 private:
  void Follow() {
    const TRect v = g_view->GetOpenArea();
    SetRect(v.right - 300, v.top + 10, v.right - 1, v.top + 29);
  }
  CZNDrawItem m_item;
};

// The bars cover rows at the top and bottom of the map window: the open
// area is the viewport less them, the overlays lay themselves out again at
// once and the viewport is drawn again; the same rows again change nothing.
TEST_F(ViewTest, CoveredRowsNarrowTheOpenAreaAndMoveTheOverlays) {
  m_view->SetViewport(TRect{0, 0, 1279, 1023}, nullptr);
  auto overlay = std::make_unique<OpenAreaOverlay>();
  EXPECT_EQ(m_view->GetOpenArea(), (TRect{0, 0, 1279, 1023}));
  EXPECT_EQ(overlay->GetRect().top, 10);
  TakeAll();
  m_view->SetCoveredRows(80, 54);
  EXPECT_EQ(m_view->GetCoveredTop(), 80);
  EXPECT_EQ(m_view->GetCoveredBottom(), 54);
  EXPECT_EQ(m_view->GetOpenArea(), (TRect{0, 80, 1279, 969}));
  EXPECT_EQ(overlay->GetRect().top, 90);
  EXPECT_FALSE(TakeAll().empty());
  m_view->SetCoveredRows(80, 54);
  EXPECT_TRUE(TakeAll().empty());
  // The open area moves with the viewport; rows below 0 count as none.
  m_view->SetViewport(TRect{400, 200, 1679, 1223}, nullptr);
  EXPECT_EQ(m_view->GetOpenArea(), (TRect{400, 280, 1679, 1169}));
  EXPECT_EQ(overlay->GetRect().top, 290);
  m_view->SetCoveredRows(-5, -1);
  EXPECT_EQ(m_view->GetOpenArea(), m_view->GetViewport());
  EXPECT_EQ(overlay->GetRect().top, 210);
}

}  // namespace
