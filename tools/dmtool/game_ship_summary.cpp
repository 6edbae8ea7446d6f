/*
 * Prints one line per ship by trying each handle below kNoHandle, so ships come in ascending
 * handle order and handles of other objects are skipped.
 */
#include "game_ship_summary.h"

#include <cstdio>

#include "game/objects/holder.h"
#include "game/objects/ship.h"
#include "persist/object_handles.h"

void PrintShipSummary() {
  for (uint32_t h = 0; h < kNoHandle; ++h) {
    auto* s = KindOf<CZNShip>(GetObjectByHandle(static_cast<uint16_t>(h)));
    if (!s) continue;
    // A ship without a holder prints 0/0 passengers.
    const CZNHolder* holder = s->GetHolder();
    std::printf("ship %u passengers %d/%d toboard %d volley %d building %d aitrans %s %d,%d\n", h,
                holder ? holder->units : 0, holder ? holder->maxunits : 0, s->unitstoboard.Count(), s->volleySize,
                s->BuildFrame, s->aitranssig.empty() ? "-" : s->aitranssig.c_str(), s->aitrans.x, s->aitrans.y);
  }
}
