// The team status and score overlays over the top of the map view.
//
// The status pane (top right) shows the game time and the local player's
// status line ("You won.", a script's text) or "Replay" during a replay.
// The score pane (bottom right) lists the players of the game with a colour
// box, the name, the player's score and its team's score for one of four
// score kinds; defeated players are struck through. CZNTeamStatus owns both
// panes, the status entries of players 0 to 7 and the mode, persists them
// as "teamstatus" and lays the panes out again every second of game time
// (thread 64). The panes are view only: nothing of them reaches game state.
#pragma once

#include <cstdint>
#include <string>

#include "game/view/draw_item.h"
#include "game/view/visible.h"
#include "game/scriptapi/script_rules.h"
#include "persist/thread_dispatch.h"
#include "persist/threadable.h"

class CDC;
class CWideFont;
class CZNPersistStream;
class CZNTeamStatus;


// Score pane modes.
enum : int32_t {
  kScoreNone = 0,
  kScoreMilitary = 1,
  kScorePower = 2,
  kScoreDevelopment = 3,
  kScoreOverall = 4,
};

struct TeamStatusEntry {
  std::string text;
  int32_t important = 0;
};

// The status pane: 300 pixels wide, two lines, at (right - 300, top + 10).
class CZNStatusVisible : public CZNVisible {
  DM_DECLARE_CLASS(CZNStatusVisible, CZNVisible)

 public:
  explicit CZNStatusVisible(CZNTeamStatus* owner);
  void Draw(CDC* dc, CZNDrawItem* item) override;
  // Invalidates the old rectangle, lays out again, invalidates the new one.
  bool OnViewChanged() override;
  bool DeletedWithView() const override { return false; }
  void Layout();
  // Draws at the pane's own position shifted by (dx, dy).
  void Paint(CDC* dc, int32_t dx, int32_t dy);
  // The second line: the replay state or the local player's entry.
  std::string StatusLine() const;

 private:
  CZNDrawItem m_item;  // in the z-bin of depth 10000
  CZNTeamStatus* m_owner;
};

// The score pane: 360 pixels wide, a title and one row per listed player.
class CZNScoreVisible : public CZNVisible {
  DM_DECLARE_CLASS(CZNScoreVisible, CZNVisible)

 public:
  explicit CZNScoreVisible(CZNTeamStatus* owner);
  void Draw(CDC* dc, CZNDrawItem* item) override;
  bool OnViewChanged() override;
  bool DeletedWithView() const override { return false; }
  void Layout();
  void Paint(CDC* dc, int32_t dx, int32_t dy);
  // Computes the values of the current mode (at most once a second of real
  // time unless `force`).
  void ComputeValues(bool force);
  int32_t GetRows() const { return m_rows; }
  bool IsListed(int32_t slot) const { return m_listed[slot]; }
  int32_t GetPlayerValue(int32_t slot) const { return m_values[slot][0]; }
  int32_t GetTeamValue(int32_t slot) const { return m_values[slot][1]; }

 private:
  void CountRows();

  CZNDrawItem m_item;
  CZNTeamStatus* m_owner;
  int32_t m_rows = 0;
  bool m_listed[8] = {};
  int32_t m_values[8][2] = {};
  int32_t m_widths[8][2] = {};
  int32_t m_cols[8][2] = {};
  uint32_t m_lastCompute = 0;
  bool m_computed = false;
};

class CZNTeamStatus : public CZNThreadable {
  DM_DECLARE_CLASS(CZNTeamStatus, CZNThreadable)

 public:
  // The loading form: no panes until Persist has loaded it.
  CZNTeamStatus();
  // A new object on the manager: eight empty entries, both panes created
  // and hidden, mode 0.
  explicit CZNTeamStatus(ThreadManager* manager);
  ~CZNTeamStatus() override;
  CZNTeamStatus(const CZNTeamStatus&) = delete;
  CZNTeamStatus& operator=(const CZNTeamStatus&) = delete;

  void OnThread(ThreadRecord* record) override;
  uint32_t GetThreadCount() override { return 1; }
  // Thread 64: the panes laid out again, next run a second later.
  void UpdateThread(ThreadRecord* record);

  // After construction in a new game: thread slots, and thread 64 at delay
  // 0 unless the game is an adventure (both panes hidden then).
  void Start();
  // Player 0..7's entry (other indices are ignored).
  void SetStatus(int32_t player, const std::string& text, int32_t important);
  const TeamStatusEntry& GetEntry(int32_t player) const;
  // Shows / hides the panes for the mode and lays them out again; with
  // `relayoutSpells` the global spells overlay is placed again as well.
  void UpdatePanes(int32_t relayoutSpells);
  void NextScoreMode();
  void PrevScoreMode();
  void ToggleStatusOnly();
  // Sets the mode (0..4; others are ignored) and lays the panes out again.
  void SetScoreMode(int32_t mode);
  // The status pane's height when it exists and is shown, else 0.
  int32_t GetStatusPaneHeight() const;
  // Draw a pane shifted so that its top-left lies at (x, y) of the device
  // (the zoom map draws both panes over itself).
  void DrawStatusPaneAt(CDC* dc, int32_t x, int32_t y);
  void DrawScorePaneAt(CDC* dc, int32_t x, int32_t y);

  void Persist(CZNPersistStream* stream) override;

  int32_t GetScoreMode() const { return m_scoremode; }
  int32_t GetStatusOnly() const { return m_statusOnly; }
  CZNStatusVisible* GetStatusPane() const { return m_statusPane; }
  CZNScoreVisible* GetScorePane() const { return m_scorePane; }
  CWideFont* GetFont() const { return m_font; }
  // The translated title of a mode (1..4); empty for 0.
  static std::string ScoreTitle(int32_t mode);
  // "Game time: %s1:%s2:%s3" filled with hh, mm, ss of `ms`.
  static std::string GameTimeText(uint32_t ms);

 private:
  void CreatePanes();
  void DeletePanes();

  TeamStatusEntry m_entries[8];
  CWideFont* m_font = nullptr;  // from the resource cache, given back with the panes
  CZNStatusVisible* m_statusPane = nullptr;
  CZNScoreVisible* m_scorePane = nullptr;
  int32_t m_scoremode = kScoreNone;
  int32_t m_statusOnly = 0;
};

// The line height H of a font (0 without one).
float FontLineHeight(CWideFont* font);

// Whether player slot `player` (0..15) takes part in the running game: its
// set-up record is marked real. Settings read from a settings file mark no
// record (the file has no such flag); there a player of the eight seats
// (0..7) that has taken part (status other than absent) counts instead.
bool IsPlayerSlotInUse(int32_t player);

// GetTeamStatus, CreateTeamStatus, DestroyTeamStatus, SetWinLoseStatus and
// GetWinLoseStatus: game/scriptapi/script_rules.h.
// UpdatePanes(0) when the object exists.
void RefreshTeamStatus();
// Registers the persistent class "CZNTeamStatus" (class 84).
void RegisterTeamStatusClass();
// Persists the game's object as the object pointer "teamstatus".
void PersistTeamStatus(CZNPersistStream* stream);
