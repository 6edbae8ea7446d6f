// CZNAQuery: the base of every live object query, and the script values
// (Query, NamedObj) that refer to one.
//
// A query is game state: it takes a synchronised handle and schedules its
// thread on the game's synchronised thread manager, so every machine
// creates and compacts the same queries at the same game times. It owns a
// result list of handles and a reference count shared by its holders
// (script values, name registries, other queries); Release from 1 destroys
// it. Start schedules thread 62, which compacts the result (drops handles
// of missing or dead objects, keeping the order) at once and then every
// 7000 ms of game time until the query is destroyed.
//
// Persisted form: the threadable part (handle and thread records, so the
// next compaction survives a save), then "refcount". The result is not
// written here: derived queries that keep it write it themselves.
//
// Script value (Query 32, NamedObj 34; 10 bytes): u16 handle, i32 offset,
// then the chain link. Every value that resolves holds one reference: copies
// add one, drops and overwrites release one, a null value copies as null.
// A value resolves only when its handle names a query and its offset is 0.
#pragma once

#include <cstdint>

#include "game/scriptapi/obj_list.h"
#include "persist/threadable.h"

class ScriptHost;
struct ScriptStack;

constexpr uint32_t kQueryCompactInterval = 7000;
constexpr uint32_t kQueryValueSize = 10;  // value 6 + link 4

class CZNAQuery : public CZNThreadable {
  DM_DECLARE_CLASS(CZNAQuery, CZNThreadable)

 public:
  // The loading form.
  CZNAQuery() = default;
  // A synchronised handle on the game's synchronised thread manager (the
  // given one in tests), an empty result, refcount 0. Nothing scheduled.
  explicit CZNAQuery(ThreadManager* manager);
  ~CZNAQuery() override;

  void Persist(CZNPersistStream* stream) override;
  // 62 compacts; the invalid id is reported; others do nothing.
  void OnThread(ThreadRecord* record) override;
  uint32_t GetThreadCount() override { return 1; }

  // Allocates the thread slot and schedules thread 62 with delay 0.
  void Start();
  void AddRef() { ++refcount; }
  // refcount -= 1; when it was 1 the query is deleted and null returned,
  // otherwise the query itself (a count at or below 0 destroys nothing).
  CZNAQuery* Release();

  virtual void Compact();
  virtual ObjList& GetResult() = 0;
  virtual bool Contains(uint16_t handle);
  virtual bool IsEmpty();
  virtual bool IsValid() = 0;
  virtual int32_t GetRefreshInterval() = 0;
  virtual int32_t GetNextRefresh() = 0;

  void CompactThread(ThreadRecord* record);

  ObjList result;
  int32_t refcount = 0;
};

// --- Values ---

// The query a value (its first 6 bytes) names, or null.
CZNAQuery* ResolveQueryValue(const uint8_t* value);
// Pushes {query's handle, 0} (or the null value) with its link of the type;
// the caller's reference passes to the value.
void PushQueryValue(ScriptStack* s, CZNAQuery* query, uint16_t typeId);
// Pops a value with its link; its reference goes to the caller.
CZNAQuery* PopQueryValue(ScriptStack* s);
// Release of a possibly null query.
inline void ReleaseQuery(CZNAQuery* q) {
  if (q) q->Release();
}

// Type callbacks of Query and NamedObj, registered by RegisterScriptTypes.
void RegisterQueryType(ScriptHost* host, const char* name, uint16_t typeId);
