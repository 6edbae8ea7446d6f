// CZNComplexQuery: the base of the refreshed queries, and the two queries
// that select objects by owner and script class.
//
// A refreshed query caches its result and recomputes it at most once per
// refresh interval of game time, on demand: GetResult refreshes when the
// game time has reached next_refresh (unsigned comparison; equal is due).
// While fresh, Contains and IsEmpty answer from the cache; when due, they
// ask ContainsWhenDue / IsEmptyWhenDue, which a class may answer from the
// world without refreshing (the query then stays due).
//
// Each class keeps an instance list (QueryInstances, name_registry.h) in
// creation order and a find-or-create function: equal requests share one
// query. A list holds no reference; the destructor takes the query out.
//
// Persisted form: XML-only "CZNComplexQuery": the query base, "next_refresh",
// "refresh_interval", then the cache as the handle list "result", so that a
// loaded query answers as the saved one did until its next refresh.
#pragma once

#include <string>

#include "game/map/class_props.h"
#include "game/scriptapi/name_registry.h"
#include "game/scriptapi/query.h"

class CZNPlayer;
class CZNScriptClass;
class CZNScriptObj;
struct TRect;

class CZNComplexQuery : public CZNAQuery {
  DM_DECLARE_CLASS(CZNComplexQuery, CZNAQuery)

 public:
  CZNComplexQuery() = default;
  // next_refresh = now, so the first GetResult refreshes.
  CZNComplexQuery(ThreadManager* manager, int32_t interval);

  void Persist(CZNPersistStream* stream) override;
  ObjList& GetResult() override;
  bool Contains(uint16_t handle) override;
  bool IsEmpty() override;
  bool IsValid() override { return true; }
  int32_t GetRefreshInterval() override { return refresh_interval; }
  int32_t GetNextRefresh() override { return next_refresh; }

  // Reset, then gather the new result.
  virtual void Refresh() { Reset(); }
  virtual bool ContainsWhenDue(uint16_t handle) { return CZNAQuery::Contains(handle); }
  virtual bool IsEmptyWhenDue() { return CZNAQuery::IsEmpty(); }

  // next_refresh = now + interval; the cache emptied.
  void Reset();
  uint32_t Now() const;
  bool IsDue() const { return Now() >= static_cast<uint32_t>(next_refresh); }

  int32_t next_refresh = 0;
  int32_t refresh_interval = 0;
};

// CZNClassPlayerAreaQuery: one player's objects of one script class, in the
// whole map or in an area (held by handle, so a deleted area gives an empty
// result). Its save writes the area as the object pointer "Area", then
// "AreaGone" (1 when the area was deleted before the save), so that a
// loaded query whose area is gone still finds nothing instead of taking
// the null pointer for the whole map.
class CZNClassPlayerAreaQuery : public CZNComplexQuery {
  DM_DECLARE_CLASS(CZNClassPlayerAreaQuery, CZNComplexQuery)

 public:
  CZNClassPlayerAreaQuery() = default;
  CZNClassPlayerAreaQuery(int32_t playerId, const std::string& className, uint16_t areaHandle);
  ~CZNClassPlayerAreaQuery() override;

  void Persist(CZNPersistStream* stream) override;
  void Refresh() override;

  int32_t playerId = 0;
  CZNScriptClass* scriptClass = nullptr;
  std::string className;
  uint16_t area = 0xFFFF;  // 0xFFFF: the whole map (unless areaGone)
  int32_t areaGone = 0;     // loaded: the saved query's area had been deleted
};

// CZNPlayerFlagsQuery: the objects of one class owned by the players in a
// relation to one player: kind 1 friendly, 2 enemy, 3 controllable.
class CZNPlayerFlagsQuery : public CZNComplexQuery {
  DM_DECLARE_CLASS(CZNPlayerFlagsQuery, CZNComplexQuery)

 public:
  CZNPlayerFlagsQuery() = default;
  CZNPlayerFlagsQuery(int32_t player, int32_t kind, const std::string& className);
  ~CZNPlayerFlagsQuery() override;

  void Persist(CZNPersistStream* stream) override;
  std::string DumpText() const;
  void Refresh() override;
  bool ContainsWhenDue(uint16_t handle) override;
  bool IsEmptyWhenDue() override;
  // The relation mask of the kind, from the player record now; 0 for other
  // kinds.
  uint32_t RelationMask() const;

  int32_t player = 0;
  int32_t kind = 0;
  std::string className;
  bool isObject = false;
  CZNScriptClass* scriptClass = nullptr;
};

// Find-or-create: the live query of equal identity, or a new one, listed
// and started. No reference is added.
CZNClassPlayerAreaQuery* FindOrCreateClassPlayerAreaQuery(int32_t playerId, const std::string& className,
                                                          uint16_t areaHandle);
CZNPlayerFlagsQuery* FindOrCreatePlayerFlagsQuery(int32_t player, int32_t kind, const std::string& className);

// Registers the refreshed query classes with the class registry.
void RegisterComplexQueryClasses();

