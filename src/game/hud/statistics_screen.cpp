/*
 * Drives a table dialog that compares players one page at a time. Opening creates the dialog,
 * loads its layout and fixes the list of rows; after that, page buttons arrive as notify messages
 * and lead to ShowPage, which reads the values, finds each column's maximum and writes titles,
 * names and cells. Controls are found by ids computed from row and column, so the layout and the
 * id arithmetic have to agree. g_statisticsScreen is set only after a successful build that lists
 * a player, and is cleared before the screen is deleted.
 */
#include "game/hud/statistics_screen.h"

#include <cstdio>

#include "foundation/log.h"
#include "foundation/message_heap.h"
#include "foundation/translation_table.h"
#include "game/gameplay/player.h"
#include "game/gameplay/player_stats.h"
#include "game/gameplay/team_status.h"
#include "game/hud/game_control_registry.h"
#include "game/shell/app_main.h"
#include "game/shell/basic_game.h"
#include "game/shell/game_loop.h"
#include "game/shell/game_settings.h"
#include "gfx/desktop.h"
#include "text/language.h"
#include "ui/control.h"
#include "ui/frame.h"
#include "ui/text_w.h"

// The screen is a template dialog on the desktop. Its rows are fixed when
// it is built (the listed players); every page switch takes the numbers
// afresh from the statistics records and scores, so pressing a page's
// button again refreshes it. The end-of-game menu is to open it; until
// that menu exists nothing of the game calls OpenStatisticsScreen.

CZNUIStatistics* g_statisticsScreen = nullptr;

namespace {

// Packed as red << 16 | green << 8 | blue, the same order ShowPage uses for the row fill.
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kYellow = 0xFFFF00;

// The strings are the untranslated source text and pass through Tr when shown. ShowPage tests only
// the third column for null, so the first two must be set.
struct PageText {
  const char* title;
  const char* columns[3];  // null: the column is hidden
};

// Indexed by the Page enum, and the columns stand in the order PageValue returns them; reordering
// one means reordering the others.
const PageText kPages[4] = {
    {"Resources", {"Gold spent", "Food spent", nullptr}},
    {"Gold production", {"From strongholds", "From outposts", "Captured"}},
    {"Units", {"Killed", "Lost", "Maximum"}},
    {"Scores", {"Military", "Development", "Overall"}},
};

std::string Tr(const char* text) {
  return g_gameTranslation ? g_gameTranslation->Translate(text) : std::string(text);
}

// Row 2, offset 3 gives 1024 + 16 * 2 + 3 = 1059, the second value of the third row.
uint32_t RowId(int32_t row, int32_t offset) {
  return uint32_t(CZNUIStatistics::kIdRowBase + CZNUIStatistics::kRowStride * row + offset);
}

}  // namespace

// Every part is cut off, not rounded: 59999 ms reads 00:00:59.
void FormatStatisticsTime(uint32_t ms, std::string* hours, std::string* minutes, std::string* seconds) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02u", (ms / 1000u) % 60u);
  *seconds = buf;
  std::snprintf(buf, sizeof buf, "%02u", (ms / 60000u) % 60u);
  *minutes = buf;
  const uint32_t h = ms / 3600000u;
  if (h == 0) {
    *hours = "00";
    return;
  }
  std::snprintf(buf, sizeof buf, "%02u", h % 100u);
  *hours = buf;
  // A hundreds digit in front from 100 hours on.
  if (ms / 360000000u != 0) {
    // 360000000 ms are 100 hours. For 125 h, 450000000 / 360000000 = 1 goes in front of the "25"
    // already in place; modulo 10 keeps it to a single digit.
    std::snprintf(buf, sizeof buf, "%u", (ms / 360000000u) % 10u);
    *hours = buf + *hours;
  }
}

// Bit 15 is ignored. Scaling by 255 / 31 maps 31 to exactly 255, and 16 to 4080 / 31 = 131.
void StatisticsRowColour(uint16_t colour, uint8_t* red, uint8_t* green, uint8_t* blue) {
  *blue = uint8_t((colour & 31u) * 255u / 31u);
  *green = uint8_t(((colour >> 5) & 31u) * 255u / 31u);
  *red = uint8_t(((colour >> 10) & 31u) * 255u / 31u);
}

// Negative values never raise the maximum, so {-5, -7} and an empty list both give 100. The result
// is always positive and can serve as a divisor.
int32_t StatisticsColumnMaximum(const std::vector<int32_t>& values) {
  int32_t maximum = 0;
  for (int32_t v : values)
    if (v > maximum) maximum = v;
  return maximum == 0 ? 100 : maximum;
}

StatisticsCellText StatisticsCell(int32_t value, int32_t maximum) {
  StatisticsCellText cell;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d", value);
  cell.value = buf;
  // The product is formed in 64 bits because 2000000000 * 100 does not fit in 32. Division
  // truncates toward zero: -50 of 200 gives -25, 1 of 3 gives 33.
  const int64_t percent = maximum != 0 ? int64_t(value) * 100 / maximum : 0;
  std::snprintf(buf, sizeof buf, "(%d%%)", int32_t(percent));
  cell.percent = buf;
  // Players who tie for the maximum are all yellow. In an all-zero column the maximum is 100, so
  // no cell is.
  cell.yellow = value == maximum;
  return cell;
}

std::vector<int32_t> ListStatisticsPlayers() {
  std::vector<int32_t> players;
  for (int32_t n = 0; n < 16 && players.size() < size_t(CZNUIStatistics::kMaxRows); ++n)
    if (IsPlayerSlotInUse(n)) players.push_back(n);
  return players;
}

// --- CZNUIStatistics ---

CZNUIStatistics::CZNUIStatistics(CWindow* parent) : CUITemplateDlg(parent) {}

// The global is compared first because OpenStatisticsScreen also deletes screens that were never
// stored in it.
CZNUIStatistics::~CZNUIStatistics() {
  UnbindHoverDescription(this);
  if (g_statisticsScreen == this) g_statisticsScreen = nullptr;
}

// On an error the dialog stays allocated and the caller has to delete it. The player list must be
// filled before the leftover rows are hidden and before the first page is shown, since both depend
// on its size.
const char* CZNUIStatistics::Build() {
  if (const char* err = LoadLayout("menuini/Statistics.ini", nullptr, nullptr, GameControlRegistry)) return err;
  BindHoverDescription(this, kIdTitle, kIdLeftOrnament, kIdRightOrnament);
  OnCreate();
  m_players = ListStatisticsPlayers();
  for (int32_t r = GetPlayerCount(); r < int32_t(kMaxRows); ++r)
    for (int32_t offset = 0; offset < 8; ++offset) ModifyChildStyle(RowId(r, offset), 0, kUiVisible, false);
  // Centre on the desktop: the rectangle's centre, rounded toward zero, on
  // the desktop's centre.
  if (CWindow* parent = Parent()) {
    const TShortRect d = parent->Rect();
    const TShortRect r = Rect();
    // With a desktop from 0 to 1024 and a dialog from 0 to 600, dx is 512 - 300 = 212. Adding the
    // same offset to opposite edges keeps the size.
    const int32_t dx = (d.left + d.right) / 2 - (r.left + r.right) / 2;
    const int32_t dy = (d.top + d.bottom) / 2 - (r.top + r.bottom) / 2;
    const TShortRect moved{int16_t(r.left + dx), int16_t(r.top + dy), int16_t(r.right + dx),
                           int16_t(r.bottom + dy)};
    SetRect(moved, true, true);
  }
  ShowResources();
  return nullptr;
}

// param1 carries the id of the control. Page buttons still pass their message on to the base class
// after the switch; only the close button returns early.
int32_t CZNUIStatistics::OnMessage(HeapMessage* msg) {
  if (msg->id == kUiMsgNotify) {
    switch (msg->param1) {
      case kIdResources: ShowResources(); break;
      case kIdGoldProduction: ShowGoldProduction(); break;
      case kIdUnits: ShowUnits(); break;
      case kIdScores: ShowScores(); break;
      case kIdClose:
        // The screen goes away with this message; nothing of it is touched
        // after the delete.
        CloseStatisticsScreen();
        return 0;
      default: break;
    }
  }
  return CUITemplateDlg::OnMessage(msg);
}

void CZNUIStatistics::OnMouseNotify(uint32_t code, TShortPoint point) {
  HoverDescriptionMouse(this, code, point);
  CUITemplateDlg::OnMouseNotify(code, point);
}

void CZNUIStatistics::ShowResources() { ShowPage(kPageResources); }
void CZNUIStatistics::ShowGoldProduction() { ShowPage(kPageGoldProduction); }
void CZNUIStatistics::ShowUnits() { ShowPage(kPageUnits); }
void CZNUIStatistics::ShowScores() { ShowPage(kPageScores); }

int32_t CZNUIStatistics::PageValue(int32_t page, int32_t player, int32_t column) {
  // The record is fetched before page and column are checked, so the player number has to be valid
  // in any case.
  CZNPlayerStats& s = GetPlayerStatsRecord(player);
  static const int32_t CZNPlayerStats::*const kFields[3][3] = {
      {&CZNPlayerStats::gold, &CZNPlayerStats::food, nullptr},
      {&CZNPlayerStats::gold_townhall, &CZNPlayerStats::gold_outpost, &CZNPlayerStats::gold_captured},
      {&CZNPlayerStats::units_killed, &CZNPlayerStats::units_lost, &CZNPlayerStats::units_max},
  };
  if (column < 0 || column > 2) return 0;
  if (page == kPageScores) {
    switch (column) {
      case 0: return s.MilitaryScore();
      case 1: return s.DevelopmentScore();
      default: return s.OverallScore();
    }
  }
  // The null entry is the unused third column of Resources; it reads as 0, like a page out of
  // range.
  if (page < 0 || page > kPageUnits || !kFields[page][column]) return 0;
  return s.*kFields[page][column];
}

void CZNUIStatistics::ShowPage(int32_t page) {
  if (page < 0 || page > kPageScores) return;
  m_page = page;
  const PageText& text = kPages[page];
  if (CUITextW* title = FindChildAs<CUITextW>(kIdTitle)) title->SetText(Tr(text.title).c_str(), true);
  // Binding again after the title is set makes the new title the resting text that returns when no
  // help text is shown.
  BindHoverDescription(this, kIdTitle, kIdLeftOrnament, kIdRightOrnament);
  ShowGameTime();
  const int32_t columns = text.columns[2] ? 3 : 2;
  for (int32_t c = 0; c < 3; ++c) {
    if (c < columns) {
      if (CUITextW* t = FindChildAs<CUITextW>(uint32_t(1 + c))) t->SetText(Tr(text.columns[c]).c_str(), true);
      // A column hidden by Resources has to be made visible again for the pages with three
      // columns.
      ModifyChildStyle(uint32_t(1 + c), kUiVisible, 0, true);
    } else {
      ModifyChildStyle(uint32_t(1 + c), 0, kUiVisible, true);
    }
  }
  const int32_t rows = GetPlayerCount();
  // Values are collected in a first pass because no share can be written until its column's
  // maximum is known. The array holds kMaxRows rows, the limit ListStatisticsPlayers keeps.
  int32_t values[kMaxRows][3] = {};
  int32_t maxima[3] = {};
  for (int32_t c = 0; c < columns; ++c) {
    std::vector<int32_t> column;
    for (int32_t r = 0; r < rows; ++r) column.push_back(values[r][c] = PageValue(page, m_players[size_t(r)], c));
    maxima[c] = StatisticsColumnMaximum(column);
  }
  for (int32_t r = 0; r < rows; ++r) {
    const CZNPlayer* player = GetGamePlayer(m_players[size_t(r)]);
    if (CUIBkgnd* back = FindChildAs<CUIBkgnd>(RowId(r, 0))) {
      uint8_t red = 0, green = 0, blue = 0;
      // A missing player gives a black row with an empty name.
      StatisticsRowColour(uint16_t(player ? player->color : 0), &red, &green, &blue);
      const uint32_t fill = (uint32_t(red) << 16) | (uint32_t(green) << 8) | blue;
      back->SetColors(&fill, nullptr, nullptr, nullptr, nullptr);
    }
    if (CUITextW* name = FindChildAs<CUITextW>(RowId(r, 1)))
      name->SetText(player ? player->playername.c_str() : "", true);
    for (int32_t c = 0; c < columns; ++c) ShowCell(r, c + 1, values[r][c], maxima[c]);
    // The column the page does not use stays hidden.
    for (int32_t c = columns; c < 3; ++c) {
      // For the third column, c = 2, these are offset 4 for the value and 7 for the share.
      ModifyChildStyle(RowId(r, c + 2), 0, kUiVisible, true);
      ModifyChildStyle(RowId(r, c + 5), 0, kUiVisible, true);
    }
  }
}

// The column counts from 1 here, unlike in PageValue: column 1 uses offsets 2 and 5. Controls the
// layout lacks are skipped.
void CZNUIStatistics::ShowCell(int32_t row, int32_t column, int32_t value, int32_t maximum) {
  const StatisticsCellText cell = StatisticsCell(value, maximum);
  const uint32_t colour = cell.yellow ? kYellow : kWhite;
  const uint32_t ids[2] = {RowId(row, column + 1), RowId(row, column + 4)};
  const std::string* texts[2] = {&cell.value, &cell.percent};
  for (int32_t i = 0; i < 2; ++i) {
    CUITextW* t = FindChildAs<CUITextW>(ids[i]);
    if (!t) continue;
    t->SetText(texts[i]->c_str(), false);
    t->SetColors(&colour, nullptr, nullptr);
    ModifyChildStyle(ids[i], kUiVisible, 0, true);
  }
}

void CZNUIStatistics::ShowGameTime() {
  CZNBasicGame* game = GetGame();
  std::string hours, minutes, seconds;
  FormatStatisticsTime(game ? game->GetGameTimeValue() : 0, &hours, &minutes, &seconds);
  // Stands in when no translation is loaded, so the numbered placeholders go through the same
  // Format call either way.
  static CTranslationTable s_identity;
  CTranslationTable& table = g_gameTranslation ? *g_gameTranslation : s_identity;
  char line[256];
  table.Format(line, sizeof line, "Game time: %s1:%s2:%s3", hours.c_str(), minutes.c_str(), seconds.c_str());
  if (CUITextW* t = FindChildAs<CUITextW>(kIdTime)) t->SetText(line, true);
}

void OpenStatisticsScreen() {
  CZNBasicGame* game = GetGame();
  if (!game || game->IsAdventure()) return;
  // An open screen is only made visible again; it keeps its page and the numbers it last read.
  if (g_statisticsScreen) {
    g_statisticsScreen->SetStyle(kUiVisible, false);
    g_statisticsScreen->Invalidate(nullptr, true);
    return;
  }
  CDesktop* desktop = GetAppDesktop();
  if (!desktop) return;
  auto* screen = new CZNUIStatistics(desktop);
  if (const char* err = screen->Build()) {
    GetLog()->Error("Statistics screen menuini/Statistics.ini: %s", err);
    delete screen;
    return;
  }
  // Checked after Build because that is where the players are listed.
  if (screen->GetPlayerCount() == 0) {
    delete screen;
    return;
  }
  g_statisticsScreen = screen;
}

void CloseStatisticsScreen() {
  CZNUIStatistics* screen = g_statisticsScreen;
  if (!screen) return;
  // Cleared before the delete, so the global never points at a screen being destroyed. The redraw
  // is requested while the window still exists.
  g_statisticsScreen = nullptr;
  screen->Invalidate(nullptr, true);
  delete screen;
}
