// The game settings dialog. Its controls hold the choices; the record of
// the set-up menu is read once when the dialog opens (LoadFromSetup) and a
// new one is built from the controls on OK (ApplySettings).
//
// Combo boxes and the scenario list keep their shown texts in the controls
// and their data texts (template paths, scenario paths, victory script
// names, threshold values) in vectors of the dialog, index for index.
//
// Rows and slots: the menu reads and writes rows through its current
// indexmap. ApplySettings works on a copy of the row types that moves with
// the new record's indexmap when a human changes rows, and writes the
// changed types back through the rows they came from before the menu takes
// the new record.
#include "frontend/game_settings_dlg.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "foundation/hash_ini.h"
#include "foundation/translation_table.h"
#include "frontend/frontend_internal.h"
#include "frontend/menu_frame.h"
#include "frontend/setup_lists.h"
#include "frontend/setup_start.h"
#include "game/gameplay/game_setup.h"
#include "game/hud/game_control_registry.h"
#include "game/shell/app_main.h"
#include "game/shell/game_description.h"
#include "game/shell/game_settings.h"
#include "game/shell/game_time.h"
#include "game/shell/player_data.h"
#include "gfx/desktop.h"
#include "text/language.h"
#include "ui/button.h"
#include "ui/combo_box.h"
#include "ui/list.h"
#include "ui/text_w.h"

namespace {

// The constructor sets this pointer and the destructor clears it. OpenGameSettings returns early
// while it is set, so a second request leaves the open dialog as it is.
CZNUIGameSettings* g_openDialog = nullptr;

// The order of these tables is part of the logic, because item numbers are turned into values:
// game type item 0 is a random map and item + 1 is its page, and season item + 1 is the recorded
// season. The population and speed names also form constant keys, such as "LowPop" and
// "SlowSpeed", so changing a text here changes the lookup too.
const char* const kGameTypes[] = {"Random map", "Custom map"};
const char* const kGold[] = {"1250", "2500", "5000", "10000", "Default"};
const char* const kPopulation[] = {"Low", "Normal", "High"};
const char* const kSeasons[] = {"Spring", "Autumn", "Winter"};
const char* const kSpeeds[] = {"Slow", "Normal", "Fast", "Fastest", "Variable"};
const char* const kSizeFilter[] = {"Small", "Normal", "Huge", "All"};
// Runs index for index with kSizeFilter. The -1 of "All" is also what RefillScenarios passes when
// no filter item is selected.
const int32_t kSizeFilterValues[] = {8192, 16384, 32768, -1};
const char* const kMapSizes[] = {"Small", "Normal", "Huge"};
constexpr int32_t kGoldDefaultItem = 4;
constexpr int32_t kSpeedVariableItem = 4;
constexpr int32_t kHugeMapSize = 2;
constexpr uint32_t kHumansRed = 0xFF0000, kHumansWhite = 0xFFFFFF;
constexpr char kMapDefault[] = "Map Default";

// The seed drawn on OK is the clock times this (wrapping).
constexpr uint32_t kSeedFactor = 0x12345678;

// The features' boxes 0x1000001 to 0x1000007 are bits 1 to 7 of
// randommapflags, 0x1000000 bit 8; the ruins box also sets bit 9.
constexpr uint32_t kFeatureBits[8] = {kRandomMapNoWildlife, kRandomMapNoCaves,       kRandomMapNoTents,
                                      kRandomMapNoStonehenges, kRandomMapNoRuins,     kRandomMapNoOutposts,
                                      kRandomMapNoVillages,    kRandomMapNoStrongholds};

// Texts made only of digits are not translated.
std::string TableText(const char* text, const char* context) {
  // Starts false for an empty text, which therefore goes to Translate. "1250" stays as it is, so
  // ReadGold can parse it from the edit field and LoadOptionValues can find it by its number.
  bool digits = *text != 0;
  for (const char* p = text; *p; ++p) digits = digits && *p >= '0' && *p <= '9';
  return digits ? std::string(text) : frontend::Translate(text, context);
}

template <size_t N>
std::vector<std::string> TableTexts(const char* const (&table)[N], const char* context) {
  std::vector<std::string> out;
  for (const char* t : table) out.push_back(TableText(t, context));
  return out;
}

// The [GamePlay] constants "<name><suffix>" in table order, up to the first
// one missing.
template <size_t N>
std::vector<int32_t> ConstantValues(const char* const (&names)[N], const char* suffix) {
  std::vector<int32_t> out;
  for (const char* name : names) {
    int32_t value = 0;
    const std::string key = std::string(name) + suffix;
    // Stopping at the first gap keeps the result aligned with the names: value i belongs to item
    // i. Skipping a missing name would shift the later values onto the wrong items. A short result
    // is fine, since the readers check the item against its size.
    if (!g_constIni || g_constIni->GetInt("GamePlay", key.c_str(), &value)) break;
    out.push_back(value);
  }
  return out;
}

// The index of the first value at least `wanted`, -1 when none is.
int32_t FirstAtLeast(const std::vector<int32_t>& values, int32_t wanted) {
  // Goes by table order, not by nearness. With 100, 200, 300 a wanted 150 gives index 1, and 400
  // gives -1, which leaves the combo box without a selection.
  for (size_t i = 0; i < values.size(); ++i)
    if (values[i] >= wanted) return int32_t(i);
  return -1;
}

// Counterpart of the strdup in SetListItems: the items own heap copies of their texts, so these
// must be released with free and not with delete.
void FreeItemText(CUISList*, UIListItem* item) {
  std::free(const_cast<char*>(item->text));
  item->text = nullptr;
}

// Replaces the whole contents of a list. The callback is set before the old items are deleted, and
// each text is inserted at the current end, so item i shows texts[i]. The data vectors of the
// dialog rely on that order.
void SetListItems(CUISList* list, const std::vector<std::string>& texts) {
  if (!list) return;
  list->SetFreeCallback(FreeItemText);
  list->DeleteItems(0, list->GetCount(), false);
  for (const std::string& t : texts) list->InsertItem(strdup(t.c_str()), nullptr, 0, 0, list->GetCount(), false);
  list->SetItemCount(list->GetCount(), true);
}

std::vector<std::string> Shown(const SetupList& list) {
  std::vector<std::string> out;
  for (const SetupListItem& i : list.items) out.push_back(i.shown);
  return out;
}
std::vector<std::string> Data(const SetupList& list) {
  std::vector<std::string> out;
  for (const SetupListItem& i : list.items) out.push_back(i.data);
  return out;
}

// The first entry equal to `text` ignoring ASCII case, -1 when none is.
int32_t FindIgnoringCase(const std::vector<std::string>& entries, const std::string& text) {
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string& e = entries[i];
    // Only the letters A to Z are folded, so other bytes, such as those of UTF-8 characters, must
    // match exactly. Of several equal entries the first wins, and an empty text matches only an
    // empty entry.
    if (e.size() != text.size()) continue;
    bool same = true;
    for (size_t k = 0; k < e.size() && same; ++k) {
      const char a = e[k] >= 'A' && e[k] <= 'Z' ? char(e[k] + 32) : e[k];
      const char b = text[k] >= 'A' && text[k] <= 'Z' ? char(text[k] + 32) : text[k];
      same = a == b;
    }
    if (same) return int32_t(i);
  }
  return -1;
}

// strnlen stops at the field's size, so a fixed-size field filled to its last byte without a
// terminator is not read past its end.
std::string FieldText(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

// The threshold list of a victory condition: the numbered constants named
// after the script without its number, as the summary looks them up.
std::string ThresholdPrefix(const std::string& script) {
  // Cuts at the first blank only: "2 Some Name" gives "Some Name". A script name without a blank
  // is used whole.
  const size_t blank = script.find(' ');
  return blank == std::string::npos ? script : script.substr(blank + 1);
}

std::string FormatText(const char* pattern, const std::string& arg) {
  char buffer[1024];
  // Without a loaded translation table an empty one does the formatting, so a pattern with a mark
  // such as %s1 takes the same path in both cases.
  if (g_gameTranslation) {
    g_gameTranslation->Format(buffer, sizeof buffer, pattern, arg.c_str());
  } else {
    CTranslationTable empty;
    empty.Format(buffer, sizeof buffer, pattern, arg.c_str());
  }
  return buffer;
}

// Settings and map description of a scenario (single-player kind); null
// when they cannot be built.
std::unique_ptr<TZNBasicGameSettings> ScenarioSettings(const std::string& path, CZNMapData* map) {
  TZNBasicGameSettings* settings = nullptr;
  const char* err = CreateGameSettings(path.c_str(), &settings, kGameTypeSingle, map);
  // On an error the settings may or may not have been allocated; delete accepts null, so both
  // cases are covered. The callers get null and show an empty description or no players.
  if (err) {
    delete settings;
    frontend::Log("%s", (path + ": " + err).c_str());
    return nullptr;
  }
  return std::unique_ptr<TZNBasicGameSettings>(settings);
}

// Player records a human can take: control Human (0) or Both (2).
bool HumanRecord(const CZNPlayerData& p) { return p.control == 0 || p.control == 2; }

}  // namespace

// ---- the set-up menu's side ----

void GameSetupHost::DetachGameSettings() {
  // A dialog opened for another host keeps its menu. The dialog's methods test m_menu before using
  // it, so the dialog can also run without one.
  if (g_openDialog && g_openDialog->Menu() == this) g_openDialog->Detach();
}

CZNUIGameSettings* GetOpenGameSettings() { return g_openDialog; }

void OpenGameSettings(GameSetupHost* menu) {
  if (g_openDialog || !FrontEndDesktop()) return;
  auto* dialog = new CZNUIGameSettings(menu);
  // The layout has to be loaded before OnCreate, which looks up the child controls by id. When
  // loading fails, deleting the dialog also clears g_openDialog through the destructor, so a later
  // request can try again.
  if (const char* err = dialog->LoadMenuLayout()) {
    frontend::Log("menuini/Settings.ini: %s", err);
    delete dialog;
    return;
  }
  dialog->OnCreate();
  CWindow* at = menu ? menu->GetSetupWindow() : nullptr;
  if (at) {
    // Moves by the distance between the two centres. A menu from 100 to 500 has its centre at 300,
    // a dialog from 0 to 200 at 100, so the dialog moves 200 to the right.
    const TShortRect m = at->Rect(), r = dialog->Rect();
    frontend::MoveBy(dialog, (m.left + m.right) / 2 - (r.left + r.right) / 2, (m.top + m.bottom) / 2 - (r.top + r.bottom) / 2);
  } else {
    frontend::CentreOnDesktop(dialog);
  }
}

// ---- the dialog ----

CZNUIGameSettings::CZNUIGameSettings(GameSetupHost* menu) : CUITemplateDlg(FrontEndDesktop()), m_menu(menu) {
  g_openDialog = this;
}

CZNUIGameSettings::~CZNUIGameSettings() {
  if (g_openDialog == this) g_openDialog = nullptr;
}

const char* CZNUIGameSettings::LoadMenuLayout() {
  return LoadLayout("menuini/Settings.ini", nullptr, nullptr, GameControlRegistry);
}

namespace {

CUIComboBox* Combo(CUIDialog* d, uint32_t id) { return d->FindChildAs<CUIComboBox>(id); }

// A missing combo box gives -1, the same as a box with nothing selected, so callers need just one
// check.
int32_t Selection(CUIDialog* d, uint32_t id) {
  CUIComboBox* c = Combo(d, id);
  return c ? c->GetCurSel() : -1;
}

// The texts go in before the selection, because `select` counts in the new list. With -1 nothing
// is selected.
void Fill(CUIDialog* d, uint32_t id, const std::vector<std::string>& texts, int32_t select) {
  if (CUIComboBox* c = Combo(d, id)) {
    SetListItems(c->GetList(), texts);
    c->SetCurSel(select, false);
  }
}

void SetChecked(CUIDialog* d, uint32_t id, bool on) {
  if (auto* b = d->FindChildAs<CUIButton>(id)) b->SetCheck(on ? 1 : 0, true);
}
bool Checked(CUIDialog* d, uint32_t id) {
  auto* b = d->FindChildAs<CUIButton>(id);
  return b && b->GetCheck() != 0;
}

// The disabled style bit doubles as state of the dialog: Disabled reads it back to decide whether
// a victory script applies and whether a double click may act as OK.
void GameSettingsDlgEnable(CUIDialog* d, uint32_t id, bool on) { frontend::ChildStyle(d, id, on ? 0 : kUiDisabled, on ? kUiDisabled : 0); }
bool Disabled(CUIDialog* d, uint32_t id) {
  CWindow* w = d->FindChild(static_cast<int32_t>(id));
  return w && (w->GetStyle() & kUiDisabled);
}

void SetText(CUIDialog* d, uint32_t id, const std::string& text) {
  if (auto* t = d->FindChildAs<CUITextW>(id)) t->SetText(text.c_str(), true);
}

// The text shown in a combo box's edit field.
std::string EditText(CUIDialog* d, uint32_t id) {
  CUIComboBox* c = Combo(d, id);
  return c && c->GetEdit() ? c->GetEdit()->GetTextUtf8() : std::string();
}
void SetEditText(CUIDialog* d, uint32_t id, const std::string& text) {
  CUIComboBox* c = Combo(d, id);
  if (c && c->GetEdit()) c->GetEdit()->SetText(text.c_str(), true);
}

// Places a count text right of its label: 5 to 25 units beyond the label.
void PlaceRightOf(CUIDialog* d, uint32_t id, uint32_t labelId) {
  CWindow* w = d->FindChild(static_cast<int32_t>(id));
  CWindow* label = d->FindChild(static_cast<int32_t>(labelId));
  if (!w || !label) return;
  TShortRect r = w->Rect();
  r.left = static_cast<int16_t>(label->Rect().right + 5);
  r.right = static_cast<int16_t>(label->Rect().right + 25);
  w->SetRect(r, true, false);
  if (auto* c = KindOf<CUIControl>(w)) c->SetAnchorRect(r);
}

}  // namespace

void CZNUIGameSettings::OnCreate() {
  PlaceRightOf(this, kGsTemplateMax, kGsTemplateMaxLabel);
  PlaceRightOf(this, kGsTemplateHumans, kGsTemplateHumansLabel);
  PlaceRightOf(this, kGsScenarioMax, kGsScenarioMaxLabel);
  PlaceRightOf(this, kGsScenarioHumans, kGsScenarioHumansLabel);
  CUITemplateDlg::OnCreate();

  Fill(this, kGsGameType, TableTexts(kGameTypes, "gametype"), 0);
  Fill(this, kGsGold, TableTexts(kGold, "gold"), -1);
  Fill(this, kGsPopulation, TableTexts(kPopulation, "population"), 1);
  Fill(this, kGsSeason, TableTexts(kSeasons, "season"), 1);
  Fill(this, kGsSpeed, TableTexts(kSpeeds, "speed"), kSpeedVariableItem);
  SetupList scripts;
  ListGameScripts(&scripts);
  m_victoryScripts = Data(scripts);
  Fill(this, kGsVictory, Shown(scripts), scripts.selected);
  Fill(this, kGsMapSize, TableTexts(kMapSizes, "mapsize"), 1);
  Fill(this, kGsSizeFilter, TableTexts(kSizeFilter, "sizefilter"), 3);
  // The two refills read the map size and size filter boxes, so those must be filled by now.
  // LoadFromSetup below then searches the path vectors that the refills build.
  RefillTemplates();
  RefillScenarios();

  // The box is only hidden. LoadFromSetup still sets its check and ApplySettings still reads it,
  // so the recorded value passes through unchanged.
  if (!m_menu || !m_menu->HasSessionShell()) {
    frontend::ChildStyle(this, kGsNoBonus, 0, kUiVisible);
    frontend::ChildStyle(this, kGsNoBonusLabel, 0, kUiVisible);
  }
  if (m_menu) LoadFromSetup(m_menu->GetGameSetup());
  // OnMessage shows the dialog and sets m_initialised when this arrives. Until then a map size
  // message is dropped and SelectScenario does not call FillFromMap, which keeps the values just
  // loaded from the set-up from being replaced by defaults.
  PostWindowMessage(this, kGsMsgShown, 0, 0, 0);
}

void CZNUIGameSettings::RefillTemplates() {
  // The templates depend on the map size, so this must run again whenever the size box changes.
  // Without a selection, size 1 (Normal) is used. The selection made here is the list's own;
  // callers that want to keep an earlier template search for its path afterwards.
  const int32_t size = Selection(this, kGsMapSize);
  SetupList templates;
  std::vector<std::string> allPaths;
  ListRandomMapTemplates(&templates, &allPaths, size < 0 ? 1 : size, false);
  m_templatePaths = Data(templates);
  Fill(this, kGsTemplate, Shown(templates), templates.selected);
}

void CZNUIGameSettings::RefillScenarios() {
  const int32_t filter = Selection(this, kGsSizeFilter);
  SetupList scenarios;
  ListScenarios(&scenarios, kGameTypeSingle, filter >= 0 && filter < 4 ? kSizeFilterValues[filter] : -1);
  m_scenarioPaths = Data(scenarios);
  if (auto* list = FindChildAs<CUISList>(kGsScenarios)) {
    SetListItems(list, Shown(scenarios));
    list->SelectOnly(scenarios.selected, false, true);
    list->SetCurrent(scenarios.selected, false, true);
  }
  // An empty list blocks OK only on page 2, the custom map page. This is a first setting:
  // ShowPlayerCounts decides again as soon as a map is selected.
  GameSettingsDlgEnable(this, kGsOk, !m_scenarioPaths.empty() || GetCurrentPage() != 2);
}

// Rebuilds the threshold list for the selected victory script and selects `keep` again if the new
// list has it, otherwise the first entry. The victory box must already have its selection and its
// enabled state, since a disabled box gives an empty, disabled threshold list.
void CZNUIGameSettings::RefillThresholds(const std::string& keep) {
  const int32_t script = Selection(this, kGsVictory);
  SetupList thresholds;
  if (script >= 0 && script < int32_t(m_victoryScripts.size()) && !Disabled(this, kGsVictory))
    ReadGameConstants(ThresholdPrefix(m_victoryScripts[size_t(script)]), &thresholds);
  else
    thresholds.enabled = false;
  m_thresholds = Data(thresholds);
  int32_t select = FindIgnoringCase(m_thresholds, keep);
  if (select < 0) select = m_thresholds.empty() ? -1 : 0;
  Fill(this, kGsThreshold, Shown(thresholds), select);
  GameSettingsDlgEnable(this, kGsThreshold, thresholds.enabled);
}

// Besides showing the two numbers this decides on the OK button. With 5 humans and a map for 4 the
// number turns red and OK is disabled; 4 humans on that map are accepted. Without a menu the
// humans count as 0. A caller with a further reason to block OK must disable it after this call.
void CZNUIGameSettings::ShowPlayerCounts(uint32_t maxId, uint32_t humansId, int32_t maximum) {
  const int32_t humans = m_menu ? m_menu->GetGameSetup().humans : 0;
  SetText(this, humansId, std::to_string(humans));
  SetText(this, maxId, std::to_string(maximum));
  const bool tooFew = maximum < humans;
  if (auto* t = FindChildAs<CUITextW>(humansId)) {
    const uint32_t colour = tooFew ? kHumansRed : kHumansWhite;
    t->SetColors(&colour, nullptr, nullptr);
    t->Invalidate(nullptr, true);
  }
  GameSettingsDlgEnable(this, kGsOk, !tooFew);
}

void CZNUIGameSettings::SelectTemplate(int32_t item) {
  const int32_t size = Selection(this, kGsMapSize);
  // An item outside the list gives a maximum of 0, so OK is disabled as soon as the set-up holds
  // one human.
  const int32_t maximum = item >= 0 && item < int32_t(m_templatePaths.size())
                              ? GetTemplateMaxPlayers(m_templatePaths[size_t(item)], size < 0 ? 1 : size)
                              : 0;
  ShowPlayerCounts(kGsTemplateMax, kGsTemplateHumans, maximum);
}

void CZNUIGameSettings::SelectScenario(int32_t item) {
  if (item < 0 || item >= int32_t(m_scenarioPaths.size())) {
    SetText(this, kGsDescription, "");
    ShowPlayerCounts(kGsScenarioMax, kGsScenarioHumans, 0);
    // ShowPlayerCounts alone would leave OK enabled with 0 humans, since 0 places are then enough.
    // With no scenario chosen it has to be disabled here, after that call.
    GameSettingsDlgEnable(this, kGsOk, false);
    return;
  }
  CZNMapData map;
  std::unique_ptr<TZNBasicGameSettings> settings = ScenarioSettings(m_scenarioPaths[size_t(item)], &map);
  if (!settings) {
    SetText(this, kGsDescription, "");
    ShowPlayerCounts(kGsScenarioMax, kGsScenarioHumans, 0);
    return;
  }
  // A scenario brings its own options, but only when the player picks it on the custom map page.
  // Before the dialog is initialised the set-up's record has priority.
  if (GetCurrentPage() == 2 && m_initialised) FillFromMap(*settings, map);
  SetText(this, kGsDescription, FormatText("Description: %s1", settings->gamedata.description));
  int32_t maximum = 0;
  for (int32_t k = 0; k < 8; ++k) maximum += HumanRecord(settings->playerdata[k]) ? 1 : 0;
  ShowPlayerCounts(kGsScenarioMax, kGsScenarioHumans, maximum);
}

// Shared by LoadFromSetup and FillFromMap: turns recorded values into combo selections.
// ApplySettings does the reverse, so a change to one mapping needs the same change there.
void CZNUIGameSettings::LoadOptionValues(int32_t startinggold, int32_t worldpop, int32_t gamespeed, int32_t season,
                                         const char* victorycond, const char* victorytreshold) {
  if (CUIComboBox* gold = Combo(this, kGsGold)) {
    if (startinggold == -1) {
      gold->SetCurSel(kGoldDefaultItem, false);
    } else {
      // A number the list lacks stays in the edit field, so OK keeps it.
      const std::string number = std::to_string(startinggold);
      const int32_t item = FindIgnoringCase(TableTexts(kGold, "gold"), number);
      gold->SetCurSel(item, false);
      if (item < 0) SetEditText(this, kGsGold, number);
    }
  }
  // A value between two constants moves up. With constants 100, 200, 300 a recorded 150 selects
  // the second item, and OK then writes 200. A value above them all selects nothing, and
  // ApplySettings then keeps the recorded one.
  if (CUIComboBox* pop = Combo(this, kGsPopulation))
    pop->SetCurSel(FirstAtLeast(ConstantValues(kPopulation, "Pop"), worldpop), false);
  if (CUIComboBox* speed = Combo(this, kGsSpeed))
    speed->SetCurSel(gamespeed == -1 ? kSpeedVariableItem : FirstAtLeast(ConstantValues(kSpeeds, "Speed"), gamespeed),
                     false);
  // Seasons are recorded from 1: season 2 selects item 1, Autumn. A season of 0 gives -1, no
  // selection, which ApplySettings leaves untouched.
  if (CUIComboBox* seasons = Combo(this, kGsSeason)) seasons->SetCurSel(season - 1, false);
  // "Map Default" is not one of the scripts. It is shown as text in a disabled box, and
  // ApplySettings writes it back when it finds the box disabled.
  if (std::strcmp(victorycond, kMapDefault) == 0) {
    GameSettingsDlgEnable(this, kGsVictory, false);
    if (CUIComboBox* v = Combo(this, kGsVictory)) v->SetCurSel(-1, false);
    SetEditText(this, kGsVictory, frontend::Translate(kMapDefault, ""));
  } else {
    GameSettingsDlgEnable(this, kGsVictory, true);
    int32_t item = FindIgnoringCase(m_victoryScripts, victorycond);
    if (item < 0) item = m_victoryScripts.empty() ? -1 : 0;
    if (CUIComboBox* v = Combo(this, kGsVictory)) v->SetCurSel(item, false);
  }
  // Comes last because RefillThresholds reads the selection and the disabled bit of the victory
  // box set just above.
  RefillThresholds(victorytreshold);
}

void CZNUIGameSettings::LoadFromSetup(const TZNGameSetup& setup) {
  const bool random = setup.randommap != 0;
  SelectPage(random ? 1 : 2);
  if (CUIComboBox* type = Combo(this, kGsGameType)) type->SetCurSel(random ? 0 : 1, false);
  const std::string mapname = FieldText(setup.mapname, sizeof setup.mapname);
  // The order matters: the size selects which templates are listed, and only then can the recorded
  // path be found among them. If the path is not in the list, the selection made by
  // RefillTemplates stays.
  if (random) {
    if (CUIComboBox* size = Combo(this, kGsMapSize))
      size->SetCurSel(setup.mapsize >= 0 && setup.mapsize < 3 ? setup.mapsize : 1, false);
    RefillTemplates();
    int32_t item = FindIgnoringCase(m_templatePaths, mapname);
    if (item >= 0)
      if (CUIComboBox* t = Combo(this, kGsTemplate)) t->SetCurSel(item, false);
    SelectTemplate(Selection(this, kGsTemplate));
  } else {
    const int32_t item = FindIgnoringCase(m_scenarioPaths, mapname);
    if (auto* list = FindChildAs<CUISList>(kGsScenarios)) {
      list->SelectOnly(item, false, true);
      if (item >= 0) list->SetCurrent(item, false, true);
    }
    CZNMapData map;
    // Loaded by the recorded path and not by the list item, so the description appears even when
    // the list lacks that scenario.
    std::unique_ptr<TZNBasicGameSettings> settings = ScenarioSettings(mapname, &map);
    SetText(this, kGsDescription,
            settings ? FormatText("Description: %s1", settings->gamedata.description) : std::string());
    ShowPlayerCounts(kGsScenarioMax, kGsScenarioHumans, setup.maxplayers);
    // Must follow ShowPlayerCounts, which would otherwise enable OK again although no list item
    // stands for the map.
    if (item < 0) GameSettingsDlgEnable(this, kGsOk, false);
  }
  LoadOptionValues(setup.startinggold, setup.worldpop, setup.gamespeed, setup.season,
                   FieldText(setup.victorycond, sizeof setup.victorycond).c_str(),
                   FieldText(setup.victorytreshold, sizeof setup.victorytreshold).c_str());
  SetChecked(this, kGsNoFog, setup.nofogofwar != 0);
  SetChecked(this, kGsNoExploration, setup.noexploration != 0);
  SetChecked(this, kGsSharedControl, setup.sharedcontrol != 0);
  SetChecked(this, kGsSharedSupport, setup.sharedsupport != 0);
  SetChecked(this, kGsNoBonus, setup.nobonus != 0);
  // The eight feature boxes have consecutive ids in the order of kFeatureBits. ApplySettings and
  // the clear button count through them in the same way.
  for (uint32_t i = 0; i < 8; ++i) SetChecked(this, kGsNoWildlife + i, (setup.randommapflags & kFeatureBits[i]) != 0);
}

void CZNUIGameSettings::FillFromMap(const TZNBasicGameSettings& settings, const CZNMapData& map) {
  const CZNGameData& game = settings.gamedata;
  LoadOptionValues(settings.startinggold, settings.worldpop, settings.gamespeed, game.season,
                   game.victory_condition.c_str(), game.victory_threshold.c_str());
  // A fixed amount of gold from the map is shown as if typed, with no item selected, even when the
  // list has that number. ReadGold takes the number from the text, so the value stays the same.
  if (settings.startinggold != -1) {
    if (CUIComboBox* gold = Combo(this, kGsGold)) gold->SetCurSel(-1, false);
    SetEditText(this, kGsGold, std::to_string(settings.startinggold));
  }
  SetChecked(this, kGsNoFog, map.NoFog != 0);
  SetChecked(this, kGsNoExploration, map.NoExplore != 0);
}

namespace {

// Starting gold from the gold combo: -1 for "Default", else the number in
// its text (typed or chosen). A text that is no number counts as the map's
// default.
int32_t ReadGold(CUIDialog* d) {
  const std::string text = EditText(d, kGsGold).substr(0, 128);
  // Both conditions are needed: after typing over "Default" the item may still be selected while
  // the text holds a number. Below, "3000 gold" gives 3000, as strtol stops at the first character
  // that is not a digit, and "abc" gives -1.
  if (Selection(d, kGsGold) == kGoldDefaultItem && text == TableText(kGold[kGoldDefaultItem], "gold")) return -1;
  const char* p = text.c_str();
  while (*p == ' ') ++p;
  char* end = nullptr;
  const long value = std::strtol(p, &end, 10);
  if (end == p) return -1;
  return static_cast<int32_t>(value);
}

// The rows as ApplySettings sees them: type and presence per row, and the
// row of the menu's current indexmap that shows the same slot.
struct Rows {
  int32_t type[8];
  bool present[8];
  int32_t from[8];
  int32_t before[8];

  void Read(GameSetupHost* menu) {
    for (int32_t r = 0; r < 8; ++r) {
      int32_t t = kSetupSlotOpen;
      present[r] = menu ? menu->GetSlotType(r, &t) : true;
      // A row without a player counts as open in both arrays. If it stays open, `type` equals
      // `before` and the menu is not told of a change.
      type[r] = before[r] = present[r] ? t : kSetupSlotOpen;
      from[r] = r;
    }
  }
  // Moves all that belongs to the slots in one step, so `from` and `before` still describe the
  // right slot afterwards. The race and control of the record stay put, because they belong to the
  // map's rows.
  void Exchange(TZNGameSetup* s, int32_t a, int32_t b) {
    std::swap(s->indexmap[a], s->indexmap[b]);
    std::swap(type[a], type[b]);
    std::swap(present[a], present[b]);
    std::swap(from[a], from[b]);
    std::swap(before[a], before[b]);
  }
};

// Rows below maxplayers are usable (a row without a player opens); rows
// from it on take no player unless a human sits there.
void FitRowsToMax(TZNGameSetup* s, Rows* rows) {
  for (int32_t r = 0; r < 8; ++r) {
    if (r < s->maxplayers) {
      if (rows->type[r] == kSetupSlotUnavailable || !rows->present[r]) rows->type[r] = kSetupSlotOpen;
    } else {
      s->control[r] = kSetupControlNone;
      // A human beyond the limit stays human although the row's control is now None. ApplySettings
      // looks for exactly this pair to find the humans it has to move, so this function must run
      // before that step.
      if (rows->type[r] != kSetupSlotHuman) rows->type[r] = kSetupSlotUnavailable;
    }
  }
}

}  // namespace

void CZNUIGameSettings::ApplySettings(TZNGameSetup* setup) {
  // Starts from the menu's record so that settings without a control here, and values whose combo
  // box has no selection, keep what they had. Without a menu the caller's record is the base.
  TZNGameSetup s = m_menu ? m_menu->GetGameSetup() : *setup;
  Rows rows;
  rows.Read(m_menu);

  s.nofogofwar = Checked(this, kGsNoFog) ? 1 : 0;
  s.noexploration = Checked(this, kGsNoExploration) ? 1 : 0;
  s.sharedcontrol = Checked(this, kGsSharedControl) ? 1 : 0;
  s.sharedsupport = Checked(this, kGsSharedSupport) ? 1 : 0;
  s.nobonus = Checked(this, kGsNoBonus) ? 1 : 0;
  s.randommap = Selection(this, kGsGameType) == 0 ? 1 : 0;
  s.startinggold = ReadGold(this);
  const std::vector<int32_t> pops = ConstantValues(kPopulation, "Pop");
  const int32_t pop = Selection(this, kGsPopulation);
  if (pop >= 0 && pop < int32_t(pops.size())) s.worldpop = pops[size_t(pop)];
  const std::vector<int32_t> speeds = ConstantValues(kSpeeds, "Speed");
  const int32_t speed = Selection(this, kGsSpeed);
  if (speed == kSpeedVariableItem) s.gamespeed = -1;
  else if (speed >= 0 && speed < int32_t(speeds.size())) s.gamespeed = speeds[size_t(speed)];

  if (s.randommap) {
    const int32_t size = Selection(this, kGsMapSize);
    const int32_t item = Selection(this, kGsTemplate);
    s.mapsize = size < 0 ? 1 : size;
    const std::string path = item >= 0 && item < int32_t(m_templatePaths.size()) ? m_templatePaths[size_t(item)] : "";
    CopySetupText(s.mapname, sizeof s.mapname, path.c_str());
    s.maxplayers = static_cast<uint16_t>(path.empty() ? 0 : GetTemplateMaxPlayers(path, s.mapsize));
    for (int32_t r = 0; r < 8 && r < s.maxplayers; ++r) s.control[r] = kSetupControlAny;
    FitRowsToMax(&s, &rows);
  } else {
    auto* list = FindChildAs<CUISList>(kGsScenarios);
    const int32_t item = list ? list->GetFirstSelected() : -1;
    const std::string path = item >= 0 && item < int32_t(m_scenarioPaths.size()) ? m_scenarioPaths[size_t(item)] : "";
    CopySetupText(s.mapname, sizeof s.mapname, path.c_str());
    CZNMapData map;
    std::unique_ptr<TZNBasicGameSettings> settings = path.empty() ? nullptr : ScenarioSettings(path, &map);
    int32_t taken = 0;
    if (settings) {
      // For a custom map mapsize holds the map's width, not an item of the size box. LoadFromSetup
      // therefore uses it as an item only for random maps.
      s.mapsize = map.width;
      for (int32_t i = 0; i < 8; ++i) s.race[i] = static_cast<uint8_t>(settings->playerdata[i].race);
      // The map's Human and Both records take the rows in order; each row
      // takes the race of the record it got.
      for (int32_t k = 0; k < 8; ++k) {
        const CZNPlayerData& p = settings->playerdata[k];
        if (!HumanRecord(p)) continue;
        // Closes the gaps between the map's records. If records 0 and 2 can be human and record 1
        // cannot, they take rows 0 and 1, so row 1 gets the race and control of record 2, and
        // maxplayers becomes 2.
        const int32_t r = taken++;
        if (rows.type[r] == kSetupSlotUnavailable || !rows.present[r]) rows.type[r] = kSetupSlotOpen;
        s.race[r] = static_cast<uint8_t>(p.race);
        s.control[r] = static_cast<uint8_t>(p.control);
      }
    }
    // Stays 0 when no scenario is chosen or it cannot be loaded. FitRowsToMax then makes every row
    // without a human unavailable.
    s.maxplayers = static_cast<uint16_t>(taken);
    FitRowsToMax(&s, &rows);
  }

  const int32_t season = Selection(this, kGsSeason);
  if (season >= 0) s.season = season + 1;
  const int32_t victory = Selection(this, kGsVictory);
  if (victory < 0 || victory >= int32_t(m_victoryScripts.size()) || Disabled(this, kGsVictory))
    CopySetupText(s.victorycond, sizeof s.victorycond, kMapDefault);
  else
    CopySetupText(s.victorycond, sizeof s.victorycond, m_victoryScripts[size_t(victory)].c_str());
  const int32_t threshold = Selection(this, kGsThreshold);
  CopySetupText(s.victorytreshold, sizeof s.victorytreshold,
                threshold >= 0 && threshold < int32_t(m_thresholds.size()) ? m_thresholds[size_t(threshold)].c_str()
                                                                           : "");
  s.seed = RealTimeNow() * kSeedFactor;
  s.check = kBuildNumber;

  // Computer players leave rows that only humans may take or that lie
  // beyond the map; a human in a row without a player moves to the first
  // row a human may take that holds none.
  for (int32_t r = 0; r < 8; ++r)
    if (rows.type[r] == kSetupSlotComputer && (s.control[r] == kSetupControlHuman || r >= s.maxplayers))
      rows.type[r] = kSetupSlotOpen;
  for (int32_t r = 0; r < 8; ++r) {
    if (rows.type[r] != kSetupSlotHuman || s.control[r] != kSetupControlNone) continue;
    for (int32_t b = 0; b < 8; ++b) {
      // Rows of humans are passed over, but a computer player has to give way. Example: a human in
      // row 5 and a computer in row 1 of a map for 4. After the exchange row 1 holds the human
      // with `from` 5, and row 5 is unavailable with `from` 1 and `before` still Computer, so the
      // computer is counted as dropped below. If no row fits, the human stays where they are.
      if (rows.type[b] == kSetupSlotHuman || s.control[b] == kSetupControlNone) continue;
      rows.type[b] = kSetupSlotOpen;
      rows.Exchange(&s, r, b);
      // The row left behind takes no player.
      rows.type[r] = kSetupSlotUnavailable;
      break;
    }
  }
  m_droppedComputers = 0;
  for (int32_t r = 0; r < 8; ++r)
    if (rows.before[r] == kSetupSlotComputer && rows.present[r] && rows.type[r] != kSetupSlotComputer)
      ++m_droppedComputers;
  if (m_menu) {
    // The menu still uses its old indexmap here, so each type is written through `from`. In the
    // example above only menu row 1 is set, to unavailable; the human's slot has not changed its
    // type. Ok hands over the new record after this.
    for (int32_t r = 0; r < 8; ++r)
      if (rows.type[r] != rows.before[r]) m_menu->SetSlotType(rows.from[r], rows.type[r]);
    m_menu->UpdateAllRows();
  }
  // Humans are not subtracted from the free places: a map for 4 with one human, one computer and
  // one closed row gives free = 2. Rows beyond maxplayers are not counted as taken, since they can
  // no longer be computer or closed.
  int32_t humans = 0, taken = 0;
  for (int32_t r = 0; r < 8; ++r) {
    humans += rows.type[r] == kSetupSlotHuman ? 1 : 0;
    taken += rows.type[r] == kSetupSlotComputer || rows.type[r] == kSetupSlotClosed ? 1 : 0;
  }
  s.humans = static_cast<uint8_t>(humans);
  s.free = static_cast<uint8_t>(s.maxplayers - taken);

  uint32_t flags = 0;
  for (uint32_t i = 0; i < 8; ++i)
    if (Checked(this, kGsNoWildlife + i)) flags |= kFeatureBits[i];
  if (flags & kRandomMapNoRuins) flags |= kRandomMapNoItemHolders;
  s.randommapflags = flags;
  *setup = s;
}

void CZNUIGameSettings::Ok() {
  TZNGameSetup s;
  ClearGameSetup(&s);
  ApplySettings(&s);
  GameSetupHost* menu = m_menu;
  // ApplySettings has already written the changed row types through the old indexmap, so the new
  // record may only be handed over now. The summary is refreshed after it in order to show the new
  // values.
  if (menu) menu->ApplyGameSetup(s);
  ModifyStyle(0, kUiVisible, true);
  if (menu) menu->RefreshSettingsSummary();
  // Computer players the map has no place for leave the set-up: the player
  // who added them is told, not left to find them gone.
  if (m_droppedComputers > 0) {
    std::string text = frontend::Translate(
        m_droppedComputers == 1 ? "The map has places for %d1 players: a computer player was taken out."
                                : "The map has places for %d1 players: %d2 computer players were taken out.",
        "");
    for (const auto& [mark, value] : {std::pair<const char*, int32_t>{"%d1", s.maxplayers},
                                      std::pair<const char*, int32_t>{"%d2", m_droppedComputers}}) {
      const size_t at = text.find(mark);
      // The 3 is the length of a mark such as "%d1". The text for a single computer player has no
      // "%d2", so that search finds nothing and is skipped.
      if (at != std::string::npos) text.replace(at, 3, std::to_string(value));
    }
    ShowSetupMessage(text.c_str());
  }
  Finish();
}

// Shared end of OK and Cancel. It deletes the dialog, so callers must return at once without
// touching a member.
void CZNUIGameSettings::Finish() {
  ModifyStyle(0, kUiVisible, true);
  if (m_menu && !m_menu->HasSessionShell() && Desktop() && m_menu->GetSetupWindow())
    Desktop()->SetFocus(m_menu->GetSetupWindow());
  delete this;
}

int32_t CZNUIGameSettings::OnMessage(HeapMessage* msg) {
  // The address holds a window pointer only for this kind of sender. For others `from` is 0, and
  // the branches that depend on a control also test `sender`.
  CWindow* sender = msg->sender.kind == kMsgAddrWindow ? reinterpret_cast<CWindow*>(msg->sender.ptr) : nullptr;
  const uint32_t from = sender ? static_cast<uint32_t>(sender->GetId()) : 0;
  if (msg->id == kGsMsgShown) {
    ModifyStyle(kUiVisible, 0, true);
    m_initialised = true;
    if ((!m_menu || !m_menu->HasSessionShell()) && Desktop()) Desktop()->SetFocus(this);
    return 0;
  }
  if (msg->id == kComboMsgSelection && sender) {
    const int32_t item = static_cast<int32_t>(msg->param1);
    switch (from) {
      case kGsGameType:
        // The page has to change first: SelectScenario reads the current page to decide whether
        // the map's options are taken over.
        SelectPage(static_cast<uint32_t>(item + 1));
        if (item == 1) {
          auto* list = FindChildAs<CUISList>(kGsScenarios);
          SelectScenario(list ? list->GetFirstSelected() : -1);
        } else {
          SelectTemplate(Selection(this, kGsTemplate));
        }
        return 0;
      case kGsVictory: {
        const int32_t t = Selection(this, kGsThreshold);
        // The conditional yields a copy, as its other branch is a literal. That matters because
        // RefillThresholds replaces m_thresholds before it searches for the kept text.
        RefillThresholds(t >= 0 && t < int32_t(m_thresholds.size()) ? m_thresholds[size_t(t)] : "");
        return 0;
      }
      case kGsMapSize: {
        if (!m_initialised) return 0;
        // Choosing Huge checks the no-wildlife box and any other size unchecks it, whatever the
        // player had set there.
        SetChecked(this, kGsNoWildlife, item == kHugeMapSize);
        const int32_t t = Selection(this, kGsTemplate);
        // The path is remembered because item numbers lose their meaning when the list is rebuilt.
        // If the new size lacks that template, the first one is selected.
        const std::string keep = t >= 0 && t < int32_t(m_templatePaths.size()) ? m_templatePaths[size_t(t)] : "";
        RefillTemplates();
        const int32_t again = FindIgnoringCase(m_templatePaths, keep);
        if (CUIComboBox* c = Combo(this, kGsTemplate)) c->SetCurSel(again >= 0 ? again : 0, false);
        SelectTemplate(Selection(this, kGsTemplate));
        return 0;
      }
      case kGsTemplate:
        SelectTemplate(item);
        return 0;
      case kGsSizeFilter: {
        auto* list = FindChildAs<CUISList>(kGsScenarios);
        const int32_t s = list ? list->GetFirstSelected() : -1;
        const std::string keep = s >= 0 && s < int32_t(m_scenarioPaths.size()) ? m_scenarioPaths[size_t(s)] : "";
        RefillScenarios();
        int32_t again = FindIgnoringCase(m_scenarioPaths, keep);
        if (again < 0) again = m_scenarioPaths.empty() ? -1 : 0;
        if (list) {
          list->SelectOnly(again, false, true);
          if (again >= 0) list->SetCurrent(again, false, true);
        }
        // Selecting the scenario again also takes over its options again, so on the custom map
        // page a changed filter replaces options the player had set by hand.
        if (again >= 0) SelectScenario(again);
        else GameSettingsDlgEnable(this, kGsOk, false);
        return 0;
      }
      default: break;
    }
  }
  if (sender && from == kGsScenarios) {
    auto* list = FindChildAs<CUISList>(kGsScenarios);
    if (msg->id == kListMsgSelection) {
      SelectScenario(list ? list->GetFirstSelected() : -1);
      return 0;
    }
    if (msg->id == kListMsgDouble) {
      // A double click follows the same condition as the OK button. Ok deletes the dialog, so the
      // return has to follow directly.
      if (!Disabled(this, kGsOk)) Ok();
      return 0;
    }
  }
  if (msg->id == kUiMsgNotify) {
    switch (static_cast<uint32_t>(msg->param1)) {
      case kGsOk: Ok(); return 0;
      case kGsCancel: Finish(); return 0;
      case kGsClearFeatures:
        for (uint32_t i = 0; i < 8; ++i) SetChecked(this, kGsNoWildlife + i, false);
        return 0;
      default: break;
    }
  }
  return CUITemplateDlg::OnMessage(msg);
}
