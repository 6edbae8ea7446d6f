// The game object over a small game pack: Prompt runs waiting code as a
// script thread of the map and other code at once; a missing pack shows
// the translated message and refuses the load.
#include "game/shell/basic_game.h"

#include "game/shell/game_session_test_support.h"

namespace {

using namespace session_test;
using BasicGameTest = GameSessionTest;

constexpr int32_t kPromptSlot = 8;

TEST_F(BasicGameTest, PromptStartsWaitingCodeOnTheMap) {
  CZNMap* map = GetCurrentMap();
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(g_shell.game->Prompt("int a; a = 1 + 2;"), nullptr);
  EXPECT_FALSE(map->GetMaxScripts() > kPromptSlot && map->IsScriptRunning(kPromptSlot));
  ASSERT_EQ(g_shell.game->Prompt("Sleep(1000);"), nullptr);
  ASSERT_GT(map->GetMaxScripts(), kPromptSlot);
  EXPECT_TRUE(map->IsScriptRunning(kPromptSlot));
  RunFrames(10);  // half a second of game time: still asleep
  EXPECT_TRUE(map->IsScriptRunning(kPromptSlot));
  RunFrames(30);
  EXPECT_FALSE(map->IsScriptRunning(kPromptSlot));
  EXPECT_EQ(g_shell.game->Prompt("1abc"), ERR_UNKNOWN);
}

}  // namespace
