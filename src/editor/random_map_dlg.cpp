/*
 * Runs the editor's random map dialog and turns its choices into a new map. The first opening
 * builds the one dialog instance and fills its boxes, and the number of player slots is kept
 * within what the chosen template and size allow. Generate collects the choices in a settings
 * record, hands it to the map generator and copies the outcome into the editor's players, map data
 * and view. Closing only hides the window, so the choices last until the dialog is deleted. Box
 * rows double as indices into the path and size tables, so their orders must match.
 */
#include "editor/random_map_dlg.h"

#include <algorithm>

#include "editor/edit_game.h"
#include "editor/file_dlg.h"
#include "editor/obj_props_support.h"
#include "foundation/file_service.h"
#include "game/hud/game_control_registry.h"
#include "game/map/map.h"
#include "game/objects/building.h"
#include "game/objects/settlement.h"
#include "game/scriptapi/sc_registry.h"
#include "game/shell/app_main.h"
#include "game/shell/game_loop.h"
#include "game/shell/setup_records.h"
#include "game/view/minimap.h"
#include "game/view/view.h"
#include "gfx/cursor_manager.h"
#include "gfx/desktop.h"
#include "persist/object_handles.h"
#include "randommap/random_map.h"
#include "ui/button.h"
#include "ui/combo_box.h"
#include "ui/control.h"
#include "ui/list.h"

using namespace objprops;

const char CZNRandomMapDlg::s_className[] = "CZNRandomMapDlg";
const char kRandomMapLayout[] = "EditorIni/RandomMap.ini";

namespace {

// Indexed by the row of the size box: Small is 8192, Normal 16384, Huge 32768. Another size needs
// a row in that box, an entry here and a wider clamp in FillSettings.
constexpr int32_t kSizes[] = {8192, 16384, 32768};
constexpr uint32_t kRaceBits = 0x2001000, kShownByPage = 0x8000;
CZNRandomMapDlg* g_dialog = nullptr;
RandomMapTemplateSource g_source;

// The front end's template list and player limits reach the dialog
// through SetRandomMapTemplateSource (the game and dmtool fill it); a
// program that does not gets the game folder's templates by file name,
// each allowing 8 players.
void ListTemplateFiles(int32_t, std::vector<std::pair<std::string, std::string>>* out) {
  FileFindData find;
  // A nonzero result ends the search at once and leaves the list empty.
  if (FileFindFirst(&find, "data/RandomMap/*.rm.xml")) return;
  std::vector<std::string> names;
  do {
    names.push_back(find.name);
  } while (!FileFindNext(&find));
  FileFindClose(&find);
  // Sorting makes the row order independent of the order in which the folder reports its files.
  std::sort(names.begin(), names.end());
  // The suffix ".rm.xml" has 7 characters, so "Continent.rm.xml" is shown as "Continent".
  for (const std::string& n : names) out->push_back({n.substr(0, n.size() - 7), "data/RandomMap/" + n});
}

// size is the row of the size box, 0 to 2, and not the map's width.
int32_t MaxPlayers(const std::string& path, int32_t size) {
  return g_source.maxPlayers ? g_source.maxPlayers(path, size) : 8;
}

void FillCombo(CUIComboBox* combo, std::initializer_list<const char*> texts) {
  ClearCombo(combo);
  for (const char* t : texts) AddComboRow(combo, Tr(t, ""), 0);
}

// A control of the players page: shown now when that page is current, else
// marked to show when it is.
void ShowOnPlayersPage(CUITemplateDlg* dlg, uint32_t id, bool shown) {
  CWindow* w = dlg->FindChild(static_cast<int32_t>(id));
  if (!w) return;
  // Both bits are cleared first, so a control ends with one of them at most, and a hidden one is
  // not left marked to come back with the page.
  const uint32_t style = w->GetStyle() & ~(kShownByPage | kUiVisible);
  if (!shown) w->SetStyle(style, false);
  else w->SetStyle(style | (dlg->GetCurrentPage() == 2 ? kUiVisible : kShownByPage), false);
  w->Invalidate(nullptr, true);
}

int32_t Selection(CWindow* dlg, uint32_t id) {
  CUIComboBox* combo = Child<CUIComboBox>(dlg, id);
  return combo ? combo->GetCurSel() : -1;
}

}  // namespace

void SetRandomMapTemplateSource(const RandomMapTemplateSource& source) { g_source = source; }

CZNRandomMapDlg::CZNRandomMapDlg(CWindow* parent) : CUITemplateDlg(parent) {}

CZNRandomMapDlg::~CZNRandomMapDlg() {
  // Drops the global pointer and the modal slot together with the window, whichever code deletes
  // it, so that neither refers to a dead dialog.
  if (g_dialog == this) g_dialog = nullptr;
  if (Desktop() && Desktop()->GetModalWindow() == this) Desktop()->SetModalWindow(nullptr);
}

void CZNRandomMapDlg::OnCreate() {
  // After a layout error neither the base class nor the filling runs. ShowRandomMapDialog reads
  // the error and deletes the dialog.
  m_createError = LoadLayout(kRandomMapLayout, nullptr, nullptr, GameControlRegistry);
  if (m_createError) return;
  CUITemplateDlg::OnCreate();
  InitRandomMapControls();
}

void CZNRandomMapDlg::InitRandomMapControls() {
  CUIComboBox* templ = Child<CUIComboBox>(this, kRmTemplate);
  ClearCombo(templ);
  m_paths.clear();
  std::vector<std::pair<std::string, std::string>> entries;
  if (g_source.list) g_source.list(0, &entries);
  else ListTemplateFiles(0, &entries);
  int32_t continent = -1;
  for (const auto& [shown, path] : entries) {
    // Compares the last 16 characters, the length of "Continent.rm.xml". The matching template is
    // preselected, the last one if several match; without a match row 0 is taken, and an empty
    // list selects nothing.
    if (path.size() >= 16 && path.compare(path.size() - 16, 16, "Continent.rm.xml") == 0) continent = int32_t(m_paths.size());
    // Row and path are added in step, so the selected row is the index into m_paths.
    AddComboRow(templ, shown, m_paths.size());
    m_paths.push_back(path);
  }
  if (templ) templ->SetCurSel(continent >= 0 ? continent : m_paths.empty() ? -1 : 0, false);
  FillCombo(Child<CUIComboBox>(this, kRmSize), {"Small", "Normal", "Huge"});
  if (CUIComboBox* c = Child<CUIComboBox>(this, kRmSize)) c->SetCurSel(0, false);
  FillCombo(Child<CUIComboBox>(this, kRmSeason), {"Spring", "Autumn", "Winter"});
  if (CUIComboBox* c = Child<CUIComboBox>(this, kRmSeason)) c->SetCurSel(0, false);
  // The race boxes must be filled before the player count below, because OnPlayerCount reads and
  // changes their selection.
  for (uint32_t k = 0; k < 8; ++k) {
    CUIComboBox* team = Child<CUIComboBox>(this, kRmTeam0 + k);
    FillCombo(team, {"None", "Team 1", "Team 2", "Team 3", "Team 4"});
    if (team) team->SetCurSel(0, false);
    CUIComboBox* race = Child<CUIComboBox>(this, kRmRace0 + k);
    FillCombo(race, {"Disabled", "Gaul", "Rome", "Random"});
    if (race) race->SetCurSel(3, false);
  }
  RefillPlayerCount();
  // Row 1 means two players. A template for one player gives row 0, and an empty box gives -1.
  if (CUIComboBox* c = Child<CUIComboBox>(this, kRmPlayers)) c->SetCurSel(std::min<int32_t>(1, int32_t(c->GetList()->GetCount()) - 1), false);
  OnPlayerCount(Selection(this, kRmPlayers));
  for (uint32_t i = 0; i < TZNRandomMapSettings::kSwitchCount; ++i)
    if (CUIButton* b = Child<CUIButton>(this, kRmSwitch0 + i)) b->SetCheck(1, true);
}

void CZNRandomMapDlg::RefillPlayerCount() {
  CUIComboBox* count = Child<CUIComboBox>(this, kRmPlayers);
  if (!count) return;
  const int32_t templ = Selection(this, kRmTemplate);
  const int32_t size = std::max(0, Selection(this, kRmSize));
  const int32_t most =
      std::clamp(templ >= 0 && templ < int32_t(m_paths.size()) ? MaxPlayers(m_paths[size_t(templ)], size) : 8, 0, 8);
  const int32_t before = count->GetCurSel();
  ClearCombo(count);
  for (int32_t i = 1; i <= most; ++i) AddComboRow(count, std::to_string(i), 0);
  // Keeps the earlier choice where it still fits. With row 5 (6 players) chosen and a template for
  // 4, sel becomes 3, the row "4". A limit of 0 gives -1, and OnPlayerCount then switches off each
  // slot.
  int32_t sel = before < 0 ? 0 : before;
  if (sel >= most) sel = most - 1;
  count->SetCurSel(sel, false);
  OnPlayerCount(sel);
}

// count is the row in the player box, one less than the number of players, hence the <= below: row
// 1 keeps slots 0 and 1 in play.
void CZNRandomMapDlg::OnPlayerCount(int32_t count) {
  for (uint32_t k = 0; k < 8; ++k) {
    CUIComboBox* race = Child<CUIComboBox>(this, kRmRace0 + k);
    const bool playing = int32_t(k) <= count;
    if (race) {
      // A slot in play that stands on Disabled returns to Random (3). This also resets a Disabled
      // picked by hand whenever the count, template or size changes.
      if (playing && race->GetCurSel() == 0) race->SetCurSel(3, false);
      if (!playing) race->SetCurSel(0, false);
    }
    ShowOnPlayersPage(this, kRmRace0 + k, playing);
    ShowOnPlayersPage(this, kRmLabel0 + k, playing);
    ShowOnPlayersPage(this, kRmTeam0 + k, playing && race && race->GetCurSel() != 0);
  }
  Invalidate(nullptr, true);
}

void CZNRandomMapDlg::FillSettings(TZNRandomMapSettings* s) const {
  auto* self = const_cast<CZNRandomMapDlg*>(this);
  const int32_t size = std::clamp(Selection(self, kRmSize), 0, 2);
  s->mapsize = kSizes[size];
  const int32_t templ = Selection(self, kRmTemplate);
  s->templ = templ >= 0 && templ < int32_t(m_paths.size()) ? m_paths[size_t(templ)] : std::string();
  for (uint32_t i = 0; i < TZNRandomMapSettings::kSwitchCount; ++i) {
    CUIButton* b = Child<CUIButton>(self, kRmSwitch0 + i);
    // Stored inverted: a checked button gives 0 and an unchecked one 1. A missing button gives 0,
    // like the checked state the dialog starts with.
    s->switches[i] = b && b->GetCheck() == 0 ? 1 : 0;
  }
  for (uint32_t k = 0; k < 8; ++k) {
    const int32_t race = Selection(self, kRmRace0 + k);
    // Row 0 is Disabled, and -1 is a missing box or no selection; both mean no player. The other
    // rows shift down by one: Gaul becomes 0, Rome 1, Random 2.
    if (race <= 0) {
      s->race[k] = TZNRandomMapSettings::kNoPlayer;
      s->teams[k] = -1;
    } else {
      s->race[k] = uint8_t(race - 1);
      s->teams[k] = int8_t(std::max(0, Selection(self, kRmTeam0 + k)));
    }
  }
}

void ApplyRandomMapResult(const TZNRandomMapSettings& settings, CZNMap* map, int32_t season) {
  CZNEditGame* game = GetEditGame();
  if (!game) return;
  game->SetEditorSeason(season);
  for (int32_t k = 0; k < 8; ++k) {
    CZNPlayerData* p = game->GetEditPlayerData(k);
    const bool playing = settings.race[k] != TZNRandomMapSettings::kNoPlayer;
    p->control = playing ? 2 : 4;
    // A race still above 1, such as Random, is stored as 0; a slot without a player gets 2 along
    // with control 4.
    p->race = playing ? (settings.race[k] <= 1 ? settings.race[k] : 0) : 2;
  }
  auto& mapData = const_cast<CZNMapData&>(game->GetMapData());
  const int32_t local = game->GetLocalPlayer() ? game->GetLocalPlayer()->ID() : -1;
  if (map) {
    for (CZNSettlement* s : map->settlements) {
      if (!s) continue;
      for (uint16_t h : s->buildinglist.handles) {
        auto* b = KindOf<CZNBuilding>(GetObjectByHandle(h));
        if (!b || !IsOfClass(b->GetScriptClass(), "BaseTownhall")) continue;
        const int32_t owner = b->GetPlayerNumber();
        CZNPlayerData* p = game->GetEditPlayerData(owner);
        if (!p) continue;
        // The town hall's screen point.
        const int32_t y = b->y * 181 / 256 - map->GetHeight(b->GetPos());
        p->startx = b->x;
        // With b->y 2560 and a map height of 10, y is 2560 * 181 / 256 - 10 = 1800; x is taken
        // unscaled. If a player owns several town halls, the last one visited sets the start.
        p->starty = y;
        if (owner == local) mapData.startx = b->x, mapData.starty = y;
      }
    }
  }
  mapData.width = mapData.height = settings.mapsize;
  if (g_view) {
    g_view->SetScrollBoundsFromMap();
    g_view->CenterOn(0, 0, nullptr);
  }
}

const char* CZNRandomMapDlg::Generate() {
  CZNEditGame* game = GetEditGame();
  if (!game) return "NOTFOUND";
  CursorManager::SetCursor("wait");
  game->SetModified();
  TZNRandomMapSettings settings;
  FillSettings(&settings);
  CZNMap* map = GetCurrentMap();
  // The generator gets the address of the map pointer and can put another map there, so the
  // current map is updated before the error is looked at. The same settings record is read again
  // by ApplyRandomMapResult.
  const char* err = GenerateRandomMap(&settings, &map, &game->GetSyncRandom());
  if (map != GetCurrentMap()) SetCurrentMap(map);
  if (err) {
    ShowEditorMessage("EditorIni/OkMsgBox.ini", "Random map generation failed - bad map template");
    // The empty scenario is requested in place of the failed map. This path returns early, so it
    // restores the cursor and closes the dialog itself.
    RequestLoadGame("packs/emptyscn");
    CursorManager::SetCursor("default");
    CloseDialog();
    return err;
  }
  // Season rows 0 to 2 become 1 to 3; the clamp turns a missing selection (-1) into the first
  // season.
  ApplyRandomMapResult(settings, map, std::clamp(Selection(this, kRmSeason), 0, 2) + 1);
  if (CDesktop* desktop = GetAppDesktop()) new CZNMiniMap(desktop);
  CursorManager::SetCursor("default");
  CloseDialog();
  return nullptr;
}

void CZNRandomMapDlg::CloseDialog() {
  if (Desktop() && Desktop()->GetModalWindow() == this) Desktop()->SetModalWindow(nullptr);
  // Passes the style bits of ShowRandomMapDialog the other way round: the window is hidden and not
  // deleted.
  ModifyStyle(0, 0x402, true);
  if (Parent()) Parent()->Invalidate(&Rect(), true);
}

int32_t CZNRandomMapDlg::OnMessage(HeapMessage* msg) {
  const uint32_t id = static_cast<uint32_t>(ControlIdOf(msg));
  if (msg->id == kComboMsgSelection) {
    // A new template or size can change the player limit. The next branch takes the race ids
    // 0x2001001 to 0x2001008; the team box of a slot lies 0x1000 higher, so 0x2001003 goes with
    // 0x2002003.
    if (id == kRmTemplate || id == kRmSize) {
      RefillPlayerCount();
    } else if ((id & 0xFFFFF000u) == kRaceBits && (id & 0xFFF) >= 1 && (id & 0xFFF) <= 8) {
      // A disabled slot's team is hidden.
      ShowOnPlayersPage(this, id + 0x1000, Selection(this, id) != 0);
    } else if (id == kRmPlayers) {
      OnPlayerCount(Selection(this, kRmPlayers));
    }
    return 0;
  }
  if (msg->id == kUiMsgNotify) {
    if (msg->param1 == kRmClose) {
      CloseDialog();
      return 0;
    }
    if (msg->param1 == kRmGenerate) {
      // Answer 0 starts the run; with another answer the map and the dialog stay as they are.
      if (AskYesNoCancel("Do you really want to lose your current map and replace it with a randomly generated one") == 0)
        Generate();
      return 0;
    }
  }
  return CUITemplateDlg::OnMessage(msg);
}

CZNRandomMapDlg* ShowRandomMapDialog() {
  CDesktop* desktop = GetAppDesktop();
  if (!desktop) return nullptr;
  // Built on first use. If creation fails the pointer is cleared again, so the next call makes a
  // new attempt.
  if (!g_dialog) {
    g_dialog = new CZNRandomMapDlg(desktop);
    g_dialog->OnCreate();
    if (g_dialog->GetCreateError()) {
      delete g_dialog;
      g_dialog = nullptr;
      return nullptr;
    }
  }
  desktop->SetModalWindow(g_dialog);
  desktop->BringToFront(g_dialog, true);
  g_dialog->ModifyStyle(0x402, 0, true);
  return g_dialog;
}

void DestroyRandomMapDialog() {
  // Deleting a null pointer does nothing, so this may be called when no dialog was ever opened.
  delete g_dialog;
  g_dialog = nullptr;
}

CZNRandomMapDlg* GetRandomMapDialog() { return g_dialog; }
