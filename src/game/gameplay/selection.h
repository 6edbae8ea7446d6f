// Typed selections: an ordered set of object handles that knows what it
// holds. Adding an object applies one rule set: units (type 3) beat army
// units (2), which beat buildings and item holders (1); units and army
// units join a selection of their own type, a building or item holder
// stands alone; an object the owner may not command is only ever shown
// alone (control 0). The players' current selections and control groups
// and the input controller's selections are CZNSelection records.
//
// Kind: 0 empty, 1 one unit or army unit, 2 one hero, 3 several units,
// 4 a building, 5 an item holder.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

class CHandleObject;
class CZNPersistStream;
class CZNPlayer;
class CZNScriptClass;
class CZNScriptObj;

class CZNSelection {
 public:
  enum : int32_t { kTypeEmpty = 0, kTypeBuilding = 1, kTypeArmyUnit = 2, kTypeUnit = 3 };
  enum : int32_t { kKindEmpty = 0, kKindUnit = 1, kKindHero = 2, kKindUnits = 3, kKindBuilding = 4, kKindHolder = 5 };

  CZNSelection() = default;
  virtual ~CZNSelection() = default;
  CZNSelection(const CZNSelection&) = delete;
  CZNSelection& operator=(const CZNSelection&) = delete;

  // Adds an object by the type rules; anything refused is ignored.
  void Add(uint16_t handle);
  void AddAll(const CZNSelection& other);
  // Removes the handle; an emptied selection resets type, kind, control to
  // 0, 0, 1; a vanished object rebuilds the selection (Refresh). Type and
  // kind are otherwise kept (several units fallen to one keep kind 3).
  void Remove(uint16_t handle);
  // Empties; the owner stays.
  void Clear();
  // Adds every handle again: dead or vanished objects drop out, type,
  // kind, control and classes follow ownership and diplomacy.
  void Refresh();
  void SetOwner(CZNPlayer* owner);
  // Copies handles, classes, kind, type, control and owner.
  void Assign(const CZNSelection& other);

  bool Contains(uint16_t handle) const;
  int32_t Count() const { return static_cast<int32_t>(handles.size()); }
  CHandleObject* GetFirstObject() const;
  // The first selected object of exactly this script class, else 0xFFFF.
  uint16_t FindByClass(const CZNScriptClass* scriptClass) const;
  // The nearest common ancestor of the classes; null when empty.
  const CZNScriptClass* CommonClass() const;
  // Control 1, or a building of the class "Stonehenge" (or derived).
  bool IsCommandable() const;
  void CopyHandles(std::deque<uint16_t>* out) const;
  std::vector<uint16_t> CopyHandles() const { return handles; }

  // Section "selection" (see the .cpp). Loading checks the counts against
  // the bytes left; the owner id must be 0..15 of the running game's
  // records, or -1 for no owner ("INVALIDFORMAT"). Unknown class names load as null entries.
  void Persist(CZNPersistStream* stream);

  // The selectable object of a handle (exists, scripted, alive, has a
  // class), else null.
  static CZNScriptObj* SelectableObject(uint16_t handle);
  // Type and kind of a selectable object; false when it has no category.
  static bool Categorize(CZNScriptObj* object, int32_t* type, int32_t* kind);

  int32_t type = kTypeEmpty;
  int32_t kind = kKindEmpty;
  int32_t control = 1;
  CZNPlayer* owner = nullptr;
  std::vector<uint16_t> handles;
  std::vector<const CZNScriptClass*> classes;

 private:
  void AddClass(const CZNScriptClass* scriptClass);
  void Start(uint16_t handle, const CZNScriptClass* scriptClass, int32_t newType, int32_t newKind,
             int32_t newControl);
};

// Test and tool hook: a player-record lookup for selection loads outside a
// running game (null restores the game's records).
typedef CZNPlayer* (*SelectionOwnerLookup)(int32_t id);
void SetSelectionOwnerLookup(SelectionOwnerLookup lookup);
