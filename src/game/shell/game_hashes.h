// Sync checks: eight running 32-bit hashes of the state-changing events of a
// game session, each fed by one part of the simulation, and their xor (the
// hash of the hashes) that network peers compare every tick.
//
// Folding a value: h = rotate-left(h, 1) xor value, so the order of the
// values matters. One global instance (GetGameHashes) holds the live values:
// zero at start-up and at every game Start, folded only while a game runs,
// saved and reloaded with the game. The command pump keeps copies per tick.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "persist/persistent.h"

class CFile;

class GameHashes : public CZNPersistent {
  DM_DECLARE_CLASS(GameHashes, CZNPersistent)

 public:
  // The eight hashes, in persist order.
  enum Index : uint32_t {
    kSlots, kThreads, kPathfinder, kExploration, kScriptState, kNetCmds, kExtra, kAi, kCount
  };

  GameHashes() = default;
  GameHashes(const GameHashes& other) : CZNPersistent(other) { CopyValues(other); }
  GameHashes& operator=(const GameHashes& other) {
    CopyValues(other);
    return *this;
  }

  // h = rol(h, 1) ^ value.
  static uint32_t FoldValue(uint32_t h, uint32_t value) { return ((h << 1) | (h >> 31)) ^ value; }
  void Fold(Index which, uint32_t value) { values[which] = FoldValue(values[which], value); }

  void Reset();
  // The xor of the eight values.
  uint32_t HashOfHashes() const;
  // Section "GameHashes": the eight values as 32-bit integers ("slots",
  // "threads", "pathfinder", "exploration", "scriptstate", "netcmds",
  // "extra", "ai").
  void Persist(CZNPersistStream* stream) override;
  // "\n[HASHES]\nslots = %08x\n...hashofthehashes = %08x\n\n[HASHHISTORY]\n".
  std::string DumpText() const;
  // Writes DumpText to the file; the write's error name or null.
  const char* Dump(CFile* file) const;
  bool operator==(const GameHashes& o) const;

  uint32_t values[kCount] = {};

 private:
  void CopyValues(const GameHashes& other) {
    for (uint32_t i = 0; i < kCount; ++i) values[i] = other.values[i];
  }
};

// The live hashes of the running game.
GameHashes& GetGameHashes();
