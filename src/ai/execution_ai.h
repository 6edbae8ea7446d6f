// CExecutionAI: a computer player's queue of weighted orders, stepped by its
// AI every 500 ms of game time; the order scripts run in the AI's slot 2.
//
// Stand-in: until the computer opponent's squads queue orders, the queue
// holds no orders of its own; it keeps the saved form (16-bit "FirstFree",
// 0xFFFF for none; point "View"; section "Todo" with the slot count and one
// 12-byte record "order" per slot) and carries loaded records through to
// the next save unchanged, and a step does nothing.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

class CZNAI;
class CZNPersistStream;

class CExecutionAI {
 public:
  explicit CExecutionAI(CZNAI* owner);
  virtual ~CExecutionAI();
  CExecutionAI(const CExecutionAI&) = delete;
  CExecutionAI& operator=(const CExecutionAI&) = delete;

  // One step of the queue (thread 1 of the owner).
  void Step();
  // Loading checks the slot count against the bytes left ("INVALIDFORMAT").
  void Persist(CZNPersistStream* stream);

  int16_t FirstFree = -1;
  int32_t viewX = -1;
  int32_t viewY = -1;
  std::vector<std::array<uint8_t, 12>> slots;

 private:
  CZNAI* m_owner;
};

// Compiles the five order scripts ("data/ai/AIOSendSquad.vs", ...) under
// their signatures; false when one did not compile (each error is logged).
bool CompileOrderScripts();
