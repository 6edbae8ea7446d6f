#include "randommap/random_map_phases.h"

#include "randommap/template_reader.h"

// ===== Settlements =====

// The settlement side lives in rnd_map.cpp, towns.cpp and game_objects.cpp.

// ===== Terrain =====

// The terrain side lives in influence.cpp, trees.cpp and shipyards.cpp.
