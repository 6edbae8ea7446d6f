// Two more explorer items: "Settlements" under the map item (the loaded
// map's strongholds, villages and outposts with their gold, food and
// population limit, edited one by one or all listed at once) and
// "Scenario", the root item of a scenario's tree (its game description:
// name, author, description, victory script and threshold, single-player
// flag, and the map's fog and exploration switches).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "editor/explorer.h"

class CZNSettlement;

// Control ids of "EditorIni/AdvResources.ini".
enum : uint32_t {
  kSettleAll = 1,
  kSettleStrongholds = 2,
  kSettleVillages = 3,
  kSettleOutposts = 4,
  kSettleList = 5,
  kSettleGold = 6,
  kSettleSetGold = 7,
  kSettleFood = 8,
  kSettleSetFood = 9,
  kSettlePop = 12,
  kSettleSetPop = 13,
  kSettleHeader = 0x50B,  // column k starts at the left edge of 0x50B + k
};
// Control ids of "EditorIni/AdvScenario.ini".
enum : uint32_t {
  kScnName = 0x7002,
  kScnAuthor = 0x7005,
  kScnDescription = 0x7008,
  kScnVictory = 0x700B,
  kScnThreshold = 0x700D,
  kScnSingleOnly = 0x700F,
  kScnNoFog = 0x7011,
  kScnNoExplore = 0x7013,
  kScnExplored = 0x7016,
};

// Settlement kinds: 1 stronghold, 2 village, 3 outpost (by the class of the
// settlement's first building and its parents).
int32_t SettlementKind(const CZNSettlement* settlement);

// The victory scripts offered: (key, shown text), sorted by shown text. The
// default lists "data/GameScripts/*.vs": the key is the file's stem, the
// text the translation of the stem after its first blank.
typedef std::vector<std::pair<std::string, std::string>> (*GameScriptSource)();
void SetEditorGameScriptSource(GameScriptSource source);
std::vector<std::pair<std::string, std::string>> EditorGameScripts();
// The thresholds of a script from [GamePlay] of "data/znConst.ini": keys
// "<stem>0", "<stem>1" ... (blanks of the name as "_"), each value
// translated and split at its first comma into (key, text).
std::vector<std::pair<std::string, std::string>> VictoryThresholds(const std::string& script);

class CUISettlementsBrowseable : public CUIAdvBrowseable {
 public:
  CUISettlementsBrowseable();
  CUIAdvPropertyPanel* CreatePanel(CWindow* parent) override;
};

class CUISettlementsPanel : public CUIAdvPropertyPanel {
 public:
  CUISettlementsPanel(CWindow* parent, CBrowseable* owner);

  void OnCreate() override;
  void OnChange(const std::string& text) override;
  void Refresh() override;
  int32_t OnMessage(HeapMessage* msg) override;

  // "BADPARAMS" when the layout has no list 5.
  const char* CreateError() const { return m_createError; }
  int32_t Filter() const { return m_filter; }
  void SetFilter(int32_t filter);
  // Settlement indices of the rows, in order.
  const std::vector<int32_t>& ListedSettlements() const { return m_rows; }

 private:
  void FillList();
  void ShowSelection();
  // The value of field `id` into every listed settlement (7, 9, 13).
  void SetListed(uint32_t field, int32_t what);
  void TakeFields();
  CZNSettlement* Selected();

  int32_t m_filter = 0;
  const char* m_createError = nullptr;
  std::vector<int32_t> m_rows;
};

class CUIScenarioBrowseable : public CUIAdvBrowseable {
 public:
  CUIScenarioBrowseable();
  CUIAdvPropertyPanel* CreatePanel(CWindow* parent) override;
};

class CUIGamePropsPanel : public CUIAdvPropertyPanel {
 public:
  CUIGamePropsPanel(CWindow* parent, CBrowseable* owner);

  void OnCreate() override;
  void OnChange(const std::string& text) override;
  void Refresh() override;
  const char* Apply() override;
  int32_t OnMessage(HeapMessage* msg) override;

  const std::vector<std::pair<std::string, std::string>>& Scripts() const { return m_scripts; }
  const std::vector<std::pair<std::string, std::string>>& Thresholds() const { return m_thresholds; }

 private:
  void FillThresholds(const std::string& script);
  void SelectThreshold(const std::string& key, bool firstWhenNone);

  std::vector<std::pair<std::string, std::string>> m_scripts;
  std::vector<std::pair<std::string, std::string>> m_thresholds;
};

// Registers the settlements branch and the explorer's other builders of
// these panels (players, diplomacy).
void InstallExplorerPanels();
