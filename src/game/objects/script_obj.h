// CZNScriptObj: the map object that plays a part in the game.
//
// A scripted object has an owner player, health and combat values copied
// from its script class, a queue of orders (cmd.h) whose front runs in
// script slot 0, up to three behaviour scripts in slots 1 to 3 that are
// started again whenever they end, and an inventory. Health 0 starts the
// death sequence: "ondie", the command slot parked, action 1, a death
// animation (8 to 11) with action 8, then Delete at its end.
//
// Deletion from inside the object's own running script slice, or from
// inside its own animation handler, is deferred until that slice or
// handler returns, so that neither touches a deleted object.
//
// Objects of a player under rescue control (control 3) check every 998 ms
// (thread 63) for another player's unit in sight, which takes them over.
// Main thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "game/objects/map_obj.h"

class CZNCmd;
class CZNHolder;
class CZNItem;
class CZNPlayer;
class CZNVisibleObj;
struct TUCmdInfo;

// Action values of a scripted object.
enum : int32_t {
  kActionNone = 0, kActionDying = 1, kActionAttacking = 2, kActionMoving = 3, kActionIdleAnim = 4,
  kActionTaunt = 5, kActionPlayAnim = 6, kActionCatapultTurn = 7, kActionDead = 8
};

// Control value of a player whose objects wait to be rescued.
constexpr int32_t kControlRescue = 3;

class CZNScriptObj : public CZNMapObj {
  DM_DECLARE_CLASS(CZNScriptObj, CZNMapObj)

 public:
  // The loading form.
  CZNScriptObj() = default;
  // A new object of the class (values from the class), handle from the
  // synchronised range (the asynchronous one when `sync` is false, for
  // objects of this machine alone), on the game's first thread manager when
  // none.
  explicit CZNScriptObj(CZNScriptClass* scriptClass, ThreadManager* manager = nullptr, bool sync = true);
  // Deletes the queued orders and the items, then the map object part.
  ~CZNScriptObj() override;

  void Persist(CZNPersistStream* stream) override;
  const char* Dump(CFile* file) override;
  std::string DumpText() const override;
  CZNScriptObj* AsScriptObj() override { return this; }
  using MapSlotObj::AsScriptObj;
  // 63 rescue, 27 animation, kInvalidThreadId logged, others the scripts.
  void OnThread(ThreadRecord* record) override;
  uint32_t GetThreadCount() override;
  void OnScriptFinished(int32_t slot, bool killed) override;
  int32_t OnScriptSliceEnd(int32_t slot, uint32_t executed) override;
  // Map object Init, then (outside loading and the editor) the command
  // slot's default order and the behaviour scripts.
  void Init() override;
  CZNMapObj* Clone() override { return nullptr; }
  CZNMapObj* CopyTo(CZNMapObj* other) override;
  void SetPos(const TPoint& p, bool markDirty, bool updateVisual) override;
  void Remove() override;
  void OnAnimEnd() override;
  void UpdateVisual() override;
  // The map object keys, then "player", "healthperc", "health",
  // "inventorysize" and "slot*".
  void LoadProperties(const PropertyList& attributes) override;
  const char* SaveProperties(XmlOut* out) override;
  bool IsVisibleTo(const CZNPlayer* player) override;

  // --- Added virtual operations, in slot order ---
  virtual void SetUserName(const char* name);
  virtual std::string GetUserName() const;
  virtual int32_t GetCommandDelay(const TUCmdInfo* description) const;
  virtual bool PayCommand(CZNCmd* command);
  virtual void RefundCommand(CZNCmd* command);
  virtual bool OnCommandAdd(CZNCmd* command);
  virtual bool OnCommandRemove(CZNCmd* command);
  virtual void Delete();
  virtual void SetHealth(int32_t value);
  // Player number 0..15; others are ignored.
  virtual void SetPlayer(int32_t player);
  virtual void OnAttacked(CZNScriptObj* attacker);
  virtual bool Damage(int32_t amount);
  virtual bool ChangeHealth(int32_t delta);
  virtual void Die();
  virtual bool IsDead() const { return health == 0; }
  virtual bool CanAttack(CZNScriptObj* target);
  // Owns the order when it returns true; the caller keeps it otherwise.
  virtual bool GiveCommand(CZNCmd* command, bool replace);
  virtual bool AddCommand(CZNCmd* command, bool atFront);
  virtual void ClearCommands(bool includingRunning);
  virtual void RecalcStats();
  virtual TPoint GetEffectivePos() const { return GetPos(); }
  virtual void StartBehaviorScript();
  virtual int32_t GetSelectionColor() const;
  // The fog's hiding and the selection highlight's flash, applied to the
  // visual (UpdateVisual).
  void ApplyFogAndHighlight(CZNVisibleObj* v);
  virtual void SetDebug(bool on);
  virtual bool IsCommandEnabled(int32_t id) const;
  virtual void DisableCommand(int32_t id);
  virtual void EnableCommand(int32_t id);
  // The holder the object belongs to (buildings: their settlement's).
  virtual CZNHolder* GetHolder() { return nullptr; }
  // Inventory: up to the class's "inventory_size" items, each knowing this
  // object as its owner. Adding and removing tell the interface
  // (NotifyItemAdded, NotifyItemRemoved); RemoveItem moves the last item
  // into the slot; SetItem deletes the item it replaces.
  virtual bool AddItem(CZNItem* item);
  virtual int32_t RemoveItem(uint32_t index, bool deleteItem);
  virtual CZNItem* GetItem(uint32_t index) const;
  virtual int32_t FindItem(const CZNItem* item) const;
  virtual int32_t FindItemByName(const char* typeName) const;
  virtual bool SetItem(uint32_t index, CZNItem* item);
  virtual int32_t GetItemCount() const { return static_cast<int32_t>(m_items.size()); }
  virtual int32_t GetInventorySize() const;
  virtual bool DropItem(uint32_t index, const TPoint& at);
  virtual void DropAllItems(bool importantOnly, const TPoint& at);

  // --- Orders ---
  int32_t KillCommand(uint32_t index);
  CZNCmd* GetCommand(uint32_t index) const { return index < m_queue.size() ? m_queue[index] : nullptr; }
  int32_t GetCommandCount() const { return static_cast<int32_t>(m_queue.size()); }
  int32_t FindCommand(int32_t id) const;
  void StartNextCommand();
  // Puts an order at the front of the queue, before the one that ran (a
  // research command interrupting it); the caller has asked OnCommandAdd.
  void InsertFrontCommand(CZNCmd* command);
  // Interrupts the running order for a research command the caller has
  // asked OnCommandAdd about: the order's script stops without its slot's
  // finishing step, so it stays queued; its end-of-command script runs with
  // bCanceled 1 under its description's texts; the research command goes
  // to the front and starts.
  void InterruptFrontCommand(CZNCmd* command);

  // --- The rest ---
  // Stores the action; with no animation thread scheduled OnAnimEnd runs
  // at once.
  void SetAction(int32_t action);
  // Stores the action only.
  void SetActionValue(int32_t action) { m_action = action; }
  int32_t GetAction() const { return m_action; }
  void RescueThread(ThreadRecord* record);
  void RestartBehaviorScript(int32_t slot, bool killed);
  CZNPlayer* GetOwner() const { return m_owner; }
  // The handle of the named-object query that names the object (0xFFFF:
  // unnamed), and the name it gives in the named-objects registry.
  uint16_t GetNameQuery() const { return m_nameQuery; }
  void SetNameQuery(uint16_t query) { m_nameQuery = query; }
  std::string GetName() const;
  // Names the object; an empty name removes its name.
  void SetName(const char* name);
  // The owner's number, -1 without one.
  int32_t GetPlayerNumber() const;
  int32_t GetDebugMark() const { return static_cast<int32_t>(m_debugMark); }
  bool IsHostileTo(const CZNScriptObj* other) const;
  bool IsInRange(const CZNMapObj* other) const;
  bool IsInSightRange(const CZNMapObj* other) const;
  bool CanAttackInRange(CZNScriptObj* target);
  // Percent of maxhealth (0 for maxhealth 0).
  int32_t GetHealthPercent() const;
  const std::string& GetMethod() const { return m_method; }
  uint32_t GetProgressStart() const { return m_progressStart; }
  uint32_t GetProgressFinish() const { return m_progressFinish; }
  // The progress window (finish 0xFFFFFFF: none), set by Obj::Progress.
  void SetProgress(uint32_t start, uint32_t finish) {
    m_progressStart = start;
    m_progressFinish = finish;
  }
  int32_t GetCmdEnabled() const { return m_cmdEnabled; }
  void SetCmdEnabled(int32_t on) { m_cmdEnabled = on; }
  int32_t GetAttackRating() const { return m_attackRating; }
  void SetAttackRating(int32_t value) { m_attackRating = value; }
  // The latent Obj::PlayAnim of slot 0: its 1-based animation (-1 once
  // started) and look-at point, kept with the object (and saved) so that
  // a loaded game goes on alike.
  void SetPendingPlayAnim(int32_t number, const TPoint& look) {
    m_playAnimNumber = number;
    m_playAnimLook = look;
  }

  int32_t health = 0;
  int32_t maxhealth = 0;
  int32_t sight = 0;
  int32_t range = 0;
  int32_t minrange = 0;
  int32_t minattack = 0;
  int32_t maxattack = 0;
  int32_t defensemelee = 0;
  int32_t defenserange = 0;

 private:
  void StartBehaviors();
  void FinishFrontCommand();
  void ExploreAt(const TPoint& p);
  void DeleteNow();

  CZNPlayer* m_owner = nullptr;
  uint32_t m_debugMark = 0;
  std::vector<int32_t> m_disabled;
  uint16_t m_nameQuery = 0xFFFF;
  std::deque<CZNCmd*> m_queue;
  int32_t m_cmdEnabled = 1;
  int32_t m_attackRating = 0;
  std::string m_method;
  uint32_t m_progressStart = 0;
  uint32_t m_progressFinish = 0x0FFFFFFF;
  int32_t m_action = kActionNone;
  std::vector<CZNItem*> m_items;
  int32_t m_playAnimNumber = -1;
  TPoint m_playAnimLook{-1, -1};
  // Set while an "idle" that returned by itself is replaced: the new one
  // starts 1 ms later, so that an idle method that returns at once cannot
  // run again and again within one game time.
  bool m_idleReturned = false;
  // Set while this object stops its running order (KillCommand, or an
  // interruption): the order's end-of-command script sees bCanceled 1.
  bool m_cancelling = false;
  // Delete asked while the animation handler ran.
  int32_t m_deleteAfterAnim = 0;
};

// The debug generation: an object is marked while its mark equals it.
uint32_t GetDebugGeneration();
// The colour of the selection marker of selected objects: 0x7FFF, or 12271
// while the running game plays a replay back.
int32_t GameSelectionColor();
// Adds one to the generation: every mark is cleared at once.
void ClearDebug();

// Registers the persistent factories (CZNMapObj 42, CZNScriptObj 18, the
// orders 31 to 35 and 87) and the engine-object factories of the script
// classes ("CZNMapObj", "CZNScriptObj"), and installs the game's factory
// of the map objects file.
void RegisterMapObjectClasses();
