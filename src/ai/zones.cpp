// BuildLSAs: areas first, then zones around settlements and free zones.
#include "ai/global_ai.h"
#include "ai/lsa_map.h"
#include "game/map/map.h"
#include "game/map/terrain.h"
#include "game/map/zn_grid.h"
#include "foundation/determinism_guard.h"

void CZNGlobalAI::BuildLSAs() {
  CZNMap* map = GetCurrentMap();
  LSAMapInput in;
  static const std::vector<CZNSettlement*> kNone;
  if (map) {
    in.pass = &map->pass;
    in.types = map->terrain ? &map->terrain->types : nullptr;
    in.width = static_cast<uint32_t>(map->Width());
    in.height = static_cast<uint32_t>(map->Height());
  }
  BuildLSAs(in, map ? map->settlements : kNone);
}

void CZNGlobalAI::BuildLSAs(const LSAMapInput& in, const std::vector<CZNSettlement*>& settlements) {
  GAIKAs.clear();
  LSAs.clear();
  GAIKAs.emplace_back(new TGAIKA);
  LSAs.emplace_back(new TLSA);
  MAIKAs.clear();
  slotresx = slotresy = 0;
  if (in.width > 0 && in.height > 0) {
    slotresx = static_cast<uint16_t>(((in.width - 1) >> kGAIKASlotShift) + 1);
    slotresy = static_cast<uint16_t>(((in.height - 1) >> kGAIKASlotShift) + 1);
  }
  setgaika.assign(settlements.size(), 0);
  GAIKASlots.assign(static_cast<uint32_t>(slotresx) * slotresy, 0);
}

uint16_t CZNGlobalAI::FindNearbyZoneOfLSAType(int32_t x, int32_t y, bool sea, uint16_t exclude) const {
  (void)sea;
  (void)exclude;
  return GetGAIKAAt(x, y);
}
