// The playable game (CZNGame) and the single-player game (CZNGameSingle).
//
// CZNGame adds to the game object what a game played on a map needs: the
// replay record (a clone of the session's settings and the tick history of
// executed commands), the pause menu and the frame body Play, which runs
// the real-time thread manager. CZNGameSingle's frame drives game time from
// the real-time clock: Update every frame, and whenever the tick's real time
// is consumed a new 150 ms command tick (StartTick) and one pump Tick. With
// "playdemo" in its settings it plays a replay: game time hands the recorded
// ticks to the pump and the game pauses at the record's saved time.
#pragma once

#include <cstdint>

#include "game/shell/basic_game.h"

class CUITemplateDlg;
class TZNGameSettings;

class CZNGame : public CZNBasicGame {
  DM_DECLARE_CLASS(CZNGame, CZNBasicGame)
 public:
  static constexpr uint32_t kTickLength = 150;  // ms of real time

  CZNGame() = default;
  ~CZNGame() override;

  const char* InitGame() override;
  const char* DoneGame() override;
  // Clones the settings into the replay record, seeds both generators
  // ("syncseed", "normalseed"), then the base Start.
  const char* Start(TZNBasicGameSettings* settings) override;
  const char* End() override;
  const char* Frame() override { return Play(); }
  const char* InitData(const std::string& startMap, int32_t loadObjects, int32_t season) override;
  // The frame's first step: sets the real-time origin on the first frame
  // and runs the real-time thread manager up to now - origin.
  const char* Play();

  void HidePauseMenu() override;
  int32_t ShowPauseMenu() override;
  bool IsPauseMenuShown() const override { return m_pauseMenuShown; }

  // Binary save and load of PersistState alone, and the readable copy
  // (path + ".debug.xml"); the stream's error name or null. Load refuses a
  // file it cannot open before ending the running game; the ended game's
  // data are rebuilt restoring once the saved map is read, so no Start is
  // needed before it.
  const char* Save(const char* path) override;
  const char* Load(const char* path) override;
  const char* SaveXml(const char* path);
  // The signature "ZNGAME", the base state, the view position, the
  // followed unit, the replay record's settings and ticks, and last the
  // saved run order of the synchronised and local thread managers
  // ("ThreadOrder").
  void PersistState(CZNPersistStream* stream) override;
  // The handle table, then the world inside a fresh compiled code store.
  void PersistWorld(CZNPersistStream* stream) override;

  bool IsReplayPlayback() const override;
  CZNReplayRecord* GetTickHistory() override { return &m_replay; }
  CZNReplayRecord& GetReplayRecord() { return m_replay; }
  // The unit the game window keeps the view centred on (0xFFFF none);
  // saved as "followed_unit". Setting it also tells the window.
  uint16_t GetFollowedUnit() const { return m_followedUnit; }
  void SetFollowedUnit(uint16_t handle);
  // The FPS line as last printed (empty with the display off).
  const std::string& GetFpsText() const { return m_fpsText; }

 protected:
  CZNReplayRecord m_replay;
  bool m_pauseMenuShown = false;
  CUITemplateDlg* m_pauseDialog = nullptr;
  int32_t m_pauseDialogAlive = 0;  // cleared when the desktop deletes it
  uint16_t m_followedUnit = 0xFFFF;

  // More than 1000 ms after the last print: computes FPS x 100 from the
  // frames since then and prints the FPS line.
  void UpdateFps(uint32_t now);
  // Shows `text` in the FPS line while the FPS display is on, else an empty
  // text.
  void ShowFpsText(const char* text);
  // The first view of a new game: the local player's start point on a drawn
  // map, its first town hall on a random one; nothing for a restored game.
  void CenterFirstView(const TZNBasicGameSettings* settings);
  std::string m_fpsText;

  // Start points come from files (a map pack's player records and map
  // description, the settings kept in a replay or a save): a point outside
  // the current map is moved to the map's nearest point, with a log line,
  // before the view or a placement uses it. Nothing without a map.
  void KeepStartPointsOnMap();
};

class CZNGameSingle : public CZNGame {
  DM_DECLARE_CLASS(CZNGameSingle, CZNGame)
 public:
  const char* Start(TZNBasicGameSettings* settings) override;
  // Play, the end of a replay, Update, StartTick and the pump's Tick, the
  // statistics and the FPS line.
  const char* Frame() override;
  const char* Pause(int32_t) override;
  const char* Resume(int32_t) override;
  const char* TogglePause(int32_t) override;
};

// The FPS display switch (off by default).
void SetFpsDisplay(bool on);
bool GetFpsDisplay();

struct HeapMessage;
// The shell's message filter for the main window's close request: with a
// game the game's Quit runs, without one the system object quits. Consumes
// the message (the window stays until the program ends).
int32_t ShellCloseFilter(HeapMessage* msg, int32_t* result);
