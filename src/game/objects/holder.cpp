#include "game/objects/holder.h"
