// Entity visuals (see visible_entity.h).
#include "game/view/visible_entity.h"

#include <algorithm>

#include "game/view/entity.h"
#include "game/view/remap_image.h"
#include "game/view/view.h"
#include "persist/thread_dispatch.h"
#include "persist/thread_manager.h"
#include "sprites/zn_image.h"

DM_DEFINE_CLASS(CZNVisibleEntity)

namespace {

// Grows *into to cover r as well. Empty rectangles need the two early exits: the empty marker (0,
// 0, -1, -1) would otherwise drag the union to the origin, turning (96, 92, 103, 99) into (0, 0,
// 103, 99).
void AddRect(TRect* into, const TRect& r) {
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

// The draw mode of an image, looking through remapping wrappers.
int32_t DrawMode(CZNImage* image) {
  // Looks through at most four wrappers, so the walk ends however deep they nest; whatever image
  // is left then reports its own kind.
  for (int32_t depth = 0; depth < 4 && image; ++depth) {
    auto* remap = dynamic_cast<CZNRemapImage*>(image);
    if (!remap) return image->GetKind();
    image = remap->GetInner();
  }
  return image ? image->GetKind() : ZN_KIND_INVALID;
}

// Bounds the count taken from the animation data, since callers use it as the limit when indexing
// frameDuration.
int32_t FrameCount(const CZNAnim* a) { return std::clamp(a->frames, 0, CZNAnim::kMaxFrames); }

}  // namespace

// --- The threadable part ---

CZNVisibleEntity::Threads::Threads(CZNVisibleEntity* owner, ThreadManager* manager)
    : CZNThreadable(manager, manager != nullptr, false), m_owner(owner) {}

CZNVisibleEntity::Threads::~Threads() = default;

void CZNVisibleEntity::Threads::OnThread(ThreadRecord* record) {
  if (record->threadId == kThreadVisualAnim)
    m_owner->AnimStep(record);
  else
    m_owner->OnOtherThread(record);
}

// --- Construction ---

CZNVisibleEntity::CZNVisibleEntity(CZNEntity* entity, ThreadManager* manager)
    : m_entity(entity), m_threads(this, manager) {
  g_defaultDrawParams.Reset();
  if (m_entity) {
    // Clamped because m_items and m_layerOffsets hold kMaxLayers entries. Without an entity the
    // count stays 0, which is what lets the layer loops below use m_entity without a null check.
    m_layerCount = std::clamp(m_entity->layerCount, 0, kMaxLayers);
    for (int32_t i = 0; i < m_layerCount; ++i) m_items[i].Insert(this, m_entity->layers[i].z, i);
  }
}

CZNVisibleEntity::~CZNVisibleEntity() {
  // Marks first, while m_rect still describes the area on screen. The thread is then stopped so
  // that no record can call back into a visual that is going away.
  MarkDirty();
  m_threads.KillAllThreads();
  for (CZNDrawItem& item : m_items) item.Unlink();
}

ThreadManager* CZNVisibleEntity::GetThreadManager() const { return m_threads.GetThreadManager(); }

uint32_t CZNVisibleEntity::Now() const {
  ThreadManager* m = m_threads.GetThreadManager();
  return m ? m->GetCurrentTime() : 0;
}

void CZNVisibleEntity::OnOtherThread(ThreadRecord* record) {
  ReportInvalidThreadId(record->threadId);
}

CZNAnim* CZNVisibleEntity::CurrentAnim() const {
  if (!m_entity || m_current >= kFirstState) return nullptr;
  return m_entity->AnimAt(m_current);
}

// --- Rectangles ---

void CZNVisibleEntity::SetEntityBoundsExtent() {
  m_extent = m_entity ? m_entity->bounds : TRect{0, 0, -1, -1};
  if (m_extent.IsEmpty()) return;
  TRect moved = m_extent;
  m_extent.OffsetBy(m_x, m_y);
  if (m_dx || m_dy) {
    moved.OffsetBy(m_x + m_dx, m_y + m_dy);
    AddRect(&m_extent, moved);
  }
}

// m_rect lags behind the other fields until SetRect runs, so callers may already have changed
// position or frame: the first MarkDirty still hits the old area, the second the new one. An empty
// result is not offset, which keeps it recognisable as empty.
void CZNVisibleEntity::UpdateRect(bool resort) {
  MarkDirty();
  TRect r = GetBounds();
  if (!r.IsEmpty()) r.OffsetBy(m_x, m_y);
  SetRect(r.left, r.top, r.right, r.bottom);
  SetEntityBoundsExtent();
  MarkDirty();
  if (resort) ResortLayerItems();
}

// The sort position comes from the entity's sort offsets and ignores m_layerOffsets, so shifting a
// layer's picture does not change its drawing order.
void CZNVisibleEntity::ResortLayerItems() {
  for (int32_t i = 0; i < m_layerCount; ++i) {
    const TZNEntityLayer& layer = m_entity->layers[i];
    m_items[i].x = m_x + layer.sortOffsetX;
    m_items[i].y = m_y + layer.sortOffsetY;
    m_items[i].Resort();
  }
}

// The selection is stored in the image object, so it has to be made again right before measuring,
// testing or drawing. An index outside the grid falls back to 0, not to the nearest edge: row 5 of
// a 3-row image selects row 0.
void CZNVisibleEntity::SelectFrame(CZNImage* image, int32_t row) const {
  const int32_t column = m_column >= 0 && m_column < image->GetColumns() ? m_column : 0;
  if (row < 0 || row >= image->GetRows()) row = 0;
  image->SetFrame(column, row);
}

// Tries three sources in order: a frame of the animation the state names (0xFFFF means none), the
// state's own image, and last the layer's image with the state number as row. The first two are
// placed by the state's offset; just the last one adds the layer offset and m_layerOffsets. A
// state number out of range goes straight to the last.
bool CZNVisibleEntity::StateLayerImage(int32_t s, int32_t layer, CZNImage** image,
                                       TPoint* place) {
  const TZNEntityLayer& L = m_entity->layers[layer];
  if (s >= 0 && s < CZNEntity::kMaxStates) {
    const TZNEntityState& S = m_entity->states[s];
    if (S.animIndex != 0xFFFF) {
      const CZNAnim* a = m_entity->AnimAt(S.animIndex);
      *image = a ? m_entity->ImageAt(a->replaceImage[layer]) : nullptr;
      // A state that names an animation without a usable image shows nothing for this layer; it
      // does not fall through to the sources below.
      if (!*image) return false;
      SelectFrame(*image, S.animFrame);
      *place = TPoint{m_x + S.offsetX, m_y + S.offsetY};
      return true;
    }
    if (S.image >= 0) {
      *image = m_entity->ImageAt(S.image);
      if (!*image) return false;
      SelectFrame(*image, S.imageRow);
      *place = TPoint{m_x + S.offsetX, m_y + S.offsetY};
      return true;
    }
  }
  *image = m_entity->ImageAt(L.image);
  if (!*image) return false;
  SelectFrame(*image, s);
  *place = TPoint{m_x + L.offsetX + m_layerOffsets[layer][0],
                  m_y + L.offsetY + m_layerOffsets[layer][1]};
  return true;
}

// The first and last frames of an animation stand for its start and end states, and the
// replacement images supply the frames between. With 5 frames, frame 0 is the start state, frames
// 1 to 3 use rows 0 to 2, and frame 4 is the end state. The hit test skips that mapping and looks
// at the replacement image throughout.
bool CZNVisibleEntity::LayerImage(int32_t layer, CZNImage** image, TPoint* place, bool forHit) {
  if (!m_entity || layer < 0 || layer >= m_layerCount) return false;
  const CZNAnim* a = CurrentAnim();
  if (!a) {
    const int32_t s = m_current >= kFirstState ? m_current - kFirstState : 0;
    if (forHit) {
      // The hit test looks at the layer's own image, row = the state.
      const TZNEntityLayer& L = m_entity->layers[layer];
      *image = m_entity->ImageAt(L.image);
      if (!*image) return false;
      SelectFrame(*image, s);
      *place = TPoint{m_x + L.offsetX + m_layerOffsets[layer][0],
                      m_y + L.offsetY + m_layerOffsets[layer][1]};
      return true;
    }
    return StateLayerImage(s, layer, image, place);
  }
  const int32_t count = FrameCount(a);
  if (!forHit && m_frame == 0) return StateLayerImage(std::max(a->startState, 0), layer, image, place);
  if (!forHit && m_frame == count - 1)
    return StateLayerImage(std::max(a->endState, 0), layer, image, place);
  CZNImage* replaced = m_entity->ImageAt(a->replaceImage[layer]);
  if (!replaced) {
    if (forHit) return false;
    // A layer the animation does not replace keeps its start-state picture during the middle
    // frames.
    return StateLayerImage(std::max(a->startState, 0), layer, image, place);
  }
  *image = replaced;
  SelectFrame(replaced, m_frame - 1);
  *place = TPoint{m_x + a->replaceOffset[layer][0] + m_layerOffsets[layer][0],
                  m_y + a->replaceOffset[layer][1] + m_layerOffsets[layer][1]};
  return true;
}

// Measures the layers' own images with `frame` as the row. The result is relative to the visual's
// position, so callers add m_x and m_y unless it is empty.
TRect CZNVisibleEntity::GetFrameBounds(int32_t frame) {
  TRect out{0, 0, -1, -1};
  if (!m_entity) return out;
  for (int32_t i = 0; i < m_layerCount; ++i) {
    const TZNEntityLayer& L = m_entity->layers[i];
    CZNImage* image = m_entity->ImageAt(L.image);
    if (!image) continue;
    SelectFrame(image, frame);
    TRect r;
    image->GetFrameRect(&r);
    r.OffsetBy(L.offsetX + m_layerOffsets[i][0], L.offsetY + m_layerOffsets[i][1]);
    AddRect(&out, r);
  }
  return out;
}

// Follows the same split into start state, middle frames and end state as Draw. Change the two
// together, or the dirty rectangle stops covering what is painted.
TRect CZNVisibleEntity::GetBounds() {
  const CZNAnim* a = CurrentAnim();
  if (!a) return GetFrameBounds(m_current >= kFirstState ? m_current - kFirstState : 0);
  const int32_t count = FrameCount(a);
  if (m_frame == 0) return GetFrameBounds(std::max(a->startState, 0));
  if (m_frame == count - 1) return GetFrameBounds(std::max(a->endState, 0));
  TRect out{0, 0, -1, -1};
  for (int32_t i = 0; i < m_layerCount; ++i) {
    const TZNEntityLayer& L = m_entity->layers[i];
    CZNImage* image = m_entity->ImageAt(a->replaceImage[i]);
    TRect r;
    if (image) {
      SelectFrame(image, m_frame - 1);
      image->GetFrameRect(&r);
      r.OffsetBy(a->replaceOffset[i][0] + m_layerOffsets[i][0],
                 a->replaceOffset[i][1] + m_layerOffsets[i][1]);
    } else {
      // Not replaced by the animation: measure the layer's own image in its start-state row.
      image = m_entity->ImageAt(L.image);
      if (!image) continue;
      SelectFrame(image, std::max(a->startState, 0));
      image->GetFrameRect(&r);
      r.OffsetBy(L.offsetX + m_layerOffsets[i][0], L.offsetY + m_layerOffsets[i][1]);
    }
    AddRect(&out, r);
  }
  return out;
}

// --- Drawing ---

void CZNVisibleEntity::DrawImage(CDC* dc, CZNImage* image, int32_t layer, int32_t x, int32_t y) {
  const ImageDrawParams* params = &g_defaultDrawParams.image;
  // A clear mask bit does not skip the layer; it is then drawn with the shared default parameters
  // instead of its own percent and opacity.
  if ((m_layerMask >> (layer & 31)) & 1) {
    const int32_t percent = m_entity->layers[layer].percent;
    m_params.image.blendMode = static_cast<uint8_t>(percent);
    // Layer percent and visual opacity multiply: percent 50 at opacity 40 gives 20. The clamp
    // keeps the result in 0 to 100 before it is narrowed to a byte.
    m_params.image.opacity = static_cast<uint8_t>(std::clamp(percent * m_opacity / 100, 0, 100));
    params = &m_params.image;
  }
  image->BlitFrame(dc, x, y, params);
}

void CZNVisibleEntity::DrawState(CDC* dc, CZNDrawItem* item, int32_t state) {
  CZNImage* image;
  TPoint place;
  if (StateLayerImage(state, item->layer, &image, &place))
    DrawImage(dc, image, item->layer, place.x, place.y);
}

void CZNVisibleEntity::Draw(CDC* dc, CZNDrawItem* item) {
  if (m_hidden || !m_entity || item->layer < 0 || item->layer >= m_layerCount) return;
  const CZNAnim* a = CurrentAnim();
  if (!a) {
    DrawState(dc, item, m_current >= kFirstState ? m_current - kFirstState : 0);
    return;
  }
  const int32_t count = FrameCount(a);
  // The end frames go through the virtual DrawState, not LayerImage, so a derived visual that
  // overrides it handles them like a resting state.
  if (m_frame == 0) return DrawState(dc, item, std::max(a->startState, 0));
  if (m_frame == count - 1) return DrawState(dc, item, std::max(a->endState, 0));
  CZNImage* image;
  TPoint place;
  if (LayerImage(item->layer, &image, &place, false))
    DrawImage(dc, image, item->layer, place.x, place.y);
}

// Visits all layers instead of stopping at the first hit, because the deepest z is wanted. *depth
// is only ever raised, so the caller must initialise it, and a miss leaves it untouched.
bool CZNVisibleEntity::HitTest(int32_t px, int32_t py, int32_t* depth, bool skipShadows) {
  bool hit = false;
  for (int32_t i = 0; i < m_layerCount; ++i) {
    CZNImage* image;
    TPoint place;
    if (!LayerImage(i, &image, &place, true)) continue;
    if (skipShadows && DrawMode(image) == ZN_KIND_SHADOW) continue;
    TRect r;
    image->GetFrameRect(&r);
    r.OffsetBy(place.x, place.y);
    // The rectangle test comes first, so the pixel lookup is asked just about points inside the
    // frame rectangle.
    if (!TPoint{px, py}.InRect(r)) continue;
    if (image->IsTransparentAt(px - place.x, py - place.y)) continue;
    hit = true;
    *depth = std::max(*depth, m_entity->layers[i].z);
  }
  return hit;
}

// --- States and animations ---

void CZNVisibleEntity::SetAnim(int32_t s, int32_t column, const TPoint* position) {
  // Ends a running animation, so no later step can overwrite the state set here.
  m_threads.KillThread(kThreadVisualAnim);
  m_column = column;
  m_frame = 0;
  // Has to be decided before the position and m_current are overwritten; it guards the marking of
  // both the old and the new rectangle.
  const bool changed =
      m_current != kFirstState + s || (position && (position->x != m_x || position->y != m_y));
  if (changed) MarkDirty();
  if (position) SetPosition(position->x, position->y);
  m_dx = m_dy = 0;
  SetEntityBoundsExtent();
  // Asks for the state's bounds directly, since GetBounds would still answer for the previous
  // selection until m_current is set below.
  TRect r = GetFrameBounds(s);
  if (!r.IsEmpty()) r.OffsetBy(m_x, m_y);
  SetRect(r.left, r.top, r.right, r.bottom);
  m_current = kFirstState + s;
  if (changed) MarkDirty();
  ResortLayerItems();
}

// Computes from the start point each time instead of adding steps, so rounding errors do not pile
// up. With m_dx 800 and m_duration 800, t = 250 gives m_x0 + 250. A zero duration would divide by
// zero and leaves the position alone.
void CZNVisibleEntity::PlaceAt(uint32_t t) {
  if (m_duration == 0) return;
  m_x = static_cast<int32_t>(m_x0 + int64_t(t) * m_dx / int64_t(m_duration));
  m_y = static_cast<int32_t>(m_y0 + int64_t(t) * m_dy / int64_t(m_duration));
}

void CZNVisibleEntity::PlayAnim(int32_t n, uint32_t start, int32_t column, int32_t x0,
                                int32_t y0, int32_t x1, int32_t y1, uint32_t duration) {
  const CZNAnim* a = m_entity ? m_entity->AnimAt(n) : nullptr;
  if (!a) return;
  if (duration == 0) duration = static_cast<uint32_t>(std::max(a->duration, 0));
  const uint64_t total = static_cast<uint64_t>(std::max(a->duration, 0));
  const int32_t count = FrameCount(a);
  const TPoint end{x1, y1};
  // Nothing to play over: the end state shows at once.
  if (duration == 0 || total == 0) {
    SetAnim(std::max(a->endState, 0), column, &end);
    return;
  }
  // Unsigned difference: a start later than now would wrap to a huge t and jump to the end state.
  const uint32_t t = Now() - start;
  // Converts elapsed game time to the animation's own time scale. With a total of 300 played over
  // 600 ms, t = 250 becomes 125, which lies in the second 100 ms of the frame list.
  const uint64_t scaled = uint64_t(t) * total / duration;
  int32_t frame = 0;
  uint64_t elapsed = 0;
  while (frame < count) {
    const uint32_t d = static_cast<uint32_t>(a->frameDuration[frame]);
    // Zero-length frames are never chosen; the walk passes over them without adding time.
    if (d != 0 && scaled < elapsed + d) break;
    elapsed += d;
    ++frame;
  }
  if (frame >= count) {
    SetAnim(std::max(a->endState, 0), column, &end);
    return;
  }
  // The old record must go before the new one is scheduled, or two would advance the same frame
  // counter.
  m_threads.KillThread(kThreadVisualAnim);
  m_x0 = x0;
  m_y0 = y0;
  m_dx = x1 - x0;
  m_dy = y1 - y0;
  m_current = n;
  m_column = column;
  m_start = start;
  m_duration = duration;
  // Start of the current frame on the animation's own scale, not in game time; AnimStep keeps
  // adding finished frames to it.
  m_elapsed = static_cast<uint32_t>(elapsed);
  m_frame = frame;
  m_animating = 1;
  const uint64_t due =
      start + uint64_t(duration) * (elapsed + uint32_t(a->frameDuration[frame])) / total;
  m_threads.AllocThreadSlots();
  // No record is obtained when scheduling fails; the visual then stays on this frame. dwParam1 = 0
  // makes the first run advance the frame.
  if (ThreadRecord* r = m_threads.ScheduleAt(kThreadVisualAnim, static_cast<uint32_t>(due)))
    r->dwParam1 = 0;
  MarkDirty();
  PlaceAt(t);
  UpdateRect();
}

// dwParam1 is the time left to the frame's end after this run. While it is positive a run just
// moves the visual; at 0 the frame is over and the next begins. A 600 ms frame of a moving visual
// starting at 100 gets 450 and runs at 250, 400 and 550, then changes at 700.
void CZNVisibleEntity::AnimStep(ThreadRecord* record) {
  // Returning without rescheduling lets the thread end; this is how ShowFrame stops an animation.
  if (!m_animating) return;
  const CZNAnim* a = CurrentAnim();
  if (!a) return;
  MarkDirty();
  // The position uses the time the run was due, not the current time, so a late run still lands on
  // the planned point.
  const uint32_t due = record->targetTime;
  uint32_t remaining = static_cast<uint32_t>(record->dwParam1);
  if (remaining > 0) {
    PlaceAt(due - m_start);
    UpdateRect();
    const uint32_t step = std::min(remaining, m_stepLimit);
    record->dwParam1 = remaining - step;
    m_threads.RescheduleThread(record, step);
    return;
  }
  const int32_t count = FrameCount(a);
  const uint64_t total = static_cast<uint64_t>(std::max(a->duration, 0));
  // Books the finished frame before moving on. The zero-length frames skipped next would add
  // nothing, so they need no booking.
  m_elapsed += static_cast<uint32_t>(a->frameDuration[m_frame]);
  ++m_frame;
  while (m_frame < count && a->frameDuration[m_frame] == 0) ++m_frame;
  if (m_frame >= count || total == 0) {
    // The animation is over: nothing is rescheduled, and the position and rectangle stay as the
    // previous step left them.
    m_frame = count;
    return;
  }
  PlaceAt(due - m_start);
  UpdateRect();
  // Derived from m_start and the summed durations rather than from the last run, so lateness and
  // rounding do not accumulate. If the end has already passed, the delay becomes 0 and the next
  // step catches up.
  const uint64_t end =
      m_start + uint64_t(m_duration) * (m_elapsed + uint32_t(a->frameDuration[m_frame])) / total;
  const uint32_t now = Now();
  const uint32_t delay = end > now ? static_cast<uint32_t>(end - now) : 0;
  // Only a moving visual needs steps inside a frame; a stationary one sleeps until the frame
  // changes.
  if ((m_dx || m_dy) && delay > m_stepLimit) {
    record->dwParam1 = delay - m_stepLimit;
    m_threads.RescheduleThread(record, m_stepLimit);
  } else {
    record->dwParam1 = 0;
    m_threads.RescheduleThread(record, delay);
  }
}

void CZNVisibleEntity::MoveTo(int32_t x, int32_t y) {
  MarkDirty();
  // Shifts the start of the movement line by the same amount, so a running animation continues
  // from the new place. Moving from x = 100 to 150 turns m_x0 = 0 into 50; otherwise the next
  // PlaceAt would jump back.
  m_x0 += x - m_x;
  m_y0 += y - m_y;
  SetPosition(x, y);
  UpdateRect();
}

void CZNVisibleEntity::ShowFrame(int32_t frame) {
  // The pending record is not killed; AnimStep sees the cleared flag and lets it run out.
  m_animating = 0;
  MarkDirty();
  m_frame = frame;
  UpdateRect();
}

void CZNVisibleEntity::SetLayerOffset(int32_t layer, int32_t dx, int32_t dy) {
  if (layer < 0 || layer >= kMaxLayers) return;
  MarkDirty();
  m_layerOffsets[layer][0] = dx;
  m_layerOffsets[layer][1] = dy;
  // Layer offsets are no part of the sort position, so the items keep their order.
  UpdateRect(false);
}

// Changes just the bit DrawImage reads and marks nothing dirty; the effect appears with the next
// redraw of the area. The & 31 keeps the shift within the width of the mask.
void CZNVisibleEntity::SetLayerVisible(int32_t layer, bool visible) {
  const uint32_t bit = 1u << (static_cast<uint32_t>(layer) & 31);
  m_layerMask = visible ? (m_layerMask | bit) : (m_layerMask & ~bit);
}
