// The view's work on its visuals as a whole: streaming them in and out
// around the viewport, the occlusion grid of high layers, and picking the
// object under a screen point (see view.h).
//
// Streaming keeps visuals only within about a screen of the viewport (512
// pixels around it, 767 below, where tall things standing lower reach up
// into the view): leaving visuals are deleted (an object's owner forgets
// its visual and builds a new one when asked), objects near the view
// without a visual are asked for one, and decorations of the decor grid
// whose screen rectangle came into the viewport get a new visual. None of
// this changes game state: an object asked for a visual is set to its own
// position, which folds nothing.
#include <algorithm>
#include <vector>

#include "game/map/map.h"
#include "game/map/projection.h"
#include "game/map/zn_grid.h"
#include "game/view/entity.h"
#include "game/view/object_visuals.h"
#include "game/view/remap_image.h"
#include "game/view/slot_scan.h"
#include "game/view/view.h"
#include "game/view/view_game.h"
#include "game/view/visual_owner.h"
#include "sprites/zn_image.h"

namespace {

// Edges are inclusive, and an empty rectangle meets nothing; with an empty old viewport,
// CreateDecorVisuals therefore treats every decoration in the new one as just arrived.
bool Meets(const TRect& a, const TRect& b) {
  return !a.IsEmpty() && !b.IsEmpty() && a.Intersects(b);
}

bool OutsideOf(const TRect& e, const TRect& v) {
  return e.right < v.left || e.left > v.right || e.bottom < v.top || e.top > v.bottom;
}

// The run-length image under remapping wrappers, or null.
CZNRLEImage* RleImage(CZNImage* image) {
  // Examines at most four images, so an image under more than three wrappers yields null.
  for (int32_t depth = 0; depth < 4 && image; ++depth) {
    if (auto* rle = dynamic_cast<CZNRLEImage*>(image)) return rle;
    auto* remap = dynamic_cast<CZNRemapImage*>(image);
    image = remap ? remap->GetInner() : nullptr;
  }
  return nullptr;
}

// Marks the cells of one point of an occlusion mask; points outside the
// mask's 2048 x 2048 units are skipped.
void MaskPoint(ZNGrid16x1* mask, int32_t x, int32_t y) {
  // The test must come before the casts: a negative coordinate would turn into a huge unsigned
  // one.
  if (x < 0 || y < 0 || x > 2047 || y > 2047) return;
  mask->SetAt(static_cast<uint32_t>(x), static_cast<uint32_t>(y), 1);
}

// Builds the entity's mask once, from the opaque pixels of its layers with z of 1000 or more. The
// flag is set first, so an entity without a footprint or high layer keeps a null mask and is not
// examined again.
void BuildOcclusionMask(CZNEntity* e) {
  e->maskBuilt = 1;
  if (!e->footprint) return;
  bool high = false;
  for (int32_t i = 0; i < e->layerCount && i < CZNEntity::kMaxLayers; ++i)
    high = high || e->layers[i].z >= 1000;
  if (!high) return;
  auto* mask = new ZNGrid16x1(2048, 2048);
  for (int32_t i = 0; i < e->layerCount && i < CZNEntity::kMaxLayers; ++i) {
    const TZNEntityLayer& L = e->layers[i];
    if (L.z <= 999) continue;
    CZNImage* image = e->ImageAt(L.image);
    // The run-length image only decides whether the layer counts; pixels are read through the
    // outer image, whose frame rectangle is the one in use.
    CZNRLEImage* rle = RleImage(image);
    if (!rle) continue;
    TRect frame;
    image->GetFrameRect(&frame);
    for (int32_t row = frame.top; row <= frame.bottom; ++row) {
      int32_t g = frame.left;
      while (g <= frame.right) {
        if (image->IsTransparentAt(g, row)) {
          ++g;
          continue;
        }
        int32_t end = g;
        while (end + 1 <= frame.right && !image->IsTransparentAt(end + 1, row)) ++end;
        const int32_t length = end - g + 1;
        // Marks one point every 16 pixels from the start of the opaque run. A run from 5 to 40 has
        // length 36, giving (36 + 15) / 16 = 3 points, at 5, 21 and 37. Adding 1024 puts the
        // entity's origin in the middle of the mask, at cell 64.
        for (int32_t k = 0; k < (length + 15) / 16; ++k)
          MaskPoint(mask, L.offsetX + 1024 + g + 16 * k, L.offsetY + 1024 + row);
        g = end + 1;
      }
    }
  }
  e->mask = mask;
}

}  // namespace

void CZNView::CreateLayers() {
  if (!m_healthBars) m_healthBars = new CZNHealthBars;
  if (!m_translucentUnits) m_translucentUnits = new CZNTranslucentUnits;
}

// Removes visuals first, then creates missing ones, and refreshes the occlusion grid last so that
// it reflects the resulting set. That refresh reads m_viewport, so the caller must already have
// stored the new viewport there.
void CZNView::UpdateVisualsForViewport(const TRect& oldViewport, const TRect& newViewport) {
  // Gathered before anything is changed, because OnViewChanged may re-sort items and deletion
  // unlinks them during the walk. Taking only layer 0 relies on a visible having no more than one
  // such item; a second would delete it twice.
  std::vector<CZNVisible*> zero;
  ForEachItem([&](CZNDrawItem* item) {
    if (item->layer == 0 && item->visible) zero.push_back(item->visible);
  });
  // OnViewChanged runs first, since it may move the visible before its extent is read; answering
  // false keeps the visible at any distance.
  for (CZNVisible* v : zero)
    if (v->OnViewChanged() && OutsideOf(v->GetExtent(), newViewport)) delete v;

  // A viewport of (0, 0, 1023, 633) grows to (-512, -512, 1535, 1400), which scroll bounds
  // starting at 0 cut back to (0, 0, 1535, 1400).
  TRect margin{newViewport.left - 512, newViewport.top - 512, newViewport.right + 512,
               newViewport.bottom + 767};
  margin.IntersectWith(m_scrollBounds);
  if (!margin.IsEmpty()) {
    const TRect area = GetVisibleMapRect(margin);
    CreateMissingObjectVisuals(area, 0xFFFFFFFFu);
    CreateDecorVisuals(area, oldViewport, newViewport);
  }
  RefreshOcclusionGrid();
}

// Owners that already have a visual are passed over, so repeated calls over overlapping areas are
// harmless.
void CZNView::CreateMissingObjectVisuals(const TRect& mapArea, uint32_t classMask) {
  const CZNMap* map = GetCurrentMap();
  if (!map) return;
  ForEachSlotObjInRect(*map, mapArea, classMask, [&](MapSlotObj* o) {
    CZNVisualOwner* owner = o->AsVisualOwner();
    if (owner && !owner->visual) owner->SetPosFromView();
  });
}

void CZNView::CreateDecorVisuals(const TRect& mapRect, const TRect& oldViewport,
                                 const TRect& newViewport) {
  const CZNMap* map = GetCurrentMap();
  if (!map || !map->decor.HasData()) return;
  TRect r = mapRect;
  // Rounds down to the 64-unit decor cell, for example 100 to 64, so the loops visit cell corners;
  // the corner also becomes the visual's position.
  r.left &= ~63;
  r.top &= ~63;
  r.IntersectWith(map->rect);
  if (r.IsEmpty()) return;
  for (int32_t y = r.top; y <= r.bottom; y += 64)
    for (int32_t x = r.left; x <= r.right; x += 64) {
      const uint32_t v = map->decor.GetAt(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
      if (!v) continue;
      const TRect s = GetDecorScreenRect(v, x, y);
      // No record of existing decoration visuals is consulted: meeting the old viewport stands for
      // already having one. With x from 1030 to 1060, a scroll from 0..1023 to 64..1087 creates
      // the visual, and a further scroll to 128..1151 skips it.
      if (Meets(s, oldViewport) || !Meets(s, newViewport)) continue;
      auto* visual = new CZNVisibleDecorObj(TPoint{x, y}, v);
      visual->Start();
    }
}

void CZNView::RefreshOcclusionGrid() {
  if (!m_occlusion) return;
  m_occlusion->Clear();
  const TRect& view = m_viewport;
  ForEachItem([&](CZNDrawItem* item) {
    if (item->layer == 0) return;
    auto* v = dynamic_cast<CZNVisibleEntity*>(item->visible);
    CZNEntity* e = v ? v->GetEntity() : nullptr;
    if (!e) return;
    if (!e->maskBuilt) {
      auto* obj = dynamic_cast<CZNVisibleObj*>(v);
      // The flag belongs to the entity, so the first visual to get here settles the mask for later
      // visuals of the same entity.
      if (obj && obj->GetOwner() && obj->GetOwner()->GetHidesUnits())
        e->maskBuilt = 1;
      else
        BuildOcclusionMask(e);
    }
    if (!e->mask) return;
    // Lays mask cell 64 over the visual's own cell and clips to the 128 x 128 grid. With the
    // visual 800 pixels right of the view's left edge, cx is 50, so i runs from 0 to 113 and reads
    // mask columns 14 to 127.
    const int32_t cx = (v->GetX() - view.left) / 16, cy = (v->GetY() - view.top) / 16;
    for (int32_t j = std::max(cy - 64, 0); j < std::min(cy + 64, 128); ++j)
      for (int32_t i = std::max(cx - 64, 0); i < std::min(cx + 64, 128); ++i)
        if (e->mask->Get(static_cast<uint32_t>(i - cx + 64), static_cast<uint32_t>(j - cy + 64)))
          m_occlusion->Set(static_cast<uint32_t>(i), static_cast<uint32_t>(j), 1);
  });
}

namespace {

// Collects two candidates: best is hit by its drawn image at point, in screen coordinates; nearest
// is a unit whose class radius reaches cursor, in map coordinates. Distances are squared.
struct PickState {
  ObjFilter filter;
  CZNVisualOwner* best = nullptr;
  CZNVisualOwner* nearest = nullptr;
  int32_t bestDepth = 0;
  int32_t bestY = 0;
  int32_t bestX = 0;
  int64_t bestDistance = 200000000;
  TPoint point{0, 0};
  TPoint cursor{0, 0};
};

void VisitForPick(PickState* s, CZNVisualOwner* o, bool (*accept)(CZNVisualOwner*, void*),
                  void* param) {
  if (!o->visual) return;
  if (accept && !accept(o, param)) return;
  const MapSlotObj* slot = o->GetSlotObj();
  int32_t depth = 0;
  if (o->visual->HitTest(s->point.x, s->point.y, &depth, true)) {
    // Greater depth wins, then greater map y, then greater x. The last test lets the first hit in
    // even when its depth is 0.
    const bool better = depth > s->bestDepth ||
                        (depth == s->bestDepth && slot->y > s->bestY) ||
                        (depth == s->bestDepth && slot->y == s->bestY && slot->x > s->bestX) ||
                        !s->best;
    if (better) {
      s->best = o;
      s->bestDepth = depth;
      s->bestY = slot->y;
      s->bestX = slot->x;
      s->bestDistance = 200000000;
    }
  }
  if (o->IsUnit()) {
    const int64_t dx = slot->x - s->cursor.x, dy = slot->y - s->cursor.y;
    const int64_t d = dx * dx + dy * dy;
    const int64_t r = o->GetClassRadius();
    // The circle's edge is outside: with radius 30, an offset of (18, 24) gives 900, which is not
    // below 900.
    if (d < r * r && d < s->bestDistance) {
      s->nearest = o;
      s->bestDistance = d;
    }
  }
}

}  // namespace

// Tests the exact point first and probes around it only if that finds neither candidate. Returns
// null without a map or when nothing is found; a null accept lets every owner through.
CZNVisualOwner* CZNView::PickObjectAt(TPoint p, bool (*accept)(CZNVisualOwner*, void*),
                                      void* param) {
  const CZNMap* map = GetCurrentMap();
  if (!map) return nullptr;
  TRect search{p.x - 511, p.y - 511, p.x + 512, p.y + 512};
  const TRect& b = m_scrollBounds;
  search.left = std::max(search.left, b.left);
  search.top = std::max(search.top, b.top);
  search.right = std::min(search.right, b.right);
  search.bottom = std::min(search.bottom, b.bottom);
  const TRect area = GetVisibleMapRect(search);
  PickState s;
  s.filter.Init(GetGameLocalPlayerId(), 0xFFFFFFFFu);
  s.cursor = ScreenToMap(p);
  auto visit = [&] {
    ForEachSlotObjInRect(*map, area, s.filter.classMask, [&](MapSlotObj* o) {
      // A hidden object still counts if its flags share one of the low 16 bits with the filter's
      // seeMask.
      if ((o->dwFlags & kMapObjHidden) && !(o->dwFlags & s.filter.seeMask & 0xFFFF)) return;
      if (CZNVisualOwner* owner = o->AsVisualOwner()) VisitForPick(&s, owner, accept, param);
    });
  };
  s.point = p;
  visit();
  if (!s.best && !s.nearest) {
    static const int32_t kDirections[8][2] = {{1, 0},  {0, 1},   {-1, 0}, {0, -1},
                                              {1, 1}, {-1, -1}, {-1, 1}, {1, -1}};
    // All eight probes run, 10 pixels out, and their hits compete in the same state; the cursor
    // for the radius test stays at the original point.
    for (const auto& d : kDirections) {
      TPoint q{p.x + 10 * d[0], p.y + 10 * d[1]};
      // The inner max keeps the upper limit from falling below 0, which std::clamp requires.
      q.x = std::clamp(q.x, 0, std::max(m_viewport.right, 0));
      q.y = std::clamp(q.y, 0, std::max(m_viewport.bottom, 0));
      s.point = q;
      visit();
    }
  }
  if (!s.best) return s.nearest;
  if (!s.nearest) return s.best;
  // The candidate with the greater map y wins; on a tie it is the unit found by radius.
  return s.best->GetSlotObj()->y > s.nearest->GetSlotObj()->y ? s.best : s.nearest;
}

void CZNView::DeleteEntityVisuals() {
  // Collected first, since deleting a visual during the walk would unlink items from the list
  // being walked.
  std::vector<CZNVisibleEntity*> doomed;
  ForEachItem([&](CZNDrawItem* item) {
    if (item->layer != 0) return;
    if (auto* v = dynamic_cast<CZNVisibleEntity*>(item->visible)) doomed.push_back(v);
  });
  for (CZNVisibleEntity* v : doomed) delete v;
}
