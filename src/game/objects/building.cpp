#include "game/objects/building.h"
