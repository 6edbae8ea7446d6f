/*
 * Drives the win and loss rules through the game object and checks what they leave behind: player
 * statuses, the game-over flag, the tick limit, unit orders and the profile record. A shared
 * fixture starts players 0 to 2 as playing with no alliance made by it, so a test that needs a
 * team must build it first. Two tests go beyond PlayerDefeated: one calls the team check directly,
 * the other clears orders by area.
 */
#include "game/shell/victory.h"

#include "game/map/exploration.h"
#include "game/shell/cmd_concrete.h"
#include "game/shell/game_loop.h"
#include "game/shell/game_time.h"
#include "game/shell/profile_hooks.h"
#include "game/shell/orders_test_support.h"

namespace {

using orders_test::OrdersTest;

// Resets the three players before a test, since a status that has moved to lost or won does not
// come back by itself.
class VictoryTest : public OrdersTest {
 protected:
  void SetUp() override {
    OrdersTest::SetUp();
    for (int32_t n = 0; n < 3; ++n) {
      game->GetPlayer(n)->status = kPlayerPlaying;
      game->GetPlayer(n)->control = 0;
    }
  }
  // Makes a and b a valid team. IsTeamValid needs both the allied mark and relation bit 0 in both
  // directions, so each side is written; OR-ing the flag in keeps the other relation bits.
  void Ally(int32_t a, int32_t b) {
    CZNPlayer* pa = game->GetPlayer(a);
    CZNPlayer* pb = game->GetPlayer(b);
    pa->allied = pb->allied = 1;
    pa->SetDiplomacy(pb, pa->relations[b] | kRelCeaseFire);
    pb->SetDiplomacy(pa, pb->relations[a] | kRelCeaseFire);
  }
  int32_t Status(int32_t n) { return game->GetPlayer(n)->status; }
};

TEST_F(VictoryTest, SurrenderLeavesTheAlliesWinners) {
  Ally(1, 2);
  game->SetLocalPlayer(1);
  game->SetGameOver(false);
  // This unit gets a real order, so that the idle check at the end proves the surrender stopped
  // it.
  CZNScriptObj* loser = NewUnit(0, 300, 300);
  CmdArgs args;
  args.pt = TPoint{1, 1};
  ASSERT_TRUE(loser->GiveCommand(CreateCommand(loser, "Move", 1, args), false));
  ASSERT_EQ(Queue(loser), (std::vector<std::string>{"Move"}));
  // The point must be unexplored for player 1 beforehand, otherwise the same check after the
  // surrender would show nothing.
  ASSERT_FALSE(map->exploration->IsExplored(TPoint{4000, 4000}, 1));
  auto surrender = std::make_unique<CZNCmdPlayerSurrender>();
  surrender->SetPlayer(game->GetPlayer(0));
  // With player 0 out, the players still in are 1 and 2, which form a valid team, so the game ends
  // here and both win.
  surrender->Execute();
  EXPECT_EQ(Status(0), kPlayerLost);
  EXPECT_EQ(Status(1), kPlayerWon);
  EXPECT_EQ(Status(2), kPlayerWon);
  EXPECT_TRUE(game->IsGameOver());
  EXPECT_EQ(game->GetEndGameCount(), 1u);
  // The end of the game pulls the tick limit down to the current tick.
  EXPECT_EQ(GetTickLimit(), game->GetGameTime().GetTickCounter());
  EXPECT_FALSE(game->IsFogOfWarOn());
  EXPECT_TRUE(map->exploration->IsExplored(TPoint{4000, 4000}, 1));
  // The loser's orders were stopped: it stands idle.
  EXPECT_EQ(Queue(loser), (std::vector<std::string>{"idle"}));
  // Statuses only move from 1: defeating a lost player changes nothing.
  game->PlayerDefeated(0, 1);
  EXPECT_EQ(Status(0), kPlayerLost);
  EXPECT_EQ(game->GetEndGameCount(), 1u);
}

TEST_F(VictoryTest, DefeatingTheLocalPlayerAmongEnemiesGoesOn) {
  game->SetLocalPlayer(0);
  game->SetGameOver(false);
  // A known value, so the check below can tell that this defeat left the limit alone.
  SetTickLimit(0);
  // Players 1 and 2 are not allied, so the ones left are no valid team and nobody is declared
  // winner. The local player is out all the same, which sets game over and counts one end of game.
  game->PlayerDefeated(0, 1);
  EXPECT_EQ(Status(0), kPlayerLost);
  EXPECT_EQ(Status(1), kPlayerPlaying);
  EXPECT_EQ(Status(2), kPlayerPlaying);
  EXPECT_TRUE(game->IsGameOver());  // on this machine
  EXPECT_EQ(game->GetEndGameCount(), 1u);
  EXPECT_EQ(GetTickLimit(), 0u);  // humans still play
}

TEST_F(VictoryTest, ATeamWinsByItsOwnDeclaration) {
  Ally(0, 2);
  game->SetLocalPlayer(2);
  // A second argument of 0 declares player 0 the winner instead of beaten. Ally 2 wins with it,
  // and player 1 loses without having been defeated itself.
  game->PlayerDefeated(0, 0);
  EXPECT_EQ(Status(0), kPlayerWon);
  EXPECT_EQ(Status(2), kPlayerWon);
  EXPECT_EQ(Status(1), kPlayerLost);
}

TEST_F(VictoryTest, TeamValidity) {
  Ally(0, 1);
  using Team = std::vector<int32_t>;
  // Teams of none or one have no pair to compare, so they pass even for player 2, which has no
  // ally here.
  EXPECT_TRUE(IsTeamValid(Team{}));
  EXPECT_TRUE(IsTeamValid(Team{2}));
  EXPECT_TRUE(IsTeamValid(Team{0, 1}));
  EXPECT_FALSE(IsTeamValid(Team{0, 2}));
  // Player 0 still has the flag towards 1, but one missing direction is enough to break the team.
  game->GetPlayer(1)->SetDiplomacy(game->GetPlayer(0), 0);  // one way only
  EXPECT_FALSE(IsTeamValid(Team{0, 1}));
}

TEST_F(VictoryTest, AbortInAreaClearsCoveredCellsWholeAndOverlappedCellsInside) {
  // Cell (1, 1) spans 256..511 in x and y; the area covers it whole and
  // overlaps cell (2, 1) up to x = 600.
  CZNScriptObj* whole = NewUnit(0, 300, 300);
  // x = 550 and x = 700 both lie in cell (2, 1), which spans 512 to 767. Only the first is within
  // the limit of 600, so this pair tests the position check in an overlapped cell.
  CZNScriptObj* inside = NewUnit(0, 550, 300);
  CZNScriptObj* outside = NewUnit(0, 700, 300);
  // Stands in the fully covered cell but belongs to player 1, so its orders must survive: clearing
  // a cell whole still respects the player flag.
  CZNScriptObj* other = NewUnit(1, 310, 300);
  CmdArgs args;
  for (CZNScriptObj* o : {whole, inside, outside, other}) {
    // Two orders each, so that clearing only the running one would leave a "train" behind and fail
    // the test.
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(o->GiveCommand(CreateCommand(o, "train", 0, args), false));
  }
  AbortPlayerCommandsInArea(map, TRect{256, 256, 600, 511}, 1u << 0);
  EXPECT_EQ(Queue(whole), (std::vector<std::string>{"idle"}));
  EXPECT_EQ(Queue(inside), (std::vector<std::string>{"idle"}));
  EXPECT_EQ(Queue(outside), (std::vector<std::string>{"train", "train"}));
  EXPECT_EQ(Queue(other), (std::vector<std::string>{"train", "train"}));
}

// What the profile hook was handed.
std::vector<std::pair<int32_t, int32_t>> g_recorded;  // (player_id, lost)

// Copies the values at the moment of the call, so the test sees whether the loss was already
// marked when the record was handed over.
const char* RecordGame(const CZNPlayerStats& record) {
  g_recorded.push_back({record.player_id, record.lost});
  return nullptr;
}

TEST_F(VictoryTest, TheLocalPlayersEndGoesIntoTheProfileOutsideEditorTestPlayAndAdventures) {
  // The hooks are program-wide, so the old set is kept and put back at the end.
  const ProfileHooks saved = GetProfileHooks();
  GetProfileHooks().recordGame = RecordGame;
  auto& data = const_cast<CZNGameData&>(game->GetGameData());
  const struct {
    bool editor, testPlay;
    int32_t adventure;
    // Only the first case, with no editor, no test play and adventure 0, expects a record; each of
    // the others switches on one condition that suppresses it.
    size_t recorded;
  } cases[] = {{false, false, 0, 1}, {true, false, 0, 0}, {false, true, 0, 0}, {false, false, 1, 0}};
  for (const auto& c : cases) {
    // The previous case left players 0 and 1 beaten. Without this reset PlayerDefeated would
    // change nothing, because statuses move only from playing.
    for (int32_t n = 0; n < 3; ++n) game->GetPlayer(n)->status = kPlayerPlaying;
    game->SetLocalPlayer(1);
    game->SetGameOver(false);
    g_shell.editor = c.editor;
    g_shell.testPlay = c.testPlay;
    data.adventure = c.adventure;
    g_recorded.clear();
    GetPlayerStatsRecord(1).player_id = 1;
    // Cleared so that the 1 recorded later can only come from this defeat.
    GetPlayerStatsRecord(1).lost = 0;
    game->PlayerDefeated(1, 1);
    ASSERT_EQ(g_recorded.size(), c.recorded) << c.editor << c.testPlay << c.adventure;
    // The record goes in once the loss is marked in it.
    if (c.recorded) {
      EXPECT_EQ(g_recorded[0], std::make_pair(1, 1));
    }
    // Another player's defeat is not the local player's end.
    g_recorded.clear();
    game->PlayerDefeated(0, 1);
    EXPECT_TRUE(g_recorded.empty());
  }
  g_shell.editor = g_shell.testPlay = false;
  data.adventure = 0;
  GetProfileHooks() = saved;
}

}  // namespace
