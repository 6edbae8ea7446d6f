// What the view asks of the running game (view/view_game.h), where it
// reaches the command records: the minimap's toggle queues the local
// player's message.
#include "game/view/view_game.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/file_service.h"
#include "foundation/os_file_service.h"
#include "game/gameplay/gameplay_test_support.h"
#include "game/map/app_desktop.h"
#include "game/map/map.h"
#include "game/shell/cmd_concrete.h"
#include "game/view/minimap.h"
#include "gfx/desktop.h"
#include "gfx/desktop_test_support.h"
#include "gfx/message_queue.h"
#include "testsupport/temp_dir.h"

namespace {

using gameplay_test::GameplayTest;

class RunningGameViewTest : public GameplayTest {
 protected:
  // The system keeps company with the queue by address, so queue is declared, and thus built,
  // before system.
  RunningGameViewTest() : queue(CMessageQueue::kCapacity, CMessageQueue::kFilters), system(&queue) {}
  void SetUp() override {
    main = new wtest::TestMainWindow(&system, 1024, 768);
    desktop = new CDesktop(main);
    // The desktop is in place before the base fixture sets up the game.
    SetAppDesktop(desktop);
    GameplayTest::SetUp();
    FileMountTableInit(8);
    ASSERT_EQ(MountWin32FileService(), nullptr);
    m_map = new CZNMap(8192, 8192);
    SetCurrentMap(m_map);
  }
  void TearDown() override {
    // The minimap is closed while the desktop and the map it was opened on still exist.
    CloseMiniMap();
    SetAppDesktop(nullptr);
    // The current map is cleared before the delete, so it never points at a freed map.
    SetCurrentMap(nullptr);
    delete m_map;
    FileMountTableFree();
    GameplayTest::TearDown();
  }
  // Returned by reference, so a test that holds the result sees later changes to the queue.
  const std::vector<CZNCmdBase*>& LocalQueue() { return m_game->GetPump().GetLocalQueues().lists[0]; }

  CMessageQueue queue;
  wtest::TestSystem system;
  wtest::TestMainWindow* main = nullptr;
  CDesktop* desktop = nullptr;
  TempDir dir;
  // Declared after dir because it uses its path; members are destroyed in reverse, so this one
  // goes before the directory object.
  ScopedChdir cd{dir.Path()};
  CZNMap* m_map = nullptr;
};

TEST_F(RunningGameViewTest, MiniMapTwiceSendsOneCheatMessageAndCloses) {
  ASSERT_EQ(GetMiniMap(), nullptr);
  ToggleMiniMap();
  const auto& q = LocalQueue();
  ASSERT_EQ(q.size(), 1u);
  auto* msg = dynamic_cast<CZNCmdMessage*>(q.front());
  ASSERT_NE(msg, nullptr);
  EXPECT_EQ(msg->message, "I'm a cheater. Just used the MiniMap.");
  EXPECT_EQ(msg->player, m_game->GetLocalPlayer());
  ASSERT_NE(GetMiniMap(), nullptr);
  // The second toggle closes the map; the queue still holds the one message from opening it.
  ToggleMiniMap();
  EXPECT_EQ(GetMiniMap(), nullptr);
  EXPECT_EQ(q.size(), 1u) << "closing sends nothing";
}

TEST_F(RunningGameViewTest, AMessageNeedsALocalPlayer) {
  // Player -1 stands for nobody, which the next check confirms before the message is tried.
  m_game->SetLocalPlayer(-1);
  ASSERT_EQ(m_game->GetLocalPlayer(), nullptr);
  QueueLocalPlayerMessage("unheard");
  EXPECT_TRUE(LocalQueue().empty());
}

}  // namespace
