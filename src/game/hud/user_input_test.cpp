#include "game/hud/user_input.h"

#include <functional>
#include <string>
#include <vector>

#include "game/gameplay/gameplay_test_support.h"
#include "game/map/map.h"
#include "game/shell/cmd_concrete.h"
#include "persist/persist_stream_binary.h"
#include "storage/hpfs_test_file.h"

namespace {

using gameplay_test::GameplayTest;

class UserInputTest : public GameplayTest {
 protected:
  void SetUp() override {
    GameplayTest::SetUp();
    m_map = new CZNMap(2048, 2048);
    SetCurrentMap(m_map);
    input = m_game->GetInput();
    ASSERT_NE(input, nullptr);
    ASSERT_EQ(input->GetPlayer(), P(0));
  }
  void TearDown() override {
    m_objects.clear();
    SetCurrentMap(nullptr);
    delete m_map;
    GameplayTest::TearDown();
  }
  CZNScriptObj* Unit(int32_t player, int32_t x, int32_t y, int32_t cls = 0) {
    CZNScriptObj* o = Make(&m_classes[cls], kMapObjUnit, player);
    o->SetPos(TPoint{x, y}, true, false);
    return o;
  }
  // The map-window point over a map point of flat ground.
  static int32_t WinY(int32_t mapY) { return mapY * 181 / 256; }
  std::vector<CZNCmdBase*> Queued() {
    const auto& q = m_game->GetPump().GetLocalQueues().lists[0];
    return std::vector<CZNCmdBase*>(q.begin(), q.end());
  }
  std::string Names() {
    std::string out;
    for (CZNCmdBase* c : Queued()) out += std::string(out.empty() ? "" : " ") + c->GetClassName();
    return out;
  }
  void Click(int32_t x, int32_t y, bool shift = false) {
    input->OnMapMouseEvent(kInputLDown, x, y, 0, shift, false);
    input->OnMapMouseEvent(kInputLUp, x, y, 0, shift, false);
  }
  void RunTicks(uint32_t ticks) {
    const uint32_t target = m_game->GetGameTime().GetTickCounter() + ticks;
    while (m_game->GetGameTime().GetTickCounter() < target) {
      gameplay_test::g_now += 50;
      ASSERT_EQ(m_game->Frame(), nullptr);
    }
  }

  CZNMap* m_map = nullptr;
  UserInput* input = nullptr;
};

TEST_F(UserInputTest, AnUnchangedCommitQueuesOnlyTheFilter) {
  input->CommitSelection();
  EXPECT_EQ(Names(), "CZNCmdSelFilter");
}

TEST_F(UserInputTest, ClickThenRightPressOnGroundOrdersTheUnit) {
  CZNScriptObj* u = Unit(0, 500, 500);
  Click(500, WinY(500));
  EXPECT_EQ(input->current.handles, (std::vector<uint16_t>{u->handle}));
  EXPECT_TRUE(u->dwFlags & kMapObjSelected);
  EXPECT_TRUE(Queued().empty()) << "a click alone queues nothing";
  input->OnMapMouseEvent(kInputRDown, 1500, WinY(1500), 0, false, false);
  EXPECT_EQ(Names(), "CZNCmdSelFilter CZNCmdSelAdd CZNCmdDefault");
  auto* add = dynamic_cast<CZNCmdSelAdd*>(Queued()[1]);
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add->handles, (std::vector<uint16_t>{u->handle}));
  auto* order = dynamic_cast<CZNCmdDefault*>(Queued()[2]);
  ASSERT_NE(order, nullptr);
  EXPECT_EQ(order->target, 0xFFFF);
  EXPECT_EQ(order->replace, 1);
  EXPECT_EQ(order->modifier, 0);
  EXPECT_EQ(order->x, 1500);
  RunTicks(2);
  EXPECT_EQ(P(0)->selection.handles, (std::vector<uint16_t>{u->handle}));
  EXPECT_EQ(P(0)->selection.type, 3);
  EXPECT_EQ(P(0)->selection.kind, 1);
}

TEST_F(UserInputTest, ShiftAppendsAndCtrlIsTheModifier) {
  Unit(0, 500, 500);
  Click(500, WinY(500));
  struct Case {
    bool shift, ctrl;
    uint8_t replace, modifier;
  } cases[] = {{false, false, 1, 0}, {true, false, 0, 0}, {false, true, 1, 1}, {true, true, 0, 1}};
  for (const Case& c : cases) {
    input->OnMapMouseEvent(kInputRDown, 900, WinY(900), 0, c.shift, c.ctrl);
    auto* order = dynamic_cast<CZNCmdDefault*>(Queued().back());
    ASSERT_NE(order, nullptr);
    EXPECT_EQ(order->replace, c.replace) << c.shift;
    EXPECT_EQ(order->modifier, c.modifier) << c.ctrl;
  }
}

TEST_F(UserInputTest, ShiftClickTogglesAndAClickOnGroundClears) {
  CZNScriptObj* a = Unit(0, 500, 500);
  CZNScriptObj* b = Unit(0, 800, 500);
  Click(500, WinY(500));
  Click(800, WinY(500), true);
  EXPECT_EQ(input->primary.handles, (std::vector<uint16_t>{a->handle, b->handle}));
  Click(500, WinY(500), true);
  EXPECT_EQ(input->primary.handles, (std::vector<uint16_t>{b->handle}));
  EXPECT_FALSE(a->dwFlags & kMapObjSelected);
  Click(1500, WinY(1500));
  EXPECT_EQ(input->primary.Count(), 0);
  EXPECT_FALSE(b->dwFlags & kMapObjSelected);
}

TEST_F(UserInputTest, BoxesTakeOwnUnitsOnly) {
  CZNScriptObj* a = Unit(0, 300, 300);
  CZNScriptObj* b = Unit(0, 400, 400);
  Unit(1, 350, 350);
  input->OnMapMouseEvent(kInputLDown, 200, WinY(200), 0, false, false);
  input->OnMapMouseEvent(kInputLUp, 600, WinY(600), 0, false, false);
  EXPECT_EQ(input->primary.handles, (std::vector<uint16_t>{a->handle, b->handle}));
  // Enemies only: nothing.
  input->ClearSelection(true);
  Unit(1, 1500, 1500);
  input->OnMapMouseEvent(kInputLDown, 1400, WinY(1400), 0, false, false);
  input->OnMapMouseEvent(kInputLUp, 1600, WinY(1600), 0, false, false);
  EXPECT_EQ(input->primary.Count(), 0);
  // An enemy unit in sight (here: its player shares its view) clicked
  // alone is shown, not ordered.
  Click(1500, WinY(1500));
  EXPECT_EQ(input->primary.Count(), 0) << "out of sight";
  P(1)->SetDiplomacy(P(0), kRelShareView);
  Click(1500, WinY(1500));
  EXPECT_EQ(input->primary.Count(), 1);
  EXPECT_EQ(input->primary.control, 0);
  input->OnMapMouseEvent(kInputRDown, 100, WinY(100), 0, false, false);
  EXPECT_TRUE(Queued().empty());
}

TEST_F(UserInputTest, BlockedInputAndPersistence) {
  CZNScriptObj* a = Unit(0, 500, 500);
  Click(500, WinY(500));
  input->CommitSelection();
  input->SetBlocked(true);
  Click(1500, WinY(1500));
  EXPECT_EQ(input->primary.Count(), 1) << "blocked input changes nothing";
  std::string bytes;
  auto* file = new CTestMemFile();
  file->SaveOnClose(&bytes);
  {
    CZNPersistStreamSave save;
    save.Attach(file, true);
    input->Persist(&save);
    save.Close();
  }
  UserInput loaded;
  {
    CZNPersistStreamLoad load;
    load.Attach(new CTestMemFile(bytes), true);
    ASSERT_NO_THROW(loaded.Persist(&load));
  }
  EXPECT_TRUE(loaded.IsBlocked());
  EXPECT_EQ(loaded.primary.handles, (std::vector<uint16_t>{a->handle}));
  EXPECT_EQ(loaded.committed.handles, (std::vector<uint16_t>{a->handle}));
  EXPECT_EQ(loaded.GetPlayer(), P(0));
  for (size_t n = 0; n < bytes.size(); n += 5) {
    UserInput cut;
    CZNPersistStreamLoad load;
    load.Attach(new CTestMemFile(bytes.substr(0, n)), true);
    EXPECT_THROW(cut.Persist(&load), CZNPersistException) << n;
  }
}

TEST_F(UserInputTest, SharedControlRefreshesTheSelection) {
  CZNScriptObj* e = Unit(1, 500, 500);
  P(1)->SetDiplomacy(P(0), kRelShareView);
  Click(500, WinY(500));
  EXPECT_EQ(input->primary.Count(), 1);
  EXPECT_EQ(input->primary.control, 0);
  P(1)->SetDiplomacy(P(0), kRelShareView | kRelShareControl);
  EXPECT_EQ(input->primary.control, 1) << "a local control change re-adds the selections";
  EXPECT_EQ(input->primary.handles, (std::vector<uint16_t>{e->handle}));
}

}  // namespace

namespace {

TEST_F(UserInputTest, OwnerChangesAreReEvaluatedOncePerFrame) {
  CZNScriptObj* a = Unit(0, 500, 500);
  CZNScriptObj* b = Unit(0, 700, 500);
  Click(500, WinY(500));
  Click(700, WinY(500), true);
  const uint32_t before = input->GetOwnerRefreshCount();
  P(2)->SetDiplomacy(P(0), kRelShareView);
  a->SetPlayer(2);
  b->SetPlayer(2);
  a->SetPlayer(2);
  EXPECT_EQ(input->GetOwnerRefreshCount(), before);
  gameplay_test::g_now += 50;
  ASSERT_EQ(m_game->Frame(), nullptr);
  EXPECT_EQ(input->GetOwnerRefreshCount(), before + 1);
  EXPECT_EQ(input->primary.control, 0) << "foreign units: one shown, not commanded";
  EXPECT_EQ(input->primary.Count(), 1);
}

TEST_F(UserInputTest, ARemovedObjectLeavesEverySelection) {
  CZNScriptObj* a = Unit(0, 500, 500);
  CZNScriptObj* b = Unit(0, 700, 500);
  Click(500, WinY(500));
  Click(700, WinY(500), true);
  P(0)->selection.Add(a->handle);
  P(0)->groups[4].Add(a->handle);
  P(0)->groups[4].Add(b->handle);
  const uint16_t gone = a->handle;
  for (auto& o : m_objects)
    if (o.get() == a) (void)o.release();
  a->Delete();
  EXPECT_FALSE(input->primary.Contains(gone));
  EXPECT_FALSE(input->current.Contains(gone));
  EXPECT_FALSE(P(0)->selection.Contains(gone));
  EXPECT_EQ(P(0)->groups[4].handles, (std::vector<uint16_t>{b->handle}));
}

}  // namespace
