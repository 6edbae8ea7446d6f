// The concrete command classes: selection changes, items, cancelling a
// queued order, game speed and fog switches, summoning, chat, diplomacy, a
// player quitting, surrendering or being split off the network session.
//
// Each persists its base part (the player), then its own fields, and
// executes one service of another subsystem. Execute checks every field
// that names a player, an object or an item against the command's player,
// on synchronised state only, so every machine refuses alike: a player
// changes only its own diplomacy, quits only itself, and uses, gives or
// cancels only for objects of its own or of a player granting it shared
// control (relation bit 0x20). Counts and lengths read from a stream are
// checked against the bytes left; a chat text is printed as an argument.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/geometry.h"
#include "game/shell/cmd_base.h"

class CCmdRegistry;
class CZNScriptObj;

// Relation bit by which a player lets another control its objects.
constexpr int32_t kRelationShareControl = 0x20;

// True when the command's player may order the object: the rule of the
// group orders (PlayerMayOrder, group_dispatch.h); false without player.
bool PlayerControls(const CZNPlayer* player, const CZNScriptObj* object);

class CZNCmdCancelCmd : public CZNCmdBase {
  DM_CMD_CLASS_NAME
 public:
  void* IsKindOf(const char* name) override;
  void Execute() override;
  void Persist(CZNPersistStream* stream) override;
  int32_t cmdId = 0;
  uint16_t object = 0xFFFF;
};

class CZNCmdSetSpeed : public CZNCmdBase {
  DM_CMD_CLASS_NAME
 public:
  void* IsKindOf(const char* name) override;
  // Game time's speed, clamped to 1..100000.
  void Execute() override;
  void Persist(CZNPersistStream* stream) override;
  int32_t speed = 0;
};

class CZNCmdSelFilter : public CZNCmdBase {
  DM_CMD_CLASS_NAME
 public:
  void* IsKindOf(const char* name) override;
  void Execute() override;
};

// Selection add and remove share the handle list form.
class CZNCmdSelAdd : public CZNCmdBase {
  DM_CMD_CLASS_NAME
 public:
  void* IsKindOf(const char* name) override;
  void Execute() override;
  // "num_handles" (16-bit, checked against the bytes left), then one "h"
  // per handle; saves older than version 121 hold one "handle".
  void Persist(CZNPersistStream* stream) override;
  std::vector<uint16_t> handles;

 protected:
  void PersistHandles(CZNPersistStream* stream, const char* section);
};

class CZNCmdSelRemove : public CZNCmdSelAdd {
  DM_CMD_CLASS_NAME
 public:
  void* IsKindOf(const char* name) override;
  void Execute() override;
  void Persist(CZNPersistStream* stream) override;
};

class CZNCmdSelShortcut : public CZNCmdBase {
  DM_CMD_CLASS_NAME
 public:
  void* IsKindOf(const char* name) override;
  void Execute() override;
  void Persist(CZNPersistStream* stream) override;
  uint8_t number = 0;
  uint8_t add = 0;
};

class CZNCmdSelSetNum : public CZNCmdBase {
  DM_CMD_CLASS_NAME
 public:
  void* IsKindOf(const char* name) override;
  void Execute() override;
  void Persist(CZNPersistStream* stream) override;
  uint8_t number = 0;
};

class CZNCmdUseItem : public CZNCmdUser {
  DM_CMD_CLASS_NAME
 public:
  void* IsKindOf(const char* name) override;
  void Execute() override;
  void Persist(CZNPersistStream* stream) override;
  uint16_t item = 0xFFFF;
};

class CZNCmdGiveItem : public CZNCmdBase {
  DM_CMD_CLASS_NAME
 public:
  void* IsKindOf(const char* name) override;
  void Execute() override;
  void Persist(CZNPersistStream* stream) override;
  uint16_t giver = 0xFFFF;
  uint16_t item = 0xFFFF;
  uint16_t taker = 0xFFFF;
  TPoint dest{0, 0};
};

class CZNCmdToggleFog : public CZNCmdBase {
  DM_CMD_CLASS_NAME
 public:
  void* IsKindOf(const char* name) override;
  void Execute() override;
};

class CZNCmdSummonObject : public CZNCmdBase {
  DM_CMD_CLASS_NAME
 public:
  void* IsKindOf(const char* name) override;
  void Execute() override;
  void Persist(CZNPersistStream* stream) override;
  int32_t summonPlayer = 0;
  TPoint point{0, 0};
  std::string className;
};

class CZNCmdMessage : public CZNCmdBase {
  DM_CMD_CLASS_NAME
 public:
  void* IsKindOf(const char* name) override;
  void Persist(CZNPersistStream* stream) override;
  std::string message;
};

// Chat: the current form executes when submitted (CZNCmdImmediate); the
// old form is kept for loading old streams and executes alike. Shown only
// on machines whose local player is in the mask.
void ExecuteChat(const CZNCmdBase* command, const std::string& message, const TPoint& location, uint16_t mask);

class CZNChatMessageOld : public CZNCmdBase {
  DM_CMD_CLASS_NAME
 public:
  void* IsKindOf(const char* name) override;
  void Execute() override;
  void Persist(CZNPersistStream* stream) override;
  std::string message;
  TPoint location{-1, -1};
  uint16_t playersMask = 0;
};

class CZNDiplomacyChange : public CZNCmdBase {
  DM_CMD_CLASS_NAME
 public:
  void* IsKindOf(const char* name) override;
  void Execute() override;
  void Persist(CZNPersistStream* stream) override;
  int32_t player1 = -1;
  int32_t player2 = -1;
  int32_t relations = 0;
  int32_t allied = 0;
};

class CZNPlayerWantsToQuitOld : public CZNCmdBase {
  DM_CMD_CLASS_NAME
 public:
  void* IsKindOf(const char* name) override;
  // "player", then the 16-byte "address" (checked against the bytes left).
  void Persist(CZNPersistStream* stream) override;
  int32_t quitPlayer = -1;
  uint8_t address[16] = {};
};

class CZNCmdPlayerSurrender : public CZNCmdBase {
  DM_CMD_CLASS_NAME
 public:
  void* IsKindOf(const char* name) override;
  void Execute() override;
};

class CZNNetworkSplit : public CZNCmdBase {
  DM_CMD_CLASS_NAME
 public:
  void* IsKindOf(const char* name) override;
  void Execute() override;
  void Persist(CZNPersistStream* stream) override;
  int32_t forgetMask = 0;
};

class CZNPlayerWantsToQuit : public CZNCmdBase {
  DM_CMD_CLASS_NAME
 public:
  void* IsKindOf(const char* name) override;
  void Execute() override;
  void Persist(CZNPersistStream* stream) override;
  int32_t playerToQuit = -1;
  int32_t quitPlayer = -1;
};

class CZNChatMessage : public CZNCmdImmediate {
  DM_CMD_CLASS_NAME
 public:
  void* IsKindOf(const char* name) override;
  void Execute() override;
  void Persist(CZNPersistStream* stream) override;
  std::string message;
  TPoint location{-1, -1};
  uint16_t playersMask = 0;
};

// Registers ids 2..10, 12..14 and 16..22 with the registry.
void RegisterConcreteCommandClasses(CCmdRegistry* registry);

// Lines the chat and the commands printed to the game console, kept in
// order (and written to the log) for tests and the headless summary.
std::vector<std::string>& GetConsoleLines();
