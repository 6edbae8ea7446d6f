// The editor's random map dialog: template, size, season, players with race
// and team, and twelve switches for the kinds of objects placed. Generate
// replaces the edited map with a generated one and sets up the players'
// start points at their town halls, the view and the minimap. The dialog
// is modal over the desktop (the shell's frames keep running) and kept
// between uses.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ui/dialog.h"

class TZNRandomMapSettings;

enum : uint32_t {
  kRmGenerate = 0x1000,
  kRmClose = 0x1001,
  kRmSize = 0x1001001,
  kRmTemplate = 0x1001002,
  kRmSeason = 0x1001003,
  kRmPlayers = 0x1001004,
  kRmRace0 = 0x2001001,
  kRmTeam0 = 0x2002001,
  kRmLabel0 = 0x2003001,
  kRmSwitch0 = 0x3000001,
};

extern const char kRandomMapLayout[];  // "EditorIni/RandomMap.ini"

// Where the templates come from (the front end's lists); unfilled, the
// dialog lists "data/RandomMap/*.rm.xml" itself and allows 8 players.
struct RandomMapTemplateSource {
  // (shown name, file path) of the templates usable at the size index.
  void (*list)(int32_t sizeIndex, std::vector<std::pair<std::string, std::string>>* out) = nullptr;
  // The most players of the template at the size index (0 none).
  int32_t (*maxPlayers)(const std::string& path, int32_t sizeIndex) = nullptr;
};
void SetRandomMapTemplateSource(const RandomMapTemplateSource& source);

class CZNRandomMapDlg : public CUITemplateDlg {
 public:
  DM_DECLARE_CLASS(CZNRandomMapDlg, CUITemplateDlg)
  explicit CZNRandomMapDlg(CWindow* parent);
  ~CZNRandomMapDlg() override;

  // Loads the layout (its error name is kept, see GetCreateError) and sets
  // the controls to their first state.
  void OnCreate() override;
  int32_t OnMessage(HeapMessage* msg) override;

  void InitRandomMapControls();
  // The settings the controls stand for.
  void FillSettings(TZNRandomMapSettings* settings) const;
  // Generates into the editor's map; the error name or null. A failure
  // shows its message and asks for the empty scenario.
  const char* Generate();
  void CloseDialog();
  const char* GetCreateError() const { return m_createError; }
  const std::vector<std::string>& TemplatePaths() const { return m_paths; }

 private:
  void RefillPlayerCount();
  void OnPlayerCount(int32_t count);
  const char* m_createError = nullptr;
  std::vector<std::string> m_paths;
};

// After a generation: the season, the first eight players' control (2 in
// play, 4 not) and race, their start points at their town halls' screen
// points (x, y * 181 / 256 - height), the map size and the view's bounds.
class CZNMap;
void ApplyRandomMapResult(const TZNRandomMapSettings& settings, CZNMap* map, int32_t season);

// Creates the dialog on first use, makes it modal, fronts and shows it.
CZNRandomMapDlg* ShowRandomMapDialog();
void DestroyRandomMapDialog();
CZNRandomMapDlg* GetRandomMapDialog();
