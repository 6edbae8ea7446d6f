// The game settings dialog: where the host of a game set-up chooses the
// game type (random map or custom map), the random-map template, size and
// features, or a scenario of the chosen map size, and the options (starting
// gold, world population, speed, season, victory condition and threshold,
// fog of war, exploration, shared control and support, no bonus).
//
// The dialog edits the record of the set-up menu that opened it, reached
// through GameSetupHost. It never changes that record itself: OK builds a
// new record (ApplySettings), fits the rows to the new map's controls and
// hands the record to the menu (ApplyGameSetup), which computes its check
// value and, in network games, sends it. Cancel changes nothing.
//
// Layout "menuini/Settings.ini" with the game control registry; controls
// with id >> 24 = 1 form page 1 (random map), id >> 24 = 2 page 2 (custom
// map). At most one dialog exists at a time; it lives on the front end's
// desktop and deletes itself on OK or Cancel. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/dialog.h"

struct TZNGameSetup;
class CZNMapData;
class TZNBasicGameSettings;

// Slot types of the set-up table's rows.
enum : int32_t {
  kSetupSlotOpen = 0,
  kSetupSlotComputer = 1,
  kSetupSlotClosed = 2,
  kSetupSlotHuman = 3,
  kSetupSlotUnavailable = 4,
};

// What the dialog needs of the set-up menu it edits; the set-up menu
// implements it. Rows are the rows of the set-up table (0-7), read and
// written through the menu's current record's indexmap.
class GameSetupHost {
 public:
  // The menu's current record (the session data in network games).
  virtual const TZNGameSetup& GetGameSetup() = 0;
  // True in network games (the menu holds a session shell).
  virtual bool HasSessionShell() = 0;
  // The slot type of a row; false when the row is absent (a network slot
  // that is not connected). A local row is always present.
  virtual bool GetSlotType(int32_t row, int32_t* type) = 0;
  // Stores a slot type into the row (SetSlot with only the type).
  virtual void SetSlotType(int32_t row, int32_t type) = 0;
  // Stores a record the dialog built: check value, copy into the session
  // description and send it in network games, copy into the menu.
  virtual void ApplyGameSetup(const TZNGameSetup& setup) = 0;
  // Redraws every row (UpdateSlotRow 0-7).
  virtual void UpdateAllRows() = 0;
  // The summary text and the rows, from the menu's record.
  virtual void RefreshSettingsSummary() = 0;
  // The menu's window: the dialog is placed on its rect and, in a local
  // game, gives the focus back to it when it closes.
  virtual CWindow* GetSetupWindow() = 0;
  // The open dialog forgets this menu.
  void DetachGameSettings();

 protected:
  ~GameSetupHost() = default;
};

// Control ids of the layout.
enum GameSettingsId : uint32_t {
  kGsGameType = 0x1000,
  kGsSeason = 0x1001,
  kGsVictory = 0x1002,
  kGsThreshold = 0x1003,
  kGsPopulation = 0x1004,
  kGsGold = 0x1005,
  kGsSpeed = 0x1006,
  kGsNoFog = 0x1007,
  kGsNoExploration = 0x1008,
  kGsSharedSupport = 0x1009,
  kGsSharedControl = 0x100A,
  kGsNoBonus = 0x10A7,
  kGsNoBonusLabel = 0x10A8,
  kGsOk = 0x1100,
  kGsCancel = 0x1101,
  kGsNoWildlife = 0x1000000,
  kGsNoCaves = 0x1000001,  // to 0x1000007: the features of bits 1 to 7
  kGsMapSize = 0x1000008,
  kGsTemplate = 0x1000009,
  kGsClearFeatures = 0x100000A,
  kGsTemplateMax = 0x1000020,
  kGsTemplateMaxLabel = 0x1000021,
  kGsTemplateHumans = 0x1000022,
  kGsTemplateHumansLabel = 0x1000023,
  kGsScenarios = 0x2000002,
  kGsDescription = 0x2000004,
  kGsSizeFilter = 0x2000006,
  kGsScenarioMax = 0x2000020,
  kGsScenarioMaxLabel = 0x2000021,
  kGsScenarioHumans = 0x2000022,
  kGsScenarioHumansLabel = 0x2000023,
};

// Posted to the dialog at the end of OnCreate: it becomes visible.
constexpr uint32_t kGsMsgShown = 0x1a001000;

class CZNUIGameSettings : public CUITemplateDlg {
 public:
  // Builds the dialog for `menu` on the front end's desktop and makes it the
  // open dialog. Nothing is loaded or shown yet.
  explicit CZNUIGameSettings(GameSetupHost* menu);
  // No longer the open dialog.
  ~CZNUIGameSettings() override;

  // "menuini/Settings.ini" with the game control registry.
  const char* LoadMenuLayout();
  // Places the player-count texts, fills the combo boxes and lists, hides
  // the no-bonus box in local games, loads the menu's record and posts
  // kGsMsgShown.
  void OnCreate() override;
  int32_t OnMessage(HeapMessage* msg) override;

  // Shows a record's choices: the page of its game type, its template or
  // scenario, gold, population, speed, season, victory, boxes.
  void LoadFromSetup(const TZNGameSetup& setup);
  // The option controls take a scenario's own values.
  void FillFromMap(const TZNBasicGameSettings& settings, const CZNMapData& map);
  // Builds the record OK stores, starting from the menu's record, and fits
  // the menu's rows to its controls. The seed is the real-time clock
  // (RealTimeNow, milliseconds) times 0x12345678; the check field holds the
  // build number until the menu stores the record. Without a menu the
  // record is built from the controls alone.
  void ApplySettings(TZNGameSetup* setup);
  // Computer players the last ApplySettings took out of the rows because
  // the map has no place for them (rows beyond its players, or rows that
  // only humans may take).
  int32_t GetDroppedComputers() const { return m_droppedComputers; }

  GameSetupHost* Menu() const { return m_menu; }
  void Detach() { m_menu = nullptr; }
  bool Initialised() const { return m_initialised; }

 private:
  void SelectTemplate(int32_t item);
  void SelectScenario(int32_t item);
  void RefillTemplates();
  void RefillScenarios();
  void RefillThresholds(const std::string& keep);
  void ShowPlayerCounts(uint32_t maxId, uint32_t humansId, int32_t maximum);
  void LoadOptionValues(int32_t startinggold, int32_t worldpop, int32_t gamespeed, int32_t season,
                        const char* victorycond, const char* victorytreshold);
  void Ok();
  void Finish();

  GameSetupHost* m_menu;
  std::vector<std::string> m_templatePaths;   // data of the template combo's items
  std::vector<std::string> m_scenarioPaths;   // data of the scenario list's items
  std::vector<std::string> m_victoryScripts;  // data of the victory combo's items
  std::vector<std::string> m_thresholds;      // data of the threshold combo's items
  bool m_initialised = false;
  int32_t m_droppedComputers = 0;
};

// The open dialog, or null.
CZNUIGameSettings* GetOpenGameSettings();
// Opens the dialog for the set-up menu unless one is open: created, its
// layout loaded, OnCreate run, placed on the menu's window. A layout that
// cannot be loaded is logged and nothing opens.
void OpenGameSettings(GameSetupHost* menu);
