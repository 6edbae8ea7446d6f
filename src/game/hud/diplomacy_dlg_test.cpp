/*
 * Drives the diplomacy dialog through a test window host with simulated clicks, then checks its
 * rows, button states and queued commands. The fixture makes player 2 local, with 1 and 5 taking
 * part, so row 1 (ids from 16) is player 1 and row 2 (ids from 32) is player 5. Queued commands
 * are inspected rather than executed, and DropQueued empties the queue between cases, so the
 * relations stay as they were.
 */
#include "game/hud/diplomacy_dlg.h"

#include <gtest/gtest.h>

#include "game/hud/hud_windows_test_support.h"
#include "game/shell/game_adv.h"
#include "ui/frame.h"
#include "ui/text_w.h"

namespace {

// The war, view, support and control bits of a stance row, in button order.
constexpr int32_t kBits[4] = {kRelCeaseFire, kRelShareView, kRelShareSupport, kRelShareControl};

class DiplomacyTest : public hud_windows_test::WindowsTest {
 protected:
  void SetUp() override {
    WindowsTest::SetUp();
    // The settings must exist before TakePart, which writes into their player records.
    g_shell.settings = new TZNGameSingleSettings();
    game->SetLocalPlayer(2);
    TakePart({1, 2, 5});
    game->GetPlayer(5)->playername = "Eirik";
    game->GetPlayer(5)->SetColor(0x7C00);  // pure red in 5-5-5
  }
  void TearDown() override {
    // Closing comes before the base teardown because the dialog's destructor still asks for the
    // desktop and the game.
    CloseDiplomacyDialog();
    DropQueued();
    WindowsTest::TearDown();
  }
  void TakePart(std::initializer_list<int32_t> players) {
    // Clearing all records first makes each call replace the previous set instead of adding to it.
    for (auto& p : g_shell.settings->playerdata) p.real = 0;
    for (int32_t n : players) g_shell.settings->playerdata[n].real = 1;
  }
  CZNDiplomacyDlg* Dlg() { return GetDiplomacyDialog(); }
  CUIButton* Button(uint32_t id) { return Dlg()->FindChildAs<CUIButton>(id); }
  bool Visible(uint32_t id) {
    CWindow* w = Dlg()->FindChild(static_cast<int32_t>(id));
    // A control that does not exist counts as not visible.
    return w && (w->GetStyle() & kUiVisible);
  }
  bool Checked(uint32_t id) { return Button(id) && Button(id)->GetCheck() != 0; }
  void Click(uint32_t id) {
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(Dlg()->ClickButton(id)) << id;
    host->Flush();
  }
  // The player's click on a check box.
  void Toggle(uint32_t id) {
    CWindow* b = Dlg()->FindChild(static_cast<int32_t>(id));
    ASSERT_NE(b, nullptr) << id;
    // Presses and releases at the centre of the control, so the check state changes through mouse
    // input and not through SetCheck.
    const TShortRect r = b->Rect();
    host->LDown((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    host->LUp((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    host->Flush();
  }
  CZNPlayer* P(int32_t n) { return game->GetPlayer(n); }
};

TEST_F(DiplomacyTest, TwoOtherPlayersShowTwoRowsAndAShorterDialog) {
  // Nine others compete for seven rows, so the dialog keeps its full height, the baseline for the
  // shorter one below.
  TakePart({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  OpenDiplomacyDialog();
  ASSERT_NE(Dlg(), nullptr);
  EXPECT_EQ(Dlg()->RowPlayers(), (std::vector<int32_t>{0 + 1, 3, 4, 5, 6, 7, 8})) << "the seven lowest, not the local";
  const int16_t fullHeight = Dlg()->Rect().bottom - Dlg()->Rect().top;
  const int16_t okTop = Dlg()->FindChild(4096)->Rect().top - Dlg()->Rect().top;
  CloseDiplomacyDialog();

  TakePart({1, 2, 5});
  OpenDiplomacyDialog();
  ASSERT_NE(Dlg(), nullptr);
  EXPECT_EQ(Dlg()->RowPlayers(), (std::vector<int32_t>{1, 5}));
  // Five unused rows of 40 make 200.
  EXPECT_EQ(Dlg()->Rect().bottom - Dlg()->Rect().top, fullHeight - 200);
  EXPECT_EQ(Dlg()->FindChild(4096)->Rect().top - Dlg()->Rect().top, okTop - 200) << "OK moves up with the height";
  EXPECT_EQ(Dlg()->FindChild(4352)->Rect().bottom, Dlg()->Rect().bottom) << "the back stretches";
  for (int32_t r = 1; r <= 7; ++r)
    for (int32_t k = 0; k <= 10; ++k) EXPECT_EQ(Visible(16 * r + k), r <= 2) << "row " << r << " control " << k;
  // Filled: colour, name; the other player's column is read only.
  auto* box = Dlg()->FindChildAs<CUIBkgnd>(32);
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->HasFill());
  EXPECT_EQ(Dlg()->FindChildAs<CUITextW>(33)->GetTextUtf8(), "Eirik");
  for (int32_t k = 6; k <= 9; ++k) EXPECT_NE(Dlg()->FindChild(16 + k)->GetStyle() & kUiDisabled, 0u);
  const TShortRect r = Dlg()->Rect(), d = host->Desktop()->Rect();
  EXPECT_EQ((r.top + r.bottom) / 2, (d.top + d.bottom) / 2) << "centred after shrinking";
  EXPECT_EQ(host->Desktop()->GetFocus(), Dlg());
}

TEST_F(DiplomacyTest, ButtonsShowTheRelationsBothWays) {
  // Player 2's word has the first two bits set, so those buttons are unchecked and the last two
  // checked. Player 5's word has only the last bit, giving the opposite pattern but for the third
  // button.
  P(2)->SetDiplomacy(P(5), kRelCeaseFire | kRelShareView);
  P(5)->SetDiplomacy(P(2), kRelShareControl);
  P(2)->allied = 1;
  OpenDiplomacyDialog();
  ASSERT_NE(Dlg(), nullptr);
  // Row 2 is player 5: a checked button means the bit is clear.
  const bool own[4] = {false, false, true, true};
  const bool theirs[4] = {true, true, true, false};
  for (int32_t k = 0; k < 4; ++k) {
    EXPECT_EQ(Checked(32 + 2 + k), own[k]) << "own " << k;
    EXPECT_EQ(Checked(32 + 6 + k), theirs[k]) << "theirs " << k;
  }
  EXPECT_TRUE(Checked(4106));
  // An executed change refreshes the other player's column.
  auto* change = new CZNDiplomacyChange();
  change->SetPlayer(P(5));
  change->player1 = 5;
  change->player2 = 2;
  change->relations = kRelCeaseFire;
  // Executed directly while the dialog is open. The new word replaces the old one: cease fire is
  // now set, so button 38 becomes unchecked, and control is cleared, so button 41 becomes checked.
  change->Execute();
  delete change;
  EXPECT_FALSE(Checked(32 + 6));
  EXPECT_TRUE(Checked(32 + 9));
}

TEST_F(DiplomacyTest, OkQueuesOneChangePerChangedRelation) {
  OpenDiplomacyDialog();
  // With nothing toggled, the words rebuilt from the buttons equal the stored relations, so OK
  // queues no command.
  Click(4096);
  EXPECT_EQ(Dlg(), nullptr);
  EXPECT_TRUE(Queued<CZNDiplomacyChange>().empty()) << "no change, nothing queued";

  // Unchecking the war button of player 5's row: cease fire, the other
  // bits as the buttons show (all relations were off).
  OpenDiplomacyDialog();
  Toggle(32 + 2);
  EXPECT_FALSE(Checked(32 + 2));
  Click(4096);
  auto changes = Queued<CZNDiplomacyChange>();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0]->player1, 2);
  EXPECT_EQ(changes[0]->player2, 5);
  EXPECT_EQ(changes[0]->relations, kRelCeaseFire);
  EXPECT_EQ(changes[0]->player, P(2));
  DropQueued();

  // Every bit of row 1 and the allied flag.
  OpenDiplomacyDialog();
  // The previous command was dropped unexecuted, so all four bits start clear and four toggles set
  // them all. Row 2 stays untouched, which leaves one relation command followed by the allied one.
  for (int32_t k = 0; k < 4; ++k) Toggle(16 + 2 + k);
  Toggle(4106);
  Click(4096);
  changes = Queued<CZNDiplomacyChange>();
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0]->player2, 1);
  EXPECT_EQ(changes[0]->relations, kBits[0] | kBits[1] | kBits[2] | kBits[3]);
  EXPECT_EQ(changes[1]->player2, -1);
  EXPECT_EQ(changes[1]->allied, 1);
  DropQueued();

  // Cancel queues nothing, even after clicks.
  OpenDiplomacyDialog();
  Toggle(32 + 3);
  Click(4097);
  EXPECT_EQ(Dlg(), nullptr);
  EXPECT_TRUE(Queued<CZNDiplomacyChange>().empty());
}

TEST_F(DiplomacyTest, NothingOpensInAnAdventureOrWithoutOthersOrTwice) {
  // With only the local player taking part Build returns 0, and the opener deletes the dialog it
  // has just created.
  TakePart({2});
  OpenDiplomacyDialog();
  EXPECT_EQ(Dlg(), nullptr) << "no other player";
  EXPECT_EQ(host->Desktop()->FirstChild(), nullptr) << "the empty dialog is gone";
  TakePart({1, 2});
  OpenDiplomacyDialog();
  CZNDiplomacyDlg* first = Dlg();
  ASSERT_NE(first, nullptr);
  OpenDiplomacyDialog();
  EXPECT_EQ(Dlg(), first);
  CloseDiplomacyDialog();
  UseGame(new CZNGameAdv());
  // The new game needs its local player set again, so that a missing one cannot be what keeps the
  // dialog shut.
  game->SetLocalPlayer(2);
  OpenDiplomacyDialog();
  EXPECT_EQ(Dlg(), nullptr);
}

}  // namespace
