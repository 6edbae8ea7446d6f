/*
 * Two editor property panels work directly on the edited game's data. The settlements panel lists
 * the current map's settlements, filtered by kind, and keeps m_rows as the link from list row to
 * index in the map's table; typed values go straight into the settlement and its warehouse. The
 * scenario panel copies game and map properties into controls in Refresh and back in Apply, with
 * m_scripts and m_thresholds parallel to the rows of its two combo boxes. Code that fills controls
 * does so under MuteNotifications, and edits are announced with NotifyChange, whose texts OnChange
 * also listens for.
 */
#include "editor/settlements_panel.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "editor/panel_fields.h"
#include "editor/edit_game.h"
#include "editor/player_panels.h"
#include "foundation/file_service.h"
#include "foundation/hash_ini.h"
#include "foundation/translation_table.h"
#include "game/map/map.h"
#include "game/objects/building_kinds.h"
#include "game/objects/settlement.h"
#include "game/objects/warehouse.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_class.h"
#include "game/shell/game_description.h"
#include "gfx/dc.h"
#include "persist/object_handles.h"
#include "text/language.h"
#include "text/wide_font.h"
#include "ui/button.h"
#include "ui/combo_box.h"
#include "ui/control.h"
#include "ui/list.h"
#include "ui/text_w.h"

namespace {

constexpr uint32_t kSettlementsPanelApplyInterval = 500;
// Indexed by the result of SettlementKind, so the order must follow its return values. FillList
// uses it for settlements without a name: a village at table index 7 shows as "Village 7" before
// translation.
constexpr const char* kKindNames[] = {"Invalid settlement", "Stronghold", "Village", "Outpost"};
// ShowSelection shows or hides these as one group, since the population limit is not offered for
// kind 3.
constexpr uint32_t kPopulationControls[] = {10, 11, 0xA01, 0xA02, kSettlePop, 0xC01, 0xC02, kSettleSetPop};
// Stored in the game data and compared there in this untranslated form; it is translated only for
// display.
constexpr const char kMapDefault[] = "Map Default";

GameScriptSource g_scriptSource = nullptr;

std::string SettlementsPanelTr(const std::string& text, const char* context = "") {
  return g_gameTranslation ? g_gameTranslation->Translate(text.c_str(), context) : text;
}

// The free callback has to be in place before the rows are deleted, because it is what releases
// their texts.
void SettlementsPanelClearList(CUISList* list) {
  if (!list) return;
  list->SetFreeCallback(panelfields::FreeItemText);
  list->DeleteItems(0, list->GetCount(), true);
}

// False means that the control is missing, and then `out` is left alone. An empty field returns
// true, so callers that care must test for it. The limit counts bytes of UTF-8, not characters.
bool GetTextUpTo(CWindow* panel, uint32_t id, std::string* out, size_t limit) {
  CUITextW* t = panelfields::Child<CUITextW>(panel, id);
  if (!t) return false;
  *out = t->GetTextUtf8().substr(0, limit);
  return true;
}

void SetCheck(CWindow* panel, uint32_t id, bool on) {
  if (CUIButton* b = panelfields::Child<CUIButton>(panel, id)) b->SetCheck(on ? 1 : 0, true);
}

// The leading number of a typed text, read in 64 bits and clamped to 32;
// 0 when the text does not start with one.
int32_t LeadingNumber(const std::string& text) {
  // strtoll sets errno on overflow but does not clear it, so an old ERANGE would otherwise be
  // taken for this call's result. "99999999999" fits in 64 bits and is cut to 2147483647 by the
  // last line.
  errno = 0;
  long long v = std::strtoll(text.c_str(), nullptr, 10);
  if (errno == ERANGE) v = v < 0 ? LLONG_MIN : LLONG_MAX;
  return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
}

// Filling controls must not come back as edits.
class MuteNotifications {
 public:
  // The old value is saved and put back instead of zero, so that these objects can nest: Refresh
  // holds one while FillList and ShowSelection each make their own, and the inner ones must not
  // end the outer mute.
  MuteNotifications() : m_saved(UINotifyMute) { UINotifyMute = 1; }
  ~MuteNotifications() { UINotifyMute = m_saved; }

 private:
  int32_t m_saved;
};

// The vector is a copy but its pointers are the map's own, so changes made through them reach the
// map. It is empty without a map, and entries can be null.
std::vector<CZNSettlement*> SettlementTable() {
  CZNMap* map = GetCurrentMap();
  return map ? map->settlements : std::vector<CZNSettlement*>();
}

int32_t SettlementsPanelFontHeight(CWideFont* font) {
  if (!font) return 0;
  float m[14];
  font->GetMetrics(m);
  return static_cast<int32_t>(m[0] + m[4]);
}

// The row's text split at tabs, part k under the header control 0x50B + k.
void DrawSettlementRow(CUISList* list, uint32_t index, CDC* dc, const TShortRect& rect) {
  const UIListItem* item = list->GetItem(index);
  CWindow* panel = list->Parent();
  if (!item || !panel) return;
  const int32_t state = list->StateOf(index);
  // A back pixel of -1 means that this state has no background fill.
  if (list->BackPixel(state) != -1) dc->FillRect(rect, static_cast<uint32_t>(list->BackPixel(state)));
  if (!item->text || !list->GetFont()) return;
  // Centres the text in a rectangle whose bottom is inclusive: top 10, bottom 29 and font height
  // 12 give 10 + (20 - 12) / 2 = 14.
  const int32_t y = rect.top + (rect.bottom - rect.top + 1 - SettlementsPanelFontHeight(list->GetFont())) / 2;
  const char* part = item->text;
  for (uint32_t k = 0;; ++k) {
    const char* end = std::strchr(part, '\t');
    const int32_t length = end ? static_cast<int32_t>(end - part) : static_cast<int32_t>(std::strlen(part));
    // Columns follow the header controls and have no widths of their own. With row left 5, header
    // left 120 and list left 100 the text starts at 25. A missing header skips its part, but the
    // later parts keep their numbers.
    if (CWindow* header = panel->FindChild(static_cast<int32_t>(kSettleHeader + k))) {
      const int32_t x = rect.left + header->Rect().left - list->Rect().left;
      if (length > 0) DrawTextW(dc, list->GetFont(), x, y, std::string(part, static_cast<size_t>(length)).c_str(), -1,
                                static_cast<uint32_t>(list->TextPixel(state)));
    }
    if (!end) break;
    part = end + 1;
  }
}

void MeasureSettlementRow(CUISList* list, uint32_t, TShortPoint* size) {
  // Rect edges are inclusive, hence the 1: left 10 and right 209 make a width of 200.
  size->x = static_cast<int16_t>(list->Rect().right - list->Rect().left + 1);
  size->y = static_cast<int16_t>(std::max<int32_t>(SettlementsPanelFontHeight(list->GetFont()), list->GetItemHeight()));
}

// Returns pairs of file stem and translated label, sorted by label. The stem is the key kept in
// the game data; a prefix up to the first blank is dropped from the label only, so "01
// Conquest.vs" gives the key "01 Conquest" and the label for "Conquest". Without the folder the
// result is empty.
std::vector<std::pair<std::string, std::string>> ScanGameScripts() {
  std::vector<std::pair<std::string, std::string>> out;
  FileFindData find;
  if (FileFindFirst(&find, "data/GameScripts")) return out;
  do {
    const std::string name = find.name ? find.name : "";
    // In a do-while loop `continue` goes to the condition, so the search still moves on to the
    // next entry.
    if (find.attributes & FILE_ATTR_DIRECTORY) continue;
    // The length test comes first so that the suffix pointer stays inside the name; it also
    // rejects a file called just ".vs".
    if (name.size() <= 3 || strcasecmp(name.c_str() + name.size() - 3, ".vs") != 0) continue;
    const std::string stem = name.substr(0, name.size() - 3);
    const size_t blank = stem.find(' ');
    out.push_back({stem, SettlementsPanelTr(blank == std::string::npos ? stem : stem.substr(blank + 1))});
  } while (!FileFindNext(&find));
  FileFindClose(&find);
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  return out;
}

// GetMapData gives a const reference; the cast is what lets Apply write the map's fields. Null
// when no game is being edited.
CZNMapData* EditedMapData() {
  CZNEditGame* game = GetEditGame();
  return game ? const_cast<CZNMapData*>(&game->GetMapData()) : nullptr;
}

// Rows are added in entry order, so a selected row number is also an index into `entries`. If
// adding a row fails, the rest are left out and that still holds. The combo is left with nothing
// selected; the caller picks a row.
void SettlementsPanelFillCombo(CUIComboBox* combo, const std::vector<std::pair<std::string, std::string>>& entries) {
  CUISList* list = combo ? combo->GetList() : nullptr;
  if (!list) return;
  SettlementsPanelClearList(list);
  combo->SetCurSel(-1, false);
  for (size_t i = 0; i < entries.size(); ++i)
    if (panelfields::AddListRow(list, entries[i].second, i)) break;
}

int32_t FindKey(const std::vector<std::pair<std::string, std::string>>& entries, const std::string& key) {
  for (size_t i = 0; i < entries.size(); ++i)
    if (strcasecmp(entries[i].first.c_str(), key.c_str()) == 0) return static_cast<int32_t>(i);
  return -1;
}

}  // namespace

// Returns 0 for null, 1 for a Townhall, 2 for a Village and 3 for anything else. The class of the
// first building is tested before its parents, so the nearest match in the chain wins. The plain
// name comparison at the end covers a class that the registry does not know. The values double as
// filter numbers and as indexes into kKindNames.
int32_t SettlementKind(const CZNSettlement* settlement) {
  if (!settlement) return 0;
  const std::string& first = settlement->classoffirstbuilding;
  const CZNScriptClass* c = g_scRegistry ? g_scRegistry->FindClass(first.c_str()) : nullptr;
  // Parent chains are bounded: a damaged class tree must not hang the panel.
  for (int32_t depth = 0; c && depth < 64; ++depth, c = c->GetParent()) {
    if (c->HasName("Townhall")) return 1;
    if (c->HasName("Village")) return 2;
  }
  if (strcasecmp(first.c_str(), "Townhall") == 0) return 1;
  if (strcasecmp(first.c_str(), "Village") == 0) return 2;
  return 3;
}

// Replaces the folder scan as the origin of the script list; null brings the scan back.
void SetEditorGameScriptSource(GameScriptSource source) { g_scriptSource = source; }

std::vector<std::pair<std::string, std::string>> EditorGameScripts() {
  return g_scriptSource ? g_scriptSource() : ScanGameScripts();
}

// Reads the keys made of the script name, with blanks as underscores, and a number from 0 up: "01
// Conquest" asks for "01_Conquest0", "01_Conquest1" and so on until one is missing, so a gap hides
// all later entries. Each translated value is split at its first comma, and "50, Half the map"
// becomes the key "50" with the label "Half the map".
std::vector<std::pair<std::string, std::string>> VictoryThresholds(const std::string& script) {
  std::vector<std::pair<std::string, std::string>> out;
  CHashIni ini(32, 128, nullptr, false);
  if (ini.Load("data/znConst.ini")) return out;
  std::string stem = script;
  std::replace(stem.begin(), stem.end(), ' ', '_');
  for (int32_t n = 0;; ++n) {
    const std::string key = stem + std::to_string(n);
    const char* value = ini.GetString("GamePlay", key.c_str());
    if (!value) break;
    const std::string text = SettlementsPanelTr(value);
    const size_t comma = text.find(',');
    // An entry without a comma is left out, but the numbering goes on past it.
    if (comma == std::string::npos) continue;
    size_t start = comma + 1;
    while (start < text.size() && text[start] == ' ') ++start;
    out.push_back({text.substr(0, comma), text.substr(start)});
  }
  return out;
}

// ---- settlements ----

CUISettlementsBrowseable::CUISettlementsBrowseable()
    : CUIAdvBrowseable("Settlements", "EditorIni/AdvResources.ini", "resources", false) {}

CUIAdvPropertyPanel* CUISettlementsBrowseable::CreatePanel(CWindow* parent) {
  return new CUISettlementsPanel(parent, this);
}

CUISettlementsPanel::CUISettlementsPanel(CWindow* parent, CBrowseable* owner)
    : CUIAdvPropertyPanel(parent, owner, kSettlementsPanelApplyInterval) {}

void CUISettlementsPanel::OnCreate() {
  CUIAdvPropertyPanel::OnCreate();
  CUISList* list = panelfields::Child<CUISList>(this, kSettleList);
  if (!list) {
    // Without the list the panel has nothing to draw into, so creation stops here with an error
    // text and no callbacks are set.
    m_createError = "BADPARAMS";
    return;
  }
  list->SetCallbacks(DrawSettlementRow, MeasureSettlementRow);
  list->SetItemCount(list->GetCount(), true);
}

void CUISettlementsPanel::OnChange(const std::string& text) {
  // Reacts to its own kind of change and to any text that names an object handle, as a changed
  // object may belong to a listed settlement.
  if (text == "Settlements" || IsHandleText(text.c_str())) Refresh();
}

// The inner block ends the mute before the base class refreshes. The list has to be filled before
// ShowSelection, which reads the selected row through m_rows.
void CUISettlementsPanel::Refresh() {
  {
    MuteNotifications mute;
    for (uint32_t k = 0; k < 4; ++k) SetCheck(this, kSettleAll + k, static_cast<int32_t>(k) == m_filter);
    FillList();
    ShowSelection();
  }
  CUIAdvPropertyPanel::Refresh();
}

void CUISettlementsPanel::SetFilter(int32_t filter) {
  if (filter < 0 || filter > 3) return;
  m_filter = filter;
  MuteNotifications mute;
  for (uint32_t k = 0; k < 4; ++k) SetCheck(this, kSettleAll + k, static_cast<int32_t>(k) == m_filter);
  FillList();
  ShowSelection();
}

// Goes from row to table index to settlement and checks both steps, because the table is fetched
// anew each time and may have shrunk since the list was filled. Null stands for no selection, an
// outdated index or an empty table entry.
CZNSettlement* CUISettlementsPanel::Selected() {
  CUISList* list = panelfields::Child<CUISList>(this, kSettleList);
  const int32_t row = list ? list->GetSelected() : -1;
  if (row < 0 || static_cast<size_t>(row) >= m_rows.size()) return nullptr;
  const std::vector<CZNSettlement*> table = SettlementTable();
  const size_t index = static_cast<size_t>(m_rows[static_cast<size_t>(row)]);
  return index < table.size() ? table[index] : nullptr;
}

void CUISettlementsPanel::FillList() {
  CUISList* list = panelfields::Child<CUISList>(this, kSettleList);
  if (!list) return;
  MuteNotifications mute;
  const int32_t row = list->GetSelected();
  // The selection is remembered as a table index, since row numbers change with the filter. It
  // must be read before m_rows is cleared.
  const int32_t remembered = row >= 0 && static_cast<size_t>(row) < m_rows.size() ? m_rows[static_cast<size_t>(row)] : -1;
  SettlementsPanelClearList(list);
  m_rows.clear();
  const std::vector<CZNSettlement*> table = SettlementTable();
  int32_t reselect = -1;
  for (size_t i = 0; i < table.size(); ++i) {
    const CZNSettlement* s = table[i];
    if (!s) continue;
    const int32_t kind = SettlementKind(s);
    if (m_filter != 0 && kind != m_filter) continue;
    const CZNWarehouse* store = s->GetWarehouse();
    // A settlement without a warehouse has no amounts to show and gets no row.
    if (!store) continue;
    char name[300];
    if (s->name.empty())
      std::snprintf(name, sizeof name, "%s %d", SettlementsPanelTr(kKindNames[kind]).c_str(), static_cast<int>(i));
    else
      std::snprintf(name, sizeof name, "%s", s->name.c_str());
    char text[400];
    // Kind 3 has three columns. The others have an empty fourth part and the population limit as
    // the fifth, so that it lands under header 4; the empty part draws nothing.
    if (kind == 3)
      std::snprintf(text, sizeof text, "%s\t%d\t%d", name, store->Current(0), store->Current(1));
    else
      std::snprintf(text, sizeof text, "%s\t%d\t%d\t\t%d", name, store->Current(0), store->Current(1), s->maxpop);
    // The row is added before its index goes into m_rows. If adding fails, the loop ends with both
    // still the same length.
    if (panelfields::AddListRow(list, text, i)) break;
    // The size of m_rows before the push is the number of the row just added. If the remembered
    // settlement is now filtered out, nothing is selected again.
    if (static_cast<int32_t>(i) == remembered) reselect = static_cast<int32_t>(m_rows.size());
    m_rows.push_back(static_cast<int32_t>(i));
  }
  if (reselect >= 0) list->SelectOnly(reselect, false, true);
}

void CUISettlementsPanel::ShowSelection() {
  MuteNotifications mute;
  CZNSettlement* s = Selected();
  const CZNWarehouse* store = s ? s->GetWarehouse() : nullptr;
  panelfields::SetText(this, kSettleGold, store ? std::to_string(store->Current(0)) : std::string());
  panelfields::SetText(this, kSettleFood, store ? std::to_string(store->Current(1)) : std::string());
  panelfields::SetText(this, kSettlePop, s ? std::to_string(s->maxpop) : std::string());
  // The population controls disappear under the filter for kind 3 and also when the selected
  // settlement is of that kind under the "all" filter. With nothing selected, the filter alone
  // decides.
  const bool population = m_filter != 3 && !(s && SettlementKind(s) == 3);
  for (uint32_t id : kPopulationControls)
    if (CWindow* w = FindChild(static_cast<int32_t>(id))) {
      if (population) w->ModifyStyle(kUiVisible, 0, true);
      else w->ModifyStyle(0, kUiVisible, true);
    }
}

// Writes one typed value to all settlements now in the list, not just the selected one. `what` is
// 0 or 1 for the warehouse amount of that number and 2 for the population limit. An empty field
// changes nothing, but text such as "abc" counts as 0.
void CUISettlementsPanel::SetListed(uint32_t field, int32_t what) {
  std::string text;
  if (!GetTextUpTo(this, field, &text, 32) || text.empty()) return;
  const int32_t value = LeadingNumber(text);
  const std::vector<CZNSettlement*> table = SettlementTable();
  for (int32_t index : m_rows) {
    CZNSettlement* s = static_cast<size_t>(index) < table.size() ? table[static_cast<size_t>(index)] : nullptr;
    if (!s) continue;
    if (what == 2) s->maxpop = value;
    else if (CZNWarehouse* store = s->GetWarehouse()) store->SetCurrent(what, value);
  }
  // The rows show the old numbers until they are rebuilt. This has to come after the loop, because
  // FillList rewrites the m_rows being walked.
  FillList();
  NotifyChange("Settlements");
}

// Runs on each text change and stores all three fields, whichever one was edited. Unlike in
// SetListed, an emptied field is stored as 0. FillList then rebuilds the rows and selects the same
// settlement again.
void CUISettlementsPanel::TakeFields() {
  CZNSettlement* s = Selected();
  if (!s) return;
  std::string text;
  CZNWarehouse* store = s->GetWarehouse();
  if (store && GetTextUpTo(this, kSettleGold, &text, 32)) store->SetCurrent(0, LeadingNumber(text));
  if (store && GetTextUpTo(this, kSettleFood, &text, 32)) store->SetCurrent(1, LeadingNumber(text));
  if (GetTextUpTo(this, kSettlePop, &text, 32)) s->maxpop = LeadingNumber(text);
  FillList();
  NotifyChange("Settlements");
}

int32_t CUISettlementsPanel::OnMessage(HeapMessage* msg) {
  if (msg->id == kUiMsgNotify) {
    const uint32_t id = static_cast<uint32_t>(msg->param1);
    // The filter buttons need consecutive ids in the order of the kinds, as the distance from
    // kSettleAll is the filter number. These clicks are fully handled here and do not reach the
    // base class.
    if (id >= kSettleAll && id <= kSettleOutposts) {
      SetFilter(static_cast<int32_t>(id - kSettleAll));
      return 0;
    }
    if (id == kSettleSetGold || id == kSettleSetFood || id == kSettleSetPop) {
      SetListed(id == kSettleSetGold ? kSettleGold : id == kSettleSetFood ? kSettleFood : kSettlePop,
                id == kSettleSetGold ? 0 : id == kSettleSetFood ? 1 : 2);
      return 0;
    }
  } else if (msg->id == kListMsgSelection && panelfields::SenderId(msg) == kSettleList) {
    ShowSelection();
    if (CZNSettlement* s = Selected()) {
      CZNTownHall* hall = nullptr;
      // Looks for the first building that is a town hall. The assignment sits in the condition so
      // that `hall` is null again if no handle matches, and then the view stays where it is.
      for (uint16_t h : s->buildinglist.handles)
        if ((hall = KindOf<CZNTownHall>(GetObjectByHandle(h))) != nullptr) break;
      if (CZNEditGame* game = GetEditGame())
        if (hall) game->CenterViewOnObject(hall);
    }
  } else if (msg->id == kTextMsgChanged) {
    TakeFields();
  }
  return CUIAdvPropertyPanel::OnMessage(msg);
}

// ---- scenario ----

CUIScenarioBrowseable::CUIScenarioBrowseable()
    : CUIAdvBrowseable("Scenario", "EditorIni/AdvScenario.ini", "Scenario", false) {}

CUIAdvPropertyPanel* CUIScenarioBrowseable::CreatePanel(CWindow* parent) { return new CUIGamePropsPanel(parent, this); }

CUIGamePropsPanel::CUIGamePropsPanel(CWindow* parent, CBrowseable* owner)
    : CUIAdvPropertyPanel(parent, owner, kSettlementsPanelApplyInterval) {}

void CUIGamePropsPanel::OnCreate() {
  // The scripts are read once, when the panel is made. Later code treats the victory combo's
  // selection as an index into m_scripts, so the two must be filled together.
  m_scripts = EditorGameScripts();
  SettlementsPanelFillCombo(panelfields::Child<CUIComboBox>(this, kScnVictory), m_scripts);
  CUIAdvPropertyPanel::OnCreate();
}

void CUIGamePropsPanel::OnChange(const std::string& text) {
  if (text == "GameProps") Refresh();
}

void CUIGamePropsPanel::FillThresholds(const std::string& script) {
  m_thresholds = VictoryThresholds(script);
  SettlementsPanelFillCombo(panelfields::Child<CUIComboBox>(this, kScnThreshold), m_thresholds);
}

// With no match, the flag decides between the first row and no selection. Refresh passes false so
// that an unknown stored key is not shown as some other threshold; a change of script passes true
// so that the new script starts with a valid one.
void CUIGamePropsPanel::SelectThreshold(const std::string& key, bool firstWhenNone) {
  CUIComboBox* combo = panelfields::Child<CUIComboBox>(this, kScnThreshold);
  if (!combo) return;
  int32_t at = FindKey(m_thresholds, key);
  if (at < 0 && firstWhenNone && !m_thresholds.empty()) at = 0;
  combo->SetCurSel(at, false);
}

void CUIGamePropsPanel::Refresh() {
  CUIAdvPropertyPanel::Refresh();
  CZNEditGame* game = GetEditGame();
  if (!game) return;
  const CZNGameData& data = game->EditGameData();
  MuteNotifications mute;
  panelfields::SetText(this, kScnName, data.name);
  panelfields::SetText(this, kScnAuthor, data.author);
  panelfields::SetText(this, kScnDescription, data.description);
  if (const CZNMapData* map = EditedMapData()) panelfields::SetText(this, kScnExplored, map->explored);
  if (CUIComboBox* victory = panelfields::Child<CUIComboBox>(this, kScnVictory)) {
    // "Map Default" is not one of the scripts, so the combo is disabled with no row selected and
    // the translated text goes into its edit field. The thresholds are not refilled in this case.
    if (data.victory_condition == kMapDefault) {
      victory->ModifyStyle(kUiDisabled, 0, true);
      victory->SetCurSel(-1, false);
      if (CUITextW* edit = victory->GetEdit()) edit->SetText(SettlementsPanelTr(kMapDefault).c_str(), true);
    } else {
      victory->ModifyStyle(0, kUiDisabled, true);
      const int32_t at = FindKey(m_scripts, data.victory_condition);
      // A condition that matches no script shows the first one, or nothing if there are no
      // scripts.
      victory->SetCurSel(at >= 0 ? at : m_scripts.empty() ? -1 : 0, false);
    }
    const int32_t sel = victory->GetCurSel();
    if (sel >= 0 && static_cast<size_t>(sel) < m_scripts.size()) {
      // The thresholds depend on the script, so they are loaded before the stored key can be
      // looked up among them.
      FillThresholds(m_scripts[static_cast<size_t>(sel)].first);
      SelectThreshold(data.victory_threshold, false);
    }
  }
  SetCheck(this, kScnSingleOnly, data.single_only != 0);
  if (const CZNMapData* map = EditedMapData()) {
    SetCheck(this, kScnNoFog, map->NoFog != 0);
    SetCheck(this, kScnNoExplore, map->NoExplore != 0);
  }
  DiscardControlEvents();
}

// Copies the controls back into the game and map data. A missing control leaves its value as it
// was, and without a map the map's fields are skipped. Null is returned on each path, so no error
// is reported.
const char* CUIGamePropsPanel::Apply() {
  CUIAdvPropertyPanel::Apply();
  CZNEditGame* game = GetEditGame();
  if (!game) return nullptr;
  CZNGameData& data = game->EditGameData();
  CZNMapData* map = EditedMapData();
  std::string text;
  if (GetTextUpTo(this, kScnName, &text, 4095)) data.name = text;
  if (GetTextUpTo(this, kScnAuthor, &text, 4095)) data.author = text;
  if (GetTextUpTo(this, kScnDescription, &text, 4095)) data.description = text;
  if (map && GetTextUpTo(this, kScnExplored, &text, 4095)) map->explored = text;
  if (CUIComboBox* victory = panelfields::Child<CUIComboBox>(this, kScnVictory)) {
    const int32_t sel = victory->GetCurSel();
    // A disabled combo counts as no choice, which is how Refresh marks "Map Default", so the value
    // survives a round trip through the panel.
    const bool none = sel < 0 || static_cast<size_t>(sel) >= m_scripts.size() || (victory->GetStyle() & kUiDisabled);
    data.victory_condition = none ? kMapDefault : m_scripts[static_cast<size_t>(sel)].first;
  }
  if (CUIComboBox* threshold = panelfields::Child<CUIComboBox>(this, kScnThreshold)) {
    const int32_t sel = threshold->GetCurSel();
    data.victory_threshold =
        sel < 0 || static_cast<size_t>(sel) >= m_thresholds.size() ? std::string() : m_thresholds[static_cast<size_t>(sel)].first;
  }
  if (CUIButton* b = panelfields::Child<CUIButton>(this, kScnSingleOnly)) data.single_only = b->GetCheck() != 0;
  if (map) {
    if (CUIButton* b = panelfields::Child<CUIButton>(this, kScnNoFog)) map->NoFog = b->GetCheck() != 0;
    if (CUIButton* b = panelfields::Child<CUIButton>(this, kScnNoExplore)) map->NoExplore = b->GetCheck() != 0;
  }
  return nullptr;
}

int32_t CUIGamePropsPanel::OnMessage(HeapMessage* msg) {
  if (msg->id == kTextMsgChanged || msg->id == kUiMsgNotify) {
    NotifyChange("GameProps");
  } else if (msg->id == kComboMsgSelection) {
    // A new victory script needs its own thresholds, so it is handled apart. Any other combo
    // change is stored at once by Apply and then shown again by Refresh.
    const uint32_t id = panelfields::SenderId(msg);
    CUIComboBox* victory = panelfields::Child<CUIComboBox>(this, kScnVictory);
    if (id == kScnVictory && victory) {
      const int32_t sel = victory->GetCurSel();
      if (sel >= 0 && static_cast<size_t>(sel) < m_scripts.size()) {
        CUIComboBox* threshold = panelfields::Child<CUIComboBox>(this, kScnThreshold);
        const int32_t old = threshold ? threshold->GetCurSel() : -1;
        // The old key is copied before FillThresholds replaces m_thresholds. If the new script
        // offers the same key it stays selected, otherwise the first threshold is taken.
        const std::string key =
            old >= 0 && static_cast<size_t>(old) < m_thresholds.size() ? m_thresholds[static_cast<size_t>(old)].first : "";
        MuteNotifications mute;
        FillThresholds(m_scripts[static_cast<size_t>(sel)].first);
        SelectThreshold(key, true);
        NotifyChange("GameProps");
      }
    } else {
      Apply();
      Refresh();
      NotifyChange("GameProps");
    }
  }
  return CUIAdvPropertyPanel::OnMessage(msg);
}

// Sets up the player branches, then registers the builder for the settlements branch. The builder
// runs when the explorer asks for that branch; it makes a new item, registers it and inserts it as
// the first child of the map's node.
void InstallExplorerPanels() {
  InstallPlayerBranches();
  SetExplorerBranchBuilder(kBranchSettlements, [](CUITreeBrowser* browser, CBrowseable* map, int32_t) {
    auto* item = new CUISettlementsBrowseable();
    RegisterEditorTreeItem(item);
    browser->InsertItem(item, map, kInsertFirstChild);
  });
}
