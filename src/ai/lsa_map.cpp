#include "ai/lsa_map.h"

#include "ai/global_ai.h"
#include "game/map/zn_grid.h"
#include "foundation/determinism_guard.h"

CZNLSAMap::CZNLSAMap() = default;
CZNLSAMap::~CZNLSAMap() = default;

bool IsWaterAt(const LSAMapInput& in, int32_t x, int32_t y) {
  if (!in.types || x < 0 || y < 0 || static_cast<uint32_t>(x) >= in.width || static_cast<uint32_t>(y) >= in.height)
    return false;
  return in.types->GetAt(static_cast<uint32_t>(x), static_cast<uint32_t>(y)) == kWaterTerrainType;
}

const char* CZNLSAMap::Build(const LSAMapInput& in, CZNGlobalAI* ai) {
  (void)in;
  (void)ai;
  return "INVALIDPARAM";
}

void CZNLSAMap::ReleaseClaims() { claims.clear(); }

uint16_t CZNLSAMap::AreaAt(int32_t cx, int32_t cy) const {
  if (cx < 0 || cy < 0 || cx >= resx || cy >= resy) return 0;
  return grid[static_cast<uint32_t>(cy) * resx + cx];
}

const TZNAreaInfo* CZNLSAMap::Area(uint32_t index) const { return index < areas.size() ? areas[index].get() : nullptr; }
