/*
 * Formats settlements and map objects as text for game summaries. One helper walks the current
 * map's table and drops its empty slots, and both the line list and the dump list are built on it,
 * so they give the same settlements in the same order.
 */
#include "settlement_lines.h"

#include <cstdio>
#include <vector>

#include "game/map/map.h"
#include "game/objects/building.h"
#include "game/objects/holder.h"
#include "game/objects/map_obj.h"
#include "game/objects/settlement.h"
#include "game/objects/warehouse.h"
#include "game/scriptapi/script_class.h"

namespace {
// The settlements of the current map's table, in index order.
std::vector<const CZNSettlement*> Settlements() {
  std::vector<const CZNSettlement*> out;
  // Without a current map the list stays empty, so callers get an empty string, not an error.
  if (const CZNMap* map = GetCurrentMap())
    for (const CZNSettlement* s : map->settlements)
      if (s) out.push_back(s);
  return out;
}
}  // namespace

std::string SettlementLine(const CZNSettlement* s) {
  // `s` must not be null. The central building, its class, the warehouse and the garrison may each
  // be missing, and print as "-" or 0.
  const CZNBuilding* central = s->GetCentralBuilding();
  const CZNScriptClass* c = central ? central->GetScriptClass() : nullptr;
  const TPoint at = s->GetPos();
  const CZNWarehouse* store = s->GetWarehouse();
  const CZNHolder* garrison = s->GetHolder();
  char buf[512];
  std::snprintf(buf, sizeof buf,
                "settlement %d \"%s\" owner %d central %s at %d,%d pop %d/%d loyalty %d gold %d food %d loan %d "
                "garrison %d\n",
                s->id, s->name.c_str(), s->GetPlayerNumber(), c ? c->GetId().c_str() : "-", at.x, at.y,
                s->population, s->maxpop, s->loyalty, store ? store->Current(0) : 0, store ? store->Current(1) : 0,
                s->loan, garrison ? garrison->units : 0);
  return buf;
}

std::string SettlementLines() {
  std::string out;
  for (const CZNSettlement* s : Settlements()) out += SettlementLine(s);
  return out;
}

std::string SettlementDumps() {
  std::string out;
  for (const CZNSettlement* s : Settlements()) out += "settlement " + std::to_string(s->id) + "\n" + s->DumpText();
  return out;
}

std::string SummaryObjectLine(const MapSlotObj* object) {
  std::string line = MapObjectLine(object);
  const auto* b = dynamic_cast<const CZNBuilding*>(object);
  // The damage goes in front of the last " order ", so "health 80 order idle" becomes "health 80
  // damage 2 order idle". A line without that word stays unchanged.
  const size_t order = line.rfind(" order ");
  if (b && order != std::string::npos) line.insert(order, " damage " + std::to_string(b->GetDamageState()));
  return line;
}
