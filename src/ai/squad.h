// TZNSquad: a small group of one player's units that the computer opponent
// commands as one. Every player's army (army.h) owns a table of squads; a
// unit that the AI counts belongs to exactly one squad and carries its squad
// reference (bits 0-3 the player, bits 4-15 the index in that player's
// table; 0 none, index 0 of every table being a placeholder).
//
// A squad also watches its surroundings: its look thread (id 40), scheduled
// when the first member joins while the global AI exists and then every
// "SquadLookIvl" ms of game time on the synchronised thread manager,
// collects the enemy units and buildings within its members' sight into
// `Enemies`, which the units' target search reads.
//
// A squad whose `eval` drops to 0 is free: its army hands it out again
// without resetting its fields.
#pragma once

#include <cstdint>

#include "foundation/geometry.h"
#include "game/scriptapi/obj_list.h"
#include "persist/threadable.h"

class CZNArmy;
class CZNScriptObj;
class CZNUnit;
class ThreadManager;

// Squad flags.
enum : uint16_t {
  SF_NOAI = 1,         // the AI does not command the squad
  SF_ADVCHOOSER = 2,   // script-defined; cleared when a ship lands the squad
  SF_PEACEFUL = 4,     // holds "Peaceful" or "Animal" units
  SF_LOCK = 8,         // members stay when they move; held by CommandUnits
  SF_WANTDRUIDS = 16,  // script-defined
};
// Squad states: SS_IDLE, the states the AI configuration names, and this
// one while SquadizeUnits re-forms a squad.
constexpr uint16_t SS_IDLE = 0;
constexpr uint16_t kSquadReforming = 0xFFFF;

constexpr uint32_t kSquadLookThread = 40;

class TZNSquad : public CZNThreadable {
  DM_DECLARE_CLASS(TZNSquad, CZNThreadable)

 public:
  // The loading form (the class registry's factory).
  TZNSquad();
  // A new squad with its own reference; threads on `manager` (null: the
  // game's synchronised manager). Reads "SquadLookIvl".
  explicit TZNSquad(uint16_t id, ThreadManager* manager = nullptr);
  ~TZNSquad() override;

  // Section "squad", the thread part, the fields, "Units" and "Enemies".
  // Loading checks the counts against the bytes left ("INVALIDFORMAT").
  void Persist(CZNPersistStream* stream) override;
  // Thread 40 runs Look; any other id is logged "Invalid thread ID: %d".
  void OnThread(ThreadRecord* record) override;
  uint32_t GetThreadCount() override { return 1; }
  virtual void Look();

  // Makes the unit a member (it leaves its old squad first); false when it
  // already was one after that.
  bool AddUnit(uint16_t handle);
  // Removes a member; false when it is not one, or when the removed leader's
  // successor no longer exists.
  bool RemoveUnit(uint16_t handle);
  // The object of the first member, null when the list is empty or the
  // handle is dead.
  CZNScriptObj* GetLeader() const;
  // The destination zone of the pending send order, 0 none.
  uint16_t GetOrderDest() const;
  // GetOrderDest when not 0, else DestGAIKA.
  uint16_t GetAIDest() const;
  // Gives every member the command `command` (argument kind 0 none, 1 the
  // point, 2 the object `target`), stores `state` and sets/clears flags;
  // nothing for a squad with SF_NOAI.
  void CommandUnits(uint16_t newState, uint16_t setFlags, uint16_t clearFlags, const char* command,
                    int32_t argKind, TPoint point, uint16_t target);

  int32_t eval = 0;  // sum of the members' strengths' low 16 bits; 0: free
  uint16_t SrcGAIKA = 0;
  uint16_t GAIKAIn = 0;
  uint16_t DestGAIKA = 0;
  int16_t order = -1;
  uint16_t state = SS_IDLE;
  uint16_t flags = 0;
  uint16_t id = 0;
  ObjList Units;    // members in joining order; the first leads
  ObjList Enemies;  // enemies seen at the last look
  int32_t LastFight = 0;
  uint16_t LastAttacker = 0xFFFF;  // not saved
  CZNArmy* ownerArmy = nullptr;     // the army whose table holds it; not saved

 private:
  // Members' squadSize follows the member count (computer players only).
  void UpdateMemberSizes();
  void FreeSquad(bool killThreads);
};

// The look interval in game-time ms ("SquadLookIvl" of [GamePlay], read by
// every squad constructor; 1000 when the key is missing or not positive).
int32_t SquadLookInterval();

// Whether a member's sight circle lies inside the reference member's, as
// the look decides it: refSight >= IntSqrt64(squared distance) + sight.
bool SightCircleInside(TPoint refPos, int32_t refSight, TPoint pos, int32_t sight);

// The squad at an index of a player's table; null for a player outside
// 0..15, a player without an army, or an index outside the table.
TZNSquad* GetAISquad(int32_t player, int32_t index);
// The squad of a reference (0 none).
TZNSquad* GetSquadByRef(uint32_t squadRef);
// The unit's squad, null when its reference is 0.
TZNSquad* GetUnitSquad(const CZNUnit* unit);
// The game's view of the unit's squad (its sighted enemies, flags and
// member count); false when the unit has none.
struct AIUnitSquadView;
bool FillUnitSquadView(const CZNUnit* unit, AIUnitSquadView* out);
