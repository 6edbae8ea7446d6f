// The scriptable base, for the programs above the game that name it here
// (the benchmarks, the fuzzers): the class is declared in
// game/map/scriptable.h, below the script API, because the map is a
// scriptable object.
#pragma once

#include "game/map/scriptable.h"
