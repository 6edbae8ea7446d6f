// The three bars of the game screen, owned by the input controller: the
// upper bar (a CZNInterfaceWnd describing the selection), the command bar
// (CZNCmdInterface) and the empty-selection bar (CZNUIEmptySelectionMenu),
// made on the application's desktop from the layouts of the local player's
// race. Without a desktop (tools without a screen) there are no bars and
// every bar operation does nothing.
//
// RefreshBars runs after every selection change, blocking and target mode
// change: it picks which bars show, enables or disables their input and
// sends the two content bars the refresh message 0x17050002. In auto-hide
// mode ([UIBars] UIAutohide) the upper and command bars fade in and out
// through the controller's own messages 0x17050002 and 0x17050003.
#include <algorithm>
#include <cstring>

#include "foundation/hash_ini.h"
#include "foundation/log.h"
#include "game/gameplay/player.h"
#include "game/hud/cmd_interface.h"
#include "game/hud/console.h"
#include "game/hud/empty_selection_menu.h"
#include "game/hud/interface_wnd.h"
#include "game/hud/user_input.h"
#include "game/objects/hero.h"
#include "game/objects/script_obj.h"
#include "game/objects/wagon.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_class.h"
#include "game/shell/app_main.h"
#include "game/shell/cmd_registry.h"
#include "game/shell/display_mode.h"
#include "game/view/view.h"
#include "gfx/desktop.h"
#include "ui/control.h"

namespace {

// Defaults of the GamePlay keys of the key handling.
constexpr int32_t kDefaultCenterWaitTime = 500;
constexpr int32_t kDefaultDontChangeLimit = 256;

// True when the class or one of its ancestors carries the id, under either of its two names. A
// null class gives false, and the walk stops after 1000 parents, so a parent chain that loops back
// on itself still ends.
bool ClassIs(const CZNScriptClass* cls, const char* id) {
  for (uint32_t steps = 0; cls && steps < 1000; cls = cls->GetParent(), ++steps)
    if (cls->GetId() == id || cls->GetAltId() == id) return true;
  return false;
}

// A [UIBars] key; a missing one is logged and leaves the setting.
template <class T>
void ReadBarKey(const char* key, T* setting) {
  int32_t v = 0;
  // GetInt answers zero when it found the key, hence the negation. Without constants at all, the
  // error below is logged just as for a missing key.
  if (g_constIni && !g_constIni->GetInt("UIBars", key, &v)) {
    *setting = static_cast<T>(v);
    return;
  }
  if (GetLog()->ErrorsEnabled()) GetLog()->Error("Can't read %s key from const ini", key);
}

// ModifyStyle takes the bits to set first and the bits to clear second. A bar that was not made is
// skipped.
void SetVisible(CWindow* w, bool visible) {
  if (!w) return;
  if (visible) {
    w->ModifyStyle(kUiVisible, 0, true);
  } else {
    w->ModifyStyle(0, kUiVisible, true);
  }
}

}  // namespace

UserInput::BarFiles UserInput::BarFilesForRace(int32_t race) {
  BarFiles f;
  f.empty = race != 0 ? "gameini/cmdbar/empty_rome.ini" : "gameini/cmdbar/empty_gaul.ini";
  f.upper = race == 1 ? "gameini/infobar/infobar_rome.ini" : "gameini/infobar/infobar_gaul.ini";
  f.command = race == 1 ? "gameini/cmdbar/cmdbarrome.ini" : "gameini/cmdbar/cmdbar.ini";
  f.buttons = race == 1 ? "gameres/cmdbarRome/" : "gameres/cmdbar/";
  return f;
}

void UserInput::LoadCommandBars() {
  CDesktop* desktop = GetAppDesktop();
  const BarFiles files = BarFilesForRace(m_player ? m_player->race : 0);
  // The bars went with their desktop, so the pointers are only dropped here; deleting them would
  // free the windows a second time.
  if (!CDesktop::IsLive(m_barDesktop)) m_upperBar = nullptr, m_cmdBar = nullptr, m_emptyBar = nullptr;
  delete m_emptyBar;
  m_emptyBar = nullptr;
  m_barDesktop = desktop;
  if (desktop) {
    // Made before LoadBarLayouts runs, because the RefreshBars call at its end returns at once
    // unless all three bars exist.
    m_emptyBar = new CZNUIEmptySelectionMenu(desktop, files.empty);
    m_emptyBar->OnCreate();
  }
  LoadBarLayouts(m_player);
  PlaceBars();
  // The command bar was made later and lies on the same row, so the empty-selection bar has to be
  // raised above it again.
  if (desktop && m_emptyBar) desktop->BringToFront(m_emptyBar, true);
  // Reset before reading, so a missing key gives the default and not the value of an earlier load.
  m_centerWaitTime = kDefaultCenterWaitTime;
  m_dontChangeLimit = kDefaultDontChangeLimit;
  if (g_constIni) {
    int32_t v = 0;
    if (!g_constIni->GetInt("GamePlay", "UserInputCenterSelectionWaitTime", &v)) m_centerWaitTime = v;
    if (!g_constIni->GetInt("GamePlay", "UserInputViewDontChangeLimit", &v)) m_dontChangeLimit = v;
  }
  if (CMessageHeap* queue = MessageQueue()) {
    // Timers left from an earlier load are cancelled first; otherwise each new load would add
    // another pair beside them. Both new ones are due at once.
    const uintptr_t key = reinterpret_cast<uintptr_t>(static_cast<CMsgHandler*>(this));
    queue->CancelByHandler(key, kUserInputMsgSelectionWatch);
    queue->CancelByHandler(key, kUserInputMsgHoverRefresh);
  }
  const uint32_t now = Now();
  Post(kUserInputMsgSelectionWatch, now, now);
  Post(kUserInputMsgHoverRefresh, now, now);
}

// The upper bar covers the top of the map window, where the console's
// lines start (10, 20): they move down by the bar's height so that printed
// notices stay readable.
void UserInput::PlaceConsoleBelowUpperBar() {
  CZNConsole* console = GetGameConsole();
  if (!console || !m_upperBar) return;
  const int32_t mapTop = g_display.gameArea.IsEmpty() ? 0 : g_display.gameArea.top;
  // Rows of the map window under the bar; bottoms are inclusive, hence the + 1. With the bar's
  // bottom at 79 and the map's top at 0, 80 rows are covered and the lines start at y 100. With
  // the map's top at 80 nothing is covered and they stay at 20.
  const int32_t covered = m_upperBar->Rect().bottom + 1 - mapTop;
  console->MoveTo(kConsoleX, kConsoleY + (covered > 0 ? covered : 0));
}

void UserInput::CoverViewWithBars() {
  PlaceConsoleBelowUpperBar();
  if (g_view) {
    // Both stay 0 when the bars or their desktop are gone, so the view is then told that nothing
    // is covered.
    int32_t top = 0, bottom = 0;
    if (CDesktop::IsLive(m_barDesktop) && m_upperBar && m_cmdBar) {
      const TRect area = g_display.gameArea.IsEmpty() ? TRect{0, 0, m_barDesktop->Rect().right,
                                                              m_barDesktop->Rect().bottom}
                                                      : g_display.gameArea;
      top = std::max(m_upperBar->Rect().bottom + 1 - area.top, 0);
      // For an area ending at row 767 and a command bar starting at 714, this gives 767 + 1 - 714
      // = 54 rows. A bar wholly outside the area would give a negative count, which becomes 0.
      bottom = std::max(area.bottom + 1 - m_cmdBar->Rect().top, 0);
    }
    g_view->SetCoveredRows(top, bottom);
  }
  PlaceGameHelpLine();
}

void UserInput::LoadBarLayouts(CZNPlayer* player) {
  primary.Clear();
  secondary.Clear();
  m_commands.clear();
  // With primary and secondary empty, this takes the selected marks off the old objects. It has to
  // happen before the owner changes below.
  UpdateSelection(true);
  committed.Clear();
  m_player = player;
  for (CZNSelection* s : {&primary, &secondary, &committed, &current}) s->SetOwner(player);
  if (player) RestoreSelectionFromPlayer();
  // The restored selection came from the record, so the committed copy starts equal to it and the
  // next commit has no difference to send.
  committed.Assign(primary);
  CDesktop* desktop = GetAppDesktop();
  if (!desktop) return;
  TShortRect upper, command;
  BarRects(desktop->Rect(), &upper, &command);
  const BarFiles files = BarFilesForRace(player ? player->race : 0);
  if (g_cmdRegistry) g_cmdRegistry->LoadButtons(files.buttons);
  ReadBarSettings(upper, command, files.upper, files.command);
  if (m_upperBar && m_cmdBar) RefreshBars();
}

// Edges are inclusive: top + 79 makes 80 rows and bottom - 53 makes 54. A desktop with rows 0 to
// 767 gets the upper bar on 0 to 79 and the command bar on 714 to 767.
void UserInput::BarRects(const TShortRect& d, TShortRect* upper, TShortRect* command) {
  *upper = TShortRect{d.left, d.top, d.right, static_cast<int16_t>(d.top + 79)};
  *command = TShortRect{d.left, static_cast<int16_t>(d.bottom - 53), d.right, d.bottom};
}

void UserInput::PlaceBars() {
  CDesktop* desktop = GetAppDesktop();
  // Bars that live on a desktop other than the application's present one are left where they are.
  if (!desktop || !CDesktop::IsLive(m_barDesktop) || desktop != m_barDesktop) return;
  const TShortRect& d = desktop->Rect();
  TShortRect upper, command;
  BarRects(d, &upper, &command);
  if (m_upperBar && m_upperBar->Rect() != upper) m_upperBar->SetRect(upper, true, true);
  if (m_cmdBar && m_cmdBar->Rect() != command) m_cmdBar->SetRect(command, true, true);
  if (m_emptyBar) {
    // Centred over the command bar's row, widths counted inclusively.
    const TShortRect& e = m_emptyBar->Rect();
    const int16_t w = static_cast<int16_t>(e.right - e.left + 1), h = static_cast<int16_t>(e.bottom - e.top + 1);
    const int16_t barWidth = static_cast<int16_t>(d.right - d.left + 1);
    // The bar keeps its own size. On a desktop 1024 wide, a bar 301 wide gets left = 723 / 2 = 361
    // and right = 361 + 301 - 1 = 661.
    const int16_t left = static_cast<int16_t>(static_cast<int16_t>(barWidth - w) / 2);
    const int16_t top = static_cast<int16_t>(d.bottom - 53);
    const TShortRect place{left, top, static_cast<int16_t>(left + w - 1), static_cast<int16_t>(top + h - 1)};
    if (m_emptyBar->Rect() != place) m_emptyBar->SetRect(place, true, true);
  }
  // Comes last because it reads the rectangles just set.
  CoverViewWithBars();
}

void UserInput::ReadBarSettings(const TShortRect& upperRect, const TShortRect& commandRect, const char* upperFile,
                                const char* commandFile) {
  if (!CDesktop::IsLive(m_barDesktop)) m_upperBar = nullptr, m_cmdBar = nullptr, m_emptyBar = nullptr;
  delete m_upperBar;
  m_upperBar = nullptr;
  delete m_cmdBar;
  m_cmdBar = nullptr;
  CDesktop* desktop = GetAppDesktop();
  if (!desktop) return;
  m_barDesktop = desktop;
  m_upperBar = new CZNInterfaceWnd(desktop, upperFile);
  // The bar gets the address of m_commands, not a copy, so the list must be changed in place and
  // must outlive the bar.
  m_cmdBar = new CZNCmdInterface(desktop, &m_commands, commandFile);
  // A missing key keeps the present value: the member's default at first, afterwards whatever an
  // earlier load read.
  ReadBarKey("UIShowDelay", &m_showDelay);
  ReadBarKey("UIHideDelay", &m_hideDelay);
  ReadBarKey("UIRefreshTime", &m_refreshTime);
  m_upperBar->SetUpdatePeriod(m_refreshTime);
  m_cmdBar->SetUpdatePeriod(m_refreshTime);
  m_upperBar->OnCreate();
  m_cmdBar->OnCreate();
  ReadBarKey("CmdBarMaxButtons", &m_maxButtons);
  m_cmdBar->SetMaxButtons(m_maxButtons);
  m_upperBar->SetRect(upperRect, true, true);
  m_cmdBar->SetRect(commandRect, true, true);
  ReadBarKey("UIAutohide", &m_autohide);
  for (CZNInterfaceWnd* bar : {m_upperBar, static_cast<CZNInterfaceWnd*>(m_cmdBar)}) {
    if (m_autohide) {
      bar->ModifyStyle(kUiInactive, kUiVisible, true);
    } else {
      bar->ModifyStyle(kUiVisible, kUiInactive, true);
    }
  }
  // Must agree with the styles set above: ShowBars and HideBars return at once when this flag
  // already has their state, so in auto-hide mode it starts at 0 for the first ShowBars to work.
  m_barsShown = m_autohide ? 0 : 1;
  UIDeliver(m_upperBar, kPanelMsgRefresh, 0, 0);
  UIDeliver(m_cmdBar, kPanelMsgRefresh, 0, 0);
}

void UserInput::RefreshBars() {
  if (!m_upperBar || !m_cmdBar || !m_emptyBar) return;
  const int32_t kind = current.kind;
  const int32_t commandable = current.IsCommandable() ? 1 : 0;
  // Leaves before m_selectionChanged and the last kind are updated, so a change made while the
  // bars are hidden is still reported by the first refresh after they return.
  if (m_blocked && m_hidden) {
    SetVisible(m_upperBar, false);
    SetVisible(m_cmdBar, false);
    SetVisible(m_emptyBar, false);
    return;
  }
  SetVisible(m_upperBar, true);
  SetVisible(m_cmdBar, true);
  if (current.Count() > 0) {
    SetVisible(m_emptyBar, false);
    m_cmdBar->SetSelectionPresent(true);
  } else {
    m_emptyBar->OnCreate();
    SetVisible(m_emptyBar, true);
    m_cmdBar->SetSelectionPresent(false);
  }
  // Here the id is a notice to the upper bar that the kind or commandability differs from the last
  // refresh; it is separate from the timer of the same id that the controller posts to itself.
  if (kind != m_lastKind || commandable != m_lastCommandable) UIDeliver(m_upperBar, kUserInputMsgSelectionWatch, 0, 0);
  // Blocked but not hidden: the bars stay on screen and only their input is off.
  const int32_t disabled = (!LocalPlaying() || m_blocked) ? 1 : 0;
  m_upperBar->SetInputDisabled(disabled);
  m_cmdBar->SetInputDisabled(disabled);
  // The refresh carries 1 when the selection is the same as at the last refresh and 0 when it
  // changed. The flag is cleared only after both bars have been told.
  const uintptr_t same = m_selectionChanged ? 0 : 1;
  UIDeliver(m_upperBar, kPanelMsgRefresh, same, 0);
  UIDeliver(m_cmdBar, kPanelMsgRefresh, same, 0);
  m_selectionChanged = 0;
  m_lastKind = kind;
  m_lastCommandable = commandable;
}

void UserInput::ShowBars() {
  if (m_barsShown) return;
  // Drops a hide that is still waiting. With a hide delay of 500, a hide asked for at 1000 is due
  // at 1500; a show at 1200 cancels it, so the bars do not vanish afterwards.
  if (CMessageHeap* queue = MessageQueue())
    queue->CancelByHandler(reinterpret_cast<uintptr_t>(static_cast<CMsgHandler*>(this)), kUserInputMsgHideBars);
  const uint32_t now = Now();
  Post(kUserInputMsgShowBars, now + m_showDelay, now);
  // Records the state asked for, not the one on screen: it changes now, while the fade waits for
  // its message. Repeated calls therefore post nothing more.
  m_barsShown = 1;
}

void UserInput::HideBars() {
  if (!m_barsShown) return;
  if (CMessageHeap* queue = MessageQueue())
    queue->CancelByHandler(reinterpret_cast<uintptr_t>(static_cast<CMsgHandler*>(this)), kUserInputMsgShowBars);
  const uint32_t now = Now();
  Post(kUserInputMsgHideBars, now + m_hideDelay, now);
  m_barsShown = 0;
}

// Carries out the fade for the upper and command bars; the empty-selection bar takes no part in
// auto-hide.
void UserInput::ShowHideBars(bool show) {
  for (CZNInterfaceWnd* bar : {m_upperBar, static_cast<CZNInterfaceWnd*>(m_cmdBar)}) {
    if (!bar) continue;
    if (show) {
      bar->Show();
    } else {
      bar->Hide();
    }
  }
}

void UserInput::DestroyBars() {
  // This also stops the selection watch and hover timers; LoadCommandBars starts them again.
  if (CMessageHeap* queue = MessageQueue()) queue->CancelByKey(reinterpret_cast<uintptr_t>(static_cast<CMsgHandler*>(this)));
  // A desktop that went first took its windows with it.
  if (!CDesktop::IsLive(m_barDesktop)) m_upperBar = nullptr, m_cmdBar = nullptr, m_emptyBar = nullptr;
  m_barDesktop = nullptr;
  delete m_upperBar;
  m_upperBar = nullptr;
  delete m_cmdBar;
  m_cmdBar = nullptr;
  delete m_emptyBar;
  m_emptyBar = nullptr;
  // The view keeps its covered rows: the editor puts its own bars in their
  // place, and at the game's end the view goes as well.
}

const CZNScriptClass* UserInput::GetBarClass() const {
  const char* name = nullptr;
  const CZNScriptClass* own = nullptr;
  if (current.Count() == 0) {
    name = "Empty";
  } else if (current.Count() == 1) {
    auto* o = KindOf<CZNScriptObj>(current.GetFirstObject());
    own = o ? o->GetScriptClass() : nullptr;
    const CZNHero* hero = KindOf<CZNHero>(o);
    // A hero counts as a plain unit while no army is attached. With at least one handle in the
    // army the hero's own class is returned below.
    if (ClassIs(own, "Hero") && (!hero || hero->army.handles.empty())) {
      name = "Unit";
    } else if (ClassIs(own, "Wagon")) {
      auto* wagon = KindOf<CZNWagon>(o);
      // Type 0 gives "WagonGold" and other types "WagonFood"; an object of the class that is not a
      // CZNWagon also gets "WagonGold".
      name = wagon && wagon->type != 0 ? "WagonFood" : "WagonGold";
    } else {
      return own;
    }
  } else {
    // "Wagons" needs a common class that is Wagon or descends from it. A mixed selection without a
    // common class gets "Multi", since ClassIs answers false for null.
    name = ClassIs(current.CommonClass(), "Wagon") ? "Wagons" : "Multi";
  }
  return g_scRegistry ? g_scRegistry->FindClass(name) : nullptr;
}
