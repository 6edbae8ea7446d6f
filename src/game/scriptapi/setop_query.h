// Refreshed queries that search no map: the set operation of two queries
// (union, intersection, difference) and the query of one object (what an
// Obj value converted to a Query names).
//
// A set-operation query holds one reference on each operand for its whole
// life; an operand always exists before the set operations made of it, so
// the end-of-game clean-up destroys set operations newest first, before any
// other query, and no release ever reaches a destroyed operand.
#pragma once

#include "game/scriptapi/complex_query.h"

class CZNSetOpQuery : public CZNComplexQuery {
  DM_DECLARE_CLASS(CZNSetOpQuery, CZNComplexQuery)

 public:
  CZNSetOpQuery() = default;
  // Adds a reference to each operand.
  CZNSetOpQuery(int32_t operation, CZNAQuery* first, CZNAQuery* second);
  // Releases both operands; unlists itself.
  ~CZNSetOpQuery() override;

  // "operation", "query1", "query2"; a loaded operation outside 0-2 throws
  // "BADPARAMS", a null or foreign operand "INVALIDFORMAT".
  void Persist(CZNPersistStream* stream) override;
  void Refresh() override;
  std::string DumpText() const;

  int32_t operation = 0;
  CZNAQuery* query1 = nullptr;
  CZNAQuery* query2 = nullptr;
};

class CZNObjQuery : public CZNComplexQuery {
  DM_DECLARE_CLASS(CZNObjQuery, CZNComplexQuery)

 public:
  CZNObjQuery() = default;
  explicit CZNObjQuery(uint16_t object);
  ~CZNObjQuery() override;

  void Persist(CZNPersistStream* stream) override;
  void Refresh() override;
  bool ContainsWhenDue(uint16_t handle) override { return handle == object_handle; }
  bool IsEmptyWhenDue() override;

  uint16_t object_handle = 0xFFFF;
};

CZNSetOpQuery* FindOrCreateSetOpQuery(int32_t operation, CZNAQuery* first, CZNAQuery* second);
CZNObjQuery* FindOrCreateObjQuery(uint16_t object);

void RegisterSetOpQueryClasses();
