/*
 * Adds a flying unit's height and state to a summary line.
 */
#include "game_flying_summary.h"

#include "game/objects/flying_unit.h"

std::string WithFlightState(const MapSlotObj* object, std::string line) {
  const auto* bird = dynamic_cast<const CZNFlyingUnit*>(object);
  if (!bird) return line;
  const char* state = bird->IsLanding() ? "landing" : bird->IsInAir() ? "air" : "ground";
  const std::string tail = " z " + std::to_string(bird->GetZ()) + " " + state;
  // The tail goes before a final line break: "bird 5\n" becomes "bird 5 z 40 air\n".
  const size_t end = !line.empty() && line.back() == '\n' ? line.size() - 1 : line.size();
  line.insert(end, tail);
  return line;
}
