#include "game/hud/queue_row.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/message_heap.h"
#include "game/gameplay/gameplay_test_support.h"
#include "game/hud/user_input.h"
#include "game/objects/cmd.h"
#include "game/objects/script_obj.h"
#include "game/shell/cmd_concrete.h"
#include "game/shell/cmd_pump.h"
#include "game/shell/cmd_registry.h"
#include "game/shell/game_time.h"
#include "gfx/bitmap.h"
#include "gfx/desktop.h"
#include "ui/headless_host.h"
#include "ui/ui_test_support.h"

namespace {

// A row that records its item clicks as "index:kind" (hover changes left
// out unless asked for).
class RecordingRow : public CZNUIQueueVisualization {
 public:
  RecordingRow(CWindow* parent, const TShortRect& rect) : CZNUIQueueVisualization(parent, &rect, kUiVisible, 9) {
    relationMask = kHudShowAll;
  }
  void OnItemClick(int32_t index, int32_t kind) override {
    if (kind != kRowHover || recordHover) clicks.push_back(std::to_string(index) + ":" + std::to_string(kind));
  }
  std::vector<std::string> clicks;
  bool recordHover = false;
};

void Fill(CZNUIQueueVisualization* row, int32_t n) {
  row->ClearItems();
  for (int32_t i = 0; i < n; ++i) row->AddItem(QueueVisualizationItem());
}

using uitest::R;

// Rows 200 pixels wide, icons 32 wide, spacing -16 to 4.
TEST(IconRow, LayoutPlacesAndHitsItems) {
  CUIHeadlessHost host(320, 240);
  const int32_t left = 10;
  auto* row = new RecordingRow(host.Desktop(), R(left, 20, left + 199, 69));
  row->iconWidth = 32;
  row->iconHeight = 40;
  row->iconY = 0;
  row->minSpacing = -16;
  row->maxSpacing = 4;
  struct Case {
    int32_t n;
    int32_t spacing, step, remainder;
    std::vector<int32_t> lefts;  // relative to the row's left
  } cases[] = {
      {3, 4, 36, 0, {0, 36, 72}},
      // One pixel more before items 3, 5, 6, 8 and 9.
      {10, -13, 18, 6, {0, 18, 36, 55, 73, 92, 111, 129, 148, 167}},
      {1, 1, 0, 0, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    int32_t spacing, step, remainder;
    IconRowLayout(row->Rect(), c.n, 32, -16, 4, &spacing, &step, &remainder);
    EXPECT_EQ(spacing, c.spacing);
    EXPECT_EQ(step, c.step);
    EXPECT_EQ(remainder, c.remainder);
    Fill(row, c.n);
    std::vector<int32_t> lefts = row->ItemLefts();
    for (int32_t& x : lefts) x -= left;
    EXPECT_EQ(lefts, c.lefts);
  }
  const int16_t y = 40;
  Fill(row, 10);
  EXPECT_EQ(row->HitIndex(TShortPoint{int16_t(left + 172), y}), 9);
  EXPECT_EQ(row->HitIndex(TShortPoint{int16_t(left + 5), y}), 0);
  // The hit ranges follow the layout's steps, not the extra pixels: past
  // left + 187 the crowded row's last icon is no longer hit.
  EXPECT_EQ(row->HitIndex(TShortPoint{int16_t(left + 186), y}), 9);
  EXPECT_EQ(row->HitIndex(TShortPoint{int16_t(left + 190), y}), -1);
  // The icon band is open at both ends: above or below it nothing is hit.
  EXPECT_EQ(row->HitIndex(TShortPoint{int16_t(left + 40), 20}), -1);
  EXPECT_EQ(row->HitIndex(TShortPoint{int16_t(left + 40), 21}), 2);
  EXPECT_EQ(row->HitIndex(TShortPoint{int16_t(left + 40), 60}), -1);
  // One item: index 0 left of left + 33, nothing beyond.
  Fill(row, 1);
  EXPECT_EQ(row->HitIndex(TShortPoint{int16_t(left + 32), y}), 0);
  EXPECT_EQ(row->HitIndex(TShortPoint{int16_t(left + 33), y}), -1);
  Fill(row, 0);
  EXPECT_EQ(row->HitIndex(TShortPoint{int16_t(left + 5), y}), -1);
}

TEST(IconRow, ARowNoWiderThanAnIconKeepsEveryIconAtTheLeftEdge) {
  CUIHeadlessHost host(320, 240);
  for (int32_t width : {32, 20}) {
    SCOPED_TRACE(width);
    auto* row = new RecordingRow(host.Desktop(), R(10, 20, 10 + width - 1, 69));
    row->iconWidth = 32;
    row->iconHeight = 40;
    row->minSpacing = -16;
    row->maxSpacing = 4;
    int32_t spacing, step, remainder;
    IconRowLayout(row->Rect(), 3, 32, -16, 4, &spacing, &step, &remainder);
    EXPECT_EQ(step, 0);
    EXPECT_EQ(remainder, 0);
    Fill(row, 3);
    EXPECT_EQ(row->ItemLefts(), (std::vector<int32_t>{10, 10, 10}));
    // Inside the first icon: 0; past it: nothing (no division by zero).
    EXPECT_EQ(row->HitIndex(TShortPoint{12, 40}), 0);
    EXPECT_EQ(row->HitIndex(TShortPoint{10 + 40, 40}), -1);
    delete row;
  }
}

TEST(IconRow, ClicksNeedPressAndReleaseOnOneItemAndReadTheModifiers) {
  CUIHeadlessHost host(320, 240);
  auto* row = new RecordingRow(host.Desktop(), R(10, 20, 209, 69));
  row->iconWidth = 32;
  row->iconHeight = 40;
  row->minSpacing = -16;
  row->maxSpacing = 4;
  Fill(row, 5);  // lefts 10, 46, 82, 118, 154
  const auto centre = [&](int32_t i) { return row->ItemLefts()[size_t(i)] + 16; };
  host.LDown(centre(2), 40);
  EXPECT_EQ(host.Desktop()->GetCapture(), row);
  host.LUp(centre(3), 40);
  EXPECT_EQ(host.Desktop()->GetCapture(), nullptr);
  EXPECT_TRUE(row->clicks.empty()) << row->clicks[0];
  EXPECT_EQ(row->PressedIndex(), -1);
  struct Case {
    uint32_t key;  // 0: none
    int32_t item;
    const char* click;
  } cases[] = {{0, 0, "0:0"}, {16, 3, "3:3"}, {17, 1, "1:1"}, {18, 4, "4:4"}};
  for (const Case& c : cases) {
    row->clicks.clear();
    if (c.key) host.Hold(c.key, true);
    host.LDown(centre(c.item), 40);
    host.LUp(centre(c.item), 40);
    if (c.key) host.Hold(c.key, false);
    ASSERT_EQ(row->clicks.size(), 1u) << c.click;
    EXPECT_EQ(row->clicks[0], c.click);
  }
  // Right button: kind 7 on the same item; a double click: kind 8.
  row->clicks.clear();
  const TShortPoint p{int16_t(centre(2)), 40};
  row->OnMouseNotify(0x121, p);
  row->OnMouseNotify(0x122, p);
  row->OnMouseNotify(0x113, p);
  EXPECT_EQ(row->clicks, (std::vector<std::string>{"2:7", "2:8"}));
  // Hovering reports each change of item; leaving the row reports -1 for the
  // change and once more for the leave itself.
  row->clicks.clear();
  row->recordHover = true;
  host.Move(centre(1), 40);
  host.Move(centre(1) + 1, 40);
  host.Move(centre(1), 10);
  EXPECT_EQ(row->clicks, (std::vector<std::string>{"1:6", "-1:6", "-1:6"}));
}

TEST(IconRow, PaintsIconsClippedBarsAndOverlays) {
  CUIHeadlessHost host(320, 240);
  auto* row = new RecordingRow(host.Desktop(), R(10, 20, 209, 89));
  row->iconWidth = 32;
  row->iconHeight = 32;
  row->minSpacing = -16;
  row->maxSpacing = 4;
  row->healthWidth = 20;
  row->healthBarY = 40;
  const uint16_t kRed = 0x7C00, kGreen = 0x03E0, kBlue = 0x001F, kWhite = 0x7FFF;
  auto gradient = uitest::MakeBitmap(4, 2, [&](int x, int) { return x == 0 ? kRed : x == 1 ? kGreen : x == 2 ? kBlue : kWhite; });
  row->SetGradient(gradient.get());
  // Ten icons of their own colours: each later icon covers the last 13
  // pixels of the one before.
  std::vector<std::unique_ptr<CBitmap>> icons;
  for (int32_t i = 0; i < 10; ++i) {
    icons.push_back(uitest::MakeBitmap(32, 32, [i](int, int) { return 0x0400 + i; }));
    QueueVisualizationItem item;
    item.icon = icons.back().get();
    if (i == 0) {
      item.value = 5;
      item.maximum = 20;
    }
    if (i == 9) {
      item.value = -1;  // unsigned: a full bar
      item.maximum = 20;
    }
    row->AddItem(item);
  }
  host.RepaintAll();
  EXPECT_EQ(host.Pixel(10 + 18, 25), 0x0400);
  EXPECT_EQ(host.Pixel(10 + 19, 25), 0x0401);
  EXPECT_EQ(host.Pixel(10 + 167 + 31, 25), 0x0409);
  // Item 0's bar: 5 of 20 filled, then the gradient, then the empty colour.
  const int32_t bar = 10 + 6, y = 20 + 40;
  std::vector<int32_t> pixels;
  for (int32_t x = bar; x < bar + 10; ++x) pixels.push_back(host.Pixel(x, y));
  EXPECT_EQ(pixels, (std::vector<int32_t>{kRed, kRed, kRed, kRed, kRed, kRed, kGreen, kBlue, kWhite, kWhite}));
  // The row draws nothing while its own relation test fails.
  row->relationMask = 0;
  host.RepaintAll();
  EXPECT_NE(host.Pixel(10 + 18, 25), 0x0400);
  row->SetGradient(nullptr);
}

// ---- the building queue ----

using gameplay_test::GameplayTest;

class BuildingQueueTest : public GameplayTest {
 protected:
  void SetUp() override {
    GameplayTest::SetUp();
    input = m_game->GetInput();
    ASSERT_NE(input, nullptr);
    P(0)->status = 1;
    auto* info = new TUCmdInfo();
    info->name = "Train";
    trainId = g_cmdRegistry->AddCommandInfo(info);
    queue = new CZNUIBuildingQueue(host.Desktop(), nullptr, kUiVisible, 5);
    queue->SetRect(R(0, 0, 199, 49), false, false);
    queue->iconWidth = 40;
    queue->iconHeight = 40;
    queue->minSpacing = -20;
    queue->maxSpacing = 2;
    queue->relationMask = kHudShowAll;
    train = uitest::MakeBitmap(40, 40, [](int, int) { return 1; });
    wait = uitest::MakeBitmap(40, 40, [](int, int) { return 2; });
    queue->SetFrames(train.get(), wait.get());
  }
  void TearDown() override {
    queue->SetFrames(nullptr, nullptr);
    input->current.Clear();
    GameplayTest::TearDown();
  }
  // A selected object with `n` queued orders; the first runs `method`.
  CZNScriptObj* Selected(int32_t n, const char* method = "train", bool describe = true) {
    CZNScriptObj* o = Make(&m_classes[0], kMapObjUnit, 0);
    for (int32_t i = 0; i < n; ++i) {
      auto* c = new CZNCmdVoid();
      c->method = i == 0 ? method : "train";
      c->id = 100 + i;
      c->description = describe ? g_cmdRegistry->GetCommandInfo(trainId) : nullptr;
      EXPECT_TRUE(o->AddCommand(c, false));
    }
    input->current.Clear();
    input->current.Add(o->handle);
    return o;
  }
  void Send(uint32_t code, uintptr_t p1 = 0) {
    HeapMessage msg;
    msg.id = code;
    msg.param1 = p1;
    queue->OnMessage(&msg);
  }

  CUIHeadlessHost host{320, 240};
  UserInput* input = nullptr;
  CZNUIBuildingQueue* queue = nullptr;
  int32_t trainId = -1;
  std::unique_ptr<CBitmap> train, wait;
};

TEST_F(BuildingQueueTest, ShowsTheQueueWithTheRunningProductionsProgress) {
  EXPECT_EQ(CZNUIBuildingQueue::ProductionValue(2000, 1000, 3000, 40), 20);
  EXPECT_EQ(CZNUIBuildingQueue::ProductionValue(2000, 3000, 3000, 40), -1);
  // 64 bits: a long production does not wrap.
  EXPECT_EQ(CZNUIBuildingQueue::ProductionValue(0x7FFFFFFF, 0, 0xFFFFFFFF, 40), 19);
  CZNScriptObj* o = Selected(3);
  GameTimeState state = m_game->GetGameTime().State();
  state.gameTime = 2000;
  m_game->GetGameTime().SetState(state);
  o->SetProgress(1000, 3000);
  Send(0x17050002);
  ASSERT_EQ(queue->ItemCount(), 3);
  EXPECT_EQ(queue->ItemAt(0)->overlay, train.get());
  EXPECT_EQ(queue->ItemAt(0)->value, 20);
  EXPECT_EQ(queue->ItemAt(0)->maximum, 40);
  EXPECT_EQ(queue->ItemAt(1)->overlay, wait.get());
  EXPECT_EQ(queue->ItemAt(1)->maximum, -1);
  EXPECT_EQ(queue->ItemAt(2)->words[1], 102u);
  EXPECT_EQ(queue->DescribeItem(1), "Train");
  EXPECT_FALSE(queue->GetStyle() & kUiInactive);
}

TEST_F(BuildingQueueTest, IdleOrUndescribedQueuesAreEmpty) {
  Selected(3, "idle");
  Send(0x17050002);
  EXPECT_EQ(queue->ItemCount(), 0);
  queue->OnItemClick(0, kRowClick);
  EXPECT_TRUE(m_game->GetPump().GetLocalQueues().lists[0].empty());
  Selected(3, "train", false);
  Send(0x17050002);
  EXPECT_EQ(queue->ItemCount(), 0);
  // Nothing selected: the row is cleared.
  Selected(2);
  Send(0x17050002);
  EXPECT_EQ(queue->ItemCount(), 2);
  input->current.Clear();
  Send(0x17050001);
  EXPECT_EQ(queue->ItemCount(), 0);
}

TEST_F(BuildingQueueTest, CtrlClickCancelsFromTheEndAndHoldsTheQueue) {
  CZNScriptObj* o = Selected(5);
  Send(0x17050002);
  ASSERT_EQ(queue->ItemCount(), 5);
  queue->OnItemClick(1, kRowClickCtrl);
  const auto& q = m_game->GetPump().GetLocalQueues().lists[0];
  std::vector<int32_t> ids;
  for (CZNCmdBase* c : q) {
    auto* cancel = KindOf<CZNCmdCancelCmd>(c);
    ASSERT_TRUE(cancel);
    EXPECT_EQ(cancel->object, o->handle);
    EXPECT_EQ(cancel->player, P(0));
    ids.push_back(cancel->cmdId);
  }
  EXPECT_EQ(ids, (std::vector<int32_t>{104, 103, 102, 101}));
  EXPECT_EQ(queue->ItemCount(), 1);
  // The object still has its five orders until the cancels run: an update
  // before the hold tick does not re-read them.
  const uint32_t tick = m_game->GetGameTime().GetTickCounter();
  EXPECT_EQ(queue->HoldTick(), tick + 2);
  Send(0x17050001);
  EXPECT_EQ(queue->ItemCount(), 1);
  // A selection change lifts the hold.
  Send(0x17050002);
  EXPECT_EQ(queue->ItemCount(), 5);
  // A plain click cancels one entry; a replay or a player no longer playing
  // cancels nothing.
  queue->OnItemClick(4, kRowClick);
  EXPECT_EQ(q.size(), 5u);
  P(0)->status = 2;
  queue->OnItemClick(0, kRowClick);
  EXPECT_EQ(q.size(), 5u);
}

}  // namespace
