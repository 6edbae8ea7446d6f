/*
 * Builds the editor's two player branches, one for set-up and one for diplomacy, and runs the
 * property panels behind their items. The set-up panel edits a player's set-up record and then
 * applies it to the run-time player; the diplomacy panel works the other way round, changing
 * run-time players and copying them back into the records. Both announce edits under the text
 * "Players" and refresh when they receive it, and values reach the game in Apply. The diplomacy
 * panel can also move from one tree item to another, which relies on the items standing in player
 * order.
 */
#include "editor/player_panels.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "editor/panel_fields.h"
#include "editor/edit_game.h"
#include "foundation/file_service.h"
#include "foundation/translation_table.h"
#include "game/gameplay/player.h"
#include "game/shell/player_data.h"
#include "game/view/object_visuals.h"
#include "game/view/view.h"
#include "gfx/palette.h"
#include "sprites/color_routines.h"
#include "sprites/palette_shader_cache.h"
#include "text/image.h"
#include "text/language.h"
#include "ui/button.h"
#include "ui/combo_box.h"
#include "ui/control.h"
#include "ui/frame.h"
#include "ui/list.h"
#include "ui/text_w.h"

namespace {

constexpr uint32_t kPlayerPanelsApplyInterval = 500;
// Presses passed up from a child: left (down, double) and right.
constexpr uint32_t kPassedLeft[] = {33041, 33043};
constexpr uint32_t kPassedRight[] = {33057, 33059};

// While this is null, EditorAIProfiles scans the data folder instead.
AIProfileSource g_profileSource = nullptr;

// Lists the folders directly under data/ai, upper-cased and sorted, so the result does not depend
// on the order or letter case the file system reports. Refresh compares these names exactly with
// the stored AI name, so a change of case here would stop stored profiles from being found. A
// non-zero result from FileFindFirst gives an empty list.
std::vector<std::string> ScanProfileFolders() {
  std::vector<std::string> out;
  FileFindData find;
  if (FileFindFirst(&find, "data/ai")) return out;
  do {
    const char* name = find.name ? find.name : "";
    // Skipping names that start with a dot also leaves out the "." and ".." entries.
    if ((find.attributes & FILE_ATTR_DIRECTORY) && name[0] && name[0] != '.') {
      std::string upper = name;
      for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      out.push_back(upper);
    }
  } while (!FileFindNext(&find));
  FileFindClose(&find);
  std::sort(out.begin(), out.end());
  return out;
}

std::string PlayerPanelsTr(const char* text, const char* context = "") {
  return g_gameTranslation ? g_gameTranslation->Translate(text, context) : std::string(text);
}

void ShowColorIn(CWindow* panel, uint32_t id, uint32_t color555) {
  if (CUIBkgnd* b = panelfields::Child<CUIBkgnd>(panel, id)) {
    const uint32_t rgb = Expand555(color555);
    b->SetColors(&rgb, nullptr, nullptr, nullptr, nullptr);
    b->Invalidate(nullptr, true);
  }
}

// Tells whether a point lies on a visible control, all four edges included. Hidden controls do not
// count, so the rows hidden outside adventures take no colour presses. Point and rectangle are
// compared as they are and must share one coordinate system.
bool Inside(CWindow* panel, uint32_t id, TShortPoint p) {
  CWindow* w = panel->FindChild(static_cast<int32_t>(id));
  if (!w || !(w->GetStyle() & kUiVisible)) return false;
  const TShortRect& r = w->Rect();
  return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom;
}

// Turns a press into a colour step: 1 for left, -1 for right, and 0 for codes that are not
// presses, which callers take as nothing to do.
int32_t PressStep(uint32_t code) {
  for (uint32_t c : kPassedLeft)
    if (code == c) return 1;
  for (uint32_t c : kPassedRight)
    if (code == c) return -1;
  return 0;
}

bool IsAdventureEdited() {
  CZNEditGame* game = GetEditGame();
  return game && game->IsAdventure();
}

CZNPlayer* RunTimePlayer(int32_t n) {
  CZNEditGame* game = GetEditGame();
  return game ? game->GetPlayer(n) : nullptr;
}

// Finds the table index of a colour, ignoring bit 15. A colour that is not in the table gives 0,
// so stepping then goes on from the first entry.
int32_t ColorTablePosition(uint32_t color555) {
  for (int32_t k = 0; k < kPlayerColorCount; ++k)
    if (PlayerTableColor555(k) == (color555 & 0x7FFF)) return k;
  return 0;
}

// After a colour or the set-ups changed: the map draws in the new colours.
void RedrawMapInNewColors() {
  if (g_paletteShaderCache) g_paletteShaderCache->Reset();
  if (g_view) {
    RefreshViewDecors();
    g_view->InvalidateRect(g_view->GetViewport());
  }
}

// The set-up record takes what the diplomacy panel changes of its run-time
// player.
void CopyFromPlayer(CZNPlayerData* data, const CZNPlayer* player) {
  for (int32_t j = 0; j < 16; ++j) data->relations[j] = player->relations[j];
  data->allied = player->allied;
  data->color = static_cast<int32_t>(player->color);
  data->id = player->id;
  data->name = player->playername;
}

// Run-time players count from 0 but default names from 1, so an unnamed player 0 gets the default
// name for 1.
std::string PlayerCaption(int32_t i) {
  const CZNPlayer* p = RunTimePlayer(i);
  if (p && !p->playername.empty()) return p->playername;
  return DefaultPlayerName(i + 1);
}

// The key is zero-based and never translated. The items are created with it and OnMessage builds
// tree paths from it, so both must keep using this one form.
std::string PlayerKey(int32_t i) {
  char key[32];
  std::snprintf(key, sizeof key, "Player %d", static_cast<int>(i));
  return key;
}

// Adds one branch and its player items: 16 for root kind 0, otherwise 8. The items are appended in
// player order, and ShowPlayer depends on that when it walks to the a-th child to find player a.
void BuildPlayerBranch(CUITreeBrowser* browser, CBrowseable* parent, int32_t rootKind, bool diplomacy) {
  auto* branch = new CUIAdvBrowseable(diplomacy ? "Players diplomacy" : "Players", "",
                                      diplomacy ? "playersdiplomacy" : "players", false);
  RegisterEditorTreeItem(branch);
  browser->InsertItem(branch, parent, kInsertFirstChild);
  const int32_t count = rootKind == 0 ? 16 : 8;
  for (int32_t i = 0; i < count; ++i) {
    const std::string caption = PlayerCaption(i);
    CUIAdvBrowseable* item = diplomacy ? static_cast<CUIAdvBrowseable*>(new CUIDiplomacyBrowseable(i, caption.c_str()))
                                       : new CUIPlayerBrowseable(i, caption.c_str());
    RegisterEditorTreeItem(item);
    browser->InsertItem(item, branch, kInsertLastChild);
  }
}

}  // namespace

// Packs a table colour into five bits per channel by dropping the low three: 255, 128, 0 becomes
// 31, 16, 0, or 0x7E00. An index outside the table gives 0, which is black.
uint32_t PlayerTableColor555(int32_t k) {
  if (k < 0 || k >= kPlayerColorCount) return 0;
  const TColor& c = g_playerColors[k];
  return ((c.red >> 3u) << 10) | ((c.green >> 3u) << 5) | (c.blue >> 3u);
}

// Scales each channel from 0..31 to 0..255, so full intensity stays full: 31 gives 255 and 16
// gives 131. A plain shift by three would stop at 248.
uint32_t Expand555(uint32_t color) {
  const uint32_t r = (color >> 10) & 31, g = (color >> 5) & 31, b = color & 31;
  return ((r * 255 / 31) << 16) | ((g * 255 / 31) << 8) | (b * 255 / 31);
}

void SetEditorAIProfileSource(AIProfileSource source) { g_profileSource = source; }

std::vector<std::string> EditorAIProfiles() { return g_profileSource ? g_profileSource() : ScanProfileFolders(); }

// ---- items ----

CUIPlayerBrowseable::CUIPlayerBrowseable(int32_t player, const char* caption)
    : CUIAdvBrowseable(caption, "EditorIni/AdvPlayer.ini", PlayerKey(player).c_str(), true), m_player(player) {}

CUIAdvPropertyPanel* CUIPlayerBrowseable::CreatePanel(CWindow* parent) {
  return new CUIPlayerPanel(parent, this, m_player);
}

CUIDiplomacyBrowseable::CUIDiplomacyBrowseable(int32_t player, const char* caption)
    : CUIAdvBrowseable(caption, "EditorIni/AdvDiplomacy.ini", PlayerKey(player).c_str(), true), m_player(player) {}

CUIAdvPropertyPanel* CUIDiplomacyBrowseable::CreatePanel(CWindow* parent) {
  return new CUIDiplomacyPanel(parent, this, m_player);
}

// ---- players panel ----

CUIPlayerPanel::CUIPlayerPanel(CWindow* parent, CBrowseable* owner, int32_t player)
    : CUIAdvPropertyPanel(parent, owner, kPlayerPanelsApplyInterval), m_player(player) {}

void CUIPlayerPanel::OnCreate() {
  if (CUIComboBox* race = panelfields::Child<CUIComboBox>(this, kPlayerRace)) {
    // The entry order is the stored value: row 0 and row 1 go straight into the record's race. The
    // control list below works the same way with 0 to 4, so reordering either list changes the
    // meaning of saved data.
    panelfields::ClearCombo(race);
    for (const char* name : {"Gaul", "Roman"})
      if (panelfields::AddComboEntry(race, PlayerPanelsTr(name), 0)) return;
  }
  if (CUIComboBox* control = panelfields::Child<CUIComboBox>(this, kPlayerControl)) {
    panelfields::ClearCombo(control);
    for (const char* name : {"Human", "Computer", "Both", "Rescue", "Disabled"})
      if (panelfields::AddComboEntry(control, PlayerPanelsTr(name), 0)) return;
  }
  m_profiles = EditorAIProfiles();
  m_entries.clear();
  m_entryTexts.clear();
  CUIComboBox* opponent = panelfields::Child<CUIComboBox>(this, kPlayerOpponent);
  if (opponent) panelfields::ClearCombo(opponent);
  static const char* const kDifficulty[] = {"easy", "medium", "hard"};
  // Offers each usable profile at three difficulties, up to 256 rows in all. Row e of the list
  // belongs to m_entries[e], which holds an index into m_profiles and the difficulty. Skipped
  // profiles keep their place in m_profiles, so the profile can't be worked out as row / 3.
  for (size_t p = 0; p < m_profiles.size() && m_entries.size() < 256; ++p) {
    const std::string& name = m_profiles[p];
    if (name.empty() || name[0] == '_' || strcasecmp(name.c_str(), "default") == 0) continue;
    std::string shown = name;
    // Keeps the first letter and lowers the rest, so "ROMANS" is looked up as "Romans". The cast
    // to unsigned char is needed because tolower is undefined for negative values other than EOF.
    for (size_t k = 1; k < shown.size(); ++k) shown[k] = static_cast<char>(std::tolower(static_cast<unsigned char>(shown[k])));
    const std::string profile = PlayerPanelsTr(shown.c_str(), "AIProfile");
    for (int32_t d = 0; d < 3 && m_entries.size() < 256; ++d) {
      const std::string word = PlayerPanelsTr(kDifficulty[d], "ai");
      char text[256];
      // The two formats are not interchangeable: the table's Format takes numbered arguments,
      // while snprintf would read "%s1" as a string followed by the digit 1.
      if (g_gameTranslation) g_gameTranslation->Format(text, sizeof text, "%s1(%s2)", profile.c_str(), word.c_str());
      else std::snprintf(text, sizeof text, "%s(%s)", profile.c_str(), word.c_str());
      if (opponent)
        if (const char* err = panelfields::AddComboEntry(opponent, text, m_entries.size())) {
          (void)err;
          return;
        }
      // Recorded after the list has accepted the row, which keeps row numbers and m_entries
      // indices equal.
      m_entries.push_back({static_cast<int32_t>(p), d});
      m_entryTexts.push_back(text);
    }
  }
  CUIAdvPropertyPanel::OnCreate();
}

void CUIPlayerPanel::OnChange(const std::string& text) {
  if (text == "Players") Refresh();
}

void CUIPlayerPanel::ShowStart() {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%d, %d", m_startX, m_startY);
  if (CUITextW* t = panelfields::Child<CUITextW>(this, kPlayerStart)) t->SetText(buffer, true);
}

void CUIPlayerPanel::ShowColor() { ShowColorIn(this, kPlayerColor, m_color); }

// Loads the set-up record into the controls. Without a record the fields stay as they are, but the
// enabled states are still brought up to date.
void CUIPlayerPanel::Refresh() {
  CZNEditGame* game = GetEditGame();
  CZNPlayerData* data = game ? game->GetEditPlayerData(m_player) : nullptr;
  if (data) {
    m_color = static_cast<uint32_t>(data->color) & 0x7FFF;
    ShowColor();
    if (CUITextW* t = panelfields::Child<CUITextW>(this, kPlayerName)) t->SetText(data->name.c_str(), true);
    // Writes to the record itself: a race other than 1 becomes 0 as soon as the panel shows it,
    // which also keeps the selection within the two rows.
    if (data->race != 1) data->race = 0;
    if (CUIComboBox* race = panelfields::Child<CUIComboBox>(this, kPlayerRace)) race->SetCurSel(data->race, false);
    if (CUIComboBox* control = panelfields::Child<CUIComboBox>(this, kPlayerControl))
      control->SetCurSel(data->control >= 0 && data->control <= 4 ? data->control : -1, false);
    if (CUIComboBox* opponent = panelfields::Child<CUIComboBox>(this, kPlayerOpponent)) {
      // Looks for the row with both the stored profile and the stored difficulty. If the profile
      // is not listed, the first row of that difficulty is shown: with no profile skipped, an
      // unknown AI at difficulty 1 selects row 1. If no row has the difficulty, nothing is
      // selected.
      int32_t chosen = -1, fallback = -1;
      for (size_t e = 0; e < m_entries.size(); ++e) {
        if (m_entries[e].difficulty != data->difficulty) continue;
        if (fallback < 0) fallback = static_cast<int32_t>(e);
        if (m_profiles[static_cast<size_t>(m_entries[e].profile)] == data->AI) chosen = static_cast<int32_t>(e);
      }
      opponent->SetCurSel(chosen >= 0 ? chosen : fallback, false);
    }
    m_startX = data->startx;
    m_startY = data->starty;
    ShowStart();
  }
  UpdateControlStates();
  CUIAdvPropertyPanel::Refresh();
}

void CUIPlayerPanel::UpdateControlStates() {
  // In an adventure these controls are hidden, and the return leaves out the enabling below, which
  // depends on the control choice.
  if (IsAdventureEdited()) {
    static const uint32_t kScenarioOnly[] = {kPlayerRace,  kPlayerControl, kPlayerStartFromView,
                                             kPlayerViewToStart, kPlayerStart, 0x1007, 0x1008, 0x1009, 0x100A};
    for (uint32_t id : kScenarioOnly)
      panelfields::Show(this, id, false);
    return;
  }
  CUIComboBox* control = panelfields::Child<CUIComboBox>(this, kPlayerControl);
  const int32_t sel = control ? control->GetCurSel() : -1;
  // Rows 0 and 2, Human and Both, allow a race; rows 1 and 2, Computer and Both, allow an
  // opponent. Rescue, Disabled and no selection (-1) switch both lists off.
  const bool race = sel == 0 || sel == 2, opponent = sel == 1 || sel == 2;
  panelfields::Enable(this, kPlayerRace, race);
  panelfields::Enable(this, kPlayerOpponent, opponent);
}

// Collects the controls into the set-up record first and then lets the record update the run-time
// player, so the last step needs all fields in place. Without a game or record nothing is written.
const char* CUIPlayerPanel::Apply() {
  CUIAdvPropertyPanel::Apply();
  CZNEditGame* game = GetEditGame();
  CZNPlayerData* data = game ? game->GetEditPlayerData(m_player) : nullptr;
  if (!data) return nullptr;
  data->color = static_cast<int32_t>(m_color);
  // The limit of 255 counts UTF-8 bytes, not characters.
  if (CUITextW* t = panelfields::Child<CUITextW>(this, kPlayerName)) data->name = t->GetTextUtf8().substr(0, 255);
  if (CUIComboBox* race = panelfields::Child<CUIComboBox>(this, kPlayerRace)) data->race = race->GetCurSel() == 1 ? 1 : 0;
  if (CUIComboBox* control = panelfields::Child<CUIComboBox>(this, kPlayerControl)) {
    const int32_t sel = control->GetCurSel();
    // Anything but the four listed rows, including no selection, is stored as 1, Computer.
    data->control = sel == 0 || sel == 2 || sel == 3 || sel == 4 ? sel : 1;
  }
  if (CUIComboBox* opponent = panelfields::Child<CUIComboBox>(this, kPlayerOpponent)) {
    const int32_t sel = opponent->GetCurSel();
    // GetCurSel can be -1, and the row is used as an index, so both ends are checked. With no
    // valid row the player gets an empty AI name and difficulty 0.
    if (sel >= 0 && static_cast<size_t>(sel) < m_entries.size()) {
      data->AI = m_profiles[static_cast<size_t>(m_entries[static_cast<size_t>(sel)].profile)];
      data->difficulty = m_entries[static_cast<size_t>(sel)].difficulty;
    } else {
      data->AI.clear();
      data->difficulty = 0;
    }
  }
  data->startx = m_startX;
  data->starty = m_startY;
  data->ApplyToPlayer(game->GetPlayer(m_player));
  RedrawMapInNewColors();
  return nullptr;
}

void CUIPlayerPanel::StepColor(int32_t step) {
  // Adding the count before the remainder keeps the sum from going negative: from index 0, a step
  // of -1 gives the last colour instead of -1.
  m_colorIndex = (m_colorIndex + step + kPlayerColorCount) % kPlayerColorCount;
  m_color = PlayerTableColor555(m_colorIndex);
  ShowColor();
  NotifyChange("Players");
}

// Handles the panel's own controls and then passes each message on to the base class, whether or
// not it was used here.
int32_t CUIPlayerPanel::OnMessage(HeapMessage* msg) {
  if (msg->id == kTextMsgChanged && panelfields::SenderId(msg) == kPlayerName) {
    // The items are found by their keys ("players/Player 0" ...), whatever
    // the branch captions read in the current language.
    std::string name;
    if (CUITextW* t = panelfields::Child<CUITextW>(this, kPlayerName)) name = t->GetTextUtf8();
    const std::string key = PlayerKey(m_player);
    // The player has an item in both branches, so both captions must follow the typed name.
    RenameExplorerItem(("playersdiplomacy/" + key).c_str(), name.c_str());
    RenameExplorerItem(("players/" + key).c_str(), name.c_str());
    NotifyChange("Players");
  } else if (msg->id == kUiMsgNotify && msg->param1 == kPlayerStartFromView) {
    if (g_view) {
      const TRect& v = g_view->GetViewport();
      // The start becomes the middle of the visible map: edges at 100 and 500 give 300. Without a
      // view the old start is kept.
      m_startX = (v.left + v.right) / 2;
      m_startY = (v.top + v.bottom) / 2;
    }
    ShowStart();
    NotifyChange("Players");
  } else if (msg->id == kUiMsgNotify && msg->param1 == kPlayerViewToStart) {
    if (g_view) g_view->CenterOn(m_startX, m_startY, nullptr);
  } else if (msg->id == kComboMsgSelection) {
    NotifyChange("Players");
    // The selection may have changed who controls the player, and that decides whether race and
    // opponent can be chosen.
    UpdateControlStates();
  }
  return CUIAdvPropertyPanel::OnMessage(msg);
}

void CUIPlayerPanel::OnMouseNotify(uint32_t code, TShortPoint point) {
  const int32_t step = PressStep(code);
  if (step != 0 && Inside(this, kPlayerColor, point)) StepColor(step);
  CUIAdvPropertyPanel::OnMouseNotify(code, point);
}

// ---- diplomacy panel ----

CUIDiplomacyPanel::CUIDiplomacyPanel(CWindow* parent, CBrowseable* owner, int32_t player)
    : CUIAdvPropertyPanel(parent, owner, kPlayerPanelsApplyInterval), m_player(player) {}

void CUIDiplomacyPanel::OnCreate() {
  CUIAdvPropertyPanel::OnCreate();
  // Outside adventures there are eight players, so rows 8 to 15 are hidden, all eight controls of
  // each.
  if (!IsAdventureEdited())
    for (int32_t i = 8; i < 16; ++i)
      for (uint32_t c = 0; c < 8; ++c) panelfields::Show(this, DiplomacyRow(i) + c, false);
}

void CUIDiplomacyPanel::OnChange(const std::string& text) {
  if (text == "Players") Refresh();
}

// Shows the current player again. If the panel already belongs to that player's item, ShowPlayer
// stops before moving it.
void CUIDiplomacyPanel::Refresh() {
  ShowPlayer(m_player);
  CUIAdvPropertyPanel::Refresh();
}

namespace {

// A control's id is its row's base plus a column: 0 colour, 1 name, 2 cease-fire, 3 shared view, 4
// shared support, 5 shared control, 6 mutual and 7 allied. The loops and switches below rely on
// these numbers.
CUIButton* RowButton(CWindow* panel, int32_t row, int32_t column) {
  return panelfields::Child<CUIButton>(panel, DiplomacyRow(row) + static_cast<uint32_t>(column));
}

void SetRowCheck(CWindow* panel, int32_t row, int32_t column, bool on) {
  if (CUIButton* b = RowButton(panel, row, column)) b->SetCheck(on ? 1 : 0, true);
}

bool RowCheck(CWindow* panel, int32_t row, int32_t column) {
  CUIButton* b = RowButton(panel, row, column);
  return b && b->GetCheck() != 0;
}

// The name is drawn by the button's text image, so a button with another kind of image is left
// alone.
void SetRowName(CWindow* panel, int32_t row, const std::string& name) {
  CUIImgButton* b = panelfields::Child<CUIImgButton>(panel, DiplomacyRow(row) + 1);
  CTextImage* image = b ? KindOf<CTextImage>(b->GetImage()) : nullptr;
  if (!image) return;
  image->SetTextAndFrames(name.c_str(), nullptr, 0, nullptr, nullptr);
  b->Invalidate(nullptr, true);
}

}  // namespace

// Fills the rows from player a's point of view and then hands the panel over to a's tree item. It
// reads run-time players, so box changes that have not been applied are replaced. An index outside
// 0..15 or a player that does not exist leaves the panel's contents alone.
void CUIDiplomacyPanel::ShowPlayer(int32_t a) {
  if (a < 0 || a >= 16) return;
  m_player = a;
  const CZNPlayer* shown = RunTimePlayer(a);
  if (!shown) return;
  // The earlier value is put back afterwards instead of 0, so a caller that had already muted
  // notifications stays muted.
  const int32_t saved = UINotifyMute;
  UINotifyMute = 1;
  for (int32_t i = 0; i < 16; ++i) {
    const CZNPlayer* other = RunTimePlayer(i);
    if (!other) continue;
    ShowColorIn(this, DiplomacyRow(i), other->color);
    SetRowName(this, i, other->playername);
    // The shown player has no relation to himself: his name and relation boxes are disabled and
    // all his boxes just repeat his allied flag.
    if (i == a) {
      m_colorIndex = ColorTablePosition(shown->color);
      for (uint32_t c = 1; c <= 6; ++c) panelfields::Enable(this, DiplomacyRow(i) + c, false);
      for (int32_t c = 1; c <= 7; ++c) SetRowCheck(this, i, c, shown->allied != 0);
      continue;
    }
    // This row may have been the shown player's own before and still be disabled, so it is enabled
    // again.
    for (uint32_t c = 1; c <= 7; ++c) panelfields::Enable(this, DiplomacyRow(i) + c, true);
    const int32_t rel = shown->relations[i];
    SetRowCheck(this, i, 2, (rel & kRelCeaseFire) != 0);
    SetRowCheck(this, i, 3, (rel & kRelShareView) != 0);
    SetRowCheck(this, i, 4, (rel & kRelShareSupport) != 0);
    SetRowCheck(this, i, 5, (rel & kRelShareControl) != 0);
    // Mutual is not stored anywhere; it is ticked when the flags in both directions are identical.
    SetRowCheck(this, i, 6, rel == other->relations[a]);
    SetRowCheck(this, i, 7, other->allied != 0);
  }
  UINotifyMute = saved;
  // The tree's highlight and this panel move to a's item.
  CUITreeBrowseable* owner = KindOf<CUITreeBrowseable>(GetOwner());
  CBrowseable* branch = owner ? owner->GetParent() : nullptr;
  CBrowseable* target = branch ? branch->GetFirstChild() : nullptr;
  // Counts siblings from the branch's first child, so the a-th item must be player a. The cast
  // below turns any other kind of item, or a list that is too short, into null.
  for (int32_t k = 0; target && k < a; ++k) target = target->GetNextSibling();
  auto* item = dynamic_cast<CUIDiplomacyBrowseable*>(target);
  if (!item || item == owner) return;
  CUITreeBrowser* browser = owner->GetBrowser() ? owner->GetBrowser()->AsTreeBrowser() : nullptr;
  // The old item lets go of the panel before the new one adopts it, so two items never hold it at
  // once, and the panel's own owner is switched last.
  owner->OnPanelDestroyed(this);
  item->AdoptPanel(this);
  SetOwner(item);
  if (browser) {
    browser->SelectItemOnly(item->Node());
    browser->Invalidate(nullptr, true);
  }
}

// Keeps a row's boxes consistent after a press. It changes boxes only; the relations themselves
// are written by Apply. A press on the name shows that player instead.
void CUIDiplomacyPanel::OnRowButton(int32_t row, int32_t column) {
  const CZNPlayer* shown = RunTimePlayer(m_player);
  const CZNPlayer* other = RunTimePlayer(row);
  if (!shown || !other) return;
  if (column == 1) {
    ShowPlayer(row);
    return;
  }
  if (column < 2 || column > 6) return;
  // A working copy of the stored relation, used to work out whether the two sides would match
  // after this press.
  int32_t flags = shown->relations[row];
  const bool now = RowCheck(this, row, column);
  switch (column) {
    case 2:
      if (!now) {
        // Sharing needs a cease-fire, so ending it clears the three share boxes too. Otherwise
        // Apply would set the cease-fire again, as each ticked share brings it along.
        for (int32_t c = 3; c <= 5; ++c) SetRowCheck(this, row, c, false);
        flags &= ~kRelSelf;
      } else {
        flags |= kRelCeaseFire;
      }
      break;
    case 3:
    case 4:
    case 5: {
      const int32_t bit = column == 3 ? kRelShareView : column == 4 ? kRelShareSupport : kRelShareControl;
      if (!now) {
        flags &= ~bit;
      } else {
        // The same rule from the other side: ticking a share ticks the cease-fire with it.
        SetRowCheck(this, row, 2, true);
        flags |= bit | kRelCeaseFire;
      }
      break;
    }
    default:
      break;
  }
  // The mutual box follows the comparison with the other player's relation. A press on column 6
  // itself always leaves it ticked, so Apply then copies the relation to the other side.
  if (column <= 5) SetRowCheck(this, row, 6, flags == other->relations[m_player]);
  else SetRowCheck(this, row, 6, true);
  NotifyChange("Players");
}

int32_t CUIDiplomacyPanel::OnMessage(HeapMessage* msg) {
  if (msg->id == kUiMsgNotify) {
    const uint32_t id = static_cast<uint32_t>(msg->param1);
    if (id >= DiplomacyRow(0) && id < DiplomacyRow(16)) {
      // The row sits in bits 4 to 7 of the id and the column in the low four, so an id ending in
      // 0x35 is row 3, column 5. This needs row bases that are multiples of 16.
      const int32_t row = static_cast<int32_t>((id >> 4) & 0xF), column = static_cast<int32_t>(id & 0xF);
      if (row != m_player) OnRowButton(row, column);
    }
  }
  return CUIAdvPropertyPanel::OnMessage(msg);
}

void CUIDiplomacyPanel::OnMouseNotify(uint32_t code, TShortPoint point) {
  const int32_t step = PressStep(code);
  if (step != 0) {
    for (int32_t i = 0; i < 16; ++i) {
      if (!Inside(this, DiplomacyRow(i), point)) continue;
      // The pressed player is shown first, which loads his colour index, so the step starts from
      // his own colour and Apply gives the new one to him.
      if (i != m_player) ShowPlayer(i);
      // A negative index means that no colour has been picked yet, which Apply also checks. It has
      // to become 0 before stepping, or the remainder could stay negative.
      if (m_colorIndex < 0) m_colorIndex = 0;
      m_colorIndex = (m_colorIndex + step + kPlayerColorCount) % kPlayerColorCount;
      ShowColorIn(this, DiplomacyRow(i), PlayerTableColor555(m_colorIndex));
      NotifyChange("Players");
      break;
    }
  }
  CUIAdvPropertyPanel::OnMouseNotify(code, point);
}

// Writes the boxes to the run-time players and then copies all of them back into the set-up
// records. The shown player's own row is skipped.
const char* CUIDiplomacyPanel::Apply() {
  CUIAdvPropertyPanel::Apply();
  CZNEditGame* game = GetEditGame();
  CZNPlayer* a = RunTimePlayer(m_player);
  if (!game || !a) return nullptr;
  for (int32_t i = 0; i < 16; ++i) {
    CZNPlayer* other = RunTimePlayer(i);
    if (i == m_player || !other) continue;
    if (m_colorIndex >= 0) a->SetColor(PlayerTableColor555(m_colorIndex));
    const bool mutual = RowCheck(this, i, 6);
    struct Step {
      int32_t column, set, clear;
    };
    // Each step sets its bits when the box is ticked and clears others when it is not. With
    // cease-fire and support ticked, the first sets cease-fire, the second clears view, the third
    // sets support and cease-fire, and the last clears control. Clearing a share leaves the
    // cease-fire alone.
    static const Step kSteps[] = {{2, kRelCeaseFire, kRelSelf},
                                  {3, kRelShareView | kRelCeaseFire, kRelShareView},
                                  {4, kRelShareSupport | kRelCeaseFire, kRelShareSupport},
                                  {5, kRelShareControl | kRelCeaseFire, kRelShareControl}};
    for (const Step& s : kSteps) {
      // Read again for each step, so that a step builds on what the one before it stored.
      const int32_t rel = a->relations[i];
      a->SetDiplomacy(other, RowCheck(this, i, s.column) ? rel | s.set : rel & ~s.clear);
    }
    other->allied = RowCheck(this, i, 7) ? 1 : 0;
    // Comes after all four steps, so the other player receives the finished flags and not a
    // partial set.
    if (mutual) other->SetDiplomacy(a, a->relations[i]);
  }
  // Other players' relations and allied flags may have changed as well, so all 16 records are
  // refreshed, not just the shown player's.
  for (int32_t n = 0; n < 16; ++n)
    if (CZNPlayer* p = RunTimePlayer(n)) CopyFromPlayer(game->GetEditPlayerData(n), p);
  RedrawMapInNewColors();
  return nullptr;
}

// Both branches share one builder and differ in the last argument, which selects the diplomacy
// items. The builders must be installed before the tree asks for these branches.
void InstallPlayerBranches() {
  SetExplorerBranchBuilder(kBranchPlayers, [](CUITreeBrowser* browser, CBrowseable* parent, int32_t rootKind) {
    BuildPlayerBranch(browser, parent, rootKind, false);
  });
  SetExplorerBranchBuilder(kBranchPlayersDiplomacy,
                           [](CUITreeBrowser* browser, CBrowseable* parent, int32_t rootKind) {
                             BuildPlayerBranch(browser, parent, rootKind, true);
                           });
}
