// The fog of war (see fog.h).
//
// A computation fills `stepBuffer` with the new values of a map rectangle:
// 8192 everywhere, 15360 on 256-unit cells wholly surrounded by sight-givers
// (the cover shortcut: such cells are seen whatever the exact circles say,
// so their objects are dropped from the circle pass), the sight circles
// (each entry keeps the greatest value), then the exploration lowers what
// the player has not explored. A computation with immediate effect copies
// the values to `shownBuffer`; otherwise the buffer then holds a quarter of
// the difference, which the thread adds once per tick.
//
// Drawing walks 16-pixel column strips of the dirty rectangle. For each
// strip edge the map points under it are found by projecting every lattice
// row of the buffer to the screen (the map point under a screen row is the
// nearest, i.e. last, lattice row whose projection reaches it); values are
// interpolated between the two lattice rows around each screen row and
// across the strip between its two edges.
#include "game/view/fog.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

#include "foundation/hash_ini.h"
#include "game/map/area_shapes.h"
#include "game/map/class_props.h"
#include "game/map/exploration.h"
#include "game/map/map.h"
#include "game/map/map_game.h"
#include "game/map/terrain.h"
#include "game/view/object_visuals.h"
#include "game/view/view.h"
#include "game/view/view_game.h"
#include "game/view/view_objects.h"
#include "game/view/visual_owner.h"
#include "gfx/bitmap.h"
#include "gfx/dc.h"
#include "gfx/palette.h"
#include "persist/class_registry.h"
#include "persist/persist_stream.h"
#include "persist/thread_dispatch.h"

namespace {

CZNFog* g_fog = nullptr;
// The sight objects of the last computation, shared by every fog layer.
std::vector<MapSlotObj*> g_sightObjects;

// Darkening tables: per level, the scaled red part of the 32 values of bits
// 10-14 and the scaled green and blue part of the 1024 values of bits 0-9.
struct DarkenTables {
  uint16_t red[17][32];
  uint16_t greenBlue[17][1024];
  DarkenTables() {
    for (int32_t k = 0; k <= 16; ++k) {
      const int32_t s = CZNFog::LevelScale(k);
      auto scale = [s](int32_t c) { return s > 32 ? c : (c * s) >> 5; };
      for (int32_t r = 0; r < 32; ++r) red[k][r] = static_cast<uint16_t>(scale(r) << 10);
      for (int32_t v = 0; v < 1024; ++v)
        greenBlue[k][v] = static_cast<uint16_t>((scale(v >> 5) << 5) | scale(v & 31));
    }
  }
};
const DarkenTables& Tables() {
  static const DarkenTables tables;
  return tables;
}

inline uint16_t DarkenPixel(uint16_t p, int32_t level) {
  const DarkenTables& t = Tables();
  return static_cast<uint16_t>(t.red[level][(p >> 10) & 31] | t.greenBlue[level][p & 1023]);
}

bool InRect(const TRect& r, int32_t x, int32_t y) { return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom; }

int32_t FloorDiv(int32_t a, int32_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

CZNPlayer* LocalPlayer() { return GetGameLocalPlayer(); }

// The real-time period of the fog's thread: min(100000 / speed, 100) ms.
uint32_t TickPeriod() {
  const int32_t speed = GetRunningGameSpeed(0);
  if (speed <= 0) return 100;
  return static_cast<uint32_t>(std::min(100000 / speed, 100));
}

bool VisibleDestLocks() {
  static int32_t cached = -1;
  if (cached < 0) {
    CHashIni ini(16, 64, nullptr, false);
    int32_t v = 0;
    cached = (!ini.Load("Config.ini") && !ini.GetInt("system", "VisibleDestLocks", &v) && v) ? 1 : 0;
  }
  return cached == 1;
}

bool IsWatersteps(const MapSlotObj* o) {
  const CZNScriptClass* cls = MapObjectScriptClass(o);
  return cls && ScriptClassId(cls) == "Watersteps";
}

}  // namespace

const char CZNFog::s_className[] = "CZNFog";

// --- Construction ---

CZNFog::CZNFog(ThreadManager* manager) : CZNThreadable(manager, false, false) {
  g_fog = this;
  AllocThreadSlots();
  Init();
}

CZNFog::CZNFog() {
  g_fog = this;
  Init();
}

CZNFog::~CZNFog() {
  m_item.Unlink();
  FreeBuffers();
  if (g_fog == this) g_fog = nullptr;
}

void* CZNFog::IsKindOf(const char* name) {
  if (name == s_className) return this;
  if (void* v = m_layer.IsKindOf(name)) return v;
  return CZNThreadable::IsKindOf(name);
}

void CZNFog::Layer::Draw(CDC* dc, CZNDrawItem* item) { m_fog->Draw(dc, item); }
bool CZNFog::Layer::OnViewChanged() { return m_fog->OnViewChanged(); }

void CZNFog::Layer::FitToView() {
  if (!g_view) return;
  const TRect& v = g_view->GetViewport();
  SetRect(v.left, v.top, v.right, v.bottom);
  SetPosition(v.left, v.top);
}

void CZNFog::Init() {
  // The 8 x 8 ordered-dither matrix, built by quadrants.
  int32_t m[8][8] = {};
  const int32_t weights[3] = {16, 4, 1};
  for (int32_t step = 0, c = 1; step < 3; ++step, c *= 2) {
    const int32_t b = weights[step];
    for (int32_t i = 0; i < c; ++i)
      for (int32_t j = 0; j < c; ++j) {
        m[i][j + c] = m[i][j] + 3 * b;
        m[i + c][j] = m[i][j] + 2 * b;
        m[i + c][j + c] = m[i][j] + b;
      }
  }
  for (int32_t i = 0; i < 16; ++i)
    for (int32_t j = 0; j < 16; ++j) {
      const int32_t d = ((m[i % 8][j % 8] - 32) * 32 + 32) >> 6;
      ditherSigned[i][j] = d * 32;
      ditherPositive[i][j] = std::max(d, 0) * 32;
    }
  FreeBuffers();
  m_item.Unlink();
  if (g_view) m_item.Insert(&m_layer, kDepth, 0);
  m_layer.FitToView();
  if (m_item.IsLinked()) {
    m_item.x = m_layer.GetX();
    m_item.y = m_layer.GetY();
    m_item.Resort();
  }
  if (g_sightObjects.capacity() < 256) g_sightObjects.reserve(256);
  if (!coverGrid.HasData()) coverGrid.Create(32768, 32768);
  visible = 1;
  explVisible = 1;
}

void CZNFog::FreeBuffers() {
  delete[] shownBuffer;
  delete[] stepBuffer;
  shownBuffer = stepBuffer = nullptr;
}

// --- Threads and persistence ---

void CZNFog::Start() {
  if (!GetThreadManager()) return;
  AllocThreadSlots();
  Schedule(kThreadFogTick, 0);
}

void CZNFog::OnThread(ThreadRecord* record) {
  static const ThreadHandler<CZNFog> kFogThreads[] = {{kThreadFogTick, &CZNFog::TickThread}};
  DispatchThread(this, record, kFogThreads, OtherThreads::Report);
}

void CZNFog::TickThread(ThreadRecord* record) {
  Tick();
  RescheduleThread(record, TickPeriod());
}

void CZNFog::Tick() {
  if (tickCount == 3) {
    tickCount = 0;
    ComputeRect(fogRect.left, fogRect.top, fogRect.right, fogRect.bottom, false);
    CollectDirtyRects();
    UpdateObjVisibility();
  } else {
    ++tickCount;
  }
  if (shownBuffer && stepBuffer) {
    const size_t n = size_t(bufferBytes) / 2;
    for (size_t k = 0; k < n; ++k) shownBuffer[k] = static_cast<uint16_t>(shownBuffer[k] + stepBuffer[k]);
  }
  if (g_view)
    for (const TRect& r : dirtyRects) g_view->InvalidateRect(r);
}

void CZNFog::Persist(CZNPersistStream* stream) {
  stream->PersistInt(&visible, "visible");
  stream->PersistInt(&explVisible, "explvisible");
  if (stream->IsLoading()) Init();
}

// --- Fitting to the view ---

bool CZNFog::OnViewChanged() {
  m_layer.FitToView();
  if (!g_view) return false;
  const TRect& v = g_view->GetViewport();
  // An empty or inverted viewport still gets the smallest buffers, never a
  // negative size.
  const int32_t width = std::max(v.right - v.left + 1, 1);
  const int32_t height = std::max(v.bottom - v.top + 1, 1);
  TRect r;
  r.left = FloorDiv(v.left, 16) * 16;
  r.top = FloorDiv((v.top * 362) >> 8, 16) * 16;
  r.right = (FloorDiv(v.left, 16) + width / 16 + 2) * 16;
  r.bottom = r.top + ((height * 362) >> 8) / 16 * 16 + 400;
  const bool sameSize = shownBuffer && r.right - r.left == fogRect.right - fogRect.left &&
                        r.bottom - r.top == fogRect.bottom - fogRect.top;
  if (sameSize) {
    if (r == fogRect) return false;
    const TRect old = fogRect;
    ScrollBuffers(old, r);
  } else {
    FreeBuffers();
    fogRect = r;
    originX = r.left;
    originY = r.top;
    pitch = (r.right - r.left + 1) / 16 + 1;
    bufferBytes = pitch * ((r.bottom - r.top + 1) / 16 + 1) * 2;
    shownBuffer = new uint16_t[size_t(bufferBytes) / 2]();
    stepBuffer = new uint16_t[size_t(bufferBytes) / 2]();
    tickCount = 0;
    ComputeRect(r.left, r.top, r.right, r.bottom, true);
  }
  UpdateObjVisibility();
  return false;
}

// Moves the kept part of both buffers to its new place and computes the
// strips that came into view.
void CZNFog::ScrollBuffers(const TRect& oldRect, const TRect& r) {
  fogRect = r;
  originX = r.left;
  originY = r.top;
  TRect kept = oldRect;
  kept.IntersectWith(r);
  if (kept.IsEmpty()) {
    ComputeRect(r.left, r.top, r.right, r.bottom, true);
    return;
  }
  const int32_t di = (oldRect.left - r.left) / 16, dj = (oldRect.top - r.top) / 16;
  const int32_t rows = GetRows();
  const int32_t i0 = (kept.left - r.left) / 16, i1 = (kept.right - r.left) / 16;
  const int32_t j0 = (kept.top - r.top) / 16, j1 = (kept.bottom - r.top) / 16;
  const size_t width = size_t(i1 - i0 + 1);
  auto moveRow = [&](uint16_t* buf, int32_t j) {
    std::memmove(buf + size_t(j) * pitch + i0, buf + size_t(j - dj) * pitch + (i0 - di), width * 2);
  };
  for (uint16_t* buf : {shownBuffer, stepBuffer}) {
    // Rows move down when the view moved up (dj > 0): copy from the bottom.
    if (dj > 0) {
      for (int32_t j = j1; j >= j0; --j) moveRow(buf, j);
    } else {
      for (int32_t j = j0; j <= j1; ++j) moveRow(buf, j);
    }
  }
  (void)rows;
  if (kept.left > r.left) ComputeRect(r.left, r.top, kept.left - 1, r.bottom, true);
  if (kept.right < r.right) ComputeRect(kept.right + 1, r.top, r.right, r.bottom, true);
  if (kept.top > r.top) ComputeRect(kept.left, r.top, kept.right, kept.top - 1, true);
  if (kept.bottom < r.bottom) ComputeRect(kept.left, kept.bottom + 1, kept.right, r.bottom, true);
}

// --- Computation ---

bool CZNFog::RectToEntries(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t* i0, int32_t* j0,
                           int32_t* i1, int32_t* j1) const {
  if (!stepBuffer || !shownBuffer) return false;
  *i0 = std::max(0, -FloorDiv(originX - left, 16));
  *j0 = std::max(0, -FloorDiv(originY - top, 16));
  *i1 = std::min(pitch - 1, FloorDiv(right - originX, 16));
  *j1 = std::min(GetRows() - 1, FloorDiv(bottom - originY, 16));
  return *i0 <= *i1 && *j0 <= *j1;
}

void CZNFog::FillStep(int32_t i0, int32_t j0, int32_t i1, int32_t j1, uint16_t value) {
  for (int32_t j = j0; j <= j1; ++j) std::fill_n(stepBuffer + size_t(j) * pitch + i0, i1 - i0 + 1, value);
}

void CZNFog::ComputeRect(int32_t left, int32_t top, int32_t right, int32_t bottom, bool immediate) {
  int32_t i0, j0, i1, j1;
  if (!RectToEntries(left, top, right, bottom, &i0, &j0, &i1, &j1)) return;
  CZNMap* map = GetCurrentMap();
  CZNPlayer* local = LocalPlayer();
  if (!visible) {
    if (!explVisible) {
      // Nothing is computed; no step is left running either.
      if (!immediate) std::fill_n(stepBuffer, size_t(bufferBytes) / 2, uint16_t(0));
      return;
    }
    FillStep(i0, j0, i1, j1, kVisible);
  } else {
    FillStep(i0, j0, i1, j1, kExplored);
    g_sightObjects.clear();
    if (map && local) {
      TRect area{left - 1024, top - 1024, right + 1024, bottom + 1024};
      area.IntersectWith(map->rect);
      if (!area.IsEmpty()) CollectSightObjects(area, PlayerSeeFlags(local));
      ApplyCover(TRect{left, top, right, bottom}, map->rect, i0, j0, i1, j1);
      for (MapSlotObj* o : g_sightObjects) PaintCircle(o, i0, j0, i1, j1);
    }
  }
  computedEntries += uint64_t(i1 - i0 + 1) * uint64_t(j1 - j0 + 1);
  if (explVisible && map && map->exploration && local) {
    FogBufferView view;
    view.values = stepBuffer;
    view.originX = originX;
    view.originY = originY;
    view.columns = pitch;
    view.rows = GetRows();
    view.stride = pitch;
    map->exploration->FeedFog(&view, left, top, right, bottom, PlayerNumber(local));
  }
  if (immediate) {
    for (int32_t j = j0; j <= j1; ++j) {
      uint16_t* s = stepBuffer + size_t(j) * pitch;
      uint16_t* d = shownBuffer + size_t(j) * pitch;
      for (int32_t i = i0; i <= i1; ++i) {
        d[i] = s[i];
        s[i] = 0;
      }
    }
  } else {
    const size_t n = size_t(bufferBytes) / 2;
    for (size_t k = 0; k < n; ++k)
      stepBuffer[k] = static_cast<uint16_t>(static_cast<int16_t>((int32_t(stepBuffer[k]) - shownBuffer[k]) / 4));
  }
}

void CZNFog::CollectSightObjects(const TRect& area, uint32_t seeMask) {
  CZNMap* map = GetCurrentMap();
  const TRectArea shape(area);
  const int32_t cx0 = area.left / 256, cx1 = std::min(area.right / 256, 127);
  const int32_t cy0 = area.top / 256, cy1 = std::min(area.bottom / 256, int32_t(map->SlotRows()) - 1);
  for (int32_t cy = cy0; cy <= cy1; ++cy)
    for (int32_t cx = cx0; cx <= cx1; ++cx) {
      const MapSlot& cell = map->slots[size_t(cy) * 128 + cx];
      if (!(cell.flagUnion & seeMask)) continue;
      const int32_t test = shape.TestRect(TRect{cx * 256, cy * 256, cx * 256 + 255, cy * 256 + 255});
      if (test == 0) continue;
      for (MapSlotObj* s = cell.first; s; s = s->next) {
        if (!(s->dwFlags & seeMask)) continue;
        if (test == 1 && !InRect(area, s->x, s->y)) continue;
        if ((s->dwFlags & kMapObjTemplate) || !IsLiveScriptObject(s) || ScriptObjectSight(s) == 0) continue;
        g_sightObjects.push_back(s);
      }
    }
}

void CZNFog::ApplyCover(const TRect& rect, const TRect& mapRect, int32_t i0, int32_t j0, int32_t i1, int32_t j1) {
  coverGrid.Clear();
  std::vector<TPoint> marked;
  for (MapSlotObj* o : g_sightObjects) {
    const CZNScriptClass* cls = MapObjectScriptClass(o);
    if (!cls || ScriptClassInt(cls, kClassPropSight) <= 362) continue;
    if (o->x < 0 || o->y < 0 || o->x >= 32768 || o->y >= 32768) continue;
    if (coverGrid.GetAt(uint32_t(o->x), uint32_t(o->y)) != 0) continue;
    coverGrid.SetAt(uint32_t(o->x), uint32_t(o->y), 1);
    marked.push_back(TPoint{o->x, o->y});
  }
  for (const TPoint& p : marked) {
    TRect hood = rect;
    if (!InRect(rect, p.x, p.y)) hood = TRect{rect.left - 1024, rect.top - 1024, rect.right + 1024, rect.bottom + 1024};
    hood.IntersectWith(mapRect);
    bool covered = true;
    for (int32_t dy = -1; dy <= 1 && covered; ++dy)
      for (int32_t dx = -1; dx <= 1 && covered; ++dx) {
        if (!dx && !dy) continue;
        const int32_t nx = p.x + dx * 256, ny = p.y + dy * 256;
        if (!InRect(hood, nx, ny) || nx < 0 || ny < 0 || nx >= 32768 || ny >= 32768) continue;
        covered = coverGrid.GetAt(uint32_t(nx), uint32_t(ny)) != 0;
      }
    if (!covered) continue;
    coverGrid.SetAt(uint32_t(p.x), uint32_t(p.y), 2);
    const int32_t cl = p.x / 256 * 256, ct = p.y / 256 * 256;
    int32_t a0, b0, a1, b1;
    if (RectToEntries(std::max(cl, rect.left), std::max(ct, rect.top), std::min(cl + 255, rect.right),
                      std::min(ct + 255, rect.bottom), &a0, &b0, &a1, &b1))
      FillStep(std::max(a0, i0), std::max(b0, j0), std::min(a1, i1), std::min(b1, j1), kVisible);
  }
  std::erase_if(g_sightObjects, [this](MapSlotObj* o) {
    return o->x >= 0 && o->y >= 0 && o->x < 32768 && o->y < 32768 &&
           coverGrid.GetAt(uint32_t(o->x), uint32_t(o->y)) == 2;
  });
}

void CZNFog::PaintCircle(MapSlotObj* o, int32_t i0, int32_t j0, int32_t i1, int32_t j1) {
  const TPoint p = MapObjectSmoothPos(o);
  const int64_t r = ScriptObjectSight(o);
  if (r <= 0) return;
  const int64_t f = r * r, g = (r - 32) * (r - 32);
  const int32_t ci = FloorDiv(p.x - originX, 16), cj = FloorDiv(p.y - originY, 16);
  const int32_t reach = static_cast<int32_t>(std::min<int64_t>(r / 16 + 1, 4096));
  const int32_t a0 = std::max(i0, ci - reach), a1 = std::min(i1, ci + reach);
  const int32_t b0 = std::max(j0, cj - reach), b1 = std::min(j1, cj + reach);
  const double scale = f > g ? 7680.0 / double(f - g) : 0.0;
  for (int32_t j = b0; j <= b1; ++j) {
    const int64_t dy = int64_t(originY) + 16 * j - p.y;
    uint16_t* row = stepBuffer + size_t(j) * pitch;
    for (int32_t i = a0; i <= a1; ++i) {
      if (row[i] >= kCentre) continue;
      const int64_t dx = int64_t(originX) + 16 * i - p.x;
      const int64_t t = dx * dx + dy * dy;
      if (t > f) continue;
      const uint16_t v = t <= g ? kCentre : static_cast<uint16_t>(8192 + static_cast<int32_t>(double(f - t) * scale));
      if (v > row[i]) row[i] = v;
    }
  }
}

// --- Changing areas and sampling ---

void CZNFog::CollectDirtyRects() {
  dirtyRects.clear();
  if (!stepBuffer) return;
  CZNMap* map = GetCurrentMap();
  const int32_t rows = GetRows();
  auto changing = [&](int32_t i, int32_t j) {
    const int32_t i2 = std::min(i + 1, pitch - 1), j2 = std::min(j + 1, rows - 1);
    return stepBuffer[size_t(j) * pitch + i] || stepBuffer[size_t(j) * pitch + i2] ||
           stepBuffer[size_t(j2) * pitch + i] || stepBuffer[size_t(j2) * pitch + i2];
  };
  for (int32_t i = 0; i < pitch; ++i) {
    const int32_t x = originX + 16 * i;
    for (int32_t j = 0; j < rows; ++j) {
      if (!changing(i, j)) continue;
      int32_t end = j;
      while (end + 1 < rows && changing(i, end + 1)) ++end;
      TRect r{x, originY + 16 * j, x + 15, originY + 16 * end + 15};
      r.IntersectWith(fogRect);
      if (map) r.IntersectWith(map->rect);
      if (!r.IsEmpty()) dirtyRects.push_back(ProjectMapRect(r.left, r.top, r.right, r.bottom));
      j = end;
    }
  }
}

TRect CZNFog::ProjectMapRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  const CZNMap* map = GetCurrentMap();
  auto h = [map](int32_t x, int32_t y) { return map ? map->GetHeight(TPoint{x, y}) : 0; };
  const int32_t ft = (top * 181) >> 8, fb = (bottom * 181) >> 8;
  return TRect{left, std::min(ft - h(left, top), ft - h(right, top)), right,
               std::max(fb - h(left, bottom), fb - h(right, bottom))};
}

uint16_t CZNFog::Sample(int32_t x, int32_t y) const {
  if (!shownBuffer || pitch <= 0) return 0;
  const int32_t rows = GetRows();
  // Points beyond the lattice read its nearest edge; the neighbours of the
  // last row and column are the row and column themselves.
  x = std::clamp(x, originX, originX + 16 * (pitch - 1));
  y = std::clamp(y, originY, originY + 16 * (rows - 1));
  const int32_t i = (x - originX) / 16, j = (y - originY) / 16;
  const int32_t fx = x & 15, fy = y & 15;
  auto e = [&](int32_t a, int32_t b) {
    return int32_t(shownBuffer[size_t(std::min(b, rows - 1)) * pitch + std::min(a, pitch - 1)]);
  };
  if (!fx && !fy) return static_cast<uint16_t>(e(i, j));
  const int32_t top = e(i, j) + FloorDiv((e(i + 1, j) - e(i, j)) * fx, 16);
  const int32_t bottom = e(i, j + 1) + FloorDiv((e(i + 1, j + 1) - e(i, j + 1)) * fx, 16);
  return static_cast<uint16_t>(top + FloorDiv((bottom - top) * fy, 16));
}

// --- Object visibility ---

void CZNFog::UpdateObjVisibility() {
  if (!g_view) return;
  const bool editor = IsEditorModeActive();
  std::vector<CZNVisibleObj*> visuals;
  g_view->ForEachItem([&](CZNDrawItem* item) {
    if (item->layer != 0) return;
    if (auto* v = KindOf<CZNVisibleObj>(item->visible)) visuals.push_back(v);
  });
  for (CZNVisibleObj* v : visuals) {
    CZNVisualOwner* owner = v->GetOwner();
    MapSlotObj* slot = owner ? owner->GetSlotObj() : nullptr;
    if (!slot) continue;
    if (slot->dwFlags & kMapObjTemplate) {
      v->SetHidden(editor ? 0 : 1);
      continue;
    }
    if ((slot->dwFlags & 0x40000) && !VisibleDestLocks()) continue;
    if ((slot->dwFlags & kMapObjUnit) || IsArrowShot(slot) || IsWatersteps(slot))
      v->SetHidden(IsObjShown(v));
  }
}

int32_t CZNFog::IsObjShown(CZNVisible* visual) const {
  if (!visible) return 0;
  auto* v = KindOf<CZNVisibleObj>(visual);
  CZNVisualOwner* owner = v ? v->GetOwner() : nullptr;
  MapSlotObj* slot = owner ? owner->GetSlotObj() : nullptr;
  if (!slot) return 0;
  if (slot->dwFlags & kMapObjUnit) {
    const CZNPlayer* local = LocalPlayer();
    const CZNPlayer* ownerPlayer = ScriptObjectOwner(slot);
    if (local && ownerPlayer && PlayerSharesViewWith(ownerPlayer, PlayerNumber(local) & 15)) return 0;
    if (slot->dwFlags & kMapObjHidden) return 1;
    if (IsMapObject(slot) && IsOfClass(MapObjectScriptClass(slot), "Animal")) return 0;
  } else if (!IsArrowShot(slot) && !IsWatersteps(slot)) {
    return 0;
  }
  const TPoint p = owner->GetSmoothPos();
  if (!InRect(fogRect, p.x, p.y)) return 1;
  return Sample(p.x, p.y) < kHideBelow ? 1 : 0;
}

// --- Drawing ---

uint16_t CZNFog::Darken(uint16_t pixel, int32_t level) { return DarkenPixel(pixel, std::clamp(level, 0, 16)); }

const std::vector<MapSlotObj*>& CZNFog::SightObjects() { return g_sightObjects; }

void CZNFog::Draw(CDC* dc, CZNDrawItem*) {
  if ((!visible && !explVisible) || !shownBuffer || !dc) return;
  CBitmap* bitmap = dc->GetBitmap();
  if (!bitmap || bitmap->GetBitsPerPixel() != 16) return;
  ScopedMemLock lock(bitmap->GetPixelBlock());
  if (!lock) return;
  TShortRect clip;
  dc->GetClipRect(&clip);
  TShortPoint origin;
  dc->GetOrigin(&origin);
  TRect rect{clip.left, clip.top, clip.right, clip.bottom};
  // The device area the clip may reach.
  rect.IntersectWith(TRect{-origin.x, -origin.y, bitmap->GetWidth() - 1 - origin.x, bitmap->GetHeight() - 1 - origin.y});
  if (rect.IsEmpty()) return;
  FrameAccess frame{bitmap, origin.x, origin.y};
  // Neighbouring strips share an edge: each strip's right edge is the next
  // one's left.
  for (int32_t x0 = FloorDiv(rect.left, 16) * 16; x0 <= rect.right; x0 += 16)
    DrawStrip(frame, std::max(x0, rect.left), std::min(x0 + 15, rect.right), x0, rect.top, rect.bottom,
              x0 != FloorDiv(rect.left, 16) * 16);
}

// The fog values down one screen column (a strip edge): for each screen
// row of [top, bottom], the samples of the two lattice rows around it and
// the value interpolated between them.
void CZNFog::EdgeValues(int32_t x, int32_t top, int32_t bottom, EdgeRow* out) const {
  const CZNMap* map = GetCurrentMap();
  const int32_t rows = GetRows();
  const int32_t count = bottom - top + 1;
  int32_t prevRow = INT32_MIN;
  uint16_t prevValue = 0;
  bool any = false;
  // Only rows that can win the painter's order in [top, bottom] are
  // walked. A lattice row lies on screen at or above its flat projection
  // ((y * 181) >> 8, heights are never negative); walking back from the
  // last row before `top`, a row whose flat projection is above the lowest
  // screen row seen so far is covered, and so is every row above it. The
  // walk ends once a row lies below `bottom`.
  const auto flat = [this](int32_t j) { return ((originY + 16 * j) * 181) >> 8; };
  // Strip edges lie on lattice columns: their samples are the entries.
  const int32_t column = std::clamp(x, originX, originX + 16 * std::max(pitch - 1, 0)) - originX;
  const bool onLattice = shownBuffer && (column & 15) == 0;
  // The first row reaching `top`: estimated from 256 / 181, then settled.
  const CZNTerrain* terrain = map ? map->terrain : nullptr;
  const auto screenRow = [&](int32_t j) {
    const int32_t y = originY + 16 * j;
    return ((y * 181) >> 8) - (terrain ? terrain->GetHeight(x, y) : 0);
  };
  int32_t reach = std::clamp((((top * 256 + 180) / 181 - originY) + 15) / 16, 0, std::max(rows, 0));
  while (reach > 0 && flat(reach - 1) >= top) --reach;
  while (reach < rows && flat(reach) < top) ++reach;
  // The rows walked back (at most 24: flat projections 11.3 apart, heights
  // up to 255) keep their screen rows for the walk down.
  int32_t walkedBack[32];
  int32_t first = reach;
  for (int32_t j = reach - 1, lowest = INT32_MIN; j >= 0 && flat(j) >= lowest; --j) {
    const int32_t sy = screenRow(j);
    if (reach - 1 - j < 32) walkedBack[reach - 1 - j] = sy;
    first = j;
    lowest = std::max(lowest, sy);
  }
  for (int32_t j = first; j < rows && prevRow <= bottom; ++j) {
    const int32_t y = originY + 16 * j;
    const int32_t sy = j < reach && reach - 1 - j < 32 ? walkedBack[reach - 1 - j] : screenRow(j);
    const uint16_t v = onLattice ? shownBuffer[size_t(j) * pitch + column / 16] : Sample(x, y);
    if (!any) {
      // Rows above the first lattice row read its value.
      for (int32_t r = 0; r < count && top + r <= sy; ++r) out[r] = EdgeRow{v, v, v};
      any = true;
    } else if (sy > prevRow) {
      // Nearer rows overwrite farther ones (painter's order down the map).
      const int32_t from = std::max(prevRow, top), to = std::min(sy, bottom);
      if (from <= to && v == prevValue) {
        std::fill(out + (from - top), out + (to - top + 1), EdgeRow{v, v, v});
      } else {
        for (int32_t row = from; row <= to; ++row) {
          const int32_t value = prevValue + (int32_t(v) - prevValue) * (row - prevRow) / (sy - prevRow);
          out[row - top] = EdgeRow{static_cast<uint16_t>(value), prevValue, v};
        }
      }
    }
    if (sy > prevRow) {
      prevRow = sy;
      prevValue = v;
    }
  }
  for (int32_t row = std::max(prevRow + 1, top); row <= bottom; ++row) out[row - top] = EdgeRow{prevValue, prevValue, prevValue};
}

// Function cloning needs the x86-64 loader's indirect functions, and clang
// refuses it on a member declared before without it; elsewhere the strip is
// built once.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && defined(__linux__)
#define DM_FOG_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define DM_FOG_CLONES
#endif

// Built for AVX2 and for the base instruction set, the loader picking the
// one the processor runs: a strip row of a uniform piece is 16 pixels, one
// AVX2 register.
DM_FOG_CLONES
void CZNFog::DrawStrip(const FrameAccess& frame, int32_t xa, int32_t xb, int32_t x0, int32_t top, int32_t bottom,
                       bool leftKnown) const {
  const int32_t count = bottom - top + 1;
  if (leftKnown) {
    std::swap(m_left, m_right);
  } else {
    m_left.resize(size_t(count));
    EdgeValues(x0, top, bottom, m_left.data());
  }
  m_right.resize(size_t(count));
  EdgeValues(x0 + 16, top, bottom, m_right.data());
  const DarkenTables& t = Tables();
  const auto darken = [&t](uint16_t p, int32_t level) {
    return static_cast<uint16_t>(t.red[level][(p >> 10) & 31] | t.greenBlue[level][p & 1023]);
  };
  // Rows follow each other at a fixed distance (which is negative for a
  // bottom-up bitmap).
  auto* first = static_cast<uint8_t*>(frame.bitmap->PixelAddress(0, top + frame.oy));
  const ptrdiff_t stride =
      count > 1 ? static_cast<uint8_t*>(frame.bitmap->PixelAddress(0, top + 1 + frame.oy)) - first : 0;
  for (int32_t r = 0; r < count; ++r) {
    const EdgeRow& L = m_left[size_t(r)];
    const EdgeRow& R = m_right[size_t(r)];
    const int32_t sy = top + r;
    auto* row = reinterpret_cast<uint16_t*>(first + stride * r) + frame.ox;
    const int32_t* dRow = ditherSigned[sy & 15];
    const uint16_t hi = L.a >> 9;
    const bool uniform = (L.b >> 9) == hi && (R.a >> 9) == hi && (R.b >> 9) == hi;
    if (uniform) {
      const int32_t v = L.a;
      if (v > kDrawLimit) continue;
      if (v <= 1023) {
        std::fill(row + xa, row + xb + 1, uint16_t(0));
        continue;
      }
      // A uniform piece darkens column c of the strip by the level of
      // v + dither: each channel times the level's scale / 32, a scale
      // kept per dither row and value so that the loop is plain arithmetic
      // on the strip's 16 pixels. Pixels above the limit keep every bit.
      ScaleRow& scales = m_scaleRows[sy & 15];
      if (scales.value != v) {
        scales.value = v;
        for (int32_t c = 0; c < 16; ++c) {
          const int32_t w = v + dRow[c];
          scales.keep[c] = w > kDrawLimit ? 0xFFFF : 0;
          scales.scale[c] = static_cast<uint16_t>(w > kDrawLimit ? 32 : LevelScale(std::max(w, 0) >> 10));
        }
      }
      uint16_t* px = row + x0;
      for (int32_t c = xa - x0; c <= xb - x0; ++c) {
        const uint16_t p = px[c], k = scales.scale[c], keep = scales.keep[c];
        const uint16_t r = static_cast<uint16_t>(static_cast<uint16_t>((p >> 10 & 31) * k) >> 5);
        const uint16_t g = static_cast<uint16_t>(static_cast<uint16_t>((p >> 5 & 31) * k) >> 5);
        const uint16_t b = static_cast<uint16_t>(static_cast<uint16_t>((p & 31) * k) >> 5);
        const uint16_t dark = static_cast<uint16_t>(r << 10 | g << 5 | b);
        px[c] = static_cast<uint16_t>((p & keep) | (dark & ~keep));
      }
      continue;
    }
    if (L.value > kDrawLimit + 512 && R.value > kDrawLimit + 512) continue;
    const int32_t* d = (L.a > 1023 && L.b > 1023 && R.a > 1023 && R.b > 1023) ? dRow : ditherPositive[sy & 15];
    for (int32_t x = xa; x <= xb; ++x) {
      const int32_t v = L.value + (int32_t(R.value) - L.value) * (x - x0) / 16;
      const int32_t w = v + d[x & 15];
      if (w <= kDrawLimit) row[x] = darken(row[x], std::max(w, 0) >> 10);
    }
  }
}

// --- Registration ---

CZNFog* GetFog() { return g_fog; }

void RegisterFogClass() {
  if (!g_classRegistry) return;
  g_classRegistry->Register(CZNFog::kClassId, CZNFog::s_className,
                            []() -> CZNPersistent* { return static_cast<CZNThreadable*>(new CZNFog()); });
}
