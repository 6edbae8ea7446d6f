// The keyboard of the game screen (UserInput::HandleInputEvent). The map
// window passes every key event here after its own keys. Function keys open
// the in-game windows, Esc leaves target mode, clears the selection or
// toggles the game menu, Home centres the view on the selection, the page
// keys split it by health or level, the digits store and select control
// groups, Ctrl switches the command bar's Ctrl mode and every other key is
// offered to the command bar as a hotkey; what is left goes to the upper
// bar's controls.
#include <algorithm>
#include <cstdlib>

#include "foundation/hash_ini.h"
#include "foundation/int_math.h"
#include "game/gameplay/player.h"
#include "game/hud/game_menu_hooks.h"
#include "game/hud/cmd_interface.h"
#include "game/hud/help.h"
#include "game/hud/interface_wnd.h"
#include "game/hud/notes_dlg.h"
#include "game/hud/chat_wnd.h"
#include "game/hud/diplomacy_dlg.h"
#include "game/hud/quick_save.h"
#include "game/hud/user_input.h"
#include "game/map/projection.h"
#include "game/objects/hero.h"
#include "game/objects/script_obj.h"
#include "game/objects/unit.h"
#include "game/scriptapi/script_class.h"
#include "game/shell/app_main.h"
#include "game/shell/basic_game.h"
#include "game/shell/cmd_concrete.h"
#include "game/shell/game_loop.h"
#include "game/view/view.h"
#include "game/view/zoom_map.h"
#include "gfx/desktop.h"
#include "gfx/system.h"
#include "persist/object_handles.h"
#include "sound/sound_manager.h"
#include "game/gameplay/conv_window.h"

namespace {

// Virtual keys read here.
enum : uint32_t {
  kVkShift = 16, kVkCtrl = 17, kVkEsc = 0x1B, kVkPageUp = 0x21, kVkPageDown = 0x22, kVkHome = 0x24,
  kVkInsert = 0x2D, kVkDelete = 0x2E, kVkF1 = 0x70, kVkF10 = 0x79, kVkLCtrl = 0xA2, kVkRCtrl = 0xA3,
};
// Modifier bits of a key event.
enum : uint32_t { kKeyModAlt = 1, kKeyModCtrl = 2, kKeyModShift = 8 };
constexpr uint32_t kKeyDown = 0x201, kKeyUp = 0x202;

// The platform's live key state; without a platform (tools), the event's
// modifier bits.
bool KeyHeld(uint32_t vk, uint32_t modifiers) {
  CSystem* system = GetAppSystem();
  if (!system && GetAppDesktop()) system = GetAppDesktop()->GetSystem();
  if (system) return system->IsKeyDown(vk);
  if (vk == kVkCtrl) return (modifiers & kKeyModCtrl) != 0;
  if (vk == kVkShift) return (modifiers & kKeyModShift) != 0;
  return false;
}

// The command bar's character for a key: letters as they are, the
// punctuation keys as on a US layout, every other key 0.
uint32_t HotkeyCharacter(uint32_t key) {
  if (key >= 'A' && key <= 'Z') return key;
  switch (key) {
    case 0xBA: return ';';
    case 0xBB: return '=';
    case 0xBC: return ',';
    case 0xBD: return '-';
    case 0xBE: return '.';
    case 0xBF: return '/';
    case 0xC0: return '`';
    case 0xDB: return '[';
    case 0xDC: return '\\';
    case 0xDD: return ']';
    case 0xDE: return '\'';
    default: return 0;
  }
}

// Health per mille of the maximum; a maximum of 0 gives 0.
int64_t HealthRatio(const CZNScriptObj* o) {
  // Multiplying in 64 bits before dividing keeps the fraction and cannot overflow: 30 of 100 gives
  // 300, where 30 / 100 alone would give 0.
  return o->maxhealth > 0 ? static_cast<int64_t>(o->health) * 1000 / o->maxhealth : 0;
}

// Anything that is not a CZNUnit counts as level 0, so SplitSelection ranks it among the lowest.
int32_t LevelOf(const CZNScriptObj* o) {
  const auto* u = KindOf<CZNUnit>(const_cast<CZNScriptObj*>(o));
  return u ? u->GetLevel() : 0;
}

TPoint ToView(const TPoint& map) { return MapToScreen(map); }

bool Editing() { return g_shell.editor && !g_shell.testPlay; }

bool ChatOpen() { return GetChatWindow() != nullptr; }
// The options window holds the game-menu lock while it is open; the notes
// window is the other modal window.
bool ModalOpen() { return g_gameMenuLock || GetNotesDlg() != nullptr; }

// The save and load menus belong to the front end, which registers them;
// without it the keys do nothing.
void SaveMenuKey() {
  if (auto open = GetGameMenuHooks().openSaveMenuInGame) open();
}
void LoadMenuKey() {
  if (auto open = GetGameMenuHooks().openLoadMenuInGame) open();
}
// A conversation window exists (shown or waiting): no save key.
bool ConversationRunning() { return IsConversationShown(); }

}  // namespace

// Moves the view to the selection. For several units it picks the member nearest to their mean
// position rather than the mean itself, so the view lands on a unit: with x at 0, 100 and 1000 the
// mean is 366 and the unit at 100 is chosen. Without a usable object or a view nothing moves.
void UserInput::CenterOnSelection() {
  TPoint point{0, 0};
  bool found = false;
  switch (current.kind) {
    case CZNSelection::kKindUnit:
    case CZNSelection::kKindHero: {
      auto* o = KindOf<CZNUnit>(primary.GetFirstObject());
      if (o) point = o->GetEffectivePos(), found = true;
      break;
    }
    case CZNSelection::kKindUnits: {
      std::vector<const CZNScriptObj*> units;
      int64_t sx = 0, sy = 0;
      for (uint16_t h : primary.handles) {
        auto* u = KindOf<CZNUnit>(GetObjectByHandle(h));
        // Handles that do not lead to a unit are left out of both the sum and the count, so they
        // cannot pull the mean.
        if (!u) continue;
        units.push_back(u);
        const TPoint p = u->GetEffectivePos();
        sx += p.x, sy += p.y;
      }
      if (units.empty()) break;
      const int64_t n = static_cast<int64_t>(units.size());
      const TPoint mean{static_cast<int32_t>(sx / n), static_cast<int32_t>(sy / n)};
      int64_t best = 0;
      for (const CZNScriptObj* u : units) {
        const TPoint p = u->GetEffectivePos();
        // Squares of map distances need 64 bits.
        const int64_t dx = static_cast<int64_t>(p.x) - mean.x, dy = static_cast<int64_t>(p.y) - mean.y;
        const int64_t d = static_cast<int64_t>(IntDistance(dx, dy));
        // The first unit is taken whatever its distance; after that only a strictly smaller one
        // wins, so the earliest of equals stays.
        if (!found || d < best) best = d, point = p, found = true;
      }
      break;
    }
    case CZNSelection::kKindBuilding:
    case CZNSelection::kKindHolder: {
      auto* o = KindOf<CZNMapObj>(primary.GetFirstObject());
      if (o) point = o->GetPos(), found = true;
      break;
    }
    default:
      break;
  }
  if (!found || !g_view) return;
  const TPoint v = ToView(point);
  g_view->CenterOn(v.x, v.y, nullptr);
}

// Replaces the selection by a part of it. Without Ctrl the units are sorted by the key's rule and
// the first half is kept; with Ctrl each unit that meets the key's limit is kept. The caller
// passes only the four split keys, so the default cases stand for Delete.
void UserInput::SplitSelection(uint32_t key, bool ctrl) {
  // Copied first, because ClearSelection empties the list it comes from.
  std::vector<uint16_t> handles = primary.handles;
  ClearSelection(true);
  if (handles.size() == 1) {
    auto* only = KindOf<CZNScriptObj>(GetObjectByHandle(handles[0]));
    // A lone hero splits its army.
    if (only && (only->dwFlags & kMapObjHero)) {
      // If the object carries the hero flag but is no CZNHero, or the army is empty, no handles
      // remain and the selection ends up empty.
      const CZNHero* hero = KindOf<CZNHero>(only);
      if (hero) handles.assign(hero->army.handles.begin(), hero->army.handles.end());
      else handles.clear();
    }
  }
  std::vector<CZNScriptObj*> units;
  for (uint16_t h : handles)
    if (auto* o = KindOf<CZNScriptObj>(GetObjectByHandle(h))) units.push_back(o);
  std::vector<CZNScriptObj*> chosen;
  if (!ctrl) {
    auto order = [key](const CZNScriptObj* a, const CZNScriptObj* b) {
      switch (key) {
        case kVkPageUp: return HealthRatio(a) > HealthRatio(b);
        case kVkPageDown: return HealthRatio(a) < HealthRatio(b);
        case kVkInsert: return LevelOf(a) > LevelOf(b);
        default: return LevelOf(a) < LevelOf(b);
      }
    };
    // A stable sort keeps units of equal rank in selection order, so ties at the cut go to those
    // selected earlier.
    std::stable_sort(units.begin(), units.end(), order);
    // Integer halving drops the remainder: three units give one, a single one gives none.
    chosen.assign(units.begin(), units.begin() + static_cast<std::ptrdiff_t>(units.size() / 2));
  } else {
    int32_t highest = 0, lowest = 999999;
    for (const CZNScriptObj* o : units) highest = std::max(highest, LevelOf(o)), lowest = std::min(lowest, LevelOf(o));
    for (CZNScriptObj* o : units) {
      const int64_t h = o->health, m = o->maxhealth;
      bool take = false;
      switch (key) {
        // The limits are integer thirds: with a maximum of 100, Page Up takes health from 66 (200
        // / 3) and Page Down takes it up to 33.
        case kVkPageUp: take = m * 2 / 3 <= h; break;
        case kVkPageDown: take = h <= m / 3; break;
        case kVkInsert: take = LevelOf(o) >= highest; break;
        default: take = LevelOf(o) <= lowest; break;
      }
      if (take) chosen.push_back(o);
    }
  }
  for (CZNScriptObj* o : chosen) Select(o, true);
}

// With Ctrl, stores the selection as group n; otherwise selects group n, and a second press of the
// same digit within the wait time also brings the view to it.
void UserInput::GroupKey(int32_t n, bool ctrl, bool shift) {
  if (ctrl) {
    if (!current.IsCommandable() || !m_player) return;
    primary.Refresh();
    // The secondary handles join the primary list and the selection is committed before the store
    // command is made: that command is given only the player and the number, so the members must
    // already have gone ahead of it.
    primary.AddAll(secondary);
    secondary.Clear();
    m_selectionChanged = 1;
    UpdateSelection(false);
    CommitSelection();
    auto* store = new CZNCmdSelSetNum();
    store->SetPlayer(m_player);
    store->number = static_cast<uint8_t>(n);
    // The game takes over the queued command; with no game it has to be deleted here.
    if (CZNBasicGame* game = GetGame()) {
      game->QueueCommand(store);
    } else {
      delete store;
    }
    return;
  }
  const uint32_t now = Now();
  // Unsigned subtraction stays right when the clock wraps: now 5 and last 0xFFFFFFFB give 10.
  const bool twice = n == m_lastGroupDigit && now - m_lastGroupTime < static_cast<uint32_t>(GetCenterSelectionWaitTime()) &&
                     current.Count() > 0;
  if (!twice) {
    // Only a successful selection is remembered, so a digit whose selection failed does not start
    // a double press here.
    if (SelectGroup(n, shift)) {
      m_lastGroupDigit = n;
      m_lastGroupTime = now;
    }
    return;
  }
  if (!SelectGroup(n, shift) || !g_view) return;
  const TRect& v = g_view->GetViewport();
  const TPoint centre{(v.left + v.right) / 2, (v.top + v.bottom) / 2};
  int64_t sx = 0, sy = 0, count = 0;
  for (uint16_t h : current.handles) {
    auto* o = KindOf<CZNScriptObj>(GetObjectByHandle(h));
    if (!o) continue;
    const TPoint p = o->GetEffectivePos();
    sx += p.x, sy += p.y, ++count;
  }
  if (!count) return;
  // The mean is taken in map coordinates and then converted, since it is compared with the
  // viewport's centre in screen coordinates.
  const TPoint mean = ToView(TPoint{static_cast<int32_t>(sx / count), static_cast<int32_t>(sy / count)});
  const int64_t dx = static_cast<int64_t>(mean.x) - centre.x, dy = static_cast<int64_t>(mean.y) - centre.y;
  if (static_cast<int64_t>(IntDistance(dx, dy)) > GetViewDontChangeLimit()) {
    g_view->CenterOn(mean.x, mean.y, nullptr);
    if (CZNZoomMapInterface* zoom = GetZoomMapInterface()) zoom->Invalidate();
  }
}

// Works in two stages. The first, for windows, menus and splitting, is skipped in the editor and
// while chat is open; the second, for groups, hotkeys and the upper bar, needs unblocked input and
// a playing local player. A key handled in the switch still goes on to the second stage, so '/'
// changes the score mode and is offered as a hotkey too.
void UserInput::HandleInputEvent(uint32_t event, uint32_t key, uint32_t modifiers) {
  key &= 0xFFFF;
  CZNBasicGame* game = GetGame();
  const bool down = event == kKeyDown, up = event == kKeyUp;
  const bool peers = IsNetworkGameWithPeers();
  const bool replay = game && game->IsReplayPlayback();
  const bool over = game && game->IsGameOver();
  const bool adventure = game && game->IsAdventure();
  const bool ctrl = KeyHeld(kVkCtrl, modifiers), shift = KeyHeld(kVkShift, modifiers);
  if (!Editing() && !ChatOpen()) {
    if (up && key == kVkEsc) {
      // Each release does one step and returns, so leaving target mode does not also clear the
      // selection.
      if (m_pending) {
        SetPendingCommand(nullptr);
        return;
      }
      if (current.Count() > 0) {
        ClearSelection(true);
        return;
      }
      if (!ModalOpen()) {
        ToggleGameMenu();
        return;
      }
    }
    if (down) {
      switch (key) {
        case 0xBF: shift ? PrevScoreMode() : NextScoreMode(); break;
        case 0xBE: ToggleStatusOnly(); break;
        case kVkF1: OpenHelp(nullptr); break;
        case kVkF1 + 1:
          // The swallow goes with the menu: the next toggle of the game menu is dropped, so the
          // Esc release that follows does not open it.
          if (!peers && !replay && !ConversationRunning() && !over) SaveMenuKey(), SwallowMenuToggle();
          break;
        case kVkF1 + 2:
          // Unlike saving, loading is also allowed in a replay, in a conversation and after the
          // game is over.
          if (!peers) LoadMenuKey(), SwallowMenuToggle();
          break;
        case kVkF1 + 3: NextScoreMode(); break;
        case kVkF1 + 4:
          if (peers && !replay) OpenDiplomacyDialog();
          break;
        case kVkF1 + 5:
          if (!peers && !replay && !ConversationRunning() && !over) QuickSave();
          break;
        case kVkF1 + 6:
          if (adventure) SelectParty();
          break;
        case kVkF1 + 7:
          if (adventure && !replay) OpenNotesWindow("");
          break;
        case kVkF1 + 8:
          if (!peers) {
            if (m_menuOpen) {
              const uint32_t now = Now();
              Post(kUserInputMsgHideGameMenu, now, now);
            }
            QuickLoad();
          }
          break;
        case kVkF10:
          if (!ModalOpen()) ToggleGameMenu();
          break;
        case kVkHome:
          CenterOnSelection();
          break;
        case kVkPageUp:
        case kVkPageDown:
        case kVkInsert:
        case kVkDelete:
          if (current.IsCommandable() &&
              (current.kind == CZNSelection::kKindHero || current.kind == CZNSelection::kKindUnits))
            SplitSelection(key, ctrl);
          break;
        default:
          break;
      }
    }
  }
  if (m_blocked || Editing() || !LocalPlaying()) return;
  const bool ctrlKey = key == kVkCtrl || key == kVkLCtrl || key == kVkRCtrl;
  if (down && key >= '0' && key <= '9') {
    const int32_t n = static_cast<int32_t>(key - '0');
    // A double press returns before the upper bar sees it; the first press of a digit goes on to
    // that bar.
    if (!ctrl && n == m_lastGroupDigit && Now() - m_lastGroupTime < static_cast<uint32_t>(GetCenterSelectionWaitTime()) &&
        current.Count() > 0) {
      GroupKey(n, false, shift);
      return;
    }
    GroupKey(n, ctrl, shift);
  } else if (ctrlKey && (down || up)) {
    if (m_cmdBar) m_cmdBar->Rebuild();
  } else if (down) {
    if (m_cmdBar) m_cmdBar->HandleHotkey(HotkeyCharacter(key));
  }
  if (m_upperBar) m_upperBar->OnNotify(event, key, modifiers);
}

// Plays the command sound of the speaker that ArmySpeaker picks for the unit, at the unit's own
// position. The result is 1 when PlaySound returns 0, and 0 in every other case. The talk count
// rises before the sound is looked up, so it also counts calls that play nothing.
uint32_t PlayUnitTalkSound(CZNScriptObj* unit) {
  if (!unit || !unit->GetScriptClass()) return 0;
  ++GetUserInputSoundCounts().talk;
  CZNBasicGame* game = GetGame();
  const CZNScriptObj* speaker = ArmySpeaker(unit, game ? &game->GetLocalRandom() : nullptr);
  if (!speaker->GetScriptClass()) return 0;
  const std::string& name = speaker->GetScriptClass()->GetCommandSound();
  if (name.empty() || !g_soundManager) return 0;
  return g_soundManager->PlaySound(name.c_str(), 3000, 3, unit->x, unit->y, 0, 100) ? 0 : 1;
}
