/*
 * Drives the real chat window through simulated keys, button clicks and control changes, then
 * checks the queued CZNChatMessage, the history and the remembered state. A typical test opens the
 * window with Open, adjusts the radio or combo box, and calls Say, which sends and closes;
 * LastMessage then gives the result. Window state and history are static in the code under test,
 * so the fixture resets the state before each test and clears the history after it. Input takes
 * effect through host->Flush, so results are read after that call.
 */
#include "game/hud/chat_wnd.h"

#include <gtest/gtest.h>

#include "game/hud/hud_windows_test_support.h"
#include "game/hud/user_input.h"
#include "game/map/projection.h"
#include "game/shell/config_ini.h"
#include "game/view/game_wnd.h"
#include "ui/combo_box.h"
#include "ui/list.h"
#include "ui/text_w.h"

namespace {

constexpr uint32_t kRadios = 0x20100;

bool Same(TPoint a, TPoint b) { return a.x == b.x && a.y == b.y; }

class ChatWindowTest : public hud_windows_test::WindowsTest {
 protected:
  void SetUp() override {
    WindowsTest::SetUp();
    // A place or recipient remembered by an earlier test would otherwise be restored at the first
    // opening.
    GetChatWindowState() = ChatWindowState();
    // Player 0 is local; 1, 3 and 9 are human (9 lies beyond the eight
    // seats the chat lists), 2 is a computer.
    const char* names[] = {"Ana", "Bors", "Cato", "Dagr"};
    for (int32_t n = 0; n < 4; ++n) {
      game->GetPlayer(n)->playername = names[n];
      game->GetPlayer(n)->control = n == 2 ? 1 : 0;
    }
    game->GetPlayer(9)->control = 0;
  }
  void TearDown() override {
    // Also empties the static history, which would otherwise reach the next test.
    DestroyChatWindow();
    DropQueued();
    WindowsTest::TearDown();
  }
  CZNUIIngameChat* Chat() { return GetChatWindow(); }
  CUITextW* Field() { return Chat()->FindChildAs<CUITextW>(0x1004); }
  CUIComboBox* Combo() { return Chat()->FindChildAs<CUIComboBox>(0x2009); }
  int32_t Radio() { return Chat()->GetRadioValue(kRadios); }
  // A failed ASSERT here ends this helper, not the test that called it.
  void Open(bool location = false) {
    OpenChatWindow(location);
    host->Flush();
    ASSERT_NE(Chat(), nullptr);
    ASSERT_TRUE(Combo() && Combo()->GetList() && Field()) << dir.Read("test.log");
  }
  // Types the line and presses Enter in the text field.
  void Say(const char* text) {
    // An already open window is kept, so a test can set the radio and combo box first and then
    // call Say.
    if (!Chat()) Open();
    Field()->SetText(text, false);
    host->Desktop()->SetFocus(Field());
    host->KeyDown(13);
    host->KeyUp(13);
    // Delivers the Enter message; the window is deleted during this call, and pointers to it or
    // its controls are stale afterwards.
    host->Flush();
  }
  void Key(uint32_t vk) {
    host->KeyDown(vk);
    host->KeyUp(vk);
    host->Flush();
  }
  // The newest queued message, or null. Tests call DropQueued between steps so that an older
  // message cannot pass for a new one.
  CZNChatMessage* LastMessage() {
    auto all = Queued<CZNChatMessage>();
    return all.empty() ? nullptr : all.back();
  }
};

TEST_F(ChatWindowTest, FirstOpeningIsCentredWithEverybodyChosen) {
  Open();
  const TShortRect r = Chat()->Rect(), d = host->Desktop()->Rect();
  // Both sides use the same truncating division as OpenChatWindow, so odd sizes compare equal.
  EXPECT_EQ((r.left + r.right) / 2, (d.left + d.right) / 2);
  EXPECT_EQ((r.top + r.bottom) / 2, (d.top + d.bottom) / 2);
  EXPECT_EQ(r.right - r.left, 459) << "the layout's size";
  EXPECT_EQ(Radio(), 1);
  EXPECT_EQ(Chat()->ListedPlayers(), (std::vector<int32_t>{1, 3})) << "humans of seats 0-7 but the local player";
  ASSERT_EQ(Combo()->GetList()->GetCount(), 2u);
  // Entry 1 is player 3: Ana is the local player and Cato a computer, which leaves Bors and Dagr.
  // Entry numbers and player numbers therefore differ.
  EXPECT_STREQ(Combo()->GetList()->GetItem(1)->text, "Dagr");
  EXPECT_EQ(Combo()->GetCurSel(), 0);
  EXPECT_EQ(host->Desktop()->GetFocus(), Field());
  EXPECT_NE(Chat()->GetStyle() & kUiTransparent, 0u);
  // A second opening only moves the focus.
  CZNUIIngameChat* first = Chat();
  host->Desktop()->SetFocus(nullptr);
  OpenChatWindow(false);
  EXPECT_EQ(Chat(), first);
  // Reopening focuses the window itself, not its text field as the first opening does.
  EXPECT_EQ(host->Desktop()->GetFocus(), first);
}

TEST_F(ChatWindowTest, RecipientMasks) {
  // Player 0 holds a cease fire towards player 3 only: 3 is not its enemy.
  game->GetPlayer(0)->SetDiplomacy(game->GetPlayer(3), kRelCeaseFire);
  // The final | 1 is the bit of the sender, player 0.
  const uint32_t allies = (~game->GetPlayer(0)->enemyflags & 0xFFFF) | 1;
  // These two checks make sure that the allies case tells the players apart: 3 must be in the mask
  // and 1 must not.
  ASSERT_NE(allies & (1u << 3), 0u);
  ASSERT_EQ(allies & (1u << 1), 0u);
  // Entries go through the player list {1, 3}: entry 0 gives 0x2 | 1 = 0x3, entry 1 gives 0x8 | 1
  // = 0x9.
  struct Case {
    int32_t radio;
    int32_t entry;
    uint32_t mask;
  } cases[] = {
      {1, 0, 0xFFFF},
      {2, 0, allies},
      {3, 0, (1u << 1) | 1},
      {3, 1, (1u << 3) | 1},
      {3, -1, 1},  // no entry chosen: only the sender's own bit
  };
  for (const Case& c : cases) {
    Open();
    Chat()->SetRadioValue(kRadios, static_cast<uint32_t>(c.radio));
    Combo()->SetCurSel(c.entry, false);
    Say("hello");
    ASSERT_EQ(Chat(), nullptr) << "Enter sends and closes";
    CZNChatMessage* m = LastMessage();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->playersMask, c.mask) << "radio " << c.radio << " entry " << c.entry;
    EXPECT_EQ(m->message, "hello");
    EXPECT_EQ(m->player, game->GetPlayer(0));
    // -1 is the location of a message for which none was asked.
    EXPECT_EQ(m->location.x, -1);
    DropQueued();
    // Closing has just stored this case's choice; the reset lets the next case open with the
    // defaults.
    GetChatWindowState() = ChatWindowState();
  }
  // An entry whose player went over to the computer gets nothing.
  Open();
  Chat()->SetRadioValue(kRadios, 3);
  Combo()->SetCurSel(1, false);
  // Changed after the window listed player 3, so the entry is still valid and the check at sending
  // has to drop the bit.
  game->GetPlayer(3)->control = 1;
  Say("psst");
  ASSERT_NE(LastMessage(), nullptr);
  EXPECT_EQ(LastMessage()->playersMask, 1u);
}

TEST_F(ChatWindowTest, AnEmptyLineIsSentAllTheSame) {
  Say("");
  ASSERT_NE(LastMessage(), nullptr);
  EXPECT_EQ(LastMessage()->message, "");
  // The empty line takes a place in the history as well.
  EXPECT_EQ(ChatHistory(), std::vector<std::string>{""});
}

TEST_F(ChatWindowTest, HistoryUpAndDown) {
  for (const char* line : {"one", "two", "three"}) Say(line);
  Open();
  std::vector<std::string> seen;
  // The position is 0 after the sends, so four Ups visit 2, 1, 0 and wrap to 2.
  for (int i = 0; i < 4; ++i) {
    Key(38);
    seen.push_back(Field()->GetTextUtf8());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"three", "two", "one", "three"}));
  EXPECT_EQ(Field()->GetCaret(), 5) << "the caret at the end";
  Say("four");
  Open();
  // The send put the position back to 0 and Down moves before it shows, hence index 1. Two more
  // Downs reach index 3, "four".
  Key(40);
  EXPECT_EQ(Field()->GetTextUtf8(), "two") << "Down after a send shows the second line";
  Key(40);
  Key(40);
  EXPECT_EQ(Field()->GetTextUtf8(), "four");
  Key(40);
  EXPECT_EQ(Field()->GetTextUtf8(), "one") << "Down from the last wraps to the first";
  // The game's end empties the history.
  DestroyChatWindow();
  EXPECT_EQ(Chat(), nullptr);
  EXPECT_TRUE(ChatHistory().empty());
}

TEST_F(ChatWindowTest, TabStepsTheRecipientAndTheComboChoosesOnePlayer) {
  Open();
  std::vector<int32_t> seen;
  for (int i = 0; i < 3; ++i) {
    // Key sends a press and a release; three calls giving three steps shows that the release does
    // not step again.
    Key(9);
    seen.push_back(Radio());
  }
  EXPECT_EQ(seen, (std::vector<int32_t>{2, 3, 1}));
  EXPECT_EQ(host->Desktop()->GetFocus(), Field()) << "Tab is not passed on";
  // No radio checked: Tab does nothing.
  Chat()->SetRadioValue(kRadios, 0);
  Key(9);
  // GetRadioValue reports -1 when no button of the group is checked.
  EXPECT_EQ(Radio(), -1);
  // True makes the combo box announce the selection, and the flush delivers it to OnMessage, which
  // checks the one-player radio.
  Combo()->SetCurSel(1, true);
  host->Flush();
  EXPECT_EQ(Radio(), 3);
}

TEST_F(ChatWindowTest, LocationComesFromCtrlOrTheButton) {
  // The map point under the viewport's centre (the viewport is in screen
  // space, where y is squeezed by 181 / 256).
  const TRect v = g_view->GetViewport();
  const TPoint centre = ScreenToMap(TPoint{(v.left + v.right) / 2, (v.top + v.bottom) / 2});
  // Makes sure that the conversion moves the point, so that a message carrying plain screen
  // coordinates would fail the comparisons below.
  ASSERT_GT(centre.y, (v.top + v.bottom) / 2);
  // Ctrl must stay down until Say has flushed, because the key is read when the line is sent.
  host->Hold(17, true);
  Say("here");
  host->Hold(17, false);
  ASSERT_NE(LastMessage(), nullptr);
  EXPECT_TRUE(Same(LastMessage()->location, centre));
  DropQueued();
  Open();
  Field()->SetText("there", false);
  // This button sends and closes by itself, so no Enter is needed.
  ASSERT_TRUE(Chat()->ClickButton(0x1007));
  host->Flush();
  EXPECT_EQ(Chat(), nullptr);
  ASSERT_NE(LastMessage(), nullptr);
  EXPECT_TRUE(Same(LastMessage()->location, centre));
  DropQueued();
  // Opened with the location flag (Ctrl on the game screen).
  Open(true);
  Say("flagged");
  ASSERT_NE(LastMessage(), nullptr);
  EXPECT_TRUE(Same(LastMessage()->location, centre));
}

TEST_F(ChatWindowTest, CloseRemembersChoiceAndPlace) {
  Open();
  Chat()->SetRadioValue(kRadios, 2);
  // Selecting with false leaves the radio at 2; with true it would change to 3.
  Combo()->SetCurSel(1, false);
  TShortRect moved = Chat()->Rect();
  // Opposite edges move by the same amount, which keeps the size. The new place is off centre, so
  // a window that was merely centred again would not match.
  moved.left += 10, moved.right += 10, moved.top -= 20, moved.bottom -= 20;
  Chat()->SetRect(moved, true, true);
  ASSERT_TRUE(Chat()->ClickButton(0x1002));
  host->Flush();
  EXPECT_EQ(Chat(), nullptr);
  EXPECT_TRUE(Queued<CZNChatMessage>().empty()) << "close sends nothing";
  EXPECT_EQ(GetChatWindowState().remembered, 1);
  Open();
  EXPECT_EQ(Chat()->Rect(), moved);
  EXPECT_EQ(Radio(), 2);
  EXPECT_EQ(Combo()->GetCurSel(), 1);
  CloseChatWindow();
  EXPECT_EQ(Chat(), nullptr);
  // Another display mode: centred again, the choice kept.
  GetChatWindowState().desktop.right = 799;
  Open();
  // The stored desktop rectangle no longer equals the current one, so the remembered place is
  // ignored while the recipient is still restored.
  const TShortRect r = Chat()->Rect(), d = host->Desktop()->Rect();
  EXPECT_EQ((r.left + r.right) / 2, (d.left + d.right) / 2);
  EXPECT_EQ(Radio(), 2);
  CloseChatWindow();
  // Remembered values out of range are mended and stored back.
  GetChatWindowState().recipient = 7;
  GetChatWindowState().entry = 9;
  Open();
  EXPECT_EQ(Radio(), 1);
  // Checked while the window is open, because closing overwrites both values from the controls.
  EXPECT_EQ(GetChatWindowState().recipient, 1);
  EXPECT_EQ(GetChatWindowState().entry, 0);
  EXPECT_EQ(Combo()->GetCurSel(), 0);
  CloseChatWindow();
  // 5 lies within 0 to 7 and is therefore not mended, but the list has just two entries.
  GetChatWindowState().entry = 5;
  Open();
  EXPECT_EQ(Combo()->GetCurSel(), -1) << "an entry beyond the list selects nothing";
}

TEST_F(ChatWindowTest, EscInTheFieldClosesWithoutSending) {
  Open();
  Field()->SetText("never", false);
  Key(27);
  EXPECT_EQ(Chat(), nullptr);
  EXPECT_TRUE(Queued<CZNChatMessage>().empty());
  // Esc leaves no trace in the history either, so Up cannot bring the dropped line back.
  EXPECT_TRUE(ChatHistory().empty());
}

}  // namespace

namespace {

// Enter on the game map window opens the chat when the console switch is
// on, not with Shift or Alt; Ctrl makes the line carry the view centre.
TEST_F(ChatWindowTest, EnterOnTheGameScreenOpensTheChat) {
  // g_config is global; the copy is written back at the end so that the switch does not carry
  // over.
  const AppConfig saved = g_config;
  CZNGameWnd* wnd = new CZNGameWnd(host->Desktop(), g_view, TShortRect{0, 0, 1023, 633});
  struct Case {
    int32_t console;
    uint32_t held;  // 0: none
    bool opens;
  } cases[] = {{1, 0, true}, {1, 16, false}, {1, 18, false}, {0, 0, false}, {1, 17, true}};
  for (const Case& c : cases) {
    g_config.console = c.console;
    // Keys go to the focused window, and the previous round left the focus elsewhere.
    host->Desktop()->SetFocus(wnd);
    if (c.held) host->Hold(c.held, true);
    Key(13);
    // Ctrl is released before Say runs, so the location expected below must come from the flag
    // stored at opening, not from the key's state at sending.
    if (c.held) host->Hold(c.held, false);
    EXPECT_EQ(Chat() != nullptr, c.opens) << "console " << c.console << " held " << c.held;
    if (!Chat()) continue;
    EXPECT_EQ(host->Desktop()->GetFocus(), Field());
    Say("x");
    ASSERT_NE(LastMessage(), nullptr);
    EXPECT_EQ(LastMessage()->location.x != -1, c.held == 17) << "Ctrl gives the place";
    DropQueued();
  }
  delete wnd;
  g_config = saved;
}

}  // namespace

namespace {

// A line longer than 511 bytes is cut at a character boundary, not lost.
TEST_F(ChatWindowTest, ALongLineIsCutAtACharacter) {
  std::string wide;
  // The limit of 511 falls inside the 256th character, which occupies bytes 510 and 511. The cut
  // therefore keeps 255 whole characters, 510 bytes.
  for (int i = 0; i < 300; ++i) wide += "\xC3\xA9";  // 600 bytes of two-byte characters
  Say(wide.c_str());
  ASSERT_NE(LastMessage(), nullptr);
  EXPECT_EQ(LastMessage()->message, wide.substr(0, 510));
  // The history gets the shortened line, not the typed one.
  EXPECT_EQ(ChatHistory().back(), wide.substr(0, 510));
  DropQueued();
  // 510 single bytes are under the limit, so nothing is cut.
  Say(std::string(510, 'a').c_str());
  ASSERT_NE(LastMessage(), nullptr);
  EXPECT_EQ(LastMessage()->message, std::string(510, 'a')) << "a full field of plain letters fits";
}

}  // namespace
