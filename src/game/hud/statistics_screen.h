// The statistics screen: compares the players of the running game in a
// table of up to 8 rows on four pages (resources spent, gold production,
// units, scores). Each cell shows a number from the player's statistics
// record or score and its share of the column's largest value; the largest
// is drawn in yellow. A line above the table shows the game time.
//
// The layout comes from "menuini/Statistics.ini" (game control types) and
// must provide: 0x1007F the page title (also the hover description, with
// the ornaments 30190 and 30191), 9 the game time line, 1-3 the column
// titles, buttons 4-7 the pages and 8 the close button, and per row r
// (0..7) 1024 + 16 r a background in the player's colour, 1025 + 16 r the
// name, 1026-1028 + 16 r the values and 1029-1031 + 16 r the shares.
// The numbers are taken when a page is shown, not refreshed while it stays.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/hud/hover_description.h"
#include "ui/dialog.h"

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
// The players the screen lists, in row order: numbers 0..15 whose set-up
// record in the running game's settings is real, at most 8.
std::vector<int32_t> ListStatisticsPlayers();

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
    kIdLeftOrnament = 30190,
    kIdRightOrnament = 30191,
  };
  // Pages in button order.
  enum Page : int32_t { kPageResources = 0, kPageGoldProduction, kPageUnits, kPageScores };

  explicit CZNUIStatistics(CWindow* parent);
  ~CZNUIStatistics() override;

  // Loads "menuini/Statistics.ini", binds the hover description, lists the
  // players whose set-up is real (at most 8), hides the rows left over,
  // centres the dialog on the desktop and shows "Resources". The layout's
  // error, else null.
  const char* Build();
  // Buttons 4-7 show their page, 8 closes (deletes) the screen; the rest
  // goes to the template dialog.
  int32_t OnMessage(HeapMessage* msg) override;
  void OnMouseNotify(uint32_t code, TShortPoint point) override;

  void ShowResources();
  void ShowGoldProduction();
  void ShowUnits();
  void ShowScores();
  void ShowGameTime();
  void ShowCell(int32_t row, int32_t column, int32_t value, int32_t maximum);

  int32_t GetPlayerCount() const { return int32_t(m_players.size()); }
  const std::vector<int32_t>& GetPlayers() const { return m_players; }
  int32_t GetPage() const { return m_page; }

  // The value of column `column` (0..2) of a page for player `player`
  // (0..15), from its statistics record or scores.
  static int32_t PageValue(int32_t page, int32_t player, int32_t column);

 private:
  void ShowPage(int32_t page);
  std::vector<int32_t> m_players;
  int32_t m_page = kPageResources;
};

// The open screen, or null.
extern CZNUIStatistics* g_statisticsScreen;
// Opens the screen on the application's desktop (or shows the open one
// again); nothing in adventure games or without a game or desktop; a screen
// that lists no player is deleted at once.
void OpenStatisticsScreen();
// Deletes the open screen (its area redrawn) and clears the global.
void CloseStatisticsScreen();
