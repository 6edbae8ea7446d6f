// Printing on the running game's console: the header stands in the lowest
// folder (game/map/console_print.h); this name stays for the folders that
// still include it here.
#pragma once

#include "game/map/console_print.h"
