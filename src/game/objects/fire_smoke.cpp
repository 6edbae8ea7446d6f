#include "game/objects/fire_smoke.h"
