#include "game/objects/building_kinds.h"
