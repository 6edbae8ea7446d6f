// CZNObjsInSightQuery: the objects of some script classes within a range of
// a centre object, as far as the centre's owner sees hidden objects; never
// the centre itself. One query per centre and class list: a found query
// keeps the range it was made with. A centre that leaves the map or dies
// empties the query for good (OnObjectRemoved).
#pragma once

#include "game/scriptapi/complex_query.h"

class CZNObjsInSightQuery : public CZNComplexQuery {
  DM_DECLARE_CLASS(CZNObjsInSightQuery, CZNComplexQuery)

 public:
  CZNObjsInSightQuery() = default;
  CZNObjsInSightQuery(uint16_t centre, const std::string& classNames, int32_t range);
  ~CZNObjsInSightQuery() override;

  void Persist(CZNPersistStream* stream) override;
  void Refresh() override;
  bool ContainsWhenDue(uint16_t handle) override;
  bool IsEmptyWhenDue() override;
  std::string DumpText() const;

  uint16_t object = 0xFFFF;
  std::string className;
  int32_t range = 0;

  // Every sight query centred on the object loses its centre.
  static void OnObjectRemoved(uint16_t object);
};

// A negative range takes the centre's sight - 100 for a new query.
CZNObjsInSightQuery* FindOrCreateObjsInSightQuery(CZNScriptObj* centre, const std::string& classNames,
                                                  int32_t range);
void RegisterSightQueryClass();
