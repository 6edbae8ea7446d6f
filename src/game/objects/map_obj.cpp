/*
 * Keeps a map object's position, its place in a slot cell, its visual and its timed animation in
 * step. A position change runs through SetPos to MoveTo, which relinks the cell, and then on to
 * the visual. StartAnim lays out a time line and schedules one thread, and AnimThread walks it
 * from the start through an optional transition to the main part, the action moment and the end.
 * The field m_anim ties this together: from 0 up to kAnimStateBase it is a playing animation, from
 * there on a standing state. Loading relinks the cell and recomputes the times that are not
 * stored.
 */
#include "game/objects/map_obj.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

#include "foundation/int_math.h"
#include "foundation/log.h"
#include "foundation/mem_str.h"
#include "foundation/text_convert.h"
#include "game/map/exploration.h"
#include "game/map/area_shapes.h"
#include "game/map/map.h"
#include "game/map/projection.h"
#include "game/movement/dest_lock.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_class.h"
#include "game/shell/basic_game.h"
#include "game/shell/game_hashes.h"
#include "game/shell/game_loop.h"
#include "game/map/xml_out.h"
#include "game/view/fog.h"
#include "game/view/entity.h"
#include "game/view/object_visuals.h"
#include "game/view/view.h"
#include "foundation/direction.h"
#include "foundation/file.h"
#include "persist/persist_stream.h"
#include "sound/sound_manager.h"
#include "persist/thread_dispatch.h"

DM_DEFINE_CLASS(CZNMapObj)

const TPoint kNowhere{-1, -1};

namespace {

ThreadManager* DefaultManager(ThreadManager* given) { return given ? given : GetGameThreadManager(0); }

bool SamePoint(const TPoint& a, const TPoint& b) { return a.x == b.x && a.y == b.y; }

}  // namespace

// Returns the lowest index whose animation leads from the one state to the other, or -1, which
// callers take as no transition.
int32_t FindTransitionAnim(const CZNEntity* entity, int32_t fromState, int32_t toState) {
  if (!entity) return -1;
  for (int32_t i = 0; i < kMaxEntityAnims; ++i) {
    const CZNAnim* a = entity->AnimAt(i);
    if (a && a->startState == fromState && a->endState == toState) return i;
  }
  return -1;
}

// Variants are up to four animations at consecutive indices. With 10, 11 and 12 defined and 13
// missing, count is 3 and the result is 10 to 12. The draw comes from the game's shared random
// sequence, so an extra or missing call changes what later callers get; a single variant therefore
// draws nothing.
int32_t PickAnimVariant(const CZNEntity* entity, int32_t index) {
  int32_t count = 1;
  while (count < 4 && entity && entity->AnimAt(index + count)) ++count;
  CZNBasicGame* game = GetGame();
  const int32_t draw = game && count > 1 ? game->GetSyncRandom().Range(0, count - 1) : 0;
  return index + draw;
}

CZNMapObj::CZNMapObj(CZNScriptClass* scriptClass, bool takesHandle, bool sync, ThreadManager* manager)
    : CZNScriptable(DefaultManager(manager), true, takesHandle, sync), m_class(scriptClass) {
  SetFlagWord(kMapObjNew);
}

// The visual goes first because it refers to this object. Calls made from a destructor reach this
// class's versions, not an override, so a derived class must do its own cleanup in its own
// destructor.
CZNMapObj::~CZNMapObj() {
  DeleteVisual();
  RemoveFromMap();
}

uint32_t CZNMapObj::GetNow() const {
  const ThreadManager* m = GetThreadManager();
  return m ? m->GetCurrentTime() : 0;
}

CZNEntity* CZNMapObj::GetEntity() const { return m_class ? m_class->GetEntity() : nullptr; }

const CZNAnim* CZNMapObj::AnimOf(int32_t index) const {
  const CZNEntity* e = GetEntity();
  return e ? e->AnimAt(index) : nullptr;
}

bool CZNMapObj::IsDesyncHashed() const { return m_class && m_class->GetInt(kClassPropDesyncHash) == 1; }

// MoveTo folds after storing the new position and RemoveFromMap after unlinking, so for hashed
// classes each such step enters the game's hash.
void CZNMapObj::FoldSlots() {
  GameHashes& h = GetGameHashes();
  h.Fold(GameHashes::kSlots, static_cast<uint32_t>(x));
  h.Fold(GameHashes::kSlots, static_cast<uint32_t>(y));
  h.Fold(GameHashes::kSlots, handle);
}

// --- Threads ---

uint32_t CZNMapObj::GetThreadCount() { return CZNScriptable::GetThreadCount() + 1; }

void CZNMapObj::OnThread(ThreadRecord* record) {
  static const ThreadHandler<CZNMapObj> kThreads[] = {{kThreadMapObjAnim, &CZNMapObj::AnimThread}};
  // A thread that is not in the table belongs to the base class and is handed on.
  if (!DispatchThread(this, record, kThreads, OtherThreads::PassOn)) CZNScriptable::OnThread(record);
}

// --- Virtual operations ---

void* CZNMapObj::CreateVisual() {
  if (visual) return visual;
  // Without a view or an entity there is nothing to draw, so callers must expect null.
  if (!g_view || !GetEntity()) return nullptr;
  auto* v = new CZNVisibleObj(this);
  v->Start();
  return v;
}

void CZNMapObj::DeleteVisual() {
  delete visual;  // its destructor clears the reference
  visual = nullptr;
}

int32_t CZNMapObj::GetClassRadius() { return m_class ? m_class->GetInt(kClassPropRadius) : 0; }
int32_t CZNMapObj::GetSelectionRadius() {
  return m_class ? m_class->GetInt(kClassPropSelectionRadius) : 0;
}
int32_t CZNMapObj::GetHidesUnits() { return m_class ? m_class->GetInt(kClassPropHidesUnits) : 0; }

int32_t CZNMapObj::GetDirection() {
  const CZNEntity* e = GetEntity();
  if (!e || e->variations < kMinDirectionCount) return 0;
  // The vector is packed into one word, x in the low half and y in the high half: (3, -1) becomes
  // 0xFFFF0003. The casts to 16 bits keep the sign bits of x out of the half that holds y.
  const uint32_t packed = static_cast<uint16_t>(m_dirX) | (static_cast<uint32_t>(static_cast<uint16_t>(m_dirY)) << 16);
  return DirectionFromVector(std::min(e->variations, kMaxDirectionCount), packed);
}

namespace {

// The object's projected position lies within the view's streaming margin.
bool NearView(const TPoint& p) {
  if (!g_view) return false;
  const TRect& v = g_view->GetViewport();
  if (v.IsEmpty()) return false;
  const TPoint s = MapToScreen(p);
  // The margin is wider at the bottom: for a viewport from 0 to 600, y may lie between -512 and
  // 1367.
  return s.x >= v.left - 512 && s.x <= v.right + 512 && s.y >= v.top - 512 && s.y <= v.bottom + 767;
}

}  // namespace

void CZNMapObj::Init() {
  SetMaxScripts(m_class ? static_cast<int32_t>(m_class->GetBehaviorCount()) + 1 : 1);
}

CZNMapObj* CZNMapObj::Clone() {
  CZNMapObj* copy = new (std::nothrow) CZNMapObj(m_class, true, true, nullptr);
  if (!copy) return nullptr;
  copy->Init();
  return CopyTo(copy);
}

// Flags are added, not replaced, so the copy keeps the bits its constructor set. A running
// animation is not carried over; the copy only takes position, flags and direction.
CZNMapObj* CZNMapObj::CopyTo(CZNMapObj* other) {
  if (!other) return nullptr;
  other->SetPos(GetPos(), true, true);
  other->AddFlags(dwFlags);
  other->m_dirX = m_dirX;
  other->m_dirY = m_dirY;
  return other;
}

void CZNMapObj::SetPos(const TPoint& p, bool markDirty, bool updateVisual) { SetPosBase(p, markDirty, updateVisual); }

// The second parameter is ignored here. An unchanged position skips MoveTo but still refreshes the
// visual, which is how a caller can force an update in place.
void CZNMapObj::SetPosBase(const TPoint& p, bool, bool updateVisual) {
  if (!(p.x == x && p.y == y)) MoveTo(p);
  if (!updateVisual) return;
  // The visual follows; near the view an object without one makes it.
  if (!IsOnMap()) {
    // Off the map no visual may remain, even if the object itself lives on.
    DeleteVisual();
  } else if (visual) {
    UpdateVisual();
  } else if (NearView(GetPos())) {
    CreateVisual();
  }
}

void CZNMapObj::MoveTo(const TPoint& p) {
  x = p.x;
  y = p.y;
  if (IsDesyncHashed()) FoldSlots();
  MapSlot* newCell = nullptr;
  if (IsOnMap()) {
    CZNMap* map = GetCurrentMap();
    newCell = map ? map->SlotAt(x, y) : nullptr;
    // A position outside the slot grid keeps no cell: queries cannot find
    // the object, but nothing is written outside the grid.
    if (!newCell && map) GetLog()->Error("Position (%d, %d) is outside the slot grid", x, y);
  }
  // This also covers an object that had no cell and gets none, where nothing is left to do.
  if (newCell == cell) { if (cell) cell->Moved(this); return; }  // the cell's entry takes the position
  // The object has a single pair of list links, so it must leave the old cell before it joins the
  // new one.
  if (cell) cell->Unlink(this);
  if (newCell) newCell->Append(this);
}

// The coordinates are kept, so the hash takes the last position once more, and the object counts
// as unlinked although x and y still look valid.
void CZNMapObj::RemoveFromMap() {
  DeleteVisual();
  if (cell) cell->Unlink(this);
  cell = nullptr;
  if (IsDesyncHashed()) FoldSlots();
}

void CZNMapObj::Remove() { RemoveFromMap(); }

void CZNMapObj::OnAnimEnd() {}

// The sound of the animation at its action moment, heard only near the
// view and for objects the local player sees: nothing here feeds game
// state.
void CZNMapObj::PlayAnimSound() {
  // Only a playing animation has a sound; -1 and the standing states from kAnimStateBase up return
  // here.
  if (m_anim < 0 || m_anim >= kAnimStateBase || !m_class || !g_soundManager || !g_view) return;
  const std::string& sound = m_class->GetAnimSound(static_cast<uint32_t>(m_anim));
  if (sound.empty() || sound == CZNScriptClass::kDontInherit) return;
  TRect near = g_view->GetViewport();
  near.left -= 1024;
  near.top -= 1024;
  near.right += 1024;
  near.bottom += 1024;
  if (!MapToScreen(GetPos()).InRect(near)) return;
  CZNBasicGame* game = GetGame();
  const CZNPlayer* local = game ? game->GetLocalPlayer() : nullptr;
  if (!local || !IsVisibleTo(local)) return;
  g_soundManager->PlaySound(sound.c_str(), 4000, 4, x, y, 0, 100);
}

void CZNMapObj::UpdateVisual() {
  if (!visual) return;
  if (m_class && m_class->GetId() == "Watersteps") {
    CZNBasicGame* game = GetGame();
    CZNFog* fog = GetFog();
    if (game && game->IsFogOfWarOn() && fog && fog->IsObjShown(visual)) visual->SetHidden(1);
  }
  const int32_t column = GetDirection();
  const uint32_t now = visual->Now();
  if (m_anim >= 0 && m_anim < kAnimStateBase && AnimOf(m_anim)) {
    // In the main part the object already stands at its destination and m_animX, m_animY hold the
    // origin, so the visual glides from there to the position. During a transition both ends are
    // the current position and the length is the gap between the two starts.
    const bool main = m_anim == m_targetAnim && GetNow() >= m_mainStart;
    const TPoint from = MapToScreen(main ? TPoint{m_animX, m_animY} : GetPos());
    const TPoint to = MapToScreen(GetPos());
    uint32_t start = main ? m_mainStart : m_animStart;
    const uint32_t length = main ? static_cast<uint32_t>(m_animDuration) : m_mainStart - m_animStart;
    // The visual's clock may not have reached the object's yet.
    if (start > now) start = now;
    visual->PlayAnim(m_anim, start, column, from.x, from.y, to.x, to.y, length);
    return;
  }
  const TPoint at = MapToScreen(GetPos());
  // A standing object shows its state at a fixed point. A value of -1, left while no transition
  // plays, falls back to state 0.
  visual->SetAnim(m_anim >= kAnimStateBase ? m_anim - kAnimStateBase : 0, column, &at);
}

void CZNMapObj::UpdateVisualPos() {
  if (!visual || !IsOnMap()) return;
  // Marked before UpdateVisual moves the visual, while its rectangle is still the old one.
  visual->MarkDirty();
  UpdateVisual();
  // The rectangle now holds the marker and bar just set; its area is dirty.
  if (visual) visual->UpdateRect(false);
}

bool CZNMapObj::IsVisibleTo(const CZNPlayer* player) {
  if (!IsOnMap() || !player) return false;
  CZNMap* map = GetCurrentMap();
  if (!map) return false;
  // While the fog of war is shown, a living object of a player whose view
  // this player shares must stand within 1024 units and see the position.
  if (CZNFog* fog = GetFog(); fog && fog->IsVisible()) {
    SightQuery query;
    query.classMask = player->viewflags;
    query.x = x;
    query.y = y;
    map->IsPointInSight(TCircleArea(x, y, 1024), &query);
    return query.found != 0;
  }
  // With no fog on show, having explored the position is enough; nobody needs to see it now.
  return map->exploration && map->exploration->IsExplored(GetPos(), player->ID());
}

// --- Position helpers ---

int32_t CZNMapObj::EdgeDistanceTo(const CZNMapObj* other) const {
  // The differences are taken in 64 bits so that squaring far coordinates cannot overflow, and the
  // sum is capped to what IntSqrt accepts. Points (0, 0) and (300, 400) are 500 apart; radii of 30
  // and 20 leave 450. Overlapping objects give a negative result, and other must not be null.
  const int64_t dx = static_cast<int64_t>(x) - other->x;
  const int64_t dy = static_cast<int64_t>(y) - other->y;
  const uint64_t sq = static_cast<uint64_t>(dx * dx + dy * dy);
  int32_t d = static_cast<int32_t>(IntSqrt(sq > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(sq)));
  if (m_class) d -= m_class->GetInt(kClassPropRadius);
  if (other->m_class) d -= other->m_class->GetInt(kClassPropRadius);
  return d;
}

int32_t CZNMapObj::EdgeDistanceToPoint(int32_t px, int32_t py) const {
  const int64_t dx = static_cast<int64_t>(x) - px;
  const int64_t dy = static_cast<int64_t>(y) - py;
  const uint64_t sq = static_cast<uint64_t>(dx * dx + dy * dy);
  int32_t d = static_cast<int32_t>(IntSqrt(sq > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(sq)));
  if (m_class) d -= m_class->GetInt(kClassPropRadius);
  return d;
}

void CZNMapObj::SetDir(int32_t dx, int32_t dy) {
  // The direction is never (0, 0), which has no angle; facing one's own position therefore gives
  // (0, 1).
  if (dx == 0 && dy == 0) dy = 1;
  m_dirX = dx;
  m_dirY = dy;
}

void CZNMapObj::FaceTo(const TPoint& p) { SetDir(p.x - x, p.y - y); }

// --- Animation ---

void CZNMapObj::RecalcAnimTimes() {
  if (m_targetAnim < 0) {
    // The value 0xFFFFFFFF stands for no time in all three fields, so AnimThread's comparisons do
    // not match by accident.
    m_animStart = m_mainStart = m_actionTime = 0xFFFFFFFFu;
    return;
  }
  const CZNAnim* trans = m_transAnim >= 0 ? AnimOf(m_transAnim) : nullptr;
  // The main part starts once the transition has run in full, or at once without one. Started at
  // 1100 with a transition of 200, it begins at 1300.
  m_mainStart = m_animStart + (trans ? static_cast<uint32_t>(trans->duration) : 0u);
  const CZNAnim* target = AnimOf(m_targetAnim);
  const uint32_t full = target ? static_cast<uint32_t>(target->duration) : 0u;
  // An animation of duration 0 has its action moment at its main start.
  if (!target || full == 0) {
    m_actionTime = m_mainStart;
    return;
  }
  // The action moment is scaled to the duration in use: at 400 of 1000, an animation played in 500
  // acts after 400 * 500 / 1000 = 200. The product is taken in 64 bits because it may exceed 32.
  const uint64_t scaled = static_cast<uint64_t>(static_cast<uint32_t>(target->actionTime)) *
                          static_cast<uint32_t>(m_animDuration) / full;
  m_actionTime = m_mainStart + static_cast<uint32_t>(scaled);
}

uint32_t CZNMapObj::StartAnim(int32_t anim, const TPoint& move, const TPoint& look, uint32_t delay,
                              uint32_t duration) {
  const CZNAnim* a = anim >= 0 && anim < kMaxEntityAnims ? AnimOf(anim) : nullptr;
  if (!a) return 0;  // an index the entity does not define starts nothing
  // The thread must run at a later time than now, so a delay of 0 becomes 1.
  if (delay == 0) delay = 1;
  if (!IsOnMap()) {
    KillThread(kThreadMapObjAnim);
    return 0;
  }
  const uint32_t now = GetNow();
  // An animation already playing is cut short: the object is put where it appears to be at this
  // moment and takes the end state, so that the new one begins from a standing state. SetPos needs
  // GetSmoothPos before the times are cleared.
  if (m_targetAnim != -1 && m_anim < kAnimStateBase) {
    KillThread(kThreadMapObjAnim);
    SetPos(GetSmoothPos(), true, true);
    m_targetAnim = -1;
    RecalcAnimTimes();
    if (m_anim < kAnimStateBase) {
      const CZNAnim* old = AnimOf(m_anim);
      m_anim = (old ? old->endState : 0) + kAnimStateBase;
      UpdateVisual();
    }
  }
  m_targetAnim = anim;
  m_animStart = now + delay;
  // Until the main part starts, m_animX and m_animY hold the destination; AnimThread then swaps
  // them with the position. A move of kNowhere plays the animation in place.
  const TPoint from = IsNowhere(move) ? GetPos() : move;
  m_animX = from.x;
  m_animY = from.y;
  m_animDuration = duration ? static_cast<int32_t>(duration) : a->duration;
  if (!IsNowhere(look)) {
    const TPoint v{look.x - x, look.y - y};
    // The fields are set directly and not through SetDir, so looking at one's own position must be
    // ruled out here to keep (0, 0) out.
    if ((v.x != m_dirX || v.y != m_dirY) && !SamePoint(look, GetPos())) {
      m_dirX = v.x;
      m_dirY = v.y;
    }
  }
  const int32_t state = m_anim - kAnimStateBase;
  // A transition is wanted only when the current state differs from the one the animation starts
  // in. If the entity has none, the result is -1 and the main part follows directly.
  m_transAnim = a->startState == state ? -1 : FindTransitionAnim(GetEntity(), state, a->startState);
  // A delay of 0xFFFFFFFF asks for an immediate start: the position is swapped here, as AnimThread
  // would do at the main start, and no thread is scheduled.
  if (delay != 0xFFFFFFFFu) {
    Schedule(kThreadMapObjAnim, delay);
  } else {
    m_anim = anim;
    const TPoint old = GetPos();
    SetPos(TPoint{m_animX, m_animY}, true, true);
    m_animX = old.x;
    m_animY = old.y;
    UpdateVisual();
  }
  RecalcAnimTimes();
  // The time from now to the end. At 1000 with delay 100, transition 200 and duration 500, it is
  // 1300 + 500 - 1000 = 800.
  return m_mainStart + static_cast<uint32_t>(m_animDuration) - now;
}

uint32_t CZNMapObj::SetClassAnim(int32_t state, bool withTransition) {
  if (state == m_anim - kAnimStateBase) return 0;
  if (withTransition) {
    const int32_t t = FindTransitionAnim(GetEntity(), m_anim - kAnimStateBase, state);
    if (t > 0) return StartAnim(t, kNowhere, kNowhere, 0, 0);
  }
  // Without a transition the object jumps to the state, and 0 tells the caller that there is
  // nothing to wait for.
  m_targetAnim = -1;
  m_animStart = m_actionTime = m_mainStart = 0xFFFFFFFFu;
  m_anim = state + kAnimStateBase;
  UpdateVisual();
  return 0;
}

void CZNMapObj::StopAnim() {
  KillThread(kThreadMapObjAnim);
  // The smooth position depends on the times and on m_anim, so it has to be taken before they are
  // reset. OnAnimEnd is not called for a stopped animation.
  SetPos(GetSmoothPos(), true, true);
  m_targetAnim = -1;
  m_animStart = m_actionTime = m_mainStart = 0xFFFFFFFFu;
  if (m_anim < kAnimStateBase) {
    const CZNAnim* a = AnimOf(m_anim);
    m_anim = (a ? a->endState : 0) + kAnimStateBase;
    UpdateVisual();
  }
}

void CZNMapObj::ScheduleAnimThread(uint32_t delay) { Schedule(kThreadMapObjAnim, delay); }

bool CZNMapObj::IsAnimDone() {
  ThreadRecord* r = FindThread(kThreadMapObjAnim);
  if (!r) return true;
  // The record whose handler runs right now is not scheduled any more
  // unless the handler moved it.
  const ThreadManager* m = GetThreadManager();
  return m && m->GetRunningRecord() == r;
}

void CZNMapObj::GetAnimTiming(TAnimTiming* out) const {
  if (m_targetAnim < 0) {
    out->start = out->mainStart = out->action = out->end = 0xFFFFFFFFu;
    return;
  }
  out->start = m_animStart;
  out->mainStart = m_mainStart;
  out->action = m_actionTime;
  out->end = m_mainStart + static_cast<uint32_t>(m_animDuration);
}

TPoint CZNMapObj::GetSmoothPos() const {
  const uint32_t now = GetNow();
  // The test on the duration also guards the division below.
  if (m_anim < 0 || m_anim >= kAnimStateBase || !GetEntity() || m_animDuration <= 0) return GetPos();
  if (now < m_mainStart || now > m_mainStart + static_cast<uint32_t>(m_animDuration)) return GetPos();
  const int64_t t = now - m_mainStart;
  // Between x 100 and 200 with duration 500, time 200 gives 100 + 100 * 200 / 500 = 140. The
  // 64-bit product keeps long moves from overflowing.
  return TPoint{static_cast<int32_t>(m_animX + (static_cast<int64_t>(x) - m_animX) * t / m_animDuration),
                static_cast<int32_t>(m_animY + (static_cast<int64_t>(y) - m_animY) * t / m_animDuration)};
}

void CZNMapObj::AnimThread(ThreadRecord* record) {
  const uint32_t now = GetNow();
  // SetClassAnim clears the target without ending the thread, so a run scheduled earlier can
  // arrive here and only reports the end.
  if (m_targetAnim < 0) {
    OnAnimEnd();
    return;
  }
  // The moments are tested in their order and each stage returns only if the next one lies later.
  // Stages that share a time, as in an animation of duration 0, are thus all handled in one run.
  if (now == m_animStart) {
    m_anim = m_transAnim;
    if (m_mainStart != now) {
      UpdateVisual();
      RescheduleThreadAt(record, m_mainStart);
      return;
    }
  }
  if (now == m_mainStart) {
    const TPoint old = GetPos();
    m_anim = m_targetAnim;
    // The position jumps to the destination at the start of the main part, not at its end; only
    // GetSmoothPos and the visual show the way between. The visual is left out of this call
    // because it needs the origin, which is stored just below.
    SetPos(TPoint{m_animX, m_animY}, false, false);
    m_animX = old.x;
    m_animY = old.y;
    // The visual plays the animation from the old screen point to the new.
    if (visual && !(dwFlags & kMapObjNoAnimVisual)) UpdateVisual();
    if (m_actionTime != now) {
      RescheduleThreadAt(record, m_actionTime);
      return;
    }
  }
  const uint32_t end = m_mainStart + static_cast<uint32_t>(m_animDuration);
  if (now == m_actionTime) {
    // The record is moved on before the sound, since the branch for the end must be reached by a
    // later run.
    if (end != now) RescheduleThreadAt(record, end);
    PlayAnimSound();
    if (m_targetAnim < 0 || end != now) return;
  }
  if (now == end) {
    const CZNAnim* a = AnimOf(m_targetAnim);
    m_anim = (a ? a->endState : 0) + kAnimStateBase;
    // The fields are cleared before OnAnimEnd, so an override that calls StartAnim there finds a
    // standing object and does not cut off the finished animation.
    m_targetAnim = -1;
    m_animStart = m_actionTime = m_mainStart = 0xFFFFFFFFu;
    // The visual shows the end state where the object stands.
    if (visual && !(dwFlags & kMapObjNoAnimVisual)) UpdateVisual();
    OnAnimEnd();
  }
}

// --- Persistence ---

void CZNMapObj::Persist(CZNPersistStream* stream) {
  TPersistSection section(stream, "MapObj");
  CZNScriptable::Persist(stream);
  const bool loading = stream->IsLoading();
  // The object leaves its cell before x and y are overwritten.
  if (loading) RemoveFromMap();
  {
    TPersistXmlSection properties(stream, "properties");
    stream->PersistLong(&x, "x");
    stream->PersistLong(&y, "y");
    int32_t flags = static_cast<int32_t>(dwFlags);
    stream->PersistInt(&flags, "dwFlags");
    SetFlagWord(static_cast<uint32_t>(flags));
    stream->PersistLong(&m_anim, "Anim");
    stream->PersistLong(&m_dirX, "DirX");
    stream->PersistLong(&m_dirY, "DirY");
    stream->PersistLong(&m_targetAnim, "TargetAnim");
    // The same test decides for saving and loading, on the value just written or read, so both
    // sides agree on which fields follow.
    if (m_targetAnim != -1) {
      stream->PersistLong(&m_transAnim, "TransAnim");
      int32_t start = static_cast<int32_t>(m_animStart);
      stream->PersistLong(&start, "AnimStart");
      m_animStart = static_cast<uint32_t>(start);
      stream->PersistLong(&m_animX, "AnimX");
      stream->PersistLong(&m_animY, "AnimY");
      stream->PersistLong(&m_animDuration, "AnimDuration");
    }
  }
  {
    TPersistXmlSection scriptClass(stream, "ScriptClass");
    std::string name = m_class ? m_class->GetId() : std::string();
    stream->PersistString(&name, "name");
    // The class is stored by name and looked up again, so the registry has to be filled before
    // objects are loaded.
    if (loading) m_class = g_scRegistry && !name.empty() ? g_scRegistry->FindClass(name.c_str()) : nullptr;
  }
  if (!loading) return;
  // Loaded values are outside data: keep them in range.
  if (m_targetAnim < -1 || m_targetAnim >= kMaxEntityAnims) m_targetAnim = -1;
  if (m_transAnim < -1 || m_transAnim >= kMaxEntityAnims) m_transAnim = -1;
  // Values from kAnimStateBase to kAnimStateBase + 255 are standing states; anything out of range
  // becomes state 0.
  if (m_anim < -1 || m_anim > kAnimStateBase + 255) m_anim = kAnimStateBase;
  if (m_dirX == 0 && m_dirY == 0) m_dirY = 1;
  if (m_targetAnim == -1) {
    m_transAnim = -1;
    m_animStart = 0xFFFFFFFFu;
  }
  // Links from before the load mean nothing now; the object joins the cell of its loaded position
  // afresh.
  next = previous = nullptr;
  cell = nullptr;
  if (IsOnMap()) {
    CZNMap* map = GetCurrentMap();
    MapSlot* c = map ? map->SlotAt(x, y) : nullptr;
    if (c) c->Append(this);
  }
  // The main start and the action moment are not stored. They follow from the start time and the
  // entity, so the class must be known and the indices checked first.
  RecalcAnimTimes();
}

std::string CZNMapObj::DumpText() const {
  char buf[256];
  // The second x and y, after the animation, are the direction. A long class name cuts the text
  // off at the buffer's end.
  std::snprintf(buf, sizeof buf, "handle=%d\nScriptClass = %s\nx = %d, y = %d\nSyncFlags = 0x%08x\nAnim = %d, x = %d, y = %d\n",
                handle, m_class ? m_class->GetId().c_str() : "", x, y, dwFlags & kMapObjSyncFlags, m_anim, m_dirX,
                m_dirY);
  return buf;
}

const char* CZNMapObj::Dump(CFile* file) {
  const std::string text = DumpText();
  return file->Write(text.data(), static_cast<uint32_t>(text.size()), nullptr);
}

// --- Editor properties ---

const char* CZNMapObj::SaveProperties(XmlOut* out) {
  char flags[16];
  // Selection belongs to the editing session and is not saved with the object.
  std::snprintf(flags, sizeof flags, "0x%08X", dwFlags & ~kMapObjSelected);
  const std::pair<const char*, std::string> lines[] = {{"x", std::to_string(x)},
                                                        {"y", std::to_string(y)},
                                                        {"flags", flags},
                                                        {"dir.x", std::to_string(m_dirX)},
                                                        {"dir.y", std::to_string(m_dirY)}};
  for (const auto& line : lines) {
    out->Raw("\r\n").Attr(1, line.first, line.second);
    if (out->Error()) return out->Error();
  }
  return nullptr;
}

namespace {

// The flags value: "0x" and up to eight hexadecimal digits, else decimal.
// False when no number can be read.
bool ReadFlags(const std::string& text, uint32_t* out) {
  if (text.size() >= 2 && text[0] == '0' && text[1] == 'x') {
    uint32_t v = 0;
    size_t i = 2;
    // Reading stops after eight digits or at the first other character: "0x1F" gives 1, then 1 *
    // 16 + 15 = 31. A bare "0x" is refused below.
    for (; i < text.size() && i < 10; ++i) {
      const char c = text[i];
      uint32_t d;
      if (c >= '0' && c <= '9') d = static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') d = static_cast<uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') d = static_cast<uint32_t>(c - 'A' + 10);
      else break;
      v = v << 4 | d;
    }
    if (i == 2) return false;
    *out = v;
    return true;
  }
  const char* s = text.c_str();
  while (*s == ' ' || *s == '\t') ++s;
  const char* digits = (*s == '-' || *s == '+') ? s + 1 : s;
  // Checked here so that text without a number is reported as such and not taken for a value.
  if (*digits < '0' || *digits > '9') return false;
  *out = static_cast<uint32_t>(StrToLong(text.c_str()));
  return true;
}

}  // namespace

// Matches the list against the keys in order, pass after pass. With keys x, y and the list y, x,
// foo, the first pass takes y, the second takes x, and the third matches nothing and skips foo.
// Order is therefore free, unknown names are dropped, and a repeated name is handed over again.
// The callback gets the index of the key, not of the list entry.
void WalkProperties(const PropertyList& list, const char* const* keys, size_t keyCount,
                    const std::function<void(size_t, const std::string&, const std::string&)>& take) {
  size_t i = 0;
  while (i < list.size()) {
    bool matched = false;
    for (size_t k = 0; k < keyCount && i < list.size(); ++k) {
      const char* key = keys[k];
      const uint32_t n = StrLength(key);
      // A key ending in '*' matches every name that starts with the rest.
      const bool match = n && key[n - 1] == '*' ? StrNICompare(list[i].first.c_str(), key, n - 1) == 0 &&
                                                      list[i].first.size() >= n - 1
                                                : StrICompare(list[i].first.c_str(), key) == 0;
      if (match) {
        take(k, list[i].first, list[i].second);
        ++i;
        matched = true;
      }
    }
    if (!matched) ++i;
  }
}

void CZNMapObj::LoadProperties(const PropertyList& list) {
  static const char* const kKeys[] = {"x", "y", "flags", "dir.x", "dir.y"};
  // A missing coordinate stays -1, and a missing direction stays (0, 1).
  TPoint p = kNowhere;
  int32_t dirX = 0, dirY = 1;
  WalkProperties(list, kKeys, 5, [&](size_t k, const std::string&, const std::string& v) {
    switch (k) {
      case 0: p.x = StrToLong(v.c_str()); break;
      case 1: p.y = StrToLong(v.c_str()); break;
      case 2: {
        uint32_t flags;
        // Text that holds no number leaves the flags as they were.
        if (ReadFlags(v, &flags)) SetFlagWord(flags);
        // Units with the party bit join the adventure party once the whole
        // map is loaded (CZNGameAdv adopts them in handle order).
        break;
      }
      case 3: dirX = StrToLong(v.c_str()); break;
      default: dirY = StrToLong(v.c_str()); break;
    }
  });
  // In the running game a template must not count as a unit or hero. If it already stands in a
  // cell, the cell's own flags have to be worked out again.
  if (!g_shell.editor && (dwFlags & kMapObjTemplate)) {
    SetFlagWord(dwFlags & ~(kMapObjUnit | kMapObjHero));
    if (cell) cell->RecalcFlags();
  }
  SetPos(p, true, true);
  SetDir(dirX, dirY);
  // The locks are placed relative to the object, so this has to follow SetPos.
  if (!g_shell.editor) CreateDestLocks();
}

namespace {

// The six offsets of the locks around a radius-80 point (angle steps of
// 3.14 / 3 radians, truncated), kept as constants so that every machine
// places them alike.
const TPoint kLockRing[6] = {{40, 0}, {20, 34}, {-19, 34}, {-39, 0}, {-20, -34}, {19, -34}};

// An ownerless lock of the "DestLock" class with its radius; the map owns
// it through its slot cell.
void PlaceDestLock(const TPoint& at, int32_t radius) {
  auto* lock = new (std::nothrow) CZNDestLock(at, nullptr);
  if (lock) lock->radius = radius;
}

}  // namespace

void CZNMapObj::CreateDestLocks() {
  const CZNEntity* e = GetEntity();
  CZNMap* map = GetCurrentMap();
  if (!e || !map || !IsOnMap()) return;
  // The second bound protects the fixed array of points from a larger count.
  for (int32_t i = 0; i < e->pointCount && i < CZNEntity::kMaxPoints; ++i) {
    const TZNEntityPoint& pt = e->points[i];
    if (pt.type < 9 || pt.type > 11) continue;
    TPoint screen = MapToScreen(GetPos());
    // Entity points are offsets on the screen, so they are added to the projected position and the
    // sum is turned back into map coordinates.
    screen.x += pt.x;
    screen.y += pt.y;
    if (screen.x < 0 || screen.y < 0) continue;
    const TPoint at = ScreenToMap(screen);
    if (at.x < map->rect.left || at.x > map->rect.right || at.y < map->rect.top || at.y > map->rect.bottom) continue;
    if (pt.type != 11) {
      // Type 9 places one lock of radius 20 and type 10 one of radius 40; type 11 places a ring of
      // six with radius 40 around the point.
      PlaceDestLock(at, pt.type == 9 ? 20 : 40);
      continue;
    }
    for (const TPoint& off : kLockRing) PlaceDestLock(TPoint{at.x + off.x, at.y + off.y}, 40);
  }
}
