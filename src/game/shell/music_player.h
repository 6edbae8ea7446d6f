// In-game music: while a game runs, tracks of the folder "music/" play one
// after another. The player is a threadable object on the game's real-time
// thread manager, so music goes on while game time is paused: every 2000 ms
// of real time (thread 60) it starts the next track when none is playing
// and game time is above 100. With two or more tracks the next one is drawn
// from the game's local generator until it differs from the last played.
// No music starts in the editor, with the sound manager's music off or with
// an empty folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "persist/threadable.h"

class CZNBasicGame;

class CZNMusicPlayer : public CZNThreadable {
 public:
  static constexpr uint32_t kMusicThread = 60;
  static constexpr uint32_t kTickDelay = 2000;

  // Registers on the game's real-time manager and lists "music/".
  explicit CZNMusicPlayer(CZNBasicGame* game);
  // Kills thread 60 under the conditions of Start.
  ~CZNMusicPlayer() override;

  // Schedules thread 60 at once when music may play.
  void Start();
  // Thread 60: the next track when nothing plays and game time is above
  // 100; then again 2000 ms later.
  void Tick();
  void OnThread(ThreadRecord* record) override;

  const std::vector<std::string>& GetTracks() const { return m_tracks; }
  int32_t GetLastPlayed() const { return m_lastPlayed; }

 protected:
  // The sound manager's side, virtual so that tests can watch it.
  virtual bool IsMusicEnabled();
  virtual bool IsMusicPlaying();
  // "WHATAMESS" without a sound manager.
  virtual const char* PlayTrack(const std::string& path);
  // The "music/" listing (every entry the file hooks return).
  void ListTracks();
  bool MayPlay();

  CZNBasicGame* m_game;
  std::vector<std::string> m_tracks;
  int32_t m_lastPlayed = -1;
  bool m_started = false;

 private:
  void PlayNext();
};
