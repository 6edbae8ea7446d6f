// The statistics screen: compares the players of the running game in a
// table of up to 8 rows on four pages (resources spent, gold production,
// units, scores). Each cell shows a number from the player's statistics
// record or score and its share of the column's largest value; the largest
// is drawn in yellow. A line above the table shows the game time.
//
// Also the hover description of dialogs: over a control with a help text a
// description control shows that text, elsewhere the text last set there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/dialog.h"

class CUIControl;

// Stand-in: only the pure parts of the screen are defined so far; the hover
// description functions, CZNUIStatistics and OpenStatisticsScreen are
// declared for the dialog that will define them.

// --- Hover description ---
// Binds (or binds again) the description control `descriptionId` of the
// dialog: while the pointer is over a control with a help text that text is
// shown there, otherwise the text last set with SetHoverDescriptionText.
// The title ornaments `leftId` and `rightId` are then placed again. False
// when the dialog or the description control is missing.
bool BindHoverDescription(CUIDialog* dialog, uint32_t descriptionId, uint32_t leftId, uint32_t rightId);
// The resting text of the bound description (also shown at once).
void SetHoverDescriptionText(CUIDialog* dialog, const wchar_t* text);
// The pointer is now over `control` (null: over none): updates the shown
// text of the dialog's bound description.
void UpdateHoverDescription(CUIDialog* dialog, CUIControl* control);
// Forgets the dialog's binding (its destructor).
void UnbindHoverDescription(CUIDialog* dialog);

// --- Pure parts of the screen ---
// "hh", "mm", "ss" of a game time: seconds and minutes two digits; hours
// "00" when 0, else two digits with a hundreds digit in front from 100 h.
void FormatStatisticsTime(uint32_t ms, std::string* hours, std::string* minutes, std::string* seconds);
// A player's 15-bit colour (blue bits 0-4, green 5-9, red 10-14) as 8-bit
// red, green, blue, each component * 255 / 31.
void StatisticsRowColour(uint16_t colour, uint8_t* red, uint8_t* green, uint8_t* blue);
// The largest of the values, starting from 0; 100 when that stays 0.
int32_t StatisticsColumnMaximum(const std::vector<int32_t>& values);
// One cell: "%d" of the value, "(%d%)" of value * 100 / maximum (signed),
// and whether it is drawn in yellow (the value equals the maximum).
struct StatisticsCellText {
  std::string value;
  std::string percent;
  bool yellow = false;
};
StatisticsCellText StatisticsCell(int32_t value, int32_t maximum);

class CZNUIStatistics : public CUITemplateDlg {
 public:
  enum : uint32_t {
    kIdTitle = 0x1007F,
    kIdTime = 9,
    kIdResources = 4,
    kIdGoldProduction = 5,
    kIdUnits = 6,
    kIdScores = 7,
    kIdClose = 8,
    kIdRowBase = 1024,
    kRowStride = 16,
    kMaxRows = 8,
  };

  explicit CZNUIStatistics(CWindow* parent);
  ~CZNUIStatistics() override;

  // Loads "menuini/Statistics.ini", lists the players whose set-up is
  // real (at most 8), hides the rows left over, centres the dialog and
  // shows "Resources". The layout's error, else null.
  const char* Build();
  int32_t OnMessage(HeapMessage* msg) override;

  void ShowResources();
  void ShowGoldProduction();
  void ShowUnits();
  void ShowScores();
  void ShowGameTime();
  void ShowCell(int32_t row, int32_t column, int32_t value, int32_t maximum);

  int32_t GetPlayerCount() const { return int32_t(m_players.size()); }
  const std::vector<int32_t>& GetPlayers() const { return m_players; }

 private:
  // A page: title, column titles (null: column 3 hidden) and a value per
  // listed player per column.
  void ShowPage(const char* title, const char* const columns[3],
                int32_t (*value)(int32_t player, int32_t column));
  std::vector<int32_t> m_players;
};

// The open screen, or null.
extern CZNUIStatistics* g_statisticsScreen;
// Opens the screen (or shows the open one again); nothing in adventure
// games; a screen that lists no player is deleted at once.
void OpenStatisticsScreen();
void CloseStatisticsScreen();
