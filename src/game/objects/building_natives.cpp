#include "game/objects/building_natives.h"
