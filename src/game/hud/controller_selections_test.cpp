// The local controller's selections: objects leaving the game leave every
// selection and the command list follows; refreshes only for changes; the
// selection taken back from the player record.

#include <memory>
#include <string>
#include <vector>

#include "foundation/file_service.h"
#include "foundation/os_file_service.h"
#include "game/gameplay/gameplay_test_support.h"
#include "game/hud/user_input.h"
#include "game/map/map.h"
#include "game/shell/cmd_registry.h"
#include "gfx/message_queue.h"
#include "testsupport/temp_dir.h"

namespace {

using gameplay_test::GameplayTest;

class ControllerSelectionsTest : public GameplayTest {
 protected:
  void SetUp() override {
    GameplayTest::SetUp();
    FileMountTableInit(32);
    ASSERT_EQ(MountWin32FileService(), nullptr);
    dir.Write("c.sc.xml", "<class id='Footman' cpp_class='CZNScriptObj'><properties radius='20'/></class>");
    ASSERT_EQ(m_classes[0].Load("c.sc.xml"), nullptr);
    auto* info = new TUCmdInfo();
    info->name = "march";
    info->method = "march";
    g_cmdRegistry->AddCommandInfo(info);
    march = g_cmdRegistry->FindCommandId("march");
    m_classes[0].AddCommand(static_cast<uint32_t>(march));
    m_map = new CZNMap(4096, 4096);
    SetCurrentMap(m_map);
    input = m_game->GetInput();
    ASSERT_NE(input, nullptr);
    P(0)->status = kPlayerPlaying;
  }
  void TearDown() override {
    m_objects.clear();
    SetCurrentMap(nullptr);
    delete m_map;
    GameplayTest::TearDown();
    FileMountTableFree();
    FileHooksReset();
  }
  CZNScriptObj* Unit(int32_t x) {
    CZNScriptObj* o = Make(&m_classes[0], kMapObjUnit, 0);
    o->SetPos(TPoint{x, 500}, true, true);
    return o;
  }
  // Deletes the object as the game does (the fixture no longer owns it).
  void Remove(CZNScriptObj* o) {
    for (auto& p : m_objects)
      if (p.get() == o) (void)p.release();
    o->Delete();
  }

  TempDir dir;
  ScopedChdir cd{dir.Path()};
  CZNMap* m_map = nullptr;
  UserInput* input = nullptr;
  int32_t march = -1;
};

TEST_F(ControllerSelectionsTest, OneOfTwoLeavesTheOtherWithItsCommands) {
  CZNScriptObj* a = Unit(500);
  CZNScriptObj* b = Unit(700);
  input->Select(a, true);
  input->Select(b, true);
  ASSERT_EQ(input->GetCommandList(), std::vector<int32_t>{march});
  Remove(a);
  EXPECT_EQ(input->primary.handles, std::vector<uint16_t>{b->handle});
  EXPECT_EQ(input->current.handles, std::vector<uint16_t>{b->handle});
  EXPECT_EQ(input->GetCommandList(), std::vector<int32_t>{march});
}

// UserInput::OnObjectRemoved leaves a lone selected object in the current
// selection (it takes the object out early only when more are selected), so
// UpdateSelection sees the change and rebuilds the command list empty.
TEST_F(ControllerSelectionsTest, TheOnlySelectedObjectLeavesAndTheCommandsGo) {
  CZNScriptObj* a = Unit(500);
  input->Select(a, true);
  ASSERT_EQ(input->GetCommandList(), std::vector<int32_t>{march});
  const uint16_t gone = a->handle;
  Remove(a);
  EXPECT_FALSE(input->primary.Contains(gone));
  EXPECT_EQ(input->current.Count(), 0);
  EXPECT_TRUE(input->GetCommandList().empty()) << "the selection changed: the command list is rebuilt";
}

TEST_F(ControllerSelectionsTest, UnchangedSelectionsPostNoRefresh) {
  CMessageQueue queue(CMessageQueue::kCapacity, CMessageQueue::kFilters);
  input->SetMessageQueue(&queue);
  const size_t base = queue.GetCount();
  input->ClearSelection(false);
  EXPECT_EQ(queue.GetCount(), base) << "clearing an empty selection changes nothing";
  CZNScriptObj* a = Unit(500);
  input->Select(a, false);
  EXPECT_EQ(queue.GetCount(), base + 1);
  input->SetMessageQueue(nullptr);
  queue.CancelByKey(reinterpret_cast<uintptr_t>(static_cast<CMsgHandler*>(input)));
}

TEST_F(ControllerSelectionsTest, RestoringFromTheRecordKeepsEveryOwner) {
  CZNScriptObj* own = Unit(500);
  CZNScriptObj* shared = Make(&m_classes[0], kMapObjUnit, 1);
  shared->SetPos(TPoint{700, 500}, true, true);
  P(1)->SetDiplomacy(P(0), kRelShareControl | kRelShareView);
  P(0)->selection.Add(own->handle);
  P(0)->selection.Add(shared->handle);
  ASSERT_EQ(P(0)->selection.Count(), 2);
  input->RestoreSelectionFromPlayer();
  EXPECT_EQ(input->current.handles, (std::vector<uint16_t>{own->handle, shared->handle}));
  EXPECT_EQ(input->committed.handles, P(0)->selection.handles);
  EXPECT_EQ(input->GetCommandList(), std::vector<int32_t>{march});
  // Taking the selection back changes no owner: the shared unit stays
  // player 1's on every machine.
  EXPECT_EQ(own->GetPlayerNumber(), 0);
  EXPECT_EQ(shared->GetPlayerNumber(), 1);
  EXPECT_EQ(P(0)->selection.Count(), 2);
  // An empty record empties the controller.
  P(0)->selection.Clear();
  input->RestoreSelectionFromPlayer();
  EXPECT_EQ(input->current.Count(), 0);
  EXPECT_TRUE(input->GetCommandList().empty());
}

}  // namespace
