// The [RandomMap] constants of the influence map and the shipyards as the
// game folder gives them, for tests that run a generation.
#pragma once

#include "foundation/hash_ini.h"

inline void SetTerrainTestConstants(CHashIni* ini) {
  const struct {
    const char* key;
    int32_t value;
  } keys[] = {{"BuildingInfSeed", 14}, {"BuildingInfFade", 2},    {"WaterInfSeed", 10},       {"WaterInfFade", 3},
              {"BorderInfSeed", 10},   {"BorderInfFade", 2},      {"MountainInfSeed", 12},    {"MountainInfFade", 3},
              {"MinLakeIslandArea", 24}, {"SYMinDistSameBound", 24}, {"SYMinDistDiffBound", 16}};
  for (const auto& k : keys) ini->SetInt("RandomMap", k.key, k.value);
}
