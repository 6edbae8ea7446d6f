/*
 * Places, computes and paints two text panes over the map view and keeps the data behind them. The
 * object in g_teamStatus owns both panes and the font, and each pane reads entries, mode and font
 * back through its owner pointer. UpdatePanes ties this together: it decides which panes show,
 * lays them out and forces new scores. It runs from the one-second thread, on mode changes, after
 * loading and from RefreshTeamStatus. Painting uses the stored position and columns. An object
 * from CreateTeamStatus has no running thread until Start is called, while PersistTeamStatus swaps
 * in a loaded one.
 */
#include "game/gameplay/team_status.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "foundation/translation_table.h"
#include "game/gameplay/global_spells.h"
#include "game/gameplay/player.h"
#include "game/gameplay/player_stats.h"
#include "game/gameplay/scores.h"
#include "game/shell/basic_game.h"
#include "game/shell/cmd_pump.h"
#include "game/shell/game.h"
#include "game/shell/game_loop.h"
#include "game/shell/game_settings.h"
#include "game/shell/game_time.h"
#include "game/view/view.h"
#include "gfx/dc.h"
#include "persist/class_registry.h"
#include "persist/persist_stream.h"
#include "persist/thread_dispatch.h"
#include "persist/thread_manager.h"
#include "foundation/resource_cache.h"
#include "text/language.h"
#include "text/wide_font.h"

DM_DEFINE_CLASS(CZNStatusVisible)
DM_DEFINE_CLASS(CZNScoreVisible)
DM_DEFINE_CLASS(CZNTeamStatus)

namespace {

// The one current object, or null. CreateTeamStatus, DestroyTeamStatus and PersistTeamStatus set
// it, and the destructor clears it if it still points at the dying object.
CZNTeamStatus* g_teamStatus = nullptr;

constexpr int32_t kStatusWidth = 300;
constexpr int32_t kScoreWidth = 360;
// The score pane's right end stays this far inside the view, so that its
// right-aligned figures (and their outline) never touch the screen's edge.
constexpr int32_t kScoreEdgeMargin = 10;
constexpr int32_t kPaneDepth = 10000;
constexpr uint32_t kBlack = 0;
constexpr uint32_t kWhite = 0x7FFF;

const ThreadHandler<CZNTeamStatus> kTeamStatusThreads[] = {
    {kThreadTeamStatusUpdate, &CZNTeamStatus::UpdateThread}};

std::string TeamStatusTr(const char* text, const char* context = nullptr) {
  return g_gameTranslation ? g_gameTranslation->Translate(text, context) : std::string(text);
}

// The area of the view the game screen's bars leave open: the panes sit
// below the upper bar and above the command bar, not under them.
TRect Viewport() { return g_view ? g_view->GetOpenArea() : TRect{0, 0, -1, -1}; }

// Edges are inclusive, so right = left - 1 already means an empty rectangle. A pane without an
// area, such as (0, 0, -1, -1), is skipped here.
void InvalidateView(const TRect& rect) {
  if (g_view && rect.right >= rect.left && rect.bottom >= rect.top) g_view->InvalidateRect(rect);
}

// Text with its outline: black up-left and down-right, then white.
void OutlinedText(CDC* dc, CWideFont* font, int32_t x, int32_t y, const std::string& text) {
  const int32_t n = static_cast<int32_t>(text.size());
  DrawTextW(dc, font, x - 1, y - 1, text.c_str(), n, kBlack);
  DrawTextW(dc, font, x + 1, y + 1, text.c_str(), n, kBlack);
  DrawTextW(dc, font, x, y, text.c_str(), n, kWhite);
}

bool IsAdventureGame() {
  CZNBasicGame* game = GetGame();
  return game && game->IsAdventure();
}

int32_t LocalPlayerNumber() {
  CZNBasicGame* game = GetGame();
  CZNPlayer* local = game ? game->GetLocalPlayer() : nullptr;
  return local ? local->id : -1;
}

// The team flag selects the sum for the player's team instead of the player's own figure.
// kScoreNone falls to the default and gives 0.
int32_t ScoreOf(int32_t mode, int32_t player, bool team) {
  CZNPlayerStats& s = GetPlayerStatsRecord(player);
  switch (mode) {
    case kScoreMilitary: return team ? TeamMilitaryScore(player) : s.MilitaryScore();
    case kScorePower: return team ? TeamPowerScore(player) : s.ComputePowerScore();
    case kScoreDevelopment: return team ? TeamDevelopmentScore(player) : s.DevelopmentScore();
    case kScoreOverall: return team ? TeamOverallScore(player) : s.OverallScore();
    default: return 0;
  }
}

template <class T>
CZNPersistent* TeamStatusMakeForLoading() {
  return new (std::nothrow) T();
}

}  // namespace

// The line height is the sum of metrics 0 and 4. Callers truncate it to whole pixels at different
// points: the layouts multiply by the number of lines first, while Paint truncates a single line.
float FontLineHeight(CWideFont* font) {
  if (!font) return 0.0f;
  float m[14] = {};
  font->GetMetrics(m);
  return m[0] + m[4];
}

// --- status pane ---

CZNStatusVisible::CZNStatusVisible(CZNTeamStatus* owner) : m_owner(owner) { m_hidden = 1; }

// With an open area ending at x = 799, left is 499 and the right edge 798, which is 300 pixels
// counted inclusively. The height covers exactly the two lines that Paint draws.
void CZNStatusVisible::Layout() {
  const TRect v = Viewport();
  const float h = FontLineHeight(m_owner ? m_owner->GetFont() : nullptr);
  const int32_t left = v.right - kStatusWidth;
  const int32_t top = v.top + 10;
  SetRect(left, top, v.right - 1, top + static_cast<int32_t>(2 * h) - 1);
  SetPosition(left, top);
  // The first layout links the draw item into the view's order. Later ones move the linked item
  // and re-sort it, so that it is not inserted twice.
  if (!m_item.IsLinked()) {
    m_item.Insert(this, kPaneDepth, 0);
  } else {
    m_item.x = left;
    m_item.y = top;
    m_item.Resort();
  }
}

bool CZNStatusVisible::OnViewChanged() {
  InvalidateView(m_rect);
  Layout();
  InvalidateView(m_rect);
  return false;
}

void CZNStatusVisible::Draw(CDC* dc, CZNDrawItem*) { Paint(dc, 0, 0); }

std::string CZNStatusVisible::StatusLine() const {
  CZNBasicGame* game = GetGame();
  if (game && game->IsReplayPlayback()) {
    auto* g = KindOf<CZNGame>(game);
    const uint32_t t = game->GetGameTime().GetGameTime();
    // A replay counts as running only while the game time is below the recorded length; reaching
    // that length exactly already reads as finished.
    const bool running = g && !game->IsGameOver() && t < static_cast<uint32_t>(g->GetReplayRecord().savedTime);
    return TeamStatusTr(running ? "Replay" : "Replay (finished)");
  }
  const int32_t local = LocalPlayerNumber();
  return m_owner && local >= 0 && local < 8 ? m_owner->GetEntry(local).text : std::string();
}

void CZNStatusVisible::Paint(CDC* dc, int32_t dx, int32_t dy) {
  CWideFont* font = m_owner ? m_owner->GetFont() : nullptr;
  if (m_hidden || !font || !dc) return;
  CZNBasicGame* game = GetGame();
  const int32_t local = LocalPlayerNumber();
  // A replay needs no local player, because its second line does not come from an entry. Otherwise
  // the local player must be one of the eight that have an entry.
  if (!game || (!game->IsReplayPlayback() && (local < 0 || local >= 8))) return;
  const int32_t h = static_cast<int32_t>(FontLineHeight(font));
  const int32_t x = m_x + dx, y = m_y + dy;
  OutlinedText(dc, font, x + 4, y, CZNTeamStatus::GameTimeText(game->GetGameTime().GetGameTime()));
  OutlinedText(dc, font, x + 4, y + h, StatusLine());
}

// One real record anywhere makes the records decide for every slot; only when none is marked does
// the player's status count. For example, with only slot 2 marked real, slot 3 is not in use even
// if its player has a playing status.
bool IsPlayerSlotInUse(int32_t player) {
  if (player < 0 || player >= 16) return false;
  const TZNBasicGameSettings* settings = g_shell.settings;
  bool anyReal = false;
  if (settings)
    for (const CZNPlayerData& record : settings->playerdata) anyReal = anyReal || record.real != 0;
  // anyReal can be true only when settings is not null, so the pointer needs no second test here.
  if (anyReal) return settings->playerdata[player].real != 0;
  if (player >= 8) return false;  // the map's neutral owners
  const CZNPlayer* p = GetGamePlayer(player);
  return p && p->status != kPlayerNotPlaying;
}

// --- score pane ---

CZNScoreVisible::CZNScoreVisible(CZNTeamStatus* owner) : m_owner(owner) { m_hidden = 1; }

// Refreshes m_listed, which ComputeValues and Paint use to choose their rows, so a change of
// players shows up only after the next Layout.
void CZNScoreVisible::CountRows() {
  m_rows = 0;
  for (int32_t k = 0; k < 8; ++k) {
    m_listed[k] = IsPlayerSlotInUse(k);
    m_rows += m_listed[k] ? 1 : 0;
  }
}

void CZNScoreVisible::Layout() {
  CountRows();
  // The inverted rectangle makes Paint return early and InvalidateView do nothing. Returning here
  // also keeps an item that is not yet linked out of the draw order.
  if (IsAdventureGame()) {
    SetRect(0, 0, -1, -1);
    SetPosition(0, 0);
    return;
  }
  const TRect v = Viewport();
  const float h = FontLineHeight(m_owner ? m_owner->GetFont() : nullptr);
  const int32_t right = v.right - kScoreEdgeMargin;
  const int32_t left = right - kScoreWidth;
  // The pane grows upward from the bottom, with one line more than the rows for the title. With
  // v.bottom = 599, four rows and a line height of 20, the top is 599 - 110 = 489.
  const int32_t top = v.bottom - static_cast<int32_t>((m_rows + 1) * h + 10);
  SetRect(left, top, right, v.bottom + 10);
  SetPosition(left, top);
  if (!m_item.IsLinked()) {
    m_item.Insert(this, kPaneDepth, 0);
  } else {
    m_item.x = left;
    m_item.y = top;
    m_item.Resort();
  }
}

bool CZNScoreVisible::OnViewChanged() {
  InvalidateView(m_rect);
  Layout();
  InvalidateView(m_rect);
  return false;
}

// Fills values, text widths and column offsets together, so that the columns always fit the
// figures they were measured from. Only listed slots are measured; Paint skips the others, so
// their leftover numbers are not shown.
void CZNScoreVisible::ComputeValues(bool force) {
  const uint32_t now = RealTimeNow();
  // The unsigned difference stays correct when the millisecond clock wraps past zero. m_computed
  // lets the first call through whatever the clock reads.
  if (!force && m_computed && now - m_lastCompute < 1000) return;
  m_computed = true;
  m_lastCompute = now;
  CWideFont* font = m_owner ? m_owner->GetFont() : nullptr;
  const int32_t mode = m_owner ? m_owner->GetScoreMode() : 0;
  int32_t widest = 0;
  for (int32_t k = 0; k < 8; ++k) {
    if (!m_listed[k]) continue;
    for (int32_t j = 0; j < 2; ++j) {
      m_values[k][j] = ScoreOf(mode, k, j == 1);
      char text[16];
      std::snprintf(text, sizeof text, "%d", m_values[k][j]);
      m_widths[k][j] = MeasureTextW(font, text, -1);
    }
    widest = std::max(widest, m_widths[k][1]);
  }
  const int32_t slash = MeasureTextW(font, "/", -1);
  for (int32_t k = 0; k < 8; ++k) {
    // Both columns are right-aligned, and the widest team figure fixes where the slashes stand.
    // With widths 40 and 50, a slash of 5 and a widest team figure of 60, the own score starts at
    // 360 - 40 - 5 - 60 = 255 and its slash ends at 300; the team score starts at 310 and ends at
    // 360.
    m_cols[k][0] = kScoreWidth - m_widths[k][0] - slash - widest;
    m_cols[k][1] = kScoreWidth - m_widths[k][1];
  }
}

void CZNScoreVisible::Draw(CDC* dc, CZNDrawItem*) { Paint(dc, 0, 0); }

void CZNScoreVisible::Paint(CDC* dc, int32_t dx, int32_t dy) {
  CWideFont* font = m_owner ? m_owner->GetFont() : nullptr;
  if (m_hidden || !font || !dc || m_rect.right < m_rect.left) return;
  ComputeValues(false);
  const int32_t h = static_cast<int32_t>(FontLineHeight(font));
  const int32_t X = m_x + dx, Y = m_y + dy;
  OutlinedText(dc, font, X + h + 4, Y, CZNTeamStatus::ScoreTitle(m_owner->GetScoreMode()));
  int32_t r = 0;
  for (int32_t k = 0; k < 8; ++k) {
    if (!m_listed[k]) continue;
    CZNPlayer* p = GetGamePlayer(k);
    if (!p) continue;
    // The row counter advances only after both skips, so unlisted or absent players leave no gap.
    // The first drawn player gets r = 1, just below the title.
    const int32_t y = Y + ++r * h;
    // Two nested black frames surround the fill, each one pixel further in. With h = 20 they span
    // X + 1 to X + 18 and X + 2 to X + 17, and the colour fills X + 3 to X + 16. A very small font
    // leaves no inside, hence the test before FillRect.
    TShortRect box{int16_t(X + 1), int16_t(y + 1), int16_t(X + h - 2), int16_t(y + h - 2)};
    dc->DrawRect(box, kBlack, 0xFFFF);
    box = TShortRect{int16_t(box.left + 1), int16_t(box.top + 1), int16_t(box.right - 1), int16_t(box.bottom - 1)};
    dc->DrawRect(box, kBlack, 0xFFFF);
    box = TShortRect{int16_t(box.left + 1), int16_t(box.top + 1), int16_t(box.right - 1), int16_t(box.bottom - 1)};
    if (box.right >= box.left && box.bottom >= box.top) dc->FillRect(box, p->color);
    OutlinedText(dc, font, X + h + 4, y, p->playername);
    char mine[20], team[16];
    std::snprintf(mine, sizeof mine, "%d/", m_values[k][0]);
    std::snprintf(team, sizeof team, "%d", m_values[k][1]);
    OutlinedText(dc, font, X + m_cols[k][0], y, mine);
    OutlinedText(dc, font, X + m_cols[k][1], y, team);
    if (p->status == kPlayerLost) {
      const int32_t m = y + h / 2;
      const int32_t nameWidth = MeasureTextW(font, p->playername.c_str(), -1);
      // DrawLine takes coordinates with 16 fraction bits, hence the shifts. The black lines above
      // and below give the white one its outline.
      const auto strike = [dc, m](int32_t x1, int32_t x2) {
        dc->DrawLine(x1 << 16, (m - 1) << 16, x2 << 16, (m - 1) << 16, kBlack, 0xFFFF);
        dc->DrawLine(x1 << 16, (m + 1) << 16, x2 << 16, (m + 1) << 16, kBlack, 0xFFFF);
        dc->DrawLine(x1 << 16, m << 16, x2 << 16, m << 16, kWhite, 0xFFFF);
      };
      strike(X + h + 4, X + h + 4 + nameWidth);
      strike(X + m_cols[k][0], X + kScoreWidth);
    }
  }
}

// --- the team status ---

CZNTeamStatus::CZNTeamStatus() = default;

CZNTeamStatus::CZNTeamStatus(ThreadManager* manager) : CZNThreadable(manager, false, false) { CreatePanes(); }

CZNTeamStatus::~CZNTeamStatus() {
  DeletePanes();
  if (g_teamStatus == this) g_teamStatus = nullptr;
}

// Creates only what is not there yet, so Persist can call it on an object that already has its
// panes. A resource that loads but is not a wide font is given back at once, and without a font
// both panes paint nothing.
void CZNTeamStatus::CreatePanes() {
  if (!m_font && g_resourceLocator) {
    CObject* font = nullptr;
    if (!g_resourceLocator->Load(RES_TYPE_WIDE_FONT, CZNBasicGame::kStandardFont, &font, -1))
      m_font = dynamic_cast<CWideFont*>(font);
    if (font && !m_font) g_resourceLocator->Unload(RES_TYPE_WIDE_FONT, &font);
  }
  if (!m_statusPane) m_statusPane = new CZNStatusVisible(this);
  if (!m_scorePane) m_scorePane = new CZNScoreVisible(this);
}

// The panes go before the font because they reach it through this object. All pointers end null,
// so CreatePanes could build them again.
void CZNTeamStatus::DeletePanes() {
  if (m_statusPane) {
    m_statusPane->SetHidden(1);
    delete m_statusPane;
    m_statusPane = nullptr;
  }
  if (m_scorePane) {
    m_scorePane->SetHidden(1);
    delete m_scorePane;
    m_scorePane = nullptr;
  }
  if (m_font && g_resourceLocator) {
    CObject* font = m_font;
    g_resourceLocator->Unload(RES_TYPE_WIDE_FONT, &font);
  }
  m_font = nullptr;
}

void CZNTeamStatus::Start() {
  AllocThreadSlots();
  if (IsAdventureGame()) {
    if (m_statusPane) m_statusPane->SetHidden(1);
    if (m_scorePane) m_scorePane->SetHidden(1);
    return;
  }
  // This schedules only the first run; UpdateThread then keeps itself going by rescheduling its
  // own record. In an adventure game that chain is never started here.
  Schedule(kThreadTeamStatusUpdate, 0);
}

void CZNTeamStatus::OnThread(ThreadRecord* record) {
  DispatchThread(this, record, kTeamStatusThreads, OtherThreads::Report);
}

void CZNTeamStatus::UpdateThread(ThreadRecord* record) {
  UpdatePanes(1);
  RescheduleThread(record, 1000);
}

// Only stores the entry. Whether the pane appears for it is decided at the next UpdatePanes.
void CZNTeamStatus::SetStatus(int32_t player, const std::string& text, int32_t important) {
  if (player < 0 || player > 7) return;
  m_entries[player].text = text;
  m_entries[player].important = important;
}

const TeamStatusEntry& CZNTeamStatus::GetEntry(int32_t player) const {
  // Static, so the reference returned for a bad index stays valid after the call.
  static const TeamStatusEntry kNone;
  return player >= 0 && player < 8 ? m_entries[player] : kNone;
}

void CZNTeamStatus::UpdatePanes(int32_t relayoutSpells) {
  if (!m_statusPane || !m_scorePane) return;
  if (IsAdventureGame()) {
    m_statusPane->SetHidden(1);
    m_scorePane->SetHidden(1);
    return;
  }
  // The old area is invalidated here and the new one at the end, because the pane's top moves with
  // the number of rows. Going from four rows to three at line height 20 lowers the top by 20
  // pixels, and the old title would otherwise stay on screen.
  InvalidateView(m_scorePane->GetRect());
  if (m_scoremode != kScoreNone) {
    m_statusPane->SetHidden(0);
    m_scorePane->SetHidden(m_statusOnly ? 1 : 0);
  } else {
    m_scorePane->SetHidden(1);
    // With scores off, the status pane shows only for an important entry. Without a local player
    // the number is -1, GetEntry answers its empty entry and the pane stays hidden.
    const int32_t local = LocalPlayerNumber();
    m_statusPane->SetHidden(GetEntry(local).important ? 0 : 1);
  }
  if (relayoutSpells) {
    if (g_globalSpells && g_globalSpells->GetOverlay()) g_globalSpells->GetOverlay()->Relayout();
  }
  m_statusPane->Layout();
  m_scorePane->Layout();
  // A new mode or new players: the values are computed again.
  m_scorePane->ComputeValues(true);
  InvalidateView(m_scorePane->GetRect());
}

// Steps 0, 1, 2, 3, 4 and back to 0. In status-only mode the score kind does not matter, so any
// non-zero mode goes to 0 and 0 goes to 1.
void CZNTeamStatus::NextScoreMode() {
  UpdatePanes(1);
  if (m_statusOnly)
    m_scoremode = m_scoremode == 0 ? 1 : 0;
  else
    m_scoremode = (m_scoremode + 1) % 5;
  UpdatePanes(1);
}

// Adding 4 modulo 5 steps back by one without going negative: 0 becomes 4 and 3 becomes 2.
void CZNTeamStatus::PrevScoreMode() {
  UpdatePanes(1);
  if (m_statusOnly)
    m_scoremode = m_scoremode == 0 ? 1 : 0;
  else
    m_scoremode = (m_scoremode + 4) % 5;
  UpdatePanes(1);
}

void CZNTeamStatus::ToggleStatusOnly() {
  UpdatePanes(1);
  m_statusOnly = 1 - m_statusOnly;
  UpdatePanes(1);
}

void CZNTeamStatus::SetScoreMode(int32_t mode) {
  if (mode < kScoreNone || mode > kScoreOverall) return;
  m_scoremode = mode;
  UpdatePanes(1);
}

int32_t CZNTeamStatus::GetStatusPaneHeight() const {
  if (!m_statusPane || m_statusPane->IsHidden()) return 0;
  const TRect& r = m_statusPane->GetRect();
  return r.bottom - r.top + 1;
}

// The shift carries the open area's top-left corner to (x, y), and the pane keeps its offset
// inside that area. With the area at (0, 40), a pane top at 50 and y = 50, the pane is drawn at
// 60.
void CZNTeamStatus::DrawStatusPaneAt(CDC* dc, int32_t x, int32_t y) {
  const TRect v = Viewport();
  if (m_statusPane) m_statusPane->Paint(dc, x - v.left, y - v.top);
}

void CZNTeamStatus::DrawScorePaneAt(CDC* dc, int32_t x, int32_t y) {
  const TRect v = Viewport();
  if (m_scorePane) m_scorePane->Paint(dc, x - v.left, y - v.top);
}

std::string CZNTeamStatus::ScoreTitle(int32_t mode) {
  static const char* const kTitles[] = {"", "Military score", "Power score", "Development score", "Overall score"};
  if (mode < 1 || mode > 4) return std::string();
  return TeamStatusTr(kTitles[mode], "score");
}

// Hours are not wrapped, so they may take more than two digits. 3725000 ms gives 3725000 / 3600000
// = 1 hour, 62 % 60 = 2 minutes and 3725 % 60 = 5 seconds, shown as 01:02:05.
std::string CZNTeamStatus::GameTimeText(uint32_t ms) {
  char hh[16], mm[4], ss[4];
  std::snprintf(hh, sizeof hh, "%02d", static_cast<int32_t>(ms / 3600000));
  std::snprintf(mm, sizeof mm, "%02d", static_cast<int32_t>(ms / 60000 % 60));
  std::snprintf(ss, sizeof ss, "%02d", static_cast<int32_t>(ms / 1000 % 60));
  // Stands in when no translation is loaded, since the numbered placeholders are filled by the
  // table's own Format and not by snprintf.
  static CTranslationTable s_identity;
  CTranslationTable& t = g_gameTranslation ? *g_gameTranslation : s_identity;
  char line[256];
  t.Format(line, sizeof line, "Game time: %s1:%s2:%s3", hh, mm, ss);
  return line;
}

// The order of the calls is the order in the stream, so saving and loading share this one path. A
// new field needs a version test like the one for status_only, or older saves would no longer
// load.
void CZNTeamStatus::Persist(CZNPersistStream* stream) {
  TPersistSection section(stream, "teamstatus");
  CZNThreadable::Persist(stream);
  for (TeamStatusEntry& e : m_entries) {
    stream->PersistString(&e.text, "status");
    stream->PersistInt(&e.important, "important");
  }
  stream->PersistInt(&m_scoremode, "scoremode");
  const bool hasStatusOnly = !stream->IsLoading() || GetPersistLoadVersion() >= 114;
  if (hasStatusOnly)
    stream->PersistInt(&m_statusOnly, "status_only");
  else
    m_statusOnly = 0;
  if (stream->IsLoading()) {
    // Hostile saves: the mode must name one of the five.
    if (m_scoremode < 0 || m_scoremode > 4) m_scoremode = 0;
    // ToggleStatusOnly computes 1 - m_statusOnly, which flips properly only between 0 and 1; a
    // loaded 5 would turn into -4.
    m_statusOnly = m_statusOnly ? 1 : 0;
    // An object made for loading has no panes yet, and UpdatePanes returns at once without them.
    CreatePanes();
    UpdatePanes(1);
  }
}

CZNTeamStatus* GetTeamStatus() { return g_teamStatus; }

// The previous object is destroyed first, even when there is no thread manager and the result is
// null. The caller still has to call Start.
CZNTeamStatus* CreateTeamStatus() {
  DestroyTeamStatus();
  CZNBasicGame* game = GetGame();
  ThreadManager* manager = game ? game->GetLocalThreadManager() : nullptr;
  if (!manager) return nullptr;
  g_teamStatus = new CZNTeamStatus(manager);
  return g_teamStatus;
}

// The global is cleared before the delete, so code reached from the destructor finds no team
// status rather than a half-destroyed one.
void DestroyTeamStatus() {
  CZNTeamStatus* old = g_teamStatus;
  g_teamStatus = nullptr;
  delete old;
}

void SetWinLoseStatus(int32_t player, const std::string& text, bool important) {
  if (g_teamStatus) g_teamStatus->SetStatus(player, text, important ? 1 : 0);
}

// On false the outputs are left untouched. On true both are written, so neither pointer may be
// null.
bool GetWinLoseStatus(int32_t player, std::string* text, int32_t* important) {
  if (!g_teamStatus || player < 0 || player >= 8) return false;
  const TeamStatusEntry& entry = g_teamStatus->GetEntry(player);
  *text = entry.text;
  *important = entry.important;
  return true;
}

void RefreshTeamStatus() {
  if (g_teamStatus) g_teamStatus->UpdatePanes(0);
}

void RegisterTeamStatusClass() {
  if (!g_classRegistry) return;
  g_classRegistry->Register(84, CZNTeamStatus::s_className, TeamStatusMakeForLoading<CZNTeamStatus>);
}

// When loading, the stream decides: a null object in the save also removes the current one.
void PersistTeamStatus(CZNPersistStream* stream) {
  if (!stream->IsLoading()) {
    stream->PersistObject(g_teamStatus, "teamstatus");
    return;
  }
  CZNPersistent* loaded = stream->PersistObject(nullptr, "teamstatus");
  auto* status = KindOf<CZNTeamStatus>(loaded);
  // Not freed: it may be another owner's object met again by reference.
  if (loaded && !status) throw CZNPersistException(ERR_INVALIDFORMAT);
  // If the stream hands back the current object, destroying it below would leave the global
  // pointing at freed memory. This test also covers both being null.
  if (status == g_teamStatus) return;
  DestroyTeamStatus();
  g_teamStatus = status;
}
