// ObjList: the persistent list of object handles, and the script value that
// refers to one.
//
// A list is a double-ended queue of 16-bit handles in order (repeats and
// 0xFFFF allowed) with a reference count and an `owned` mark. Free-standing
// lists belong to the script values that hold them: every value holds one
// reference and the last release deletes the list. Contained lists (owned
// nonzero) belong to the object that contains them and are never deleted by
// a release.
//
// Script value (type ObjList, 14 bytes on the stack): u16 handle, i32 offset,
// u32 list id, then the 4-byte link of the constructed-value chain. A
// free-standing list is named by {0xFFFF, 0, id}: the id is an index into
// the table of free-standing lists (never a pointer), checked on each
// resolve. A contained list is named by {object handle, field, 0}: the
// field is a number the containing class registers
// (RegisterContainedListField). A value that resolves to no list (an id
// that names nothing, an object that is gone) reads as an empty list: false
// in conditions, copied without a reference, never dereferenced.
//
// Persisted form of a list: section "objlist" (XML-only "properties" with
// "count", then one XML-only "object" with "obj_handle" per handle), then
// "owned" and "refcount". A count larger than the bytes left is refused
// ("INVALIDFORMAT"). A script value saved with an interpreter's stack writes
// its free-standing list in place ("ObjListReference", "ObjList",
// "plistrefobj"); loading gives each value a list of its own whose count of
// references is the one value that holds it.
#pragma once

#include <cstdint>
#include <deque>

#include "persist/persistent.h"

class CHandleObject;
class ScriptHost;
struct ScriptArg;
struct ScriptStack;

class ObjList : public CZNPersistent {
  DM_DECLARE_CLASS(ObjList, CZNPersistent)

 public:
  ObjList() = default;
  ~ObjList() override;

  void Persist(CZNPersistStream* stream) override;

  int32_t Count() const { return static_cast<int32_t>(handles.size()); }
  bool Contains(uint16_t handle) const;
  // Appends unless the list holds the handle already.
  void AddUnique(uint16_t handle);
  // Erases the first occurrence; false when there is none.
  bool RemoveFirst(uint16_t handle);

  std::deque<uint16_t> handles;
  int32_t refcount = 0;
  int32_t owned = 0;
  // The list's id in the table of free-standing lists (0: not listed).
  uint32_t tableId = 0;
};

constexpr uint32_t kObjListValueSize = 14;  // value 10 + link 4

// --- Free-standing lists ---

// A new empty free-standing list with refcount 0, listed in the table, or
// null when memory is exhausted.
ObjList* NewFreeList();
// A new free-standing list holding [first, last) with one reference, the
// caller's, released with ReleaseObjList; null when memory is exhausted.
template <class HandleIt>
ObjList* NewHeldFreeList(HandleIt first, HandleIt last) {
  ObjList* list = NewFreeList();
  if (list) {
    list->refcount = 1;
    list->handles.assign(first, last);
  }
  return list;
}
// The listed free-standing list of an id, or null.
ObjList* FindFreeList(uint32_t id);
// Lists currently in the table (tests check for leaks).
uint32_t FreeListsInUse();
// Deletes every listed list (values that still name them then name none):
// the end of a run, and fuzzing, where damaged values strand lists.
void DeleteAllFreeLists();
// Releases one reference on a list: refcount -= 1; deleted (and unlisted)
// when that leaves 0 and the list is not owned.
void ReleaseObjList(ObjList* list);

// --- Contained lists ---

// Registers field number `field` of objects of the class `className` (the
// class's s_className text) as a contained list. Values {handle, field, 0}
// of such objects resolve through `get`.
typedef ObjList* (*ContainedListGetter)(CHandleObject* object);
void RegisterContainedListField(const char* className, int32_t field, ContainedListGetter get);

// --- Values on a script stack ---

// The list a value (its first 10 bytes at `value`) names, or null.
ObjList* ResolveObjListValue(const uint8_t* value);
// Pushes {0xFFFF, 0, list} and its link; the caller's reference on the list
// passes to the value (null: the value names no list).
void PushObjListValue(ScriptStack* s, ObjList* list);
// Pushes a new free-standing list holding the handles (one reference).
void PushNewObjList(ScriptStack* s, const std::deque<uint16_t>* handles = nullptr);
// Pops a value with its link, answering the list it named (the value's
// reference goes to the caller, who releases it with ReleaseObjList).
ObjList* PopObjListValue(ScriptStack* s);

// The argument with which native code hands a list to a script it starts:
// the to-stack accessor adds one reference and pushes the value.
ScriptArg ObjListArg(ObjList* list);

// Type callbacks of ObjList, registered by RegisterScriptTypes.
void RegisterObjListType(ScriptHost* host, uint16_t typeId);

// The native accessors of the type (the first thing the ObjList methods'
// routine registers).
void RegisterObjListNativeAccess(ScriptHost* host);

// The registration routine of the ObjList methods (its table is in
// script_api_table.cpp).
int32_t RegisterObjListMethods(ScriptHost* host);

// The n handles of `handles` whose objects are nearest to (px, py), by a
// bounded heap: nearest first, the rest in heap order. Missing objects
// count as the farthest; squared distances are 64-bit. n < 1: none.
void FilterClosestHandles(const std::deque<uint16_t>& handles, int32_t px, int32_t py, int32_t n,
                          std::deque<uint16_t>* out);

// Compaction test used by lists and queries: the handle names no object, or
// one that reports dead.
bool IsDeadOrNullHandle(uint16_t handle);
