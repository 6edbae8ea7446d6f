/*
 * Drives the game set-up screen for a local game or, when m_shell is set, for the host or a client
 * of a network session. GetSlot and SetSlot hide that difference: a row goes through
 * m_setup.indexmap to a local slot, or to the shell's versions. Handlers that change the record
 * m_setup recompute its checksum, a host then sends it, and the rows are drawn again from the
 * data. Name lists have to be refilled before rows are updated, since refilling clears their text.
 * Starting is a countdown of posted messages that ends in StartSetupGame.
 */
#include "frontend/setup_menu.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "foundation/file_service.h"
#include "frontend/frontend_internal.h"
#include "frontend/main_menu.h"
#include "frontend/multiplayer_chat.h"
#include "frontend/multiplayer_lobby.h"
#include "net/game_shell.h"
#include "frontend/profile.h"
#include "frontend/profile_store.h"
#include "frontend/setup_lists.h"
#include "frontend/setup_start.h"
#include "game/gameplay/player_bonus.h"
#include "game/hud/game_control_registry.h"
#include "game/shell/game_time.h"
#include "gfx/palette.h"
#include "sprites/color_routines.h"
#include "ui/button.h"
#include "ui/combo_box.h"
#include "ui/frame.h"
#include "ui/list.h"
#include "ui/text_w.h"

const char CZNUIMultiplayerGame::s_className[] = "CZNUIMultiplayerGame";

namespace {

// Number of colours a player can choose, 0 to 11. The colour lookup below accepts one index more
// than this.
constexpr int32_t kColours = 12;
// The position is the stored race value, so the order must stay; 2, Random, is also the value used
// where no race is known.
constexpr const char* kRaceNames[] = {"Gaul", "Roman", "Random"};
constexpr const char* kTeamNames[] = {"None", "1", "2", "3", "4"};
// The position is the stored difficulty. NameItems and OnNameSelected both count in steps of three
// because of this table.
constexpr const char* kDifficultyWords[] = {"easy", "medium", "hard"};
// Controls hidden in a local game (address, ready, chat, lobby parts).
constexpr uint32_t kLocalHidden[] = {0x10000, 0x9001, 0x9003, 0x9002, 0x9100, 0x9101,
                                     0x9102,  0x9103, 0x9104, 0x10001};

// Changes ASCII letters only and ignores the C locale, so the bytes of UTF-8 letters pass through
// unaltered.
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool EqualsFolded(const std::string& a, const char* b) {
  const size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

void SetupMenuFreeItemText(CUISList*, UIListItem* item) {
  // Matches the strdup in FillCombo; an item text from another source must not be put in these
  // lists.
  std::free(const_cast<char*>(item->text));
  item->text = nullptr;
}

// Replaces the combo's items (text, value) without notifying.
void FillCombo(CUIComboBox* combo, const std::vector<std::string>& texts, const std::vector<uintptr_t>& values) {
  CUISList* list = combo ? combo->GetList() : nullptr;
  if (!list) return;
  // Set before the deletion, so that the texts of the old items are freed as they go.
  list->SetFreeCallback(SetupMenuFreeItemText);
  list->DeleteItems(0, list->GetCount(), true);
  // An item without a given value gets its index, which is how the race, team and bonus boxes use
  // it.
  for (size_t i = 0; i < texts.size(); ++i)
    list->InsertItem(strdup(texts[i].c_str()), nullptr, i < values.size() ? values[i] : i, 0, list->GetCount(),
                     true);
  // Leaves nothing selected and the text empty; whoever refills a combo has to set both again.
  combo->SetCurSel(-1, false);
}

uint32_t ItemCount(CUIComboBox* combo) { return combo && combo->GetList() ? combo->GetList()->GetCount() : 0; }

void Show(CWindow* w, bool shown) {
  if (w) w->ModifyStyle(shown ? kUiVisible : 0, shown ? 0 : kUiVisible, true);
}
// Shown, with INACTIVE and DISABLED as given.
void Look(CWindow* w, bool inactive, bool disabled) {
  if (!w) return;
  uint32_t set = kUiVisible, clear = 0;
  (inactive ? set : clear) |= kUiInactive;
  (disabled ? set : clear) |= kUiDisabled;
  w->ModifyStyle(set, clear, true);
}
// A combo's list enabled (drop-down, reacting) or NOLIST and INACTIVE.
void ComboList(CUIComboBox* combo, bool enabled) {
  if (!combo) return;
  if (enabled) combo->ModifyStyle(kUiVisible, kComboNoList | kUiInactive | kUiDisabled, true);
  else combo->ModifyStyle(kUiVisible | kComboNoList | kUiInactive, kUiDisabled, true);
}

const std::vector<std::string>& TranslatedTable(const char* const* names, size_t n, const char* context,
                                                std::vector<std::string>* store) {
  // Translated on first use and then kept in the callers' static vectors, so the texts stay in the
  // language of that first call.
  if (store->empty())
    for (size_t i = 0; i < n; ++i) store->push_back(frontend::Translate(names[i], context));
  return *store;
}

const std::vector<std::string>& RaceTexts() {
  static std::vector<std::string> store;
  return TranslatedTable(kRaceNames, 3, "race", &store);
}
const std::vector<std::string>& TeamTexts() {
  static std::vector<std::string> store;
  return TranslatedTable(kTeamNames, 5, "team", &store);
}

// The colour of a player colour table entry as 0x00RRGGBB.
uint32_t ColourRgb(int32_t colour) {
  // An index outside the table, such as the -1 of a row without a colour, takes entry 0.
  const TColor& c = g_playerColors[(colour >= 0 && colour < 13) ? colour : 0];
  return (uint32_t(c.red) << 16) | (uint32_t(c.green) << 8) | c.blue;
}

}  // namespace

std::vector<UsableAIProfile> UsableAIProfiles(const std::vector<std::string>& fullList) {
  std::vector<UsableAIProfile> out;
  for (size_t i = 0; i < fullList.size(); ++i) {
    const std::string& name = fullList[i];
    if ((!name.empty() && name[0] == '_') || EqualsFolded(name, "default")) continue;
    // Keeps the position in the full list, because that is what m_setup.profile stores: of
    // {"AGGRO", "DEFAULT", "RUSH"} the second usable profile, RUSH, has index 2.
    out.push_back({static_cast<int32_t>(i), name});
  }
  return out;
}

std::vector<std::string> ListAIProfileNames() {
  std::vector<std::string> names;
  FileFindData find;
  const char* err = FileFindFirst(&find, "data/ai");
  while (!err) {
    const char* name = find.name ? find.name : "";
    // Each profile is a folder; names starting with a point, among them "." and "..", are passed
    // over.
    if ((find.attributes & FILE_ATTR_DIRECTORY) && name[0] && name[0] != '.') {
      std::string upper(name);
      for (char& c : upper) c = AsciiUpper(c);
      names.push_back(upper);
    }
    err = FileFindNext(&find);
  }
  FileFindClose(&find);
  // Positions in this list are stored in the set-up, so they must not depend on the order in which
  // the folder is read.
  std::sort(names.begin(), names.end());
  return names;
}

int32_t PickUsableProfile(const std::vector<UsableAIProfile>& usable, uint32_t nowMs) {
  if (usable.empty()) return 0;
  // The product wraps at 32 bits, which is intended and well defined for unsigned values. It is
  // odd for nowMs 1, so with two usable profiles the second is picked.
  const uint32_t n = (nowMs * 0x87654321u) % static_cast<uint32_t>(usable.size());
  return usable[n].index;
}

int32_t StepFreeColour(int32_t colour, int32_t step, const std::vector<int32_t>& used) {
  int32_t c = colour;
  for (int32_t i = 0; i < kColours; ++i) {
    // The second modulo handles steps below zero: from colour 0 with step -1, -1 % 12 is -1,
    // adding 12 gives 11, and the result is 11.
    c = ((c + step) % kColours + kColours) % kColours;
    if (std::find(used.begin(), used.end(), c) == used.end()) return c;
  }
  // Reached when every colour tried is taken. A step of 1 or -1 tries all twelve, the starting
  // colour last.
  return colour;
}

CZNUIMultiplayerGame::CZNUIMultiplayerGame(int32_t host, CZNUIMenuFrame* frame) : CZNUIMenu(frame), m_host(host) {
  LoadPlayerColors();
  ClearGameSetup(&m_setup);
}

CZNUIMultiplayerGame::~CZNUIMultiplayerGame() {
  DetachGameSettings();
  // Clears the pending pointer only if it is this menu, so nobody reaches a deleted object and
  // another pending menu is left alone.
  if (PendingSetupMenu() == this) SetPendingSetupMenu(nullptr);
  delete m_chat;
  // A host's session ends for every client with it.
  EndSession();
}

void CZNUIMultiplayerGame::SetDefaultSettings(TZNGameSetup* setup, uint32_t nowMs) {
  // Size index 1 is medium. When the default template cannot be read or names no medium limit, 0
  // is passed on.
  SetDefaultGameSetup(setup, nowMs, static_cast<uint16_t>(GetTemplateMaxPlayers(kDefaultSetupTemplate, 1)));
}

void CZNUIMultiplayerGame::PrepareSingleGameSetup(TZNGameSetup* setup, uint32_t nowMs) {
  if (const CZNPlayerProfile* profile = GetCurrentProfile()) profile->FillGameSetup(setup);
  else SetDefaultSettings(setup, nowMs);
  // Set after the profile has filled the record, so a game does not repeat the seed saved with it.
  setup->seed = nowMs * 0x87654321u;
  // Computed last, when the seed and all other fields have their final values.
  setup->check = ComputeSettingsChecksum(*setup);
}

uint32_t CZNUIMultiplayerGame::NowMs() const { return RealTimeNow(); }

bool CZNUIMultiplayerGame::GetSlotType(int32_t row, int32_t* type) {
  return GetSlot(row, nullptr, type, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void CZNUIMultiplayerGame::SetSlotType(int32_t row, int32_t type) {
  SetSlot(row, nullptr, &type, nullptr, nullptr, nullptr, nullptr, nullptr);
}

const char* CZNUIMultiplayerGame::LoadMenuLayout() {
  return LoadLayout("menuini/MPGameMenu.ini", nullptr, nullptr, GameControlRegistry);
}

bool CZNUIMultiplayerGame::GetSlot(int32_t row, std::string* name, int32_t* type, int32_t* colour, int32_t* ready,
                                   int32_t* race, int32_t* team, int32_t* bonus) const {
  if (m_shell) return GetShellSlot(row, name, type, colour, ready, race, team, bonus);
  // Rows are places on the screen and slots are players; with indexmap[2] = 5, row 2 shows slot 5.
  // The masks keep both lookups within eight entries whatever the map holds.
  const TZNSetupSlot& s = m_slots[m_setup.indexmap[row & 7] & 7];
  if (name) *name = s.name;
  if (type) *type = s.type;
  if (colour) *colour = s.colour;
  if (ready) *ready = s.ready;
  if (race) *race = s.race;
  if (team) *team = s.team;
  if (bonus) *bonus = s.bonus;
  return true;
}

void CZNUIMultiplayerGame::SetSlot(int32_t row, const std::string* name, const int32_t* type, const int32_t* colour,
                                   const int32_t* ready, const int32_t* race, const int32_t* team,
                                   const int32_t* bonus) {
  // In a session the shell holds the slots, and a host recounts there. The counting below is for
  // local slots.
  if (m_shell) {
    SetShellSlot(row, name, type, colour, ready, race, team, bonus);
    if (m_host) RecountSetup();
    return;
  }
  TZNSetupSlot& s = m_slots[m_setup.indexmap[row & 7] & 7];
  if (name) s.name = *name;
  if (type) s.type = *type;
  if (colour) s.colour = *colour;
  if (ready) s.ready = *ready;
  if (race) s.race = *race;
  if (team) s.team = *team;
  if (bonus) s.bonus = *bonus;
  if (!m_host) return;
  // The counters of the record: rows holding a human, and the places left
  // after the computer players and closed rows.
  int32_t humans = 0, taken = 0;
  for (int32_t r = 0; r < 8; ++r) {
    int32_t t = kSetupSlotOpen;
    // A row that cannot be read counts neither as a human nor as taken.
    if (!GetSlot(r, nullptr, &t, nullptr, nullptr, nullptr, nullptr, nullptr)) continue;
    if (t == kSetupSlotHuman) ++humans;
    if (t == kSetupSlotComputer || t == kSetupSlotClosed) ++taken;
  }
  // With maxplayers 4, one computer player and one closed row, 2 places are free. Humans are not
  // subtracted.
  const uint8_t freeCount = static_cast<uint8_t>(m_setup.maxplayers - taken);
  // The record and its checksum are touched only when a counter changes, so a new colour or team
  // alone leaves them as they are.
  if (m_setup.humans != humans || m_setup.free != freeCount) {
    m_setup.humans = static_cast<uint8_t>(humans);
    m_setup.free = freeCount;
    m_setup.check = ComputeSettingsChecksum(m_setup);
  }
}

// Without a shell the player always has slot 0, though SwapRows may have moved it to another row.
int32_t CZNUIMultiplayerGame::OwnRow() const { return RowOfSlot(m_shell ? m_shell->OwnSlot() : 0); }

int32_t CZNUIMultiplayerGame::RowOfSlot(int32_t slot) const {
  for (int32_t r = 0; r < 8; ++r)
    if (m_setup.indexmap[r] == slot) return r;
  // A slot that no row refers to falls back to row 0, so callers always get a valid row.
  return 0;
}

bool CZNUIMultiplayerGame::ColourUsedByOther(int32_t row, int32_t colour) const {
  for (int32_t r = 0; r < 8; ++r) {
    int32_t type = kSetupSlotOpen, c = -1;
    if (r == row || !GetSlot(r, nullptr, &type, &c, nullptr, nullptr, nullptr, nullptr)) continue;
    // Computer and human players block a colour; open and closed rows may hold an old one, which
    // does not count.
    if (type != kSetupSlotOpen && type != kSetupSlotClosed && c == colour) return true;
  }
  return false;
}

void CZNUIMultiplayerGame::FillCombos() {
  std::vector<BonusScriptEntry> bonus;
  ListBonusScripts(&bonus);
  // Emptied first, so that a second call does not list the bonuses twice.
  m_bonusNames.clear();
  for (const BonusScriptEntry& e : bonus) m_bonusNames.push_back(e.name);
  for (int32_t r = 0; r < 8; ++r) {
    const uint32_t base = SetupRowBase(r);
    FillCombo(FindChildAs<CUIComboBox>(base + kSetupRowRace), RaceTexts(), {});
    FillCombo(FindChildAs<CUIComboBox>(base + kSetupRowTeam), TeamTexts(), {});
    FillCombo(FindChildAs<CUIComboBox>(base + kSetupRowBonus), m_bonusNames, {});
  }
}

void CZNUIMultiplayerGame::OnCreate() {
  // The summary names templates and victory thresholds through the lists.
  RegisterSetupListLookups();
  m_profiles = ListAIProfileNames();
  // Needed before the name lists are built and before a computer player is given a profile.
  m_usable = UsableAIProfiles(m_profiles);
  FillCombos();
  const CZNPlayerProfile* profile = GetCurrentProfile();
  const int32_t own = OwnRow();
  // The saved player list first, so that the own colour steps past the
  // colours of the players it brings back.
  if (profile) {
    // Copied by slot index, not by row, just as SaveSetupToProfile writes them; a shorter saved
    // list leaves the other slots alone.
    for (size_t i = 0; i < 8 && i < profile->slots.size(); ++i) {
      const PlayerSlot& p = profile->slots[i];
      TZNSetupSlot& s = m_slots[i];
      s.name = p.name, s.type = p.plrtype, s.colour = p.plrcolor, s.race = p.plrnation;
      s.team = p.plrteam, s.bonus = p.plrbonus;
    }
  }
  // Without a current profile the player takes the default player name,
  // colour 0 and race Random, and there is no saved player list.
  int32_t colour = profile ? profile->color : 0;
  for (int32_t i = 0; i < kColours && ColourUsedByOther(own, colour); ++i) colour = (colour + 1) % kColours;
  // After the loop, because a saved colour can lie outside the range when no player uses it, and
  // the loop then does not touch it.
  colour = std::clamp(colour, 0, kColours - 1);
  // On a fixed map the record states the race of each row, and the profile's choice is ignored.
  int32_t race = m_setup.randommap ? (profile ? profile->race : 2) : m_setup.race[own];
  race = std::clamp(race, 0, 2);
  const std::string name = profile ? profile->name : DefaultPlayerName();
  const int32_t human = kSetupSlotHuman, notReady = 0, zero = 0;
  // In a session race, team and bonus are set as well. A local game passes null for them and keeps
  // what the saved player list just brought back.
  if (m_shell) SetSlot(own, &name, &human, &colour, &notReady, &race, &zero, &zero);
  else SetSlot(own, &name, &human, &colour, &notReady, nullptr, nullptr, nullptr);
  // UpdateSlotRow does nothing until this is set, so it has to come before the first update.
  m_created = true;
  FillSlotNameLists();
  UpdateAllRows();
  if (m_host) Show(FindChild(static_cast<int32_t>(kSetupStart)), true);
  if (m_shell) CreateNetworkParts();
  RefreshSettingsSummary();
  if (!m_shell)
    for (uint32_t id : kLocalHidden) frontend::ChildStyle(this, id, 0, kUiVisible);
  CUITemplateDlg::OnCreate();
}

void CZNUIMultiplayerGame::NameItems(int32_t row, std::vector<std::string>* texts, std::vector<int32_t>* values,
                                     int32_t* selected) const {
  texts->clear(), values->clear();
  *selected = -1;
  int32_t type = kSetupSlotOpen;
  GetSlot(row, nullptr, &type, nullptr, nullptr, nullptr, nullptr, nullptr);
  // A computer row offers each usable profile in three difficulties. Item / 3 is thus the place
  // among the usable profiles and item % 3 the difficulty: the second profile on "hard" is item 5.
  if (type == kSetupSlotComputer) {
    std::string words[3];
    for (int i = 0; i < 3; ++i) words[i] = frontend::Translate(kDifficultyWords[i], "ai");
    for (const UsableAIProfile& p : m_usable) {
      std::string shown = p.name;
      // Profile names are kept in capitals; "RUSH" becomes "Rush" here, and that form is the key
      // for the translation.
      for (size_t i = 1; i < shown.size(); ++i) shown[i] = AsciiLower(shown[i]);
      shown = frontend::Translate(shown.c_str(), "AIProfile");
      // Tested before this profile's items are added, so texts->size() is the index of its "easy"
      // item and the difficulty is the offset from there.
      if (p.index == m_setup.profile[row])
        *selected = static_cast<int32_t>(texts->size()) + m_setup.difficulty[row] % 3;
      for (int i = 0; i < 3; ++i) {
        texts->push_back(shown + "(" + words[i] + ")");
        values->push_back(p.index);
      }
    }
    return;
  }
  // A row without a computer player offers the other humans, with their rows as values; choosing
  // one swaps places.
  for (int32_t o = 0; o < 8; ++o) {
    std::string name;
    int32_t t = kSetupSlotOpen;
    if (o == row || !GetSlot(o, &name, &t, nullptr, nullptr, nullptr, nullptr, nullptr) || t != kSetupSlotHuman)
      continue;
    texts->push_back(name);
    values->push_back(o);
  }
}

void CZNUIMultiplayerGame::FillSlotNameLists() {
  for (int32_t r = 0; r < 8; ++r) {
    auto* combo = FindChildAs<CUIComboBox>(SetupRowBase(r) + kSetupRowName);
    if (!combo) continue;
    std::vector<std::string> texts;
    std::vector<int32_t> values;
    int32_t selected = -1;
    NameItems(r, &texts, &values, &selected);
    FillCombo(combo, texts, std::vector<uintptr_t>(values.begin(), values.end()));
    // Selects without notifying, so that filling the list is not taken for a choice of the player
    // and sent back to OnNameSelected.
    if (selected >= 0) combo->SetCurSel(selected, false);
  }
}

bool CZNUIMultiplayerGame::IsEditableRow(int32_t row, int32_t type) const {
  // The player's own row, and for the host also the computer players, whose settings nobody else
  // can make.
  return row == OwnRow() || (m_host && type == kSetupSlotComputer);
}

void CZNUIMultiplayerGame::UpdateAllRows() {
  for (int32_t r = 0; r < 8; ++r) UpdateSlotRow(r);
}

void CZNUIMultiplayerGame::UpdateSlotRow(int32_t row) {
  if (!m_created || row < 0 || row > 7) return;
  const uint32_t base = SetupRowBase(row);
  CWindow* back = FindChild(static_cast<int32_t>(base + kSetupRowBackground));
  CWindow* readyButton = FindChild(static_cast<int32_t>(base + kSetupRowReady));
  auto* name = FindChildAs<CUIComboBox>(base + kSetupRowName);
  CWindow* slotButton = FindChild(static_cast<int32_t>(base + kSetupRowSlotButton));
  CWindow* parts[3] = {FindChild(static_cast<int32_t>(base + kSetupRowRace)),
                       FindChild(static_cast<int32_t>(base + kSetupRowTeam)),
                       FindChild(static_cast<int32_t>(base + kSetupRowBonus))};
  std::string slotName;
  // These values stand when the row cannot be read; it is then drawn as open or unavailable.
  int32_t type = kSetupSlotOpen, colour = -1, ready = 0, race = 2, team = 0, bonus = 0;
  const bool present = GetSlot(row, &slotName, &type, &colour, &ready, &race, &team, &bonus);
  if (!present) type = kSetupSlotOpen;
  // A row beyond the players the map allows takes nobody, however its slot
  // came to be empty (a saved player list, a network slot never joined): it
  // shows as unavailable unless a player sits there.
  if (row >= m_setup.maxplayers && (type == kSetupSlotOpen || type == kSetupSlotClosed))
    type = kSetupSlotUnavailable;
  // Local games have no ready state, and for them the no-bonus setting does not block the bonus
  // box.
  const bool local = !HasShell();
  // A host who has declared ready can no longer change who plays; the button has to be released
  // first.
  const bool hostFree = m_host && !m_ready;
  // A row that takes nobody leaves no empty frame behind.
  Show(FindChild(static_cast<int32_t>(base + kSetupRowFrame)), type != kSetupSlotUnavailable);
  if (type == kSetupSlotUnavailable) {
    for (CWindow* w : {back, readyButton, static_cast<CWindow*>(name), slotButton, parts[0], parts[1], parts[2]})
      Show(w, false);
  } else if (type == kSetupSlotOpen || type == kSetupSlotClosed) {
    Show(back, false);
    Show(readyButton, false);
    ComboList(name, hostFree);
    if (name) {
      name->SetCurSel(-1, false);
      // Set after the selection was cleared; the word is only shown and is not stored as the
      // slot's name.
      if (CUITextW* edit = name->GetEdit()) edit->SetText(frontend::Translate("Empty", "").c_str(), true);
    }
    Look(slotButton, false, !hostFree);
    for (CWindow* w : parts) Show(w, false);
  } else if (IsEditableRow(row, type)) {
    Look(back, m_host && m_ready, false);
    if (local) Show(readyButton, false);
    else Look(readyButton, type == kSetupSlotComputer, false);
    // The list opens only when it has a choice. On an own row that holds a human only the host may
    // open it, to change places, and being ready locks it for host and client alike.
    ComboList(name, (m_host || type == kSetupSlotComputer) && !m_ready && ItemCount(name) > 0);
    // The host cannot close or replace the own row, and no row while ready.
    if (m_host) Look(slotButton, false, row == OwnRow() || m_ready);
    else Look(slotButton, false, true);
    if (m_host && m_ready) {
      for (CWindow* w : parts) Look(w, true, false);
    } else {
      // On a fixed map the race belongs to the map, so the box shows it without accepting a
      // choice.
      Look(parts[0], !m_setup.randommap, false);
      Look(parts[1], false, false);
      Look(parts[2], m_setup.nobonus && !local, false);
    }
  } else {
    Look(back, type != kSetupSlotComputer, false);
    if (local) Show(readyButton, false);
    else Look(readyButton, true, false);
    // The host can open another human's list to swap rows; for a client the box only shows the
    // name.
    if (hostFree) ComboList(name, ItemCount(name) > 0);
    else ComboList(name, false);
    if (hostFree) Look(slotButton, false, false);
    else Look(slotButton, true, true);
    for (CWindow* w : parts) Look(w, true, false);
  }
  if (type == kSetupSlotComputer || type == kSetupSlotHuman) {
    if (local && !m_setup.randommap && race != m_setup.race[row]) {
      // A fixed map gives every row its race; the local slot follows it.
      race = m_setup.race[row];
      // Changes the slot only and does not come back to this method, so the update cannot repeat
      // itself; race is corrected first and is then shown below.
      SetSlot(row, nullptr, nullptr, nullptr, nullptr, &race, nullptr, nullptr);
    }
    // With bonuses switched off in a session the box shows entry 0, but the slot keeps its own
    // choice for when they are allowed again.
    if (auto* c = KindOf<CUIComboBox>(parts[2])) c->SetCurSel((m_setup.nobonus && !local) ? 0 : bonus, false);
    if (auto* c = KindOf<CUIComboBox>(parts[0])) c->SetCurSel(race, false);
    if (auto* c = KindOf<CUIComboBox>(parts[1])) c->SetCurSel(team, false);
    if (auto* b = KindOf<CUIButton>(readyButton)) b->SetCheck(ready > 0 ? 1 : 0, true);
    if (auto* bk = KindOf<CUIBkgnd>(back)) {
      // rgb lives only for this call, so its address is handed over and used right here.
      const uint32_t rgb = ColourRgb(colour);
      bk->SetColors(&rgb, nullptr, nullptr, nullptr, nullptr);
      bk->Invalidate(nullptr, true);
    }
    if (type == kSetupSlotHuman && name)
      if (CUITextW* edit = name->GetEdit()) edit->SetText(slotName.c_str(), true);
  }
  // The slot button's picture: 0 computer, 1 own row, 2 open, 3 human,
  // 4 closed (host); the network client's pictures differ.
  static const int32_t kHostState[5] = {2, 0, 4, 3, 1};
  static const int32_t kClientState[5] = {2, 0, 4, 1, 0xFF};
  // The tables are indexed by slot type. A type outside 0 to 4 is moved to the nearer end, so the
  // lookup stays inside the five entries.
  const int32_t kind = type < 0 ? 0 : (type > 4 ? 4 : type);
  // The own row has its picture whatever its type; the tables decide for the others.
  const int32_t state = row == OwnRow() ? 1 : (m_host ? kHostState : kClientState)[kind];
  if (auto* b = KindOf<CUIButton>(slotButton)) b->SetCheck(state, true);
}

void CZNUIMultiplayerGame::UpdateStartButton() {
  if (!m_host) return;
  bool all = HasShell();
  for (int32_t r = 0; r < 8 && all; ++r) {
    int32_t ready = 0;
    // One reported row with ready 0 is enough to keep Start disabled; rows that cannot be read are
    // not waited for. Computer players do not block it, as OnSlotButton creates them with ready 1.
    if (GetSlot(r, nullptr, nullptr, nullptr, &ready, nullptr, nullptr, nullptr) && !ready) all = false;
  }
  Look(FindChild(static_cast<int32_t>(kSetupStart)), false, !all);
}

void CZNUIMultiplayerGame::RefreshSettingsSummary() {
  if (m_shell) {
    // In a session the record is taken from there first, so the map test and the summary below
    // work on the current settings.
    TakeSessionSetup();
    // mapname has no extension, so it is added for the test. A random map needs no file, and a
    // missing one only leads to a chat message, not to leaving.
    if (!m_setup.randommap && !FileExists((std::string(m_setup.mapname) + ".bfhp").c_str()))
      AppendChat((m_chatText.empty() ? "" : "\n") + MissingMapMessage(m_setup.mapname), false);
  }
  if (auto* t = FindChildAs<CUITextW>(kSetupSummary)) t->SetText(FormatSettingsSummary(m_setup).c_str(), true);
  // The name lists first: refilling a combo empties its text, which the
  // rows then set.
  FillSlotNameLists();
  UpdateAllRows();
}

void CZNUIMultiplayerGame::ApplyGameSetup(const TZNGameSetup& setup) {
  m_setup = setup;
  // Computed here instead of trusting the value passed in, because the caller may have edited
  // fields after its last checksum.
  m_setup.check = ComputeSettingsChecksum(m_setup);
  if (m_shell && m_host) SendSetup();
}

void CZNUIMultiplayerGame::SaveSetupToProfile() {
  CZNPlayerProfile* profile = GetCurrentProfile();
  if (!profile) return;
  // The values saved if the own row cannot be read: the first colour and race Random.
  int32_t colour = 0, race = 2;
  GetSlot(OwnRow(), nullptr, nullptr, &colour, nullptr, &race, nullptr, nullptr);
  profile->color = colour;
  profile->race = race;
  profile->StoreGameSetup(m_setup);
  // Only a local game saves its player list; the players of a session would otherwise replace it.
  // OnCreate reads it back by the same slot index.
  if (!HasShell()) {
    profile->slots.resize(8);
    for (int32_t i = 0; i < 8; ++i) {
      PlayerSlot& p = profile->slots[static_cast<size_t>(i)];
      const TZNSetupSlot& s = m_slots[i];
      p.name = s.name, p.plrtype = s.type, p.plrcolor = s.colour, p.plrnation = s.race;
      p.plrteam = s.team, p.plrbonus = s.bonus;
    }
  }
  if (const char* err = profile->WriteIni(nullptr)) frontend::Log("The profile could not be written: %s", err);
}

void CZNUIMultiplayerGame::LeaveSetup() {
  // Once the game is starting, a leave message that arrives late is dropped.
  if (m_starting) return;
  // The English sentences are also the translation keys, so a change here needs the same change in
  // the tables.
  const char* text = m_kicked ? "You were kicked from the game" : "The game was canceled by the host";
  ShowSetupMessage(frontend::Translate(text, "").c_str());
  if (!g_menuFrame) return;
  if (m_shell) g_menuFrame->SwitchMenu(new CZNUIMultiplayerLobby(g_menuFrame));
  else g_menuFrame->SwitchMenu(new CZNUIMainMenu(g_menuFrame));
}

void CZNUIMultiplayerGame::OnSlotButton(int32_t row) {
  // Only the host fills, empties or closes rows. In a local game the button goes open, computer,
  // open; in a session open, computer, closed, open.
  if (!m_host || row < 0 || row > 7) return;
  int32_t type = kSetupSlotOpen;
  // A row the shell cannot report is treated as open, so that the host can still fill it.
  if (!GetSlot(row, nullptr, &type, nullptr, nullptr, nullptr, nullptr, nullptr)) type = kSetupSlotOpen;
  int32_t next = type;
  switch (type) {
    case kSetupSlotOpen:
      // Only a row that anybody may control can get a computer player; other open rows go straight
      // to closed.
      if (m_setup.control[row] == kSetupControlAny) {
        const std::string empty;
        const int32_t computer = kSetupSlotComputer, ready = 1, zero = 0;
        const int32_t race = m_setup.randommap ? 2 : m_setup.race[row];
        int32_t colour = 0;
        // Finds the lowest free colour. At most seven other rows hold one, so the search ends at 7
        // or below and stays in range.
        for (int32_t i = 0; i < kColours && ColourUsedByOther(row, colour); ++i) ++colour;
        SetSlot(row, &empty, &computer, &colour, &ready, &race, &zero, &zero);
        // Medium. Difficulty and profile are part of the record, not of the slot, so they are
        // written here besides SetSlot.
        m_setup.difficulty[row] = 1;
        m_setup.profile[row] = static_cast<uint8_t>(PickUsableProfile(m_usable, NowMs()));
        // SetSlot may already have computed a checksum, but difficulty and profile changed after
        // it.
        m_setup.check = ComputeSettingsChecksum(m_setup);
        if (m_shell) SendSetup();
        // The row is complete, so the general type change below must not run; -1 stands for that,
        // also for unknown types.
        next = -1;
      } else {
        next = kSetupSlotClosed;
      }
      break;
    case kSetupSlotHuman:
    case kSetupSlotComputer: next = HasShell() ? kSetupSlotClosed : kSetupSlotOpen; break;
    case kSetupSlotClosed: next = kSetupSlotOpen; break;
    default: next = -1; break;
  }
  if (next >= 0) SetSlot(row, nullptr, &next, nullptr, nullptr, nullptr, nullptr, nullptr);
  FillSlotNameLists();
  UpdateAllRows();
}

void CZNUIMultiplayerGame::OnNameSelected(int32_t row, int32_t item) {
  if (row < 0 || row > 7 || item < 0) return;
  std::vector<std::string> texts;
  std::vector<int32_t> values;
  int32_t selected = -1;
  // Builds the same list that filled the combo, so that the item number can be turned back into a
  // value; the order in NameItems must match the one shown.
  NameItems(row, &texts, &values, &selected);
  // The list may have become shorter since it was shown, for instance when a player left.
  if (static_cast<size_t>(item) >= values.size()) return;
  int32_t type = kSetupSlotOpen;
  GetSlot(row, nullptr, &type, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (type == kSetupSlotComputer) {
    // Item 5 gives difficulty 2, "hard", and values[5] is the index of the second usable profile
    // in the full list.
    m_setup.difficulty[row] = static_cast<uint8_t>(item % 3);
    m_setup.profile[row] = static_cast<uint8_t>(values[static_cast<size_t>(item)]);
    m_setup.check = ComputeSettingsChecksum(m_setup);
    if (m_shell && m_host) SendSetup();
  } else {
    // For rows without a computer player the values are rows, so this is the other player's place.
    SwapRows(row, values[static_cast<size_t>(item)]);
  }
}

void CZNUIMultiplayerGame::SwapRows(int32_t row, int32_t other) {
  if (row < 0 || row > 7 || other < 0 || other > 7 || row == other) return;
  // On a fixed map the race stays with the row. Each player takes the race of the row he moves to,
  // and this has to happen before the swap, while the rows still lead to the old slots.
  if (!m_setup.randommap) {
    const int32_t a = m_setup.race[other], b = m_setup.race[row];
    SetSlot(row, nullptr, nullptr, nullptr, nullptr, &a, nullptr, nullptr);
    SetSlot(other, nullptr, nullptr, nullptr, nullptr, &b, nullptr, nullptr);
  }
  // Only the assignment of rows to slots changes; the slots, and with them names, colours and
  // network places, stay where they are.
  std::swap(m_setup.indexmap[row], m_setup.indexmap[other]);
  m_setup.check = ComputeSettingsChecksum(m_setup);
  if (m_shell && m_host) SendSetup();
  // Both lists change, as each row offers the humans of the other rows.
  FillSlotNameLists();
  UpdateAllRows();
}

void CZNUIMultiplayerGame::StepColour(int32_t row, int32_t step) {
  if (row < 0 || row > 7) return;
  int32_t colour = -1;
  GetSlot(row, nullptr, nullptr, &colour, nullptr, nullptr, nullptr, nullptr);
  // Gathers the colours of all other players, while open and closed rows block none; the row's own
  // colour is left out so the search can come back to it.
  std::vector<int32_t> used;
  for (int32_t r = 0; r < 8; ++r) {
    int32_t type = kSetupSlotOpen, c = -1;
    if (r != row && GetSlot(r, nullptr, &type, &c, nullptr, nullptr, nullptr, nullptr) && type != kSetupSlotOpen &&
        type != kSetupSlotClosed)
      used.push_back(c);
  }
  // Returns the old colour when no other is free, so the slot is then written with the value it
  // had.
  colour = StepFreeColour(colour, step, used);
  SetSlot(row, nullptr, nullptr, &colour, nullptr, nullptr, nullptr, nullptr);
  UpdateSlotRow(row);
}

void CZNUIMultiplayerGame::OnMouseNotify(uint32_t code, TShortPoint point) {
  // Removes the flag of a message passed on, so that it compares equal to the direct one.
  const uint32_t base = code & ~kUiPassedOn;
  int32_t step = 0;
  if (base == 0x111 || base == 0x113) step = 1;
  else if (base == 0x121 || base == 0x123) step = -1;
  if (step) {
    for (int32_t r = 0; r < 8; ++r) {
      CWindow* back = FindChild(static_cast<int32_t>(SetupRowBase(r) + kSetupRowBackground));
      // A hidden or inactive background takes no clicks. UpdateSlotRow sets these styles, so they
      // also decide here whose colour may be changed.
      if (!back || !(back->GetStyle() & kUiVisible) || (back->GetStyle() & kUiInactive)) continue;
      const TShortRect& b = back->Rect();
      // All four edges belong to the field, and the search stops at the first row that is hit.
      if (point.x >= b.left && point.x <= b.right && point.y >= b.top && point.y <= b.bottom) {
        StepColour(r, step);
        break;
      }
    }
  }
  // The base class gets the message with its original code, also when a colour was changed.
  CZNUIMenu::OnMouseNotify(code, point);
}

void CZNUIMultiplayerGame::OnReady(int32_t ready) {
  // A client is ready only after its initial sync (its button is disabled
  // meanwhile; the rows' ready buttons lead here too).
  if (m_shell && !m_host && m_shell->InInitialSync()) {
    // The click has already switched the button, so it is set back to match the state that did not
    // change.
    if (auto* b = FindChildAs<CUIButton>(kSetupReady)) b->SetCheck(0, true);
    return;
  }
  m_ready = ready;
  // The ready state is kept both in m_ready, which the drawing uses, and in the slot, where the
  // start test reads it.
  SetSlot(OwnRow(), nullptr, nullptr, nullptr, &m_ready, nullptr, nullptr, nullptr);
  // While the host is ready the settings are locked, so the others do not start with a game that
  // was changed afterwards.
  if (m_host) Look(FindChild(static_cast<int32_t>(kSetupSettings)), false, m_ready != 0);
  UpdateStartButton();
  // The rows depend on m_ready: boxes and slot buttons are locked or released with it.
  UpdateAllRows();
}

void CZNUIMultiplayerGame::OnStart() {
  if (m_shell && m_host) {
    // Clients start at the host's first start message: seats no datagram
    // could reach are refused before it goes out.
    SetupStartInput in;
    // Done before any control is disabled, so that a refusal leaves the screen usable.
    CollectSetupStartInput(*this, &in);
    if (!SetupSeatsReachable(in)) {
      ShowSetupMessage(SeatAddressMessage().c_str());
      return;
    }
  }
  // Blocks a second start and every change of settings or menu through these buttons while the
  // countdown runs.
  for (uint32_t id : {kSetupStart, kSetupReady, kSetupBack, kSetupSettings})
    frontend::ChildStyle(this, id, kUiDisabled, 0);
  m_countdown = static_cast<int32_t>(kSetupStartSteps);
  // The first step is posted without delay and runs from the message loop, not inside this
  // handler.
  PostWindowMessage(this, kSetupMsgStartStep, 0, 0, 0);
}

void CZNUIMultiplayerGame::OnStartStep() {
  // Holds the value before the decrement. From 3 the steps see 3, 2 and 1, each sending a start
  // message and posting the next, and the fourth sees 0 and starts the game.
  const int32_t before = m_countdown--;
  if (before != 0) {
    // Repeated at every step, so that a client that misses one start message can still get a later
    // one.
    if (m_shell && m_host) m_shell->SendStart();
    PostWindowMessage(this, kSetupMsgStartStep, 0, 0, kSetupStartStepMs);
    return;
  }
  // Saved before the game takes over, while the slots can still be read through this menu.
  SaveSetupToProfile();
  StartSetupGame(this);
}

void CZNUIMultiplayerGame::OnBack() {
  // Comes before the session ends, because the own colour and race are read from the shell's
  // slots.
  SaveSetupToProfile();
  // Every client loses its connection.
  if (m_shell && m_host) EndSession();
  if (!g_menuFrame) return;
  if (m_shell) g_menuFrame->SwitchMenu(new CZNUIMultiplayerLobby(g_menuFrame));
  else g_menuFrame->SwitchMenu(new CZNUIMainMenu(g_menuFrame));
}

void CZNUIMultiplayerGame::OpenSettings() { OpenGameSettings(this); }

int32_t CZNUIMultiplayerGame::OnMessage(HeapMessage* msg) {
  if (msg->id == kSetupMsgStartStep) {
    OnStartStep();
    return 0;
  }
  if (msg->id == kSetupMsgLeave) {
    LeaveSetup();
    return 0;
  }
  if (msg->id == kSetupMsgNetPoll) {
    // The chat panel moves with the menu.
    FollowWithChat();
    PollFrontEndNetwork();
    // The poll keeps itself going by posting the next one. m_shell is tested after polling, so the
    // chain stops once the session is gone.
    if (m_shell) PostWindowMessage(this, kSetupMsgNetPoll, 0, 0, kNetPollMs);
    return 0;
  }
  if (msg->id == kComboMsgSelection && msg->sender.ptr) {
    CWindow* sender = reinterpret_cast<CWindow*>(msg->sender.ptr);
    const uint32_t id = static_cast<uint32_t>(sender->GetId());
    // Row controls have the ids 0x1000 * (row + 1) plus the part: an id from 0x3000 to 0x3FFF
    // belongs to row 2.
    const int32_t row = static_cast<int32_t>(id / 0x1000) - 1;
    // Ids below 0x1000 give row -1, and those from 0x9000 on belong to the controls outside the
    // rows.
    if (row >= 0 && row < 8 && id < 0x9000) {
      const int32_t index = static_cast<int32_t>(msg->param1);
      switch (id & 0xFFF) {
        case kSetupRowName: OnNameSelected(row, index); break;
        // The items were filled without values of their own, so the index selected is the race,
        // team or bonus itself.
        case kSetupRowRace: SetSlot(row, nullptr, nullptr, nullptr, nullptr, &index, nullptr, nullptr); break;
        case kSetupRowTeam: SetSlot(row, nullptr, nullptr, nullptr, nullptr, nullptr, &index, nullptr); break;
        case kSetupRowBonus: SetSlot(row, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &index); break;
        default: break;
      }
      // The name box is left out, because swapping players already updates every row.
      if ((id & 0xFFF) != kSetupRowName) UpdateSlotRow(row);
    }
  } else if (msg->id == kUiMsgNotify) {
    const uint32_t id = static_cast<uint32_t>(msg->param1);
    const int32_t row = static_cast<int32_t>(id / 0x1000) - 1;
    if (id == kSetupReady) {
      auto* b = FindChildAs<CUIButton>(kSetupReady);
      OnReady(b ? b->GetCheck() : 0);
    } else if (id == kSetupSettings) {
      OpenSettings();
    } else if (id == kSetupStart) {
      OnStart();
    } else if (id == kSetupBack) {
      OnBack();
    } else if (row >= 0 && row < 8 && id < 0x9000 && (id & 0xFFF) == kSetupRowReady) {
      auto* b = FindChildAs<CUIButton>(id);
      const int32_t state = b ? b->GetCheck() : 0;
      // A row's ready button acts for the own player like the main one, so both are brought to the
      // same state before OnReady uses it.
      if (auto* main = FindChildAs<CUIButton>(kSetupReady)) main->SetCheck(state, true);
      OnReady(state);
    } else if (row >= 0 && row < 8 && id < 0x9000 && (id & 0xFFF) == kSetupRowSlotButton && m_host) {
      OnSlotButton(row);
    }
  }
  // Combo and notify messages reach the base class as well, after they were handled here; the
  // three messages of the menu itself return earlier.
  return CUITemplateDlg::OnMessage(msg);
}
