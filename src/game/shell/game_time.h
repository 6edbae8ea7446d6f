// Game time: maps real time (milliseconds of one injectable clock) onto game
// time (the integer clock of the game-time thread managers) in command
// ticks.
//
// The frame starts a command tick of a fixed real length (StartTick); during
// the tick, Update moves game time smoothly from the tick's game start toward
// its game end as real time passes, and Advance runs the local and then the
// synchronised thread manager for every game-time unit passed. Commands run
// at tick boundaries (the command pump), so every machine executes the same
// commands at the same game time. Real time may be consumed up to 1.2 times
// faster than it elapses (never more than 200 ms per Update), so game time
// catches up after a slow frame; when it lags by more than two seconds at a
// StartTick the backlog is dropped.
//
// All arithmetic is unsigned 32-bit. Divisors that can be zero are guarded:
// StartTick(0, 0) makes a 1 ms tick, a zero game span gives 0. Main thread
// only.
#pragma once

#include <cstdint>
#include <string>

#include "persist/persistent.h"

class CFile;
class CZNCmdPump;
class ThreadManager;
struct CZNReplayRecord;

// The real-time clock of the game (milliseconds, wrapping). os::TickCountMs
// by default; tests and headless tools install a stepped clock. Null
// restores the default.
typedef uint32_t (*RealTimeClockFn)();
void SetRealTimeClock(RealTimeClockFn fn);
uint32_t RealTimeNow();

// The tick limit (0: none). Game time stops advancing once a tick past the
// limit has started (the end-of-game handling sets it; Start clears it).
uint32_t GetTickLimit();
void SetTickLimit(uint32_t limit);

// Every field of GameTime, in order (times in ms, game time in units).
struct GameTimeState {
  uint32_t paused = 0;
  int32_t speed = -1;           // game-time units per real second
  uint32_t lastReal = 0;        // real time of the last Update
  uint32_t consumedReal = 0;    // real time game time has caught up with
  uint32_t tickRealStart = 0;
  uint32_t tickRealEnd = 0;
  uint32_t gameTime = 0;
  uint32_t tickGameStart = 0;
  uint32_t tickGameEnd = 0;
  uint32_t tickCounter = 0;     // ticks started
};

// The fastest game speed (game-time units per real second) a game runs
// at; every speed a game sets is clamped to 1 .. kMaxGameSpeed.
constexpr int32_t kMaxGameSpeed = 100000;
// The longest command tick a saved game time may hold (real ms).
constexpr uint32_t kMaxTickRealLength = 60000;

class GameTime : public CZNPersistent {
  DM_DECLARE_CLASS(GameTime, CZNPersistent)

 public:
  GameTime() = default;
  GameTime(const GameTime&) = delete;
  GameTime& operator=(const GameTime&) = delete;

  // The managers Advance runs (local first, then synchronised); either may
  // be null.
  void SetThreadManagers(ThreadManager* local, ThreadManager* sync);
  // While a replay plays: the recorded ticks that Advance hands to the pump
  // as game time reaches them. Null for either: no playback.
  void SetReplay(CZNReplayRecord* record, CZNCmdPump* pump);

  // Sets last, consumed and tick real start to now, tick real end to now + 1
  // and reads [ZNTIME] GameSpeed of the game constants into speed (clamped
  // to 1 .. kMaxGameSpeed). On
  // success: game time 0, tick game 0 .. max(speed / 1000, 1), paused. On
  // failure logs and returns the ini error (no game constants: "NOTFOUND").
  const char* ReadSpeed(uint32_t now);
  // Starts the next command tick of `length` + `extra` real ms; only
  // `length` adds game time (speed * length / 1000), and none while paused.
  void StartTick(uint32_t length, uint32_t extra);
  // Advances game time for a frame at real time `now`; answers the
  // interpolated target (which may lie below game time, or beyond it when a
  // tick limit holds game time back).
  uint32_t Update(uint32_t now);
  // Runs both managers up to `target` as if unit by unit (and recorded
  // ticks during playback); long stretches where nothing is due are
  // crossed in one jump.
  void Advance(uint32_t target);
  void Pause() { m_s.paused = 1; }
  // Clears paused and realigns the tick so game time goes on without a jump.
  void Resume();
  bool IsTickLimitReached() const;

  // Section "GameTime": "speed", "gametime", "gametimetickstart",
  // "gametimetickend", "ticksize" (tick real length). Loading rebuilds the
  // real-time window around RealTimeNow() (starting no earlier than the
  // clock's zero) and leaves game time paused; a ticksize of 0 or above
  // kMaxTickRealLength, a tick game end of 0 or below its start, a tick game
  // span above kMaxGameSpeed * ticksize / 1000, or a game time past the
  // tick game end throws "INVALIDFORMAT".
  void Persist(CZNPersistStream* stream) override;
  // "\n[GAMETIME]\ngamespeed = %d\ngametime = %08x\n...paused = %d\n".
  std::string DumpText() const;
  const char* Dump(CFile* file) const;

  const GameTimeState& State() const { return m_s; }
  // Replaces every field (tests, tools).
  void SetState(const GameTimeState& s) { m_s = s; }
  uint32_t GetGameTime() const { return m_s.gameTime; }
  uint32_t GetTickCounter() const { return m_s.tickCounter; }
  bool IsPaused() const { return m_s.paused != 0; }
  int32_t GetSpeed() const { return m_s.speed; }
  void SetSpeed(int32_t speed) { m_s.speed = speed; }
  // Consumed real time has reached the tick's real end: time for StartTick.
  bool IsTickDone() const { return m_s.consumedReal >= m_s.tickRealEnd; }

 private:
  void StepOneUnit();
  // StepOneUnit up to `target`; stretches in which nothing is due are
  // passed in one jump.
  void StepTo(uint32_t target);
  // The earliest time after game time and below `limit` at which either
  // manager could run a thread record or the next recorded tick is due;
  // `limit` when none is earlier.
  uint32_t NextEventTime(uint32_t limit) const;

  GameTimeState m_s;
  ThreadManager* m_local = nullptr;
  ThreadManager* m_sync = nullptr;
  CZNReplayRecord* m_replay = nullptr;
  CZNCmdPump* m_replayPump = nullptr;
};
