/*
 * Plays the listed tracks in a random sequence, driven by one thread of the real-time manager. The
 * constructor lists the folder once, Start schedules the first tick, and each tick plays a track
 * if it is due and schedules the next tick. The index of the last track links one choice to the
 * next.
 */
#include "game/shell/music_player.h"

#include "foundation/file_service.h"
#include "foundation/log.h"
#include "game/shell/basic_game.h"
#include "game/shell/game_loop.h"
#include "sound/sound_manager.h"

CZNMusicPlayer::CZNMusicPlayer(CZNBasicGame* game)
    : CZNThreadable(game ? game->GetRealTimeThreadManager() : nullptr, false, false),
      m_game(game) {
  AllocThreadSlots();
  ListTracks();
}

CZNMusicPlayer::~CZNMusicPlayer() {
  // Start may have returned without scheduling anything, so the flag decides whether there is a
  // thread to kill.
  if (m_started) KillThread(kMusicThread);
}

void CZNMusicPlayer::ListTracks() {
  FileFindData record;
  // A non-zero result means nothing was found: the list stays empty and MayPlay then refuses to
  // start.
  if (FileFindFirst(&record, "music")) return;
  do {
    if (record.attributes & FILE_ATTR_DIRECTORY) continue;
    if (record.name) m_tracks.push_back(std::string("music/") + record.name);
  } while (!FileFindNext(&record));
  FileFindClose(&record);
}

bool CZNMusicPlayer::IsMusicEnabled() { return g_soundManager && g_soundManager->GetMusicFlag(); }

bool CZNMusicPlayer::IsMusicPlaying() {
  return g_soundManager && g_soundManager->CountPlaying(1) != 0;
}

const char* CZNMusicPlayer::PlayTrack(const std::string& path) {
  if (!g_soundManager) return ERR_WHATAMESS;
  return g_soundManager->PlaySound(path.c_str(), 500, 1, -1, -1, 0, 100);
}

bool CZNMusicPlayer::MayPlay() { return IsMusicEnabled() && !m_tracks.empty() && !g_shell.editor; }

void CZNMusicPlayer::Start() {
  if (!MayPlay()) return;
  m_started = true;
  Schedule(kMusicThread, 0);
}

void CZNMusicPlayer::OnThread(ThreadRecord* record) {
  if (record->threadId == kMusicThread) {
    Tick();
  } else if (record->threadId == 0x12345678) {
    GetLog()->Write("\r\n ");
    GetLog()->WriteLines("Invalid thread ID: %d", static_cast<int32_t>(record->threadId));
  }
}

void CZNMusicPlayer::Tick() {
  if (!IsMusicPlaying() && m_game && m_game->GetGameTimeValue() > 100) PlayNext();
  // Schedules the next tick whether or not a track began, since otherwise the thread would run
  // just once.
  Schedule(kMusicThread, kTickDelay);
}

void CZNMusicPlayer::PlayNext() {
  int32_t count = static_cast<int32_t>(m_tracks.size());
  if (count == 0) return;
  int32_t index = 0;
  if (count > 1) {
    // Draws until the track differs from the last one (bounded: the local
    // generator cannot repeat one value forever, but a damaged one might).
    CRandom& random = m_game->GetLocalRandom();
    for (int32_t tries = 0; tries < 1000; ++tries) {
      index = random.Range(0, count - 1);
      if (index != m_lastPlayed) break;
    }
    // Used when every draw repeated the last track: with 3 tracks and last 2, (2 + 1) % 3 gives 0.
    if (index == m_lastPlayed) index = (m_lastPlayed + 1) % count;
  }
  if (const char* err = PlayTrack(m_tracks[index])) {
    GetLog()->Write("\r\n ");
    GetLog()->WriteLines("Music %s: %s", m_tracks[index].c_str(), err);
  }
  // Recorded even when playing failed, so with several tracks the next tick picks a different one.
  m_lastPlayed = index;
}
