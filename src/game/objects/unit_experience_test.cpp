// A unit's stats in the editor: what was set stays (the editor shows and
// saves it), while a game recomputes them.

#include <gtest/gtest.h>

#include "game/objects/unit.h"
#include "game/shell/basic_game.h"
#include "game/shell/game_loop.h"
#include "persist/object_handles.h"

namespace {

TEST(UnitStatsInTheEditor, AreLeftAsSetWhileAGameRecomputesThem) {
  ResetHandles();
  auto* game = new CZNBasicGame();
  g_shell.game = game;
  {
    CZNUnit unit;
    unit.maxhealth = 100;
    unit.health = 100;
    unit.SetAttackRating(7);
    g_shell.editor = true;
    unit.RecalcStats();
    EXPECT_EQ(unit.GetAttackRating(), 7);
    g_shell.editor = false;
    unit.RecalcStats();
    EXPECT_EQ(unit.GetAttackRating(), 0);
  }
  g_shell.game = nullptr;
  delete game;
  ResetHandles();
}

}  // namespace
