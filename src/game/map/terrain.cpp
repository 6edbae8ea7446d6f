/*
 * Builds the terrain's four grids from one inclusive map rectangle, interpolates heights between
 * cells, runs the animation step and saves or loads the state. Heights and light have 32-unit
 * cells while types and transitions have 64-unit cells, yet all four are created with the same
 * width and height in map units. Start schedules the first animation step; from then on OnThread
 * queues each next one itself.
 */
#include "game/map/terrain.h"

#include <algorithm>

#include "foundation/log.h"
#include "persist/persist_stream.h"
#include "persist/thread_dispatch.h"

namespace {

constexpr uint32_t kThreadTerrainAnim = 55;

void PersistRect(CZNPersistStream* s, TRect* r, const char* name) {
  TPersistXmlSection section(s, name);
  s->PersistLong(&r->left, "left");
  s->PersistLong(&r->top, "top");
  s->PersistLong(&r->right, "right");
  s->PersistLong(&r->bottom, "bottom");
}

}  // namespace

CZNTerrain::CZNTerrain(int32_t left, int32_t top, int32_t right, int32_t bottom)
    : CZNThreadable(GetGameThreadManager(1), false, false) {
  mapRect.Set(left, top, right, bottom);
  // Both edges belong to the map, so 0 to 4095 is 4096 units.
  uint32_t w = static_cast<uint32_t>(right - left + 1), h = static_cast<uint32_t>(bottom - top + 1);
  heights.Create(w, h);
  light.Create(w, h);
  types.Create(w, h);
  transitions.Create(w, h);
  AllocThreadSlots();
}

CZNTerrain::~CZNTerrain() { FreeRendering(); }

void CZNTerrain::Start() { Schedule(kThreadTerrainAnim, 0); }

void CZNTerrain::OnThread(ThreadRecord* record) {
  if (record->threadId != kThreadTerrainAnim) {
    ReportInvalidThreadId(record->threadId);
    return;
  }
  Animate();
  RescheduleThread(record, 200);
}

int32_t CZNTerrain::GetHeight(int32_t px, int32_t py) const {
  if (!heights.HasData()) return 0;
  // Points outside the grid read its nearest edge.
  px = std::clamp(px, 0, static_cast<int32_t>(heights.width) - 1);
  py = std::clamp(py, 0, static_cast<int32_t>(heights.height) - 1);
  uint32_t x = static_cast<uint32_t>(px), y = static_cast<uint32_t>(py);
  uint32_t c = x / 32, r = y / 32;
  int32_t f = static_cast<int32_t>(heights.Get(c, r));
  if ((x & 31) == 0 && (y & 31) == 0) return f;
  bool lastCol = static_cast<int32_t>(c) >= heights.lastCellX;
  bool lastRow = static_cast<int32_t>(r) >= heights.lastCellY;
  int32_t e = lastCol ? f : static_cast<int32_t>(heights.Get(c + 1, r));
  int32_t h0 = lastRow ? f : static_cast<int32_t>(heights.Get(c, r + 1));
  // In the last column both lower corners equal h0, which leaves only the vertical blend. In the
  // last row the lower pair repeats the upper pair, which leaves only the horizontal one.
  int32_t g = lastCol ? h0 : lastRow ? e : static_cast<int32_t>(heights.Get(c + 1, r + 1));
  int32_t fx = static_cast<int32_t>(x & 31), fy = static_cast<int32_t>(y & 31);
  // The division truncates toward zero: at fx 8, rising from 10 to 20 gives 12, and falling from
  // 20 to 10 gives 18.
  int32_t top = f + (e - f) * fx / 32;
  int32_t bottom = h0 + (g - h0) * fx / 32;
  return top + (bottom - top) * fy / 32;
}

void CZNTerrain::Persist(CZNPersistStream* stream) {
  CZNThreadable::Persist(stream);
  TPersistXmlSection section(stream, "terain");
  PersistRect(stream, &cacheRect, "rcview");
  PersistRect(stream, &mapRect, "rcmap");
  stream->PersistDword(&frame, "frame");
  stream->PersistObjectRef(heights, "height");
  stream->PersistObjectRef(light, "light");
  stream->PersistObjectRef(transitions, "transitions");
  stream->PersistObjectRef(types, "terrain");
  // Each grid brings its own size in its header, so all four are compared with the rectangle read
  // before them.
  if (stream->IsLoading()) {
    uint32_t w = static_cast<uint32_t>(mapRect.right - mapRect.left + 1);
    uint32_t h = static_cast<uint32_t>(mapRect.bottom - mapRect.top + 1);
    auto fits = [&](uint32_t gw, uint32_t gh) { return gw == w && gh == h; };
    if (!fits(heights.width, heights.height) || !fits(light.width, light.height) ||
        !fits(types.width, types.height) || !fits(transitions.width, transitions.height)) {
      throw CZNPersistException(ERR_INVALIDFORMAT);
    }
  }
}
