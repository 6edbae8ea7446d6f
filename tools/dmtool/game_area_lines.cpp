/*
 * Walks the synchronised object handles from 0 up and prints one line for each area that stands on
 * the map, so the output comes in handle order without a sort.
 */
#include "game_area_lines.h"

#include <cstdio>
#include <string>

#include "game/objects/area.h"
#include "persist/object_handles.h"

namespace {

const char* OrDash(const std::string& text) { return text.empty() ? "-" : text.c_str(); }

}  // namespace

void PrintAreaLines() {
  for (uint32_t h = 0; h < kSyncHandleCount; ++h) {
    CZNArea* a = KindOf<CZNArea>(GetObjectByHandle(h));
    if (!a || !a->IsOnMap()) continue;
    // Kept in a local because OrDash returns a pointer into the string it is given.
    const std::string name = a->GetName();
    std::printf("area %s %u", OrDash(name), unsigned(h));
    if (a->IsCircular()) {
      const TCircleArea& c = a->Circle();
      std::printf(" circle %d %d %d", c.x, c.y, c.radius);
    } else {
      const TRect r = a->GetBoundingRect();
      std::printf(" rect %d %d %d %d", r.left, r.top, r.right, r.bottom);
    }
    if (const CZNAdvArea* exit = KindOf<CZNAdvArea>(a))
      std::printf(" next %s %s enabled %d", OrDash(exit->GetNextMap()), OrDash(exit->GetTargetArea()),
                  exit->IsEnabled() ? 1 : 0);
    std::printf("\n");
  }
}
