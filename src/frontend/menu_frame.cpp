/*
 * Runs the front end as a loop around one frame window. OpenFrontEnd builds the frame, stores it
 * in g_menuFrame and posts a switch to the main menu; RunFrontEndLoop then polls the network and
 * pumps messages until the frame's result changes or g_menuReload is set. Menus steer the loop
 * through the frame, by posting the next menu or by setting the result. Closing the frame saves
 * the player options and hands the keyboard focus back.
 */
#include "frontend/menu_frame.h"

#include "foundation/file_service.h"
#include "foundation/hash_ini.h"
#include "foundation/log.h"
#include "frontend/main_menu.h"
#include "frontend/multiplayer_lobby.h"
#include "frontend/setup_menu.h"
#include "game/hud/game_control_registry.h"
#include "game/shell/app_main.h"
#include "game/shell/game_loop.h"
#include "game/shell/game_multiplayer.h"
#include "game/shell/game_settings.h"
#include "game/shell/launch_options.h"
#include "gfx/desktop.h"
#include "sound/sound_manager.h"
#include "ui/text_w.h"

#include <string>

const char CZNUIMenu::s_className[] = "CZNUIMenu";
const char CZNUIMenuFrame::s_className[] = "CZNUIMenuFrame";

CZNUIMenuFrame* g_menuFrame = nullptr;
bool FixedMenuBackground = false;
bool g_menuReload = false;

namespace {

CDesktop* g_frontEndDesktop = nullptr;

constexpr const char kSettingsFile[] = "znSettings.ini";

// Depth-first search that counts the root as part of its own tree. The wanted window is compared
// by address and not dereferenced, so the pointer may belong to a window that has already been
// deleted.
bool InTree(CWindow* root, CWindow* window) {
  if (root == window) return true;
  for (CWindow* c = root->FirstChild(); c; c = c->Next())
    if (InTree(c, window)) return true;
  return false;
}

}  // namespace

CDesktop* FrontEndDesktop() { return g_frontEndDesktop ? g_frontEndDesktop : GetAppDesktop(); }
void SetFrontEndDesktop(CDesktop* desktop) { g_frontEndDesktop = desktop; }

// The frame sets no size limits of its own, so a menu starts with none too.
CZNUIMenu::CZNUIMenu(CZNUIMenuFrame* frame) : CUITemplateDlg(frame ? frame : g_menuFrame) {}

CZNUIMenuFrame::CZNUIMenuFrame(CDesktop* desktop, TZNBasicGameSettings** settingsOut)
    : CUITemplateDlg(desktop), m_settingsOut(settingsOut) {
  m_ini = new CHashIni(32, 128, nullptr, false);
  // A missing or unreadable file leaves the options empty.
  m_ini->Load(kSettingsFile);
}

CZNUIMenuFrame::~CZNUIMenuFrame() {
  // Save answers null for success or an error text. A failed save is logged and the destruction
  // goes on.
  if (const char* err = m_ini->Save(kSettingsFile)) {
    GetLog()->Write("\r\n ");
    GetLog()->WriteLines("%s: %s", kSettingsFile, err);
  }
  delete m_ini;
  m_ini = nullptr;
  // Cleared before the base class destructors run, so code reached from them finds no frame
  // instead of one whose ini is already deleted. The comparison keeps another current frame
  // registered.
  if (g_menuFrame == this) g_menuFrame = nullptr;
  // The saved focus may have gone meanwhile: only a window still in the
  // desktop's tree, outside the frame, takes it back.
  if (CDesktop* desktop = Desktop()) {
    // When the saved window cannot take the focus, a focus still inside the frame moves to the
    // desktop, so that it does not stay on a window about to go. A focus elsewhere is left alone.
    if (m_savedFocus && InTree(desktop, m_savedFocus) && !InTree(this, m_savedFocus))
      desktop->SetFocus(m_savedFocus);
    else if (desktop->GetFocus() && InTree(this, desktop->GetFocus()))
      desktop->SetFocus(desktop);
  }
  m_menu = nullptr;
}

void CZNUIMenuFrame::OnCreate() {
  CUITemplateDlg::OnCreate();
  if (CDesktop* desktop = Desktop()) {
    SetRect(desktop->Rect(), true, true);
    // Saved here because the first menu arrives later, by message, and RunSwitch then moves the
    // focus.
    m_savedFocus = desktop->GetFocus();
  }
}

int32_t CZNUIMenuFrame::OnMessage(HeapMessage* msg) {
  if (msg->id == kMenuMsgSwitch) RunSwitch(reinterpret_cast<CZNUIMenu*>(msg->param1));
  return CUITemplateDlg::OnMessage(msg);
}

// The menu travels as an integer in the message's first parameter. The caller gives it up here;
// until delivery GetCurrentMenu still answers the old menu.
void CZNUIMenuFrame::SwitchMenu(CZNUIMenu* menu) {
  PostWindowMessage(this, kMenuMsgSwitch, reinterpret_cast<uintptr_t>(menu), 0, 0);
}

void CZNUIMenuFrame::RunSwitch(CZNUIMenu* menu) {
  if (!menu) return;
  delete m_menu;
  m_menu = menu;
  // The layout comes first because menus look up their controls in OnCreate, and the rectangle to
  // centre is read after both.
  menu->LoadMenuLayout();
  menu->OnCreate();
  CDesktop* desktop = Desktop();
  if (!desktop) return;
  const TShortRect d = desktop->Rect();
  TShortRect r = menu->Rect();
  // Shift between the two centres, applied to both edges so that the size stays. A desktop from 0
  // to 799 has its centre at 399, a menu from 0 to 639 at 319, so dx is 80 and the menu lands on
  // 80 to 719.
  const int16_t dx = static_cast<int16_t>((d.left + d.right) / 2 - (r.left + r.right) / 2);
  const int16_t dy = static_cast<int16_t>((d.top + d.bottom) / 2 - (r.top + r.bottom) / 2);
  r.left = static_cast<int16_t>(r.left + dx), r.right = static_cast<int16_t>(r.right + dx);
  r.top = static_cast<int16_t>(r.top + dy), r.bottom = static_cast<int16_t>(r.bottom + dy);
  menu->SetRect(r, true, true);
  menu->ModifyStyle(kUiVisible, 0, true);
  // A text field the menu focused in its OnCreate keeps the focus.
  CWindow* focus = desktop->GetFocus();
  if (!focus || !KindOf<CUITextW>(focus)) desktop->SetFocus(menu);
}

// Records the outcome and nothing more. The loop sees the result on its next check, so the calling
// menu survives its own handler.
void CZNUIMenuFrame::StartGame(TZNBasicGameSettings* settings) {
  if (m_settingsOut) *m_settingsOut = settings;
  m_result = 1;
}

const char* LoadMenuBackground(TZNBasicGameSettings** settingsOut) {
  CDesktop* desktop = FrontEndDesktop();
  if (!desktop) return ERR_WHATAMESS;
  g_menuFrame = new CZNUIMenuFrame(desktop, settingsOut);
  // Decided before a menu is created, because menus read the flag in their OnCreate.
  FixedMenuBackground = FileExists("CurrentLang/FixedBackground.bmp");
  const char* layout = FixedMenuBackground ? "menuini/menuback_fixed.ini" : "menuini/menuback.ini";
  if (const char* err = g_menuFrame->LoadLayout(layout, nullptr, nullptr, GameControlRegistry)) {
    GetLog()->Write("\r\n ");
    GetLog()->WriteLines("failed to load menu mainframe (%s: %s)", layout, err);
  }
  g_menuFrame->OnCreate();
  return nullptr;
}

void CloseMenuFrame() {
  if (!g_menuFrame) return;
  g_menuFrame->Invalidate(nullptr, true);
  delete g_menuFrame;
  g_menuFrame = nullptr;
}

void OpenFrontEnd(TZNBasicGameSettings** settingsOut) {
  LoadMenuBackground(settingsOut);
  if (g_menuFrame) g_menuFrame->SwitchMenu(new CZNUIMainMenu(g_menuFrame));
}

void StartPregameMusic() {
  // Does nothing while something is counted as playing, so the loop can call this repeatedly and a
  // finished track starts again.
  if (!g_soundManager || g_soundManager->CountPlaying(1) != 0) return;
  std::string path = "music/music10.ogg";
  if (const char* v = g_constIni ? g_constIni->GetString("GamePlay", "PregameUIMusic") : nullptr)
    path = std::string(v).substr(0, 255);
  if (const char* err = g_soundManager->PlaySound(path.c_str(), 500, 1, -1, -1, 0, 100)) {
    GetLog()->Write("\r\n ");
    GetLog()->WriteLines("Music %s: %s", path.c_str(), err);
  }
}

namespace {

// The front end's loop: the frame with its main menu, pumped (and its
// network sessions polled) until a menu decides; a reload opens it again.
// `begin`, when given, runs once on the first frame and may end the front
// end at once (false).
bool RunFrontEndLoop(TZNBasicGameSettings** out, LaunchOptions* options, bool (*begin)(LaunchOptions*)) {
  int32_t result = 0;
  // Set so that the loop is entered once; each round clears it, and another round needs a new
  // request.
  g_menuReload = true;
  bool first = true;
  while (g_menuReload) {
    g_menuReload = false;
    OpenFrontEnd(out);
    if (!g_menuFrame) return false;
    // Runs after the frame exists, since hosting and joining switch menus through it. `first`
    // keeps a reload from hosting or joining a second time.
    if (first && begin && !begin(options)) {
      CloseMenuFrame();
      return false;
    }
    first = false;
    for (uint32_t pass = 0; g_menuFrame && g_menuFrame->GetResult() == kMenuResultRunning && !g_menuReload;
         ++pass) {
      PollFrontEndNetwork();
      // Passes 0, 50, 100 and so on, so the music is tried on the very first pass.
      if (pass % 50 == 0) StartPregameMusic();
      if (!PumpMessagesOnce()) {
        CloseMenuFrame();
        return false;
      }
    }
    if (!g_menuFrame) return false;
    // Copied now because the frame is deleted below. The extra pump handles messages still waiting
    // after the invalidation.
    result = g_menuFrame->GetResult();
    g_menuFrame->Invalidate(nullptr, true);
    PumpMessagesOnce();
    CloseMenuFrame();
  }
  // A menu that calls SetResult(1) also gives true here, with *out left untouched by the frame.
  return result == 1;
}

// "-join a.b.c.d" joins the first game found there; "-host" opens a host's
// set-up menu.
bool BeginNetworkFromCommandLine(LaunchOptions* options) {
  if (!options) return false;
  // A join needs at least one address and gets up to 30 searches and 8 join attempts. Other values
  // of `join` go on to hosting.
  if (options->join == kLaunchJoin)
    return options->addressCount > 0 && JoinGameAtAddress(options->addresses[0], 30, 8, PumpMessagesOnce);
  if (const char* err = HostGameFromCommandLine()) {
    GetLog()->Write("\r\n ");
    GetLog()->WriteLines("Hosting from the command line: %s", err);
    return false;
  }
  return true;
}

}  // namespace

bool RunMainMenu(TZNBasicGameSettings** out, LaunchOptions* options) { return RunFrontEndLoop(out, options, nullptr); }

bool StartNetworkFromCommandLine(TZNBasicGameSettings** out, LaunchOptions* options) {
  return RunFrontEndLoop(out, options, BeginNetworkFromCommandLine);
}
