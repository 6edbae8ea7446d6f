// A small stand-in game for transports under test, fuzzing and benchmarks:
// commands are byte records (u8 length n, u8 player, n payload bytes) kept
// in a local queue and an execution queue per player; a pump tick executes
// the execution queues (players 0 to 15, first in first out), folding each
// command into the state hash, then submits the local queue. Splits and
// hand-overs are recorded; console lines are kept.
#pragma once

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "net/net_game_link.h"

// Commands wait in localQueue until a pump tick moves them to their player's execution queue,
// while a transport reads them with WriteLocalCommands and feeds received ones in through
// ReadCommand. The other overrides mostly count or store their calls in public members for a test
// to inspect.
class StubNetGame : public NetGameLink {
 public:
  explicit StubNetGame(int32_t localPlayer) : local(localPlayer) {
    for (int i = 0; i < 8; ++i) {
      names[i] = std::string("P") + static_cast<char>('0' + i);
      status[i] = 1;
    }
  }

  // Queues a local command of the local player with `payload` bytes.
  void Give(const std::vector<uint8_t>& payload, int32_t player = -1) {
    // The length takes one byte, so a payload may have at most 255 bytes.
    std::vector<uint8_t> c;
    c.push_back(static_cast<uint8_t>(payload.size()));
    c.push_back(static_cast<uint8_t>(player < 0 ? local : player));
    c.insert(c.end(), payload.begin(), payload.end());
    localQueue.push_back(c);
  }

  // Setting `extra` makes the reported hash differ from other peers without touching the simulated
  // state.
  uint32_t HashOfHashes() override { return state ^ extra; }
  // Leaves the queue as it is; only PumpSubmitAllLocal empties it.
  void WriteLocalCommands(std::vector<uint8_t>* out) override {
    for (const auto& c : localQueue) out->insert(out->end(), c.begin(), c.end());
  }
  ReadResult ReadCommand(const uint8_t* data, size_t size, int32_t seat, size_t* used) override {
    *used = 0;
    // A record needs its two header bytes plus the payload: with a length byte of 3, fewer than 5
    // bytes are Bad and `used` stays 0.
    if (size < 2 || size < 2u + data[0]) return ReadResult::Bad;
    *used = 2u + data[0];
    // `used` is already set, so the caller can step over a command that carries another player's
    // number.
    if (data[1] != seat) return ReadResult::Foreign;
    exec[data[1] & 15].push_back(std::vector<uint8_t>(data, data + *used));
    return ReadResult::Ok;
  }
  // Execution comes before submission, so a command given now is queued by the next tick and
  // changes the state only in the one after.
  void PumpTick() override {
    ++pumpTicks;
    for (auto& q : exec) {
      for (const auto& c : q) {
        // Rotates left by 5 and mixes in each byte, header included, so order matters. From state
        // 0 the record 1, 1, 3 gives 1, then 33, then 1059.
        for (uint8_t b : c) state = (state << 5 | state >> 27) ^ b;
        ++executed;
      }
      q.clear();
    }
    PumpSubmitAllLocal();
  }
  void PumpSubmitAllLocal() override {
    // The mask keeps the index within the 16 queues: player 17 would land in queue 1.
    for (auto& c : localQueue) exec[c[1] & 15].push_back(c);
    localQueue.clear();
  }
  bool IsPaused() override { return paused; }
  void SetPause(bool p) override {
    paused = p;
    // Counts every call, even one that repeats the present setting.
    ++pauseChanges;
  }
  void StartTick(uint32_t duration, uint32_t delay) override {
    lastDuration = duration;
    lastDelay = delay;
    ++ticksStarted;
  }
  bool AdvanceTimeConsistent() override { return true; }
  uint32_t GameTimeNow() override { return ticksStarted; }
  void TraceTick(const std::string&) override {}
  std::string PlayerName(int32_t player) override { return player >= 0 && player < 8 ? names[player] : ""; }
  // A player can be dropped only once, since HandOverToAI sets the flag tested here.
  bool PlayerDroppable(int32_t player) override {
    return player >= 0 && player < 8 && status[player] == 1 && !handedOver[player];
  }
  // Indexes without a range check, so the player must be 0 to 7.
  void HandOverToAI(int32_t player) override {
    names[player] += "(AI)";
    handedOver[player] = true;
    ++handOvers;
  }
  void SubmitSplit(uint32_t mask) override { splits.push_back(mask); }
  void PlayDroppedSound() override { ++sounds; }
  void ConsoleFormat(const char* format, const char* name, int32_t number) override {
    std::string out;
    for (const char* p = format; *p; ++p) {
      // Handles only the placeholders %s1 and %d2 and copies the rest: "%s1 left %d2" with "P3"
      // and 5 gives "P3 left 5". The step of 2 plus the loop's own skips all three characters.
      if (p[0] == '%' && p[1] == 's' && p[2] == '1') {
        out += name;
        p += 2;
      } else if (p[0] == '%' && p[1] == 'd' && p[2] == '2') {
        out += std::to_string(number);
        p += 2;
      } else {
        out += *p;
      }
    }
    console.push_back(out);
  }
  void ConsolePrint(const char* text) override { console.push_back(text); }
  void LogLine(const char* text) override { log.push_back(text); }
  void AppendLogNameTag(const char* text) override { tag += text; }
  std::string LogNameTag() override { return tag; }
  void WriteDesyncReport(const std::string& path, const std::string& header) override {
    desyncPath = path;
    desyncHeader = header;
  }
  void ShowDesyncMessage() override { ++desyncBoxes; }

  int32_t local;
  uint32_t state = 0;
  uint32_t extra = 0;
  bool paused = false;
  std::deque<std::vector<uint8_t>> localQueue;
  std::deque<std::vector<uint8_t>> exec[16];
  std::string names[8];
  int32_t status[8];
  bool handedOver[8] = {};
  uint32_t pumpTicks = 0, executed = 0, pauseChanges = 0, ticksStarted = 0, handOvers = 0, sounds = 0;
  uint32_t desyncBoxes = 0;
  uint32_t lastDuration = 0, lastDelay = 0;
  std::vector<uint32_t> splits;
  std::vector<std::string> console;
  std::vector<std::string> log;
  std::string tag;
  std::string desyncPath, desyncHeader;
};
