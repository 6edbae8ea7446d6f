// Command objects: every order that changes the game state (a right-click,
// a command-bar button, a selection change, a chat line, ...) reaches the
// game as one command object. The issuer fills its fields, calls SetPlayer
// (which stamps the class id through the command registry) and queues it
// with CZNBasicGame::QueueCommand; the command pump executes it at a
// command tick and persists it in saves, replays and network ticks, always
// through CCmdRegistry::PersistCommand (class id, then Persist).
//
//   CZNCmdBase              player, class id
//     CZNCmdUser            replace, modifier, target handle, point
//       CZNCmdUI            + the command description (TUCmdInfo)
//         CZNCmdUIMultiple  + count
//       CZNCmdDefault       the default order, resolved per object class
//     CZNCmdImmediate       executed when submitted, not at the tick
//
// IsKindOf accepts exactly the names of the class table (a base's name only
// where listed: a CZNCmdUser does not answer to "CZNCmdBase"); any other
// name goes to CObject.
#pragma once

#include <cstdint>

#include "persist/persistent.h"

class CZNPlayer;
struct TUCmdInfo;

// Saves of this version and later carry the compact command form (8-bit
// class id, optional point and target); older ones the 32-bit form.
constexpr uint32_t kCompactCommandVersion = 121;

// Identity part of a command class (the name and GetClassName).
#define DM_CMD_CLASS_NAME                                       \
 public:                                                        \
  static const char s_className[];                              \
  const char* GetClassName() const override { return s_className; }

class CZNCmdBase : public CZNPersistent {
  DM_CMD_CLASS_NAME
 public:
  CZNCmdBase() = default;
  ~CZNCmdBase() override = default;
  CZNCmdBase(const CZNCmdBase&) = delete;
  CZNCmdBase& operator=(const CZNCmdBase&) = delete;

  void* IsKindOf(const char* name) override;
  // Stores the player and stamps the class id from the command registry.
  virtual void SetPlayer(CZNPlayer* player);
  virtual void Execute() {}
  // Section "CmdBase": "playerid", signed 8-bit. Loading a number outside
  // 0..15 throws "INVALIDFORMAT" (a command without player cannot be filed).
  void Persist(CZNPersistStream* stream) override;

  // The player number, or -1 without player.
  int32_t GetPlayerId() const;

  CZNPlayer* player = nullptr;
  int32_t classId = -1;  // -1 until the registry stamps it
};

class CZNCmdUser : public CZNCmdBase {
  DM_CMD_CLASS_NAME
 public:
  void* IsKindOf(const char* name) override;
  // Section "CmdUser": "modifiers" (bit 0 modifier, 1 replace, 2 x present,
  // 3 y present, 4 target present), then "x", "y" (16 bits each, the low
  // bits of the point, read back sign-extended) and "handle", each only when
  // present. Loading a save older than version 121 reads "modifiers", 32-bit
  // "x" and "y" and "handle", all always present.
  void Persist(CZNPersistStream* stream) override;

  uint8_t replace = 0;
  uint8_t modifier = 0;
  uint16_t target = 0xFFFF;  // none
  int32_t x = 0;
  int32_t y = 0;
};

class CZNCmdUI : public CZNCmdUser {
  DM_CMD_CLASS_NAME
 public:
  void* IsKindOf(const char* name) override;
  // Refreshes the player's selection, splits it into groups and dispatches
  // the description to each group.
  void Execute() override;
  // Section "CmdUI": "UIIdx", unsigned 8-bit, the description's index.
  // Loading an index that names no description throws "INVALIDFORMAT".
  void Persist(CZNPersistStream* stream) override;

  TUCmdInfo* info = nullptr;  // owned by the command registry
};

class CZNCmdUIMultiple : public CZNCmdUI {
  DM_CMD_CLASS_NAME
 public:
  void* IsKindOf(const char* name) override;
  // The CZNCmdUI execution `count` times (count read before each round).
  void Execute() override;
  // The CZNCmdUI part, then "count", unsigned 8-bit.
  void Persist(CZNPersistStream* stream) override;

  uint8_t count = 0;
};

class CZNCmdDefault : public CZNCmdUser {
  DM_CMD_CLASS_NAME
 public:
  void* IsKindOf(const char* name) override;
  // The default order of the player's refreshed selection at the target.
  void Execute() override;
};

class CZNCmdImmediate : public CZNCmdBase {
  DM_CMD_CLASS_NAME
 public:
  void* IsKindOf(const char* name) override;
};

// The interface refreshes the orders asked for (UserInput::UpdateSelection),
// counted for tests.
struct GroupDispatchStandIn {
  uint32_t updateSelectionCalls = 0;
};
GroupDispatchStandIn& GetGroupDispatchStandIn();
