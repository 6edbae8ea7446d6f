// The flight state on a bird's summary line of `dmtool game run`.
#pragma once

#include <string>

class MapSlotObj;

// For a flying unit, `line` with " z Z air|ground|landing" before its line
// end: its height now and whether it flies, stands or is landing (in the
// air on a flight that ends on the ground). Other objects' lines come back
// unchanged.
std::string WithFlightState(const MapSlotObj* object, std::string line);
