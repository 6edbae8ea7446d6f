/*
 * Walks the formation list and prints each formation's march state, followed by its slots.
 */
#include "game_formation_summary.h"

#include <cstdio>

#include "game/movement/formation.h"
#include "game/movement/formation_class.h"
#include "game/objects/unit.h"

void PrintFormationSummary() {
  for (const CZNFormObj* f : GetFormationList()) {
    // A formation without a hero prints -1 in its place, so the line keeps the same number of
    // fields.
    std::printf("formation %d class %s members %d pending %d radius %d center %d,%d dir %d,%d samples %d "
                "speed %d/%d end %d live %d\n",
                f->hero ? int32_t(f->hero->handle) : -1, f->cls ? f->cls->name.c_str() : "-",
                int32_t(f->locks.size()), int32_t(f->pending.size()), f->radius, f->sampleCenter.x,
                f->sampleCenter.y, f->sampleDir.x, f->sampleDir.y, f->sampleNum, f->minStep, f->minDuration,
                f->sampleEndTime, f->IsPathLive() ? 1 : 0);
    // A lock without a unit still gets its line, with -1 as the handle.
    for (const TZNFormLock* l : f->locks)
      std::printf("slot %d orig %d,%d sample %d,%d\n", l->unit ? int32_t(l->unit->handle) : -1, l->orig.x,
                  l->orig.y, l->sample.x, l->sample.y);
  }
}
