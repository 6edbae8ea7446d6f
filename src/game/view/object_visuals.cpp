// Object and decor visuals, the view's layers and water steps (see
// object_visuals.h).
#include "game/view/object_visuals.h"

#include <algorithm>
#include <vector>

#include "foundation/random.h"
#include "game/map/map.h"
#include "game/map/map_game.h"
#include "game/map/projection.h"
#include "game/map/terrain.h"
#include "game/map/zn_grid.h"
#include "game/view/decor_types.h"
#include "game/view/entity.h"
#include "game/view/outlines.h"
#include "game/view/passability.h"
#include "game/view/slot_scan.h"
#include "game/view/view.h"
#include "game/view/view_game.h"
#include "game/view/view_objects.h"
#include "game/view/visual_owner.h"
#include "gfx/dc.h"
#include "persist/thread_manager.h"

// Gives map objects and decorations their visuals, and adds the layers and water steps that depend
// on them. Visual and owner point at each other: a constructor sets the owner's reference and a
// destructor clears it if it still names that visual. Passes over the view pick one item per
// visual, layer -1 (the marker) for objects and layer 0 for decorations, so nothing is handled
// twice. Both layers cache raw visual pointers between draws and refill the lists when flagged.
// Animations and water steps are thread steps that go on only by rescheduling themselves.
DM_DEFINE_CLASS(CZNVisibleObj)
DM_DEFINE_CLASS(CZNVisibleDecorObj)
DM_DEFINE_CLASS(CZNViewLayer)
DM_DEFINE_CLASS(CZNHealthBars)
DM_DEFINE_CLASS(CZNTranslucentUnits)

int32_t g_healthBarMode = 0;
// Goes up and down together with a visual's m_counted, so a visual holds at most one of the places
// and its destructor can give that place back.
int32_t g_decorAnimCount = 0;
bool g_noObjectAnimations = false;

namespace {

constexpr uint32_t kLocalManager = 1;
constexpr uint32_t kRealTimeManager = 2;

// Empty rectangles must not take part in the min and max: {0, 0, -1, -1} joined with {50, 50, 60,
// 60} would otherwise stretch to the origin. An empty `into` simply takes over `r`.
void Union(TRect* into, const TRect& r) {
  if (r.IsEmpty()) return;
  if (into->IsEmpty()) {
    *into = r;
    return;
  }
  into->left = std::min(into->left, r.left);
  into->top = std::min(into->top, r.top);
  into->right = std::max(into->right, r.right);
  into->bottom = std::max(into->bottom, r.bottom);
}

// The clamp comes before the projection, so a sub-cell offset that leads past the map's edge still
// projects from a point on the map. Without a current map the point is projected as it is.
TPoint ProjectClamped(TPoint p) {
  if (const CZNMap* map = GetCurrentMap()) p.ClampToRect(map->rect);
  return MapToScreen(p);
}

// A solid horizontal line, both ends included, coordinates taken as 16-bit
// values: the one-row rectangle (cheaper than the general line).
void HLine(CDC* dc, int32_t x1, int32_t x2, int32_t y, uint32_t colour) {
  // The ends are ordered after the cast, so callers may pass them either way round: 10 and 4 fill
  // columns 4 to 10.
  const int16_t a = int16_t(x1), b = int16_t(x2);
  dc->FillRect(TShortRect{std::min(a, b), int16_t(y), std::max(a, b), int16_t(y)}, colour);
}

}  // namespace

// --- Object visuals ---

CZNVisibleObj::CZNVisibleObj(CZNVisualOwner* owner)
    : CZNVisibleEntity(owner ? owner->GetEntity() : nullptr,
                       GetGameThreadManager(kLocalManager)),
      m_owner(owner) {
  if (owner) {
    const TPoint s = MapToScreen(owner->GetSmoothPos());
    SetPosition(s.x, s.y);
    owner->visual = this;
  }
  // The marker item goes in only with an entity. Passes over the view look for this layer -1 item,
  // so an object visual without an entity is not found by them.
  if (m_entity) m_marker.Insert(this, kMarkerDepth, -1);
  ResortLayerItems();
  if (g_view && g_view->GetHealthBars()) g_view->GetHealthBars()->ForgetVisuals();
}

// The owner's reference is cleared only if it still names this visual, so a newer visual of the
// same owner keeps its link. The health bars hold raw pointers and must list again before their
// next draw, or they would use a deleted visual.
CZNVisibleObj::~CZNVisibleObj() {
  if (m_owner && m_owner->visual == this) m_owner->visual = nullptr;
  m_marker.Unlink();
  if (g_view && g_view->GetHealthBars()) g_view->GetHealthBars()->ForgetVisuals();
}

void CZNVisibleObj::Start() {
  m_threads.AllocThreadSlots();
  if (m_owner) m_owner->UpdateVisual();
}

// Widens a box relative to the visual's position by the marker and the bar, each of which counts
// only while its colour is not -1. A marker of radius 10 without offset adds {-10, -19, 10, 21};
// the extra row at the bottom belongs to the shadow ring.
TRect CZNVisibleObj::Grow(TRect r) {
  if (!m_owner) return r;
  if (m_markerColour != -1) {
    const int32_t s = m_owner->GetSelectionRadius();
    Union(&r, TRect{m_markerOffsetX - s, m_markerOffsetY + 1 - 2 * s, m_markerOffsetX + s,
                    m_markerOffsetY + 2 * s + 1});
  }
  if (m_barColour != -1) {
    const int32_t R = m_owner->GetClassRadius();
    // With nothing else to show, the box starts from the row above the bar instead of the empty
    // rectangle, whose corner values would distort the min and max below.
    if (r.IsEmpty()) r = TRect{-R, m_barOffset - 1, R, m_barOffset - 1};
    r.left = std::min(r.left, -R);
    r.top = std::min(r.top, m_barOffset - 1);
    r.right = std::max(r.right, R);
  }
  return r;
}

TRect CZNVisibleObj::GetBounds() { return Grow(CZNVisibleEntity::GetBounds()); }
TRect CZNVisibleObj::GetFrameBounds(int32_t frame) {
  return Grow(CZNVisibleEntity::GetFrameBounds(frame));
}

// The marker is not one of the entity's layer items, so it needs the new position copied in before
// it is sorted again; the base class handles the rest.
void CZNVisibleObj::ResortLayerItems() {
  m_marker.x = m_x;
  m_marker.y = m_y;
  m_marker.Resort();
  CZNVisibleEntity::ResortLayerItems();
}

void CZNVisibleObj::Draw(CDC* dc, CZNDrawItem* item) {
  if (m_hidden) return;
  if (item != &m_marker) {
    CZNVisibleEntity::Draw(dc, item);
    return;
  }
  if (m_markerColour == -1 || !m_owner || !g_view) return;
  // The marker is drawn only inside the scroll bounds; the position itself
  // is never moved (drawing changes nothing).
  if (!TPoint{m_x, m_y}.InRect(g_view->GetScrollBounds())) return;
  const int32_t r = m_owner->GetSelectionRadius();
  const int32_t x = m_x + m_markerOffsetX, y = m_y + m_markerOffsetY;
  // A black ring one pixel below the coloured one: the marker shows on
  // bright ground (snow, sand) as well as on dark.
  if (m_markerStyle == 0) {
    // Style 0 computes its outline around a map point, so the screen position is first turned back
    // into map coordinates. The other style draws directly in screen coordinates.
    const TPoint p = ScreenToMap(TPoint{x, y});
    std::vector<TPoint> ring;
    MapCircleOutlinePoints(p.x, p.y, r, &ring);
    std::vector<TPoint> shadow = ring;
    for (TPoint& q : shadow) ++q.y;
    // The shadow goes first, so that the coloured ring wins wherever the two overlap.
    DrawPolygon(dc, &shadow, kMarkerShadowColour);
    DrawPolygon(dc, &ring, static_cast<uint32_t>(m_markerColour));
  } else {
    DrawIsoCircle(dc, x, y + 1, r, kMarkerShadowColour);
    DrawIsoCircle(dc, x, y, r, static_cast<uint32_t>(m_markerColour));
  }
}

// --- Decor visuals ---

CZNVisibleDecorObj::CZNVisibleDecorObj(TPoint mapPoint, uint32_t value)
    : CZNVisibleEntity(GetDecorEntity(value), GetGameThreadManager(kRealTimeManager)),
      m_cell(mapPoint),
      m_value(value) {
  // The low byte of the value is the decor type, the next byte the sub-cell: 0x0503 is type 3 at
  // sub-cell entry 5. The phase depends on type and offset alone, so a decoration gets the same
  // one each time its visual is made again; offset (3, 2) reads entry 19, and the mask keeps the
  // index within 64.
  const TPoint d = SubcellOffsets[(value >> 8) & 0xFF];
  const TPoint s = MapToScreen(TPoint{mapPoint.x + d.x, mapPoint.y + d.y});
  SetPosition(s.x, s.y);
  m_phase = g_decorTypes.phases[value & 0xFF][(d.x + 8 * d.y) & 63];
  ResortLayerItems();
}

// The cell stays (-1, -1) and the value 0 here. A non-null owner is what tells this visual from
// one of the decor grid, and what makes RefreshViewDecors leave it alone.
CZNVisibleDecorObj::CZNVisibleDecorObj(CZNVisualOwner* decor, int32_t anim, int32_t column,
                                       int32_t phase)
    : CZNVisibleEntity(decor ? decor->GetEntity() : nullptr,
                       GetGameThreadManager(kRealTimeManager)),
      m_anim(anim),
      m_animColumn(column),
      m_phase(phase),
      m_owner(decor) {
  if (decor) {
    const TPoint s = MapToScreen(decor->GetSmoothPos());
    SetPosition(s.x, s.y);
    decor->visual = this;
  }
  ResortLayerItems();
}

CZNVisibleDecorObj::~CZNVisibleDecorObj() {
  if (m_owner && m_owner->visual == this) m_owner->visual = nullptr;
  if (m_feedbackRef && *m_feedbackRef == this) *m_feedbackRef = nullptr;
  // A visual deleted in the middle of its animation gives its place back; otherwise the count
  // would stay too high and fewer decorations could ever play.
  if (m_counted) --g_decorAnimCount;
}

void CZNVisibleDecorObj::Start() {
  m_threads.AllocThreadSlots();
  if (m_owner) m_owner->UpdateVisual();
  const TPoint at{m_x, m_y};
  SetAnim(0, m_animColumn, &at);
  const CZNAnim* a = m_entity ? m_entity->AnimAt(m_anim) : nullptr;
  // An animation of no length would replay at the same instant forever: such
  // a decoration rests like one without animation.
  if (!a || a->duration <= 0) return;
  m_threads.Schedule(kThreadDecorAnim, 0);
}

void CZNVisibleDecorObj::OnOtherThread(ThreadRecord* record) {
  if (record->threadId == kThreadDecorAnim)
    DecorAnim(record);
  else
    CZNVisibleEntity::OnOtherThread(record);
}

// Alternates between playing and resting. A run that finds m_counted set ends the last play, frees
// its place and waits for the phase; the following run plays again. With duration 800 and phase
// 300, plays start at 0, 1100 and 2200 if a place is free. With phase 0 the same run that frees
// the place may start the next play.
void CZNVisibleDecorObj::DecorAnim(ThreadRecord* record) {
  const CZNAnim* a = m_entity ? m_entity->AnimAt(m_anim) : nullptr;
  if (!a || a->duration <= 0) return;
  // With the option on, nothing new is played but the thread keeps rescheduling itself, so
  // decorations resume by themselves once it is turned off.
  if (!g_noObjectAnimations) {
    if (!m_animating) return;
    if (m_counted) {
      --g_decorAnimCount;
      m_counted = false;
      if (m_phase > 0) {
        m_threads.RescheduleThread(record, static_cast<uint32_t>(m_phase));
        return;
      }
    }
    // When all places are taken the decoration is not queued: it tries again one animation length
    // later.
    if (g_decorAnimCount < kMaxDecorAnims) {
      PlayAnim(m_anim, Now(), m_animColumn, m_x, m_y, m_x, m_y, 0);
      m_counted = true;
      ++g_decorAnimCount;
    }
  }
  m_threads.RescheduleThread(record, static_cast<uint32_t>(a->duration));
}

// --- Layers ---

CZNViewLayer::CZNViewLayer(int32_t depth) {
  Fit();
  m_item.Insert(this, depth, 0);
}

CZNViewLayer::~CZNViewLayer() { m_item.Unlink(); }

// The layer's own position, its item and its extent must all follow the viewport together. Without
// a view they stay as they were.
void CZNViewLayer::Fit() {
  if (!g_view) return;
  const TRect& v = g_view->GetViewport();
  SetPosition(v.left, v.top);
  m_item.x = v.left;
  m_item.y = v.top;
  SetRect(v.left, v.top, v.right, v.bottom);
  m_extent = v;
  m_item.Resort();
}

bool CZNViewLayer::OnViewChanged() {
  Fit();
  return false;
}

void CZNHealthBars::Draw(CDC* dc, CZNDrawItem*) {
  if (g_healthBarMode == 0 || !g_view) return;
  // Drawn once per dirty rectangle: bars outside it are skipped before any
  // line is clipped.
  if (m_relist) {
    // The list holds plain pointers in the order of the view's items. Taking only layer -1 lists
    // each object visual once, however many layers its entity has.
    m_visuals.clear();
    g_view->ForEachItem([&](CZNDrawItem* item) {
      if (item->layer != -1) return;
      if (auto* v = dynamic_cast<CZNVisibleObj*>(item->visible)) m_visuals.push_back(v);
    });
    m_relist = false;
  }
  TShortRect clip;
  dc->GetClipRect(&clip);
  for (CZNVisibleObj* v : m_visuals) {
    if (v->GetBarColour() == -1 || v->IsHidden() || !v->GetOwner()) continue;
    const int16_t R = static_cast<int16_t>(v->GetOwner()->GetClassRadius());
    // Example: x 100, radius 12 and length 18 give left 88, right 111 and end 106. The colour
    // fills 88 to 106, then black fills 106 to 111 and takes over column 106. At length 23 the end
    // reaches 111 and no black is drawn.
    const int32_t left = v->GetX() - R, right = v->GetX() + R - 1;
    const int32_t barY = v->GetY() + v->GetBarOffset();
    const int32_t end = left + v->GetBarLength();
    // The test allows for the item mark as well, which reaches two columns to either side of
    // `left` and one row above the bar. `end` is tested on both sides because the length is not
    // limited to the bar's width.
    if (barY + 1 < clip.top || barY - 1 > clip.bottom || std::max({right, end, left + 2}) < clip.left ||
        std::min(left - 2, end) > clip.right)
      continue;
    // The mark is drawn before the bar, which then covers part of it; what stays visible sticks
    // out above and to the left.
    if (CarriesImportantItem(v->GetOwner())) {
      TShortRect mark;
      mark.Set(static_cast<int16_t>(left - 2), static_cast<int16_t>(barY - 1), static_cast<int16_t>(left + 2),
               static_cast<int16_t>(barY + 1));
      dc->DrawRect(mark, 0xFFFF, 0xFFFF);
    }
    const uint32_t colour = static_cast<uint32_t>(v->GetBarColour());
    HLine(dc, left, end, barY, colour);
    HLine(dc, left, end, barY + 1, colour);
    if (static_cast<int16_t>(end) < static_cast<int16_t>(right)) {
      HLine(dc, end, right, barY, 0);
      HLine(dc, end, right, barY + 1, 0);
    }
  }
}

// Picks at most one unit per 16 x 16 pixel cell set in the occlusion grid. It works on a copy
// because a cell is cleared once a unit has taken it. If there is no grid or the copy fails, the
// list stays empty.
void CZNTranslucentUnits::Collect() {
  m_units.clear();
  const ZNGrid16x1* grid = g_view ? g_view->GetOcclusionGrid() : nullptr;
  if (!grid) return;
  ZNGrid16x1 copy;
  if (copy.CopyFrom(*grid)) return;
  const TRect& v = g_view->GetViewport();
  const uint32_t now = GetGameThreadManager(kLocalManager)
                           ? GetGameThreadManager(kLocalManager)->GetCurrentTime()
                           : 0;
  g_view->ForEachItem([&](CZNDrawItem* item) {
    if (item->layer != -1) return;
    auto* u = dynamic_cast<CZNVisibleObj*>(item->visible);
    CZNVisualOwner* owner = u ? u->GetOwner() : nullptr;
    if (!owner || !owner->IsUnit()) return;
    const uint32_t flags = owner->GetUnitFlags();
    if (flags & kUnitFlagNeverTranslucent) return;
    TPoint goal;
    if ((flags & kUnitFlagWalking) && owner->GetPathDestination(&goal)) {
      const TPoint at = owner->GetSlotObj()->GetPos();
      const int64_t dx = goal.x - at.x, dy = goal.y - at.y;
      // Walking units closer than 500 map units to their destination are left out. An offset of
      // (300, 400) is exactly 500 and still passes. The squares are taken in 64 bits, since long
      // distances would overflow 32.
      if (dx * dx + dy * dy < 500 * 500) return;
    }
    if (u->placementTime != CZNVisibleObj::kNoPlacement) {
      // A unit stays out for 5000 ms after its placement time. The mark is then reset, so that
      // later frames skip the clock test.
      if (now - static_cast<uint32_t>(u->placementTime) <= 5000) return;
      u->placementTime = CZNVisibleObj::kNoPlacement;
    }
    // Must come before the cell is computed: a point left of or above the viewport would give a
    // negative difference, which turns into a huge unsigned number.
    if (!TPoint{u->GetX(), u->GetY()}.InRect(v)) return;
    const uint32_t cx = static_cast<uint32_t>(u->GetX() - v.left) / 16;
    const uint32_t cy = static_cast<uint32_t>(u->GetY() - v.top) / 16;
    if (cx >= copy.CellsX() || cy >= copy.CellsY() || !copy.Get(cx, cy)) return;
    // The cell is used up only after all tests have passed, so a rejected unit does not keep
    // another one in the same cell from showing.
    copy.Set(cx, cy, 0);
    m_units.push_back(u);
  });
}

void CZNTranslucentUnits::Draw(CDC* dc, CZNDrawItem*) {
  if (m_rebuild) {
    Collect();
    m_rebuild = false;
  }
  for (CZNVisibleObj* u : m_units) {
    // The opacity belongs to the visual and also serves its normal drawing, so it is put back
    // after the faint pass. Only layers with a key of 1000 or more are repeated.
    const int32_t kept = u->GetOpacity();
    u->SetOpacity(25);
    for (int32_t i = 0; i < u->GetLayerCount(); ++i)
      if (u->GetItem(i)->key >= 1000) u->Draw(dc, u->GetItem(i));
    u->SetOpacity(kept);
  }
}

// --- Water steps ---

CZNWater::CZNWater() : CZNThreadable(GetGameThreadManager(kLocalManager), true, false) {
  AllocThreadSlots();
}

CZNWater::~CZNWater() {
  // Mirrors Start, which schedules the thread only outside the editor.
  if (!IsEditorModeActive()) KillThread(kThreadWaterSteps);
  DeleteWaterStepsObjects();
}

void CZNWater::Start() {
  if (!IsEditorModeActive()) Schedule(kThreadWaterSteps, 0);
}

void CZNWater::OnThread(ThreadRecord* record) {
  if (record->threadId != kThreadWaterSteps) {
    ReportInvalidThreadId(record->threadId);
    return;
  }
  // Not rescheduling is how the steps end for good after a failed round. Otherwise speed 1000
  // gives a round every 350 ms and 2000 one every 175 ms; the lower limit of 1 avoids dividing by
  // zero.
  if (!Tick()) return;
  const int32_t speed = GetRunningGameSpeed(1000);
  RescheduleThread(record, static_cast<uint32_t>(350000 / std::max(speed, 1)));
}

namespace {

// In water: the point (x + 32, y + 32) on the map, its 64-unit terrain cell
// of type 12, and not on a border of that type.
bool InWater(const CZNMap& map, TPoint p) {
  const TPoint s{p.x + 32, p.y + 32};
  if (!s.InRect(map.rect) || !map.terrain || !map.terrain->types.HasData()) return false;
  auto type = [&](int32_t x, int32_t y) -> int32_t {
    if (x < map.rect.left || y < map.rect.top || x > map.rect.right || y > map.rect.bottom)
      return 12;
    return static_cast<int32_t>(map.terrain->types.GetAt(static_cast<uint32_t>(x),
                                                         static_cast<uint32_t>(y)));
  };
  if (type(s.x, s.y) != 12) return false;
  const int32_t sx = s.x & 63, sy = s.y & 63;
  // A neighbouring cell matters only at offset 0 or 48 within the 64-unit cell. For p = (96, 40),
  // s is (128, 72): sx is 0, so the cell to the left is checked at (64, 72), while sy is 8 and
  // needs no check. When both axes are at a border, the diagonal cell must be water too.
  const int32_t bx = sx == 0 ? -1 : (sx == 48 ? 1 : 0);
  const int32_t by = sy == 0 ? -1 : (sy == 48 ? 1 : 0);
  if (bx && type(s.x + 64 * bx, s.y) != 12) return false;
  if (by && type(s.x, s.y + 64 * by) != 12) return false;
  if (bx && by && type(s.x + 64 * bx, s.y + 64 * by) != 12) return false;
  return true;
}

}  // namespace

bool CZNWater::Tick() {
  const CZNMap* map = GetCurrentMap();
  // Without a view or map the round counts as done, not failed, so the thread carries on and tries
  // again later.
  if (!g_view || !map) return true;
  std::vector<CZNVisualOwner*> candidates;
  g_view->ForEachItem([&](CZNDrawItem* item) {
    if (item->layer != -1) return;
    auto* v = dynamic_cast<CZNVisibleObj*>(item->visible);
    CZNVisualOwner* o = v ? v->GetOwner() : nullptr;
    if (!o || !o->IsUnit() || v->GetCurrent() > 3 || o->SuppressesWaterSteps() ||
        (o->GetUnitFlags() & kUnitFlagNoWaterSteps))
      return;
    if (InWater(*map, o->GetSmoothPos())) candidates.push_back(o);
  });
  CRandom fallback;
  CRandom* local = GetGameLocalRandom();
  CRandom& random = local ? *local : fallback;
  for (int32_t n = 0; n < 20 && !candidates.empty(); ++n) {
    // Draws without repetition: the last candidate moves into the chosen place and the list
    // shrinks by one, so no unit leaves two steps in one round.
    const size_t i = static_cast<size_t>(random.Range(0, static_cast<int32_t>(candidates.size()) - 1));
    CZNVisualOwner* o = candidates[i];
    candidates[i] = candidates.back();
    candidates.pop_back();
    if (!CreateWaterStepsObject(o)) return false;
  }
  return true;
}

// --- Screen rectangles ---

TRect GetObjScreenRect(CZNVisualOwner* owner) {
  CZNEntity* e = owner ? owner->GetEntity() : nullptr;
  if (!e || e->bounds.IsEmpty()) return TRect{0, 0, -1, -1};
  const TPoint at = MapToScreen(owner->GetSmoothPos());
  TRect r = e->bounds;
  r.OffsetBy(at.x, at.y);
  auto* v = owner->visual;
  // The box around both ends of the movement also contains every position on the straight line
  // between them.
  if (v && v->GetCurrent() < CZNVisibleEntity::kFirstState) {
    const TPoint start = v->GetMoveStart();
    TRect s = e->bounds;
    s.OffsetBy(start.x, start.y);
    Union(&r, s);
  }
  return TRect{int16_t(r.left), int16_t(r.top), int16_t(r.right), int16_t(r.bottom)};
}

TRect GetDecorScreenRect(uint32_t value, int32_t mapX, int32_t mapY) {
  CZNEntity* e = GetDecorEntity(value);
  if (!e || e->bounds.IsEmpty()) return TRect{0, 0, -1, -1};
  const TPoint d = SubcellOffsets[(value >> 8) & 0xFF];
  const TPoint s = ProjectClamped(TPoint{mapX + d.x, mapY + d.y});
  TRect r = e->bounds;
  r.OffsetBy(s.x, s.y);
  return r;
}

void InvalidateObjectVisuals() {
  if (!g_view) return;
  g_view->ForEachItem([&](CZNDrawItem* item) {
    if (item->layer != -1) return;
    auto* v = dynamic_cast<CZNVisibleObj*>(item->visible);
    CZNVisualOwner* o = v ? v->GetOwner() : nullptr;
    if (o && !(o->GetSlotObj()->dwFlags & kMapObjTemplate)) v->MarkDirty();
  });
}

void RefreshViewDecors() {
  if (!g_view) return;
  // Visuals are gathered first and deleted after the pass, because deleting one takes its items
  // out of the list being walked. Layer 0 names each visual once, which prevents a double delete.
  std::vector<CZNVisibleDecorObj*> grid;
  g_view->ForEachItem([&](CZNDrawItem* item) {
    if (item->layer != 0) return;
    auto* d = dynamic_cast<CZNVisibleDecorObj*>(item->visible);
    if (d && !d->GetOwner() && !d->IsFeedback()) grid.push_back(d);
  });
  for (CZNVisibleDecorObj* d : grid) delete d;
  const TRect& v = g_view->GetViewport();
  g_view->CreateDecorVisuals(g_view->GetVisibleMapRect(v), TRect{0, 0, -1, -1}, v);
  // Objects are looked for beyond the viewport, 512 pixels on three sides and 767 below, then cut
  // to the scroll bounds. A viewport spanning 0 to 1023 across is searched from -512 to 1535
  // before the cut.
  TRect wide{v.left - 512, v.top - 512, v.right + 512, v.bottom + 767};
  wide.IntersectWith(g_view->GetScrollBounds());
  g_view->CreateMissingObjectVisuals(g_view->GetVisibleMapRect(wide), 0xFFFFFFFFu);
}
