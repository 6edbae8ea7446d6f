// Settlement queries: the buildings of one script class in a settlement
// (CZNBuildingsInSettlementQuery), and the units of one class held by a
// settlement, standing around its buildings, or both
// (CZNUnitsInSettlementQuery, which_units 0, 1, 2).
//
// The settlement is looked up by name at every refresh (first match in list
// order, byte-wise), so a query made before its settlement exists, or after
// the settlement was renamed or removed, simply stays empty.
//
// What a settlement is to these queries: its name, its buildings (handles,
// in the settlement's order) and the units its holder holds (handles, in the
// holder's order), read from the map's settlement table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/scriptapi/complex_query.h"

struct TQuerySettlement {
  std::string name;
  std::vector<uint16_t> buildings;
  uint16_t holder = 0xFFFF;
  std::vector<uint16_t> heldUnits;
};

// The first settlement of that exact name in the current map's table, in
// index order, as seen now (its buildings, its holder and the units held),
// or null. The view stays valid until the next call.
const TQuerySettlement* FindQuerySettlement(const std::string& name);

class CZNBuildingsInSettlementQuery : public CZNComplexQuery {
  DM_DECLARE_CLASS(CZNBuildingsInSettlementQuery, CZNComplexQuery)

 public:
  CZNBuildingsInSettlementQuery() = default;
  CZNBuildingsInSettlementQuery(const std::string& settlement, const std::string& className);
  ~CZNBuildingsInSettlementQuery() override;

  // "class", "settlement_name" after the refreshed part.
  void Persist(CZNPersistStream* stream) override;
  void Refresh() override;

  std::string settlement_name;
  std::string className;
};

class CZNUnitsInSettlementQuery : public CZNComplexQuery {
  DM_DECLARE_CLASS(CZNUnitsInSettlementQuery, CZNComplexQuery)

 public:
  CZNUnitsInSettlementQuery() = default;
  CZNUnitsInSettlementQuery(const std::string& settlement, const std::string& className, int32_t which);
  ~CZNUnitsInSettlementQuery() override;

  // "class", "settlement_name", "which_units"; a loaded which_units outside
  // 0-2 is "INVALIDFORMAT".
  void Persist(CZNPersistStream* stream) override;
  // 0: the held units in the holder's order; 1 and 2: sorted by handle,
  // each once.
  void Refresh() override;

  int32_t which_units = 0;
  std::string settlement_name;
  std::string className;
};

CZNBuildingsInSettlementQuery* FindOrCreateBuildingsInSettlementQuery(const std::string& settlement,
                                                                      const std::string& className);
CZNUnitsInSettlementQuery* FindOrCreateUnitsInSettlementQuery(const std::string& settlement,
                                                              const std::string& className, int32_t which);

// Class ids 45 and 46.
void RegisterSettlementQueryClasses();
