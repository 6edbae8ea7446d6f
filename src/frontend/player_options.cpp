/*
 * Keeps the player's settings in one global record and moves them between the ini, the options
 * window and the sound, display and game code that obeys them. Opening the window loads the
 * record, corrects its resolution and speed from the display and the running game, and copies it
 * for editing. Controls change only that copy, with the sound part heard at once. Accepting hands
 * the copy to ApplyOptions, which compares it with the global record to find what changed, so the
 * global record must stay old until the end of that call. Closing the window writes the global
 * record out.
 */
#include "frontend/player_options.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/hash_ini.h"
#include "frontend/frontend_internal.h"
#include "frontend/menu_frame.h"
#include "game/hud/game_control_registry.h"
#include "game/hud/game_menu_hooks.h"
#include "game/hud/hover_description.h"
#include "game/hud/quick_save.h"
#include "game/hud/user_input.h"
#include "game/shell/basic_game.h"
#include "game/shell/cmd_concrete.h"
#include "game/shell/cmd_pump.h"
#include "game/shell/display_mode.h"
#include "game/shell/edge_scroll.h"
#include "game/shell/game_loop.h"
#include "game/shell/game_settings.h"
#include "game/view/game_wnd.h"
#include "game/view/object_visuals.h"
#include "game/view/view.h"
#include "gfx/cursor_manager.h"
#include "gfx/desktop.h"
#include "sound/sound_manager.h"
#include "ui/button.h"
#include "ui/combo_box.h"
#include "ui/list.h"
#include "ui/scroll.h"

TZNOptions g_options;
CZNUIOptions* g_optionsWindow = nullptr;
const char CZNUIOptions::s_className[] = "CZNUIOptions";

namespace {

// The ini keys, in the same order as the pointers in Field. kChecks and kScrolls also refer to
// fields by these positions, so a new or moved entry has to change in all four tables.
constexpr const char* kKeys[TZNOptions::kCount] = {
    "ReverseSpeakers", "NoObjectAnimations", "NoWaterAnimation", "Music",       "SoundFX",
    "NatureSounds",    "Speech",             "Conversations",    "GameSpeed",   "ScrollSpeed",
    "SoundVolume",     "MusicVolume",        "SpeechVolume",     "Resolution"};

constexpr const char kPlayerOptionsSettingsFile[] = "znSettings.ini";

// TZNOptions::Resolution is an index into this list, and the combo box rows follow the same order.
// Res1 is index 0.
std::vector<std::pair<int32_t, int32_t>> g_resolutions;
bool g_resolutionsRead = false;

}  // namespace

// An index outside the table is clamped, not refused: -1 gives ReverseSpeakers and 20 gives
// Resolution. Key answers the same indexes with an empty string.
int32_t& TZNOptions::Field(int32_t i) {
  int32_t* fields[kCount] = {&ReverseSpeakers, &NoObjectAnimations, &NoWaterAnimation, &Music,
                             &SoundFX,         &NatureSounds,       &Speech,           &Conversations,
                             &GameSpeed,       &ScrollSpeed,        &SoundVolume,      &MusicVolume,
                             &SpeechVolume,    &Resolution};
  return *fields[std::clamp(i, 0, kCount - 1)];
}

const char* TZNOptions::Key(int32_t i) { return i >= 0 && i < kCount ? kKeys[i] : ""; }

bool TZNOptions::operator==(const TZNOptions& o) const {
  // Field is not const, so the comparison walks two copies.
  TZNOptions a = *this, b = o;
  for (int32_t i = 0; i < kCount; ++i)
    if (a.Field(i) != b.Field(i)) return false;
  return true;
}

// In 64 bits: the speed a game's settings give is not limited before it
// reaches the option, and a hostile set-up record may carry any value.
int32_t GameSpeedFromOption(int32_t option) {
  // Option 50 gives 50 * 2301 / 100 = 1150, plus 700 = 1850 ms. The product is made in 64 bits and
  // clamped before it is narrowed, so an extreme option ends at a limit instead of overflowing.
  return static_cast<int32_t>(std::clamp<int64_t>(int64_t(option) * 2301 / 100 + 700, INT32_MIN, INT32_MAX));
}
// The integer conversion back rounds down, so a speed that an option gives
// would read back as the option below it (14 gives 1022, which reads 13):
// such a speed reads back as the option that gives it.
int32_t OptionFromGameSpeed(int32_t speed) {
  const int32_t option =
      static_cast<int32_t>(std::clamp<int64_t>((int64_t(speed) * 100 - 70000) / 2301, INT32_MIN, INT32_MAX));
  // Speed 1000 divides to 13; option 14 would give 1022, not 1000, so 13 stays. The INT32_MAX test
  // keeps option + 1 from overflowing.
  return option < INT32_MAX && GameSpeedFromOption(option + 1) == speed ? option + 1 : option;
}

void ResetOptions() {
  g_options = TZNOptions();
  // Only the view and scrolling copies are refreshed here; sound, display and a running game keep
  // what they had.
  PublishViewOptions();
}

void LoadOptions(TZNOptions* options) {
  CHashIni temporary(16, 128, nullptr, false);
  // While a menu frame exists its ini is used and the local one stays empty; without a frame the
  // local one is filled from the settings file.
  CHashIni* ini = g_menuFrame ? g_menuFrame->GetOptionsIni() : &temporary;
  if (!g_menuFrame) temporary.Load(kPlayerOptionsSettingsFile);
  // This key stands for the whole section: without it nothing is read and the caller's record
  // keeps all its values.
  if (!ini->GetString("Options", "ReverseSpeakers")) return;
  for (int32_t i = 0; i < TZNOptions::kCount; ++i) {
    int32_t v = 0;
    // A value that is not a number leaves the field as it was.
    const char* text = ini->GetString("Options", kKeys[i]);
    if (!text) continue;
    char* end = nullptr;
    // Parsed wider than the field so that a number beyond 32 bits can be recognised and skipped.
    // "50" followed by blanks is taken; "50x" and "3000000000" leave the field alone.
    const long long parsed = std::strtoll(text, &end, 10);
    while (end && (*end == ' ' || *end == '\t')) ++end;
    if (end == text || (end && *end) || parsed < INT32_MIN || parsed > INT32_MAX) continue;
    v = static_cast<int32_t>(parsed);
    options->Field(i) = v;
  }
}

void SaveOptions(const TZNOptions& options) {
  TZNOptions o = options;
  CHashIni temporary(16, 128, nullptr, false);
  CHashIni* ini = g_menuFrame ? g_menuFrame->GetOptionsIni() : &temporary;
  // The file is read before the keys are set, so that what else it holds, such as the recent
  // hosts, is there when it is written back.
  if (!g_menuFrame) temporary.Load(kPlayerOptionsSettingsFile);
  for (int32_t i = 0; i < TZNOptions::kCount; ++i) {
    // The longest value, -2147483648, needs 12 bytes with its terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%d", static_cast<int>(o.Field(i)));
    ini->SetString("Options", kKeys[i], text);
  }
  if (!g_menuFrame) {
    if (const char* err = temporary.Save(kPlayerOptionsSettingsFile)) frontend::Log("znSettings.ini: %s", err);
  }
}

// Works on the record it is given, not on g_options. That lets the window play unaccepted settings
// and lets a cancel put the accepted ones back.
void ApplySoundOptions(const TZNOptions& options) {
  if (!g_soundManager) return;
  // Several sound types share one option: types 2 and 8 follow NatureSounds, 3 and 5 follow
  // Speech, and 4, 6 and 7 follow SoundFX. NatureSounds has no volume of its own and uses
  // SoundVolume.
  const struct {
    uint16_t type;
    int32_t on, volume;
  } table[] = {{1, options.Music, options.MusicVolume},      {2, options.NatureSounds, options.SoundVolume},
               {8, options.NatureSounds, options.SoundVolume}, {3, options.Speech, options.SpeechVolume},
               {4, options.SoundFX, options.SoundVolume},     {5, options.Speech, options.SpeechVolume},
               {6, options.SoundFX, options.SoundVolume},     {7, options.SoundFX, options.SoundVolume}};
  for (const auto& t : table) g_soundManager->EnableType(t.type, t.on != 0);
  // The clamp comes before the narrowing to 16 bits; a volume of -1 would otherwise turn into
  // 65535.
  for (const auto& t : table)
    g_soundManager->SetTypeVolume(t.type, static_cast<uint16_t>(std::clamp(t.volume, 0, 100)));
  g_soundManager->SetReverseSpeakers(options.ReverseSpeakers != 0);
  g_soundManager->RecalcVolumeAndPan();
}

// The view and the scrolling read their own copies of these values, so this has to run after each
// change of g_options that should reach them.
void PublishViewOptions() {
  g_noObjectAnimations = g_options.NoObjectAnimations != 0;
  g_noWaterAnimation = g_options.NoWaterAnimation != 0;
  SetScrollSpeedOption(std::clamp(g_options.ScrollSpeed, 0, 100));
}

namespace {

// The display switch of ApplyOptions; false when the mode was not changed
// (the record then keeps the current index).
bool SwitchResolution(int32_t index) {
  // The index is used unchecked; ApplyOptions tests it against the list first.
  const auto& list = Resolutions();
  const auto [w, h] = list[static_cast<size_t>(index)];
  CursorManager::SetCursor("wait");
  bool switched = false;
  if (g_display.screenWidth != w || g_display.screenHeight != h) {
    CZNBasicGame* game = GetGame();
    TPoint centre{0, 0};
    const bool inGame = game && g_view;
    if (inGame) {
      // The middle of the view is noted before the mode changes, so that the same spot of the map
      // can be centred again afterwards.
      const TRect v = g_view->GetViewport();
      centre = {(v.left + v.right) / 2, (v.top + v.bottom) / 2};
    }
    // The switch also counts as done when no mode is reported but the screen has the wanted size.
    if (SetVideoMode(true, w, h) != kNoDisplayMode || (g_display.screenWidth == w && g_display.screenHeight == h)) {
      switched = true;
      g_menuReload = true;
      // The bars span the new screen's width and keep to its edges.
      if (inGame && game->GetInput()) game->GetInput()->PlaceBars();
      if (inGame && g_view) g_view->CenterOn(centre.x, centre.y, nullptr);
    }
  } else {
    switched = true;  // already active: nothing to switch, nothing rebuilt
  }
  CursorManager::SetCursor("default");
  return switched;
}

}  // namespace

namespace {

// The speed the game runs at once the speed commands it holds have run: a
// choice accepted while the game was paused (the game menu holds a pause)
// waits in the command queues until the next tick, and reading the game's
// speed alone would take the choice back.
int32_t SpeedComing(CZNBasicGame* game) {
  // Starts from the running speed and lets each queued speed command replace it, so the last one
  // found wins. With the game at 1022 and a queued command for 1850, the result is 1850.
  int32_t speed = game->GetGameTime().GetSpeed();
  const CZNCmdPump& pump = game->GetPump();
  for (const NetTick* queues : {&pump.GetExecutionQueues(), &pump.GetLocalQueues()})
    for (const auto& list : queues->lists)
      for (CZNCmdBase* c : list)
        if (auto* set = KindOf<CZNCmdSetSpeed>(c)) speed = set->speed;
  return speed;
}

}  // namespace

bool ApplyOptions(TZNOptions* options) {
  // Sound is applied before the equality test. A cancel passes a record equal to g_options and
  // relies on this line to undo the sounds tried in the window.
  ApplySoundOptions(*options);
  if (*options == g_options) return true;
  if (options->Resolution != g_options.Resolution) {
    ReadResolutions();
    const int32_t n = static_cast<int32_t>(Resolutions().size());
    // An index outside the list or a failed switch puts the current index back into the caller's
    // record, so the assignment to g_options below cannot store a resolution that was not set.
    if (options->Resolution < 0 || options->Resolution >= n || !SwitchResolution(options->Resolution))
      options->Resolution = g_options.Resolution;
  }
  CZNBasicGame* game = GetGame();
  // The option drives the speed only where the game's settings leave gamespeed at -1; any other
  // value there is kept, and the window disables its speed bar to match.
  if (game && g_shell.settings && g_shell.settings->gamespeed == -1 && options->GameSpeed != g_options.GameSpeed) {
    // The local player's command: one without a player is not queued.
    auto* cmd = new CZNCmdSetSpeed();
    cmd->SetPlayer(game->GetLocalPlayer());
    cmd->speed = GameSpeedFromOption(options->GameSpeed);
    game->QueueCommand(cmd);
  }
  // Stored last, since the tests above need the previous resolution and speed.
  g_options = *options;
  PublishViewOptions();
  return true;
}

void SyncOptionsWithDisplay() {
  // Loading comes first because the display and the game overrule the file: the steps below
  // replace the loaded resolution and speed with those in use.
  LoadOptions(&g_options);
  ReadResolutions();
  const auto& list = Resolutions();
  bool found = false;
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].first == g_display.screenWidth && list[i].second == g_display.screenHeight) {
      g_options.Resolution = static_cast<int32_t>(i);
      found = true;
      break;
    }
  }
  if (!found && g_options.Resolution != -1) {
    TZNOptions same = g_options;
    ApplyOptions(&same);
  }
  // Uses the speed still waiting in the queues, so a choice accepted during a pause is not lost
  // when the window is opened again.
  if (CZNBasicGame* game = GetGame()) SetGameSpeedOption(std::clamp(SpeedComing(game), 700, 3000));
  PublishViewOptions();
}

// An option that already gives the speed is kept.
void SetGameSpeedOption(int32_t speed) {
  if (GameSpeedFromOption(g_options.GameSpeed) != speed) g_options.GameSpeed = OptionFromGameSpeed(speed);
}

bool ReadResolutions() {
  // An empty list does not count as read, so a call made before g_constIni was set does no lasting
  // harm and the next one tries again.
  if (g_resolutionsRead && !g_resolutions.empty()) return true;
  g_resolutions.clear();
  g_resolutionsRead = true;
  CHashIni* ini = g_constIni;
  for (int32_t i = 1; ini && i < 1000; ++i) {
    char kx[24], ky[24];
    std::snprintf(kx, sizeof kx, "Res%d_x", static_cast<int>(i));
    std::snprintf(ky, sizeof ky, "Res%d_y", static_cast<int>(i));
    int32_t w = 0, h = 0;
    // A true result means the key is missing and ends the list. With Res1, Res2 and Res4 present,
    // only the first two are taken.
    if (ini->GetInt("Resolutions", kx, &w)) break;
    ini->GetInt("Resolutions", ky, &h);
    g_resolutions.emplace_back(w, h);
  }
  return !g_resolutions.empty();
}

const std::vector<std::pair<int32_t, int32_t>>& Resolutions() { return g_resolutions; }

void ForgetResolutions() {
  g_resolutions.clear();
  g_resolutionsRead = false;
}

void GetConfiguredResolution(int32_t* width, int32_t* height) {
  ReadResolutions();
  const int32_t i = g_options.Resolution;
  // Without a valid choice only the width is written, so a caller has to test it for -1 before
  // using the height.
  if (i < 0 || i >= static_cast<int32_t>(g_resolutions.size())) {
    *width = -1;
    return;
  }
  *width = g_resolutions[static_cast<size_t>(i)].first;
  *height = g_resolutions[static_cast<size_t>(i)].second;
}

// ---- the options window ----

namespace {

constexpr struct {
  uint32_t id;
  int32_t field;
} kChecks[] = {{kOptReverseSpeakers, 0}, {kOptNoObjectAnims, 1}, {kOptNoWaterAnim, 2}, {kOptMusic, 3},
               {kOptSoundFX, 4},         {kOptNature, 5},        {kOptSpeech, 6},      {kOptConversations, 7}};
constexpr struct {
  uint32_t id;
  int32_t field;
} kScrolls[] = {{kOptGameSpeed, 8},
                {kOptScrollSpeed, 9},
                {kOptSoundVolume, 10},
                {kOptMusicVolume, 11},
                {kOptSpeechVolume, 12}};

// The rows of the resolution list are strdup copies made in the constructor, which this callback
// releases.
void PlayerOptionsFreeItemText(CUISList*, UIListItem* item) {
  std::free(const_cast<char*>(item->text));
  item->text = nullptr;
}

// Moves only the bottom edge up: a bottom of 400 shortened by 125 becomes 275. For a control the
// anchor rectangle is changed along with it. A missing child is passed over.
void Shorten(CUIDialog* dialog, uint32_t id, int32_t pixels) {
  CWindow* w = dialog->FindChild(static_cast<int32_t>(id));
  if (!w) return;
  TShortRect r = w->Rect();
  r.bottom = static_cast<int16_t>(r.bottom - pixels);
  w->SetRect(r, true, false);
  if (auto* c = KindOf<CUIControl>(w)) c->SetAnchorRect(r);
}

// Only a game without peers may be held by the window; with no game at all this is false too.
bool GameWithoutPeers() { return GetGame() && !IsNetworkGameWithPeers(); }

}  // namespace

CZNUIOptions::CZNUIOptions(int32_t origin) : CUITemplateDlg(FrontEndDesktop()), m_origin(origin) {
  g_optionsWindow = this;
  // m_paused remembers whether a pause was really taken, so that the destructor releases only its
  // own.
  if (origin != kOptionsFrontEnd && GameWithoutPeers()) m_paused = HoldGamePause();
  g_gameMenuLock = true;
  if (CDesktop* d = Desktop()) d->SetFocus(this);
  if (const char* err = LoadLayout("menuini/gameoptions.ini", nullptr, nullptr, GameControlRegistry))
    frontend::Log("menuini/gameoptions.ini: %s", err);
  ModifyStyle(kUiModal, 0, false);
  ReadResolutions();
  CUITemplateDlg::OnCreate();
  if (auto* combo = FindChildAs<CUIComboBox>(kOptResolution)) {
    if (CUISList* list = combo->GetList()) {
      list->SetFreeCallback(PlayerOptionsFreeItemText);
      // Rows are added at the end in list order, because the selected row number is used directly
      // as the resolution index.
      for (const auto& [w, h] : Resolutions()) {
        char text[32];
        std::snprintf(text, sizeof text, "%d x %d", static_cast<int>(w), static_cast<int>(h));
        list->InsertItem(strdup(text), nullptr, 0, 0, list->GetCount(), true);
      }
    }
  }
  FillControls();
  if (CWindow* frame = FindChild(static_cast<int32_t>(kOptFrame))) {
    const TShortRect f = frame->Rect();
    const TShortRect d = Desktop() ? Desktop()->Rect() : TShortRect{0, 0, 1023, 767};
    // The whole window is moved until its frame sits in the middle of the desktop. On a desktop 0
    // to 1023 wide the middle is 512; a frame from 200 to 600 has its middle at 400, so the window
    // moves 112 to the right. Without a game it sits 62 pixels lower.
    const int32_t cx = (d.right - d.left + 1) / 2, cy = (d.bottom - d.top + 1) / 2;
    frontend::MoveBy(this, cx - (f.left + f.right) / 2, cy - (f.top + f.bottom) / 2 + (GetGame() ? 0 : 62));
  }
  BindHoverDescription(this, kOptDescription, kTitleOrnamentLeft, kTitleOrnamentRight);
  SyncOptionsWithDisplay();
  // The copy is taken after the sync, and the controls are filled again, so that editing starts
  // from the resolution and speed in use.
  m_edit = g_options;
  FillControls();
  if (GetGame()) {
    if (g_shell.settings && g_shell.settings->gamespeed != -1)
      frontend::ChildStyle(this, kOptGameSpeed, kUiDisabled, 0);
    // The layout carries two pairs of accept and cancel buttons. In a game the menu pair is
    // deleted; in the front end the game pair is hidden with the speed and scroll controls, and
    // the frames shrink to close the gap.
    delete FindChild(static_cast<int32_t>(kOptMenuAccept));
    delete FindChild(static_cast<int32_t>(kOptMenuCancel));
  } else {
    for (uint32_t id : {kOptGameSpeed, kOptSpeedLabel1, kOptSpeedLabel2, kOptSpeedTrack, kOptScrollSpeed,
                        kOptScrollLabel1, kOptScrollLabel2, kOptScrollTrack, kOptGameAccept, kOptGameCancel})
      frontend::ChildStyle(this, id, kUiDisabled, kUiVisible);
    Shorten(this, kOptInner1, 45);
    Shorten(this, kOptInner2, 125);
    Shorten(this, kOptFrame, 125);
    CUITemplateDlg::OnCreate();
  }
}

CZNUIOptions::~CZNUIOptions() {
  UnbindHoverDescription(this);
  if (g_optionsWindow == this) g_optionsWindow = nullptr;
  if (m_paused && GetGame()) ReleaseGamePause();
  // Writes the accepted record, not m_edit, so changes that were cancelled never reach the ini.
  SaveOptions(g_options);
  g_gameMenuLock = false;
  CZNBasicGame* game = GetGame();
  if ((m_origin == kOptionsGameMenu || m_origin == kOptionsEndGameMenu) && game && game->GetInput())
    game->GetInput()->ToggleGameMenu();
  if (game && game->GetMapWindow() && Desktop()) Desktop()->SetFocus(game->GetMapWindow());
}

void CZNUIOptions::OnMouseNotify(uint32_t code, TShortPoint point) {
  HoverDescriptionMouse(this, code, point);
  CUITemplateDlg::OnMouseNotify(code, point);
}

void CZNUIOptions::FillControls() {
  if (auto* combo = FindChildAs<CUIComboBox>(kOptResolution)) {
    const int32_t n = combo->GetList() ? static_cast<int32_t>(combo->GetList()->GetCount()) : 0;
    // An index with no row, such as the default -1, shows no selection.
    combo->SetCurSel(m_edit.Resolution >= 0 && m_edit.Resolution < n ? m_edit.Resolution : -1, false);
  }
  for (const auto& c : kChecks)
    if (auto* b = FindChildAs<CUIButton>(c.id)) b->SetCheck(m_edit.Field(c.field) ? 1 : 0, true);
  for (const auto& s : kScrolls) {
    if (auto* bar = FindChildAs<CUIScroll>(s.id)) {
      bar->SetRange(1, 100, 10, 1, false);
      bar->SetPos(m_edit.Field(s.field), true);
    }
  }
}

// Copies the controls into m_edit and plays the result at once. The resolution is read only on
// request; otherwise m_edit keeps the index it has, even if the combo shows no selection.
void CZNUIOptions::ReadControls(bool withResolution) {
  if (withResolution)
    if (auto* combo = FindChildAs<CUIComboBox>(kOptResolution)) m_edit.Resolution = combo->GetCurSel();
  for (const auto& c : kChecks)
    if (auto* b = FindChildAs<CUIButton>(c.id)) m_edit.Field(c.field) = b->GetCheck() == 1 ? 1 : 0;
  for (const auto& s : kScrolls)
    if (auto* bar = FindChildAs<CUIScroll>(s.id)) m_edit.Field(s.field) = bar->GetPos();
  ApplySoundOptions(m_edit);
}

int32_t CZNUIOptions::OnMessage(HeapMessage* msg) {
  if (msg->id == kUiMsgNotify) {
    const uint32_t id = static_cast<uint32_t>(msg->param1);
    if (id == kOptGameAccept || id == kOptMenuAccept) {
      // Hidden with its area marked, so that what lies beneath (the main
      // menu, the game) is painted again where the window stood.
      ModifyStyle(0, kUiVisible, true);
      ReadControls(false);
      // g_options changes only here; until now the edits lived in m_edit and the sound manager.
      ApplyOptions(&m_edit);
      Close(0);
      return 0;
    }
    if (id == kOptGameCancel || id == kOptMenuCancel) {
      ReadControls(false);
      // g_options was never touched by the edits, so passing an equal copy restores the sounds and
      // stops there, with no display switch or speed command.
      TZNOptions current = g_options;
      ApplyOptions(&current);
      Close(0);
      return 0;
    }
    ReadControls(false);
  } else if (msg->id >= kScrollMsgPage && msg->id <= kScrollMsgRelease) {
    // The bars do not move themselves: the window takes the position each
    // one reports (a click on the track, a drag, the thumb's release).
    for (const auto& s : kScrolls) {
      // Each bar is compared with the sender as a CWindow pointer, the type the sender's address
      // is matched in, so only the bar that reported is moved.
      auto* bar = FindChildAs<CUIScroll>(s.id);
      if (bar && msg->sender.ptr == reinterpret_cast<uintptr_t>(static_cast<CWindow*>(bar)))
        bar->SetPos(static_cast<int32_t>(msg->param1), true);
    }
    // Has to follow SetPos, since it reads the positions back from the bars.
    ReadControls(false);
  } else if (msg->id == kComboMsgSelection) {
    CWindow* combo = FindChild(static_cast<int32_t>(kOptResolution));
    // The resolution is taken only when the message came from the resolution combo itself. It is
    // just noted in m_edit; the display switches on accept.
    ReadControls(combo && msg->sender.ptr == reinterpret_cast<uintptr_t>(combo));
  }
  return CUITemplateDlg::OnMessage(msg);
}

void OpenOptionsMenu(int32_t origin) {
  if (!FrontEndDesktop()) return;
  // The pointer is not kept here: the constructor enters the window in g_optionsWindow, and the
  // destructor clears it.
  new CZNUIOptions(origin);
}
