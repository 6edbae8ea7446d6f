// Selection highlights and terrain overlays (see highlights.h).
#include "game/view/highlights.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "foundation/hash_ini.h"
#include "game/map/map.h"
#include "game/map/projection.h"
#include "game/map/map_objects.h"
#include "game/view/view_game.h"
#include "game/view/view_objects.h"
#include "gfx/dc.h"
#include "persist/object_handles.h"
#include "persist/thread_dispatch.h"

DM_DEFINE_CLASS(CZNHighlight)

namespace {

// In order of creation.
std::vector<std::unique_ptr<CZNHighlight>> g_highlights;
// Allocated by the first AddTerrainOverlay and freed when the last entry goes, so null means there
// are no overlays.
std::vector<TerrainOverlayFn>* g_overlays = nullptr;

// The pointer stays good while other records are added, since the vector moves only the owning
// pointers. It dies when the record is removed.
CZNHighlight* FindHighlight(uint16_t handle) {
  for (auto& h : g_highlights)
    if (h->object == handle) return h.get();
  return nullptr;
}


int32_t ConstInt(const char* key, int32_t fallback) {
  int32_t v = fallback;
  // GetInt answers non-zero when it fails. The fallback is then returned explicitly, whatever the
  // call may have left in v.
  if (!g_constIni || g_constIni->GetInt("GamePlay", key, &v)) return fallback;
  return v;
}

// Both y values are scaled and rounded down before the subtraction, to agree with the strip's own
// projection. With top 100 and y 101 this gives 71 - 70 = 1, where scaling the difference of 1
// would give 0.
TPoint StripPixel(const TRect& strip, int32_t x, int32_t y) {
  return TPoint{x - strip.left, ((y * 181) >> 8) - ((strip.top * 181) >> 8)};
}

// Clamping comes before the narrowing casts: 40000 becomes 32767 and does not wrap to -25536.
TShortRect ShortRect(int32_t l, int32_t t, int32_t r, int32_t b) {
  TShortRect s;
  s.Set(static_cast<int16_t>(std::clamp(l, -32768, 32767)), static_cast<int16_t>(std::clamp(t, -32768, 32767)),
        static_cast<int16_t>(std::clamp(r, -32768, 32767)), static_cast<int16_t>(std::clamp(b, -32768, 32767)));
  return s;
}

// Every 16-unit pass cell centre of the overlays' walk inside the map.
template <class F>
void ForEachPassCentre(const TRect& r, F f) {
  const CZNMap* map = GetCurrentMap();
  if (!map) return;
  // The walk starts one cell before the strip and ends one cell after it, so boxes that straddle
  // an edge are drawn in both strips. For top 32 and bottom 63 the centres are 24, 40, 56 and 72.
  // Centres outside the map are skipped, so the callbacks can use them as grid coordinates.
  for (int32_t y = (r.top / 16) * 16 - 8; y <= (r.bottom / 16) * 16 + 24; y += 16)
    for (int32_t x = (r.left / 16) * 16 - 8; x <= (r.right / 16) * 16 + 24; x += 16)
      if (x >= map->rect.left && x <= map->rect.right && y >= map->rect.top && y <= map->rect.bottom) f(x, y);
}

}  // namespace

// --- Highlight records ---

CZNHighlight::CZNHighlight(ThreadManager* manager) : CZNThreadable(manager, false, false) { AllocThreadSlots(); }

void CZNHighlight::OnThread(ThreadRecord* record) {
  static const ThreadHandler<CZNHighlight> kThreads[] = {{kThreadId, &CZNHighlight::Flash}};
  DispatchThread(this, record, kThreads, OtherThreads::Report);
}

// The count goes up before the visual refresh, because the refresh reads it through
// GetSelectionHighlight. With 6 flashes, runs 1 to 5 reschedule and run 6 removes the record.
void CZNHighlight::Flash(ThreadRecord* record) {
  MapSlotObj* o = MapObjectByHandle(object);
  if (!o) {
    RemoveSelectionHighlight(object);  // deletes this record
    return;
  }
  ++count;
  UpdateMapObjectVisualPos(o);
  if (count < flashes) {
    // The next run is set from the planned time and not from the current one, so a late run does
    // not push back those after it. A period of 0 or less is raised to 1 to make time advance.
    RescheduleThreadAt(record, record->targetTime + static_cast<uint32_t>(std::max(period, 1)));
    return;
  }
  // This destroys the object whose method is running, so no member may be touched afterwards.
  RemoveSelectionHighlight(object);
}

HighlightRates ReadHighlightRates() {
  HighlightRates r;
  r.enemy = ConstInt("RateEnemy", r.enemy);
  r.friendly = ConstInt("RateFriend", r.friendly);
  r.building = ConstInt("RateBuilding", r.building);
  r.buildingSel = ConstInt("RateBuildingSel", r.buildingSel);
  r.buildingSelBright = ConstInt("BuildingSelBright", r.buildingSelBright);
  return r;
}

void AddSelectionHighlight(MapSlotObj* o) {
  ThreadManager* manager = GetGameRealTimeThreadManager();
  if (!o || !manager) return;
  // The rates are read again for each highlight, so a changed constant applies from the next click
  // or order.
  const HighlightRates rates = ReadHighlightRates();
  int32_t kind, period, flashes = 6;
  if (!(o->dwFlags & kMapObjBuilding) && !IsItemHolderObject(o)) {
    const CZNPlayer* local = GetGameLocalPlayer();
    // Without a local player nothing counts as an enemy and the friendly kind is used. Only the
    // low 16 bits of the flags are compared.
    const bool enemy = local && (o->dwFlags & PlayerEnemyFlags(local) & 0xFFFF);
    kind = enemy ? kHighlightEnemy : kHighlightFriend;
    period = enemy ? rates.enemy : rates.friendly;
  } else if (o->dwFlags & 0x10000) {
    kind = kHighlightSelectedBuilding;
    period = rates.buildingSel;
    // This is the one kind whose flash count comes from the constants; the others use 6. A count
    // of 0 still gives a single run, since Flash compares after counting.
    flashes = rates.buildingSelBright;
  } else {
    kind = kHighlightBuilding;
    period = rates.building;
  }
  CZNHighlight* h = FindHighlight(MapObjectHandle(o));
  if (h) {
    h->kind = kind;
    h->period = period;
    h->count = 0;
    // The pending run is cancelled before the new one is scheduled below; otherwise two runs would
    // count the same record and it would end early.
    h->KillThread(CZNHighlight::kThreadId);
  } else {
    auto record = std::make_unique<CZNHighlight>(manager);
    h = record.get();
    h->object = MapObjectHandle(o);
    h->kind = kind;
    h->period = period;
    h->flashes = flashes;
    h->count = 0;
    g_highlights.push_back(std::move(record));
  }
  // The record must already be in the list with count 0 here, because the visual update looks it
  // up by handle.
  UpdateMapObjectVisualPos(o);
  h->Schedule(CZNHighlight::kThreadId, 0);
}

// Both outputs are written whether or not a record exists, so they must not be null and need no
// initial value.
bool GetSelectionHighlight(uint16_t handle, int32_t* kind, int32_t* count) {
  if (const CZNHighlight* h = FindHighlight(handle)) {
    *kind = h->kind;
    *count = h->count;
    return true;
  }
  *kind = 0;
  *count = -1;
  return false;
}

void RemoveSelectionHighlight(uint16_t handle) {
  auto it = std::find_if(g_highlights.begin(), g_highlights.end(),
                         [handle](const auto& h) { return h->object == handle; });
  if (it == g_highlights.end()) return;
  // The record may be running its own thread: it is deleted after its
  // entry leaves the list, and its manager frees the running record.
  std::unique_ptr<CZNHighlight> gone = std::move(*it);
  g_highlights.erase(it);
}

void ClearSelectionHighlights() { g_highlights.clear(); }

uint32_t GetSelectionHighlightCount() { return static_cast<uint32_t>(g_highlights.size()); }

// --- Terrain overlays ---

void AddTerrainOverlay(TerrainOverlayFn fn) {
  if (!g_overlays) g_overlays = new std::vector<TerrainOverlayFn>;
  g_overlays->push_back(fn);
}

void RemoveTerrainOverlay(TerrainOverlayFn fn) {
  if (!g_overlays) return;
  // Duplicates go together, so one removal undoes any number of additions of the same callback.
  std::erase(*g_overlays, fn);
  if (g_overlays->empty()) {
    delete g_overlays;
    g_overlays = nullptr;
  }
}

bool HasTerrainOverlay(TerrainOverlayFn fn) {
  return g_overlays && std::find(g_overlays->begin(), g_overlays->end(), fn) != g_overlays->end();
}

uint32_t GetTerrainOverlayCount() { return g_overlays ? static_cast<uint32_t>(g_overlays->size()) : 0; }

void DrawTerrainOverlays(CDC* dc, const TRect& mapRect) {
  if (!g_overlays || !dc) return;
  // A callback may change the list (a debug switch): walk a copy.
  const std::vector<TerrainOverlayFn> list = *g_overlays;
  // As the copy is walked, a callback removed by an earlier one is still called for this strip,
  // and one added now waits for the next strip.
  for (TerrainOverlayFn fn : list) fn(dc, mapRect);
}

void PassabilityOverlay(CDC* dc, const TRect& r) {
  const CZNMap* map = GetCurrentMap();
  if (!map || !map->pass.HasData()) return;
  ForEachPassCentre(r, [&](int32_t x, int32_t y) {
    const TPoint p = StripPixel(r, x, y);
    const bool blocked = map->pass.GetAt(uint32_t(x), uint32_t(y)) != 0;
    // Both edges are inclusive, so -6 to +3 gives 10 pixels. A 16-unit cell is 16 pixels wide but
    // only about 11 high on the strip, which leaves a small gap between the rows.
    dc->DrawRect(ShortRect(p.x - 6, p.y - 6, p.x + 3, p.y + 3), blocked ? 0 : 0x7FFF, 0xFFFF);
  });
}

void UnitCircleOverlay(CDC* dc, const TRect& r) {
  const CZNMap* map = GetCurrentMap();
  if (!map) return;
  MapObjList list;
  map->ForEachObjInRect(&list, r, 0xFFFFFFFFu, nullptr, 0, -1);
  for (MapSlotObj* s : list) {
    // A circle needs either a live unit without flag 0x20000, or flag 0x40000 on an object of any
    // kind.
    const bool liveUnit = (s->dwFlags & kMapObjUnit) && !(s->dwFlags & 0x20000) && IsLiveScriptObject(s);
    if (!liveUnit && !(s->dwFlags & 0x40000)) continue;
    // The circle lies flat on the strip around the object's map point.
    TPoint prev{};
    // Twenty steps of 0.314 make 6.28, almost a full turn, so the last point closes the circle.
    // The first point only sets the start of the first line.
    for (int32_t i = 0; i <= 20; ++i) {
      const double a = i * 0.314;
      // Drawing only (the names in parentheses pass the determinism guard).
      const TPoint p = StripPixel(r, s->x + static_cast<int32_t>(30 * (std::cos)(a)),
                                  s->y + static_cast<int32_t>(30 * (std::sin)(a)));
      if (i) dc->DrawLine(prev.x, prev.y, p.x, p.y, 0xFFFF, 0xFFFF);
      prev = p;
    }
  }
}

// One channel is always 31, so a zone other than 0 cannot come out black. For zone 1, c is 1, a is
// 17 and b is 9, which takes the last branch and gives red 31, green 17, blue 9, or 0x7E29. Only
// the low five bits count, so colours repeat every 32 zones, except that zone 32 is green while
// zone 0 is black.
uint16_t AIZoneColour(int32_t z) {
  if (z == 0) return 0;
  const int32_t c = z & 31, a = ((z & 1) << 4) ^ c, b = ((z & 3) << 3) ^ c;
  int32_t red, green, blue;
  if (c >= a && a <= b) {
    red = c, green = 31, blue = b;
  } else if (c > b) {
    red = c, green = a, blue = 31;
  } else {
    red = 31, green = a, blue = b;
  }
  return static_cast<uint16_t>((red << 10) | (green << 5) | blue);
}

void AIZoneOverlay(CDC* dc, const TRect& r) {
  const AIZoneAtFn zoneAt = GetAIZoneAtHook();
  const AIZonePointFn zonePoint = GetAIZonePointHook();
  // The zone lookup is required, while the zone point hook is optional and only adds the filled
  // marks.
  if (!zoneAt) return;
  ForEachPassCentre(r, [&](int32_t x, int32_t y) {
    const int32_t z = zoneAt(x, y);
    const uint16_t colour = AIZoneColour(z);
    const TPoint p = StripPixel(r, x, y);
    // Two outlines, one inside the other, make a frame two pixels thick.
    dc->DrawRect(ShortRect(p.x - 5, p.y - 5, p.x + 2, p.y + 2), colour, 0xFFFF);
    dc->DrawRect(ShortRect(p.x - 4, p.y - 4, p.x + 1, p.y + 1), colour, 0xFFFF);
    int32_t zx = 0, zy = 0;
    // The cell that contains the zone's own point is filled white over its frame. Zone 0 gets no
    // such mark.
    if (z && zonePoint && zonePoint(z, &zx, &zy) && zx / 16 == x / 16 && zy / 16 == y / 16)
      dc->FillRect(ShortRect(p.x - 5, p.y - 5, p.x + 2, p.y + 2), 0x7FFF);
  });
}
