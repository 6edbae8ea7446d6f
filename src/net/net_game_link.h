// What the lock-step transport needs of the game, as one small interface:
// the real game answers through GameNetLink (game_net_link.h); tests and
// benchmarks give several transports in one process stub games.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class NetGameLink {
 public:
  virtual ~NetGameLink() = default;

  // The game's hash of hashes now.
  virtual uint32_t HashOfHashes() = 0;
  // Appends the local player's queued commands, each as the command
  // registry writes it (u8 class index, then its data).
  virtual void WriteLocalCommands(std::vector<uint8_t>* out) = 0;

  enum class ReadResult { Ok, Bad, Foreign };
  // Reads one command from the bytes of seat `seat`'s stream; `used` is its
  // length. Ok: submitted to the pump. Foreign: read but dropped (another
  // player's command, or a class that never travels). Bad: unreadable.
  virtual ReadResult ReadCommand(const uint8_t* data, size_t size, int32_t seat, size_t* used) = 0;

  // The command pump: one tick, or only the local queues while paused.
  virtual void PumpTick() = 0;
  virtual void PumpSubmitAllLocal() = 0;
  virtual bool IsPaused() = 0;
  virtual void SetPause(bool paused) = 0;
  // Starts the next tick of game time.
  virtual void StartTick(uint32_t duration, uint32_t delay) = 0;
  // False when the advance comes at the wrong game time (not at the tick's
  // end, not paused, the tick limit not reached).
  virtual bool AdvanceTimeConsistent() = 0;
  virtual uint32_t GameTimeNow() = 0;
  // Adds a line to the game's tick trace.
  virtual void TraceTick(const std::string& text) = 0;

  // Players (seat k is player k).
  virtual std::string PlayerName(int32_t player) = 0;
  // Playing (status 1) and not yet handed over.
  virtual bool PlayerDroppable(int32_t player) = 0;
  // The computer opponent takes the player over: "(AI)" after its name.
  virtual void HandOverToAI(int32_t player) = 0;
  // A split command for the players of `mask`, straight into the execution
  // queue (it executes at the coming tick on every remaining machine).
  virtual void SubmitSplit(uint32_t mask) = 0;
  virtual void PlayDroppedSound() = 0;

  // A translated text filled with the name (%s1) and number (%d2), printed
  // in the in-game console.
  virtual void ConsoleFormat(const char* format, const char* name, int32_t number) = 0;
  virtual void ConsolePrint(const char* text) = 0;
  // A line for the program's log.
  virtual void LogLine(const char* text) = 0;
  // The run's log name tag gets the own address.
  virtual void AppendLogNameTag(const char* text) = 0;
  virtual std::string LogNameTag() = 0;
  // Writes the desync report: the header, then the game's state dump.
  virtual void WriteDesyncReport(const std::string& path, const std::string& header) = 0;
  virtual void ShowDesyncMessage() = 0;
};
