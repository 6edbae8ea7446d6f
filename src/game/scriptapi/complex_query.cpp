#include "game/scriptapi/complex_query.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <new>

#include "foundation/format.h"
#include "game/map/map.h"
#include "game/map/map_slot.h"
#include "game/objects/area.h"
#include "game/scriptapi/attached_query.h"
#include "game/scriptapi/group_query.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/settlement_query.h"
#include "game/scriptapi/script_class.h"
#include "game/shell/basic_game.h"
#include "persist/class_registry.h"
#include "persist/object_handles.h"
#include "persist/persist_stream.h"
#include "persist/thread_manager.h"

DM_DEFINE_CLASS(CZNComplexQuery)
DM_DEFINE_CLASS(CZNClassPlayerAreaQuery)
DM_DEFINE_CLASS(CZNPlayerFlagsQuery)

namespace {

constexpr int32_t kClassPlayerAreaInterval = 1000;
constexpr int32_t kPlayerFlagsInterval = 4000;
constexpr uint32_t kTakesNoDamage = 0x4000000;  // messengers

void ComplexQueryUnlist(QueryListKind kind, const CZNAQuery* q) {
  std::vector<CZNAQuery*>& list = QueryInstances(kind);
  auto it = std::find(list.begin(), list.end(), q);
  if (it != list.end()) list.erase(it);
}

bool ComplexQueryIsOfClass(const CZNScriptObj* o, const CZNScriptClass* c) {
  const CZNScriptClass* own = o->GetScriptClass();
  return own && c && (own == c || own->DerivesFrom(c));
}

// The slot-cell walk over a shape whose bounding rectangle is `bounds`
// (clipped to the map): rows top to bottom, columns left to right, each
// cell's objects in list order. Cells and objects sharing no bit with the
// mask are skipped; `classify` gives a cell square 0 (disjoint, skipped),
// 1 (overlapping: `inShape` tests each position) or 2 (inside: no test);
// `visit` returns false to stop the walk.
template <class Classify, class InShape, class Visit>
void WalkShape(const TRect& bounds, Classify classify, InShape inShape, uint32_t mask, Visit visit) {
  const CZNMap* map = GetCurrentMap();
  if (!map || !mask) return;
  const TRect r{std::max(bounds.left, map->rect.left), std::max(bounds.top, map->rect.top),
                std::min(bounds.right, map->rect.right), std::min(bounds.bottom, map->rect.bottom)};
  if (r.right < r.left || r.bottom < r.top) return;
  const int32_t lastRow = std::min<int32_t>(r.bottom / 256, static_cast<int32_t>(map->SlotRows()) - 1);
  const int32_t lastCol = std::min(r.right / 256, 127);
  // The cells whose union shares a bit with the mask come from the grid's
  // summary: whole rows and runs of cells without the player's objects are
  // passed over unread.
  for (int32_t row = r.top / 256; row <= lastRow; ++row) {
    const MapSlot* rowCells = map->slots + row * 128;
    const bool go = ForEachCellSharing(map->slotSummary, rowCells, static_cast<uint32_t>(row), r.left / 256, lastCol, mask,
                                       [&](int32_t col) {
      const MapSlot& cell = rowCells[col];
      TRect square;
      square.Set(col * 256, row * 256, col * 256 + 256, row * 256 + 256);
      const int32_t kind = classify(square);
      if (kind == 0) return true;
      // The cell's entry array holds each object's position and flag word
      // in list order: objects of other players are passed over without
      // reading them (a visit only reads, so the array stays as it is).
      const SlotListEntry* e = cell.Entries();
      const uint32_t n = cell.EntryCount();
      for (uint32_t i = 0; i < n; ++i) {
        if ((e[i].flags & mask) && (kind == 2 || inShape(e[i].x, e[i].y)) && !visit(e[i].obj)) return false;
      }
      return true;
    });
    if (!go) return;
  }
}

// The walk over a rectangle, bounds included.
template <class Visit>
void WalkRect(const TRect& shape, uint32_t mask, Visit visit) {
  WalkShape(
      shape,
      [&](const TRect& s) {
        return s.left >= shape.left && s.right <= shape.right && s.top >= shape.top && s.bottom <= shape.bottom ? 2
                                                                                                                  : 1;
      },
      [&](int32_t x, int32_t y) { return x >= shape.left && x <= shape.right && y >= shape.top && y <= shape.bottom; },
      mask, visit);
}

int64_t ComplexQuerySq(int64_t v) { return v * v; }

// The walk over a circle; squared distances in 64 bits, the rim included.
template <class Visit>
void WalkCircle(const TCircleArea& c, uint32_t mask, Visit visit) {
  const int64_t cx = c.x, cy = c.y, r = c.radius;
  if (r < 0) return;
  TRect bounds;
  bounds.Set(static_cast<int32_t>(std::clamp<int64_t>(cx - r, INT32_MIN, INT32_MAX)),
             static_cast<int32_t>(std::clamp<int64_t>(cy - r, INT32_MIN, INT32_MAX)),
             static_cast<int32_t>(std::clamp<int64_t>(cx + r, INT32_MIN, INT32_MAX)),
             static_cast<int32_t>(std::clamp<int64_t>(cy + r, INT32_MIN, INT32_MAX)));
  const int64_t r2 = ComplexQuerySq(r);
  WalkShape(
      bounds,
      [&](const TRect& s) {
        const int64_t farX = std::max(std::llabs(cx - s.left), std::llabs(cx - s.right));
        const int64_t farY = std::max(std::llabs(cy - s.top), std::llabs(cy - s.bottom));
        return ComplexQuerySq(farX) + ComplexQuerySq(farY) <= r2 ? 2 : 1;
      },
      [&](int32_t x, int32_t y) { return ComplexQuerySq(int64_t(x) - cx) + ComplexQuerySq(int64_t(y) - cy) <= r2; }, mask, visit);
}

TRect WholeMap() {
  const CZNMap* map = GetCurrentMap();
  return map ? map->rect : TRect{0, 0, -1, -1};
}

// A live script object that is no template.
CZNScriptObj* Takeable(MapSlotObj* o) {
  CZNScriptObj* s = o->AsScriptObj();
  if (!s || s->IsDead() || (s->dwFlags & kMapObjTemplate)) return nullptr;
  return s;
}

template <class T>
CZNPersistent* ComplexQueryMakeForLoading() {
  return new (std::nothrow) T();
}

}  // namespace

// The name up to its first NUL, as the registry's FindClass reads it.
CZNScriptClass* FindScriptClass(const std::string& name) { return FindCurrentClass(name.c_str()); }

// --- CZNComplexQuery ---

CZNComplexQuery::CZNComplexQuery(ThreadManager* manager, int32_t interval)
    : CZNAQuery(manager), refresh_interval(interval) {
  next_refresh = static_cast<int32_t>(Now());
}

uint32_t CZNComplexQuery::Now() const {
  const ThreadManager* m = GetThreadManager();
  return m ? m->GetCurrentTime() : 0;
}

void CZNComplexQuery::Reset() {
  next_refresh = static_cast<int32_t>(Now() + static_cast<uint32_t>(refresh_interval));
  result.handles.clear();
}

ObjList& CZNComplexQuery::GetResult() {
  if (IsDue()) Refresh();
  return result;
}

bool CZNComplexQuery::Contains(uint16_t handle) {
  return IsDue() ? ContainsWhenDue(handle) : result.Contains(handle);
}

bool CZNComplexQuery::IsEmpty() { return IsDue() ? IsEmptyWhenDue() : result.handles.empty(); }

void CZNComplexQuery::Persist(CZNPersistStream* stream) {
  TPersistXmlSection section(stream, "CZNComplexQuery");
  CZNAQuery::Persist(stream);
  stream->PersistLong(&next_refresh, "next_refresh");
  stream->PersistLong(&refresh_interval, "refresh_interval");
  // The cache, so that a loaded game answers as the saved one until the
  // next refresh.
  PersistHandleList(stream, &result, "result", "obj_handle");
}

// --- CZNClassPlayerAreaQuery ---

CZNClassPlayerAreaQuery::CZNClassPlayerAreaQuery(int32_t id, const std::string& name, uint16_t areaHandle)
    : CZNComplexQuery(nullptr, kClassPlayerAreaInterval),
      playerId(id),
      scriptClass(FindScriptClass(name)),
      className(name),
      area(areaHandle) {}

CZNClassPlayerAreaQuery::~CZNClassPlayerAreaQuery() { ComplexQueryUnlist(QueryListKind::kClassPlayerArea, this); }

// The whole map without an area; the area's circle or rectangle with one.
// An area that is gone (or whose handle now holds another kind of object)
// finds nothing.
void CZNClassPlayerAreaQuery::Refresh() {
  Reset();
  const uint32_t mask = 1u << (playerId & 15);
  // A player's objects of one class come in runs: the answer for the class
  // last tested is kept, so its parent chain is walked once per run.
  const CZNScriptClass* lastOwn = nullptr;
  bool lastMatch = false;
  auto take = [&](MapSlotObj* o) {
    CZNScriptObj* s = Takeable(o);
    if (!s) return true;
    const CZNScriptClass* own = s->GetScriptClass();
    if (own != lastOwn || !own) {
      lastOwn = own;
      lastMatch = ComplexQueryIsOfClass(s, scriptClass);
    }
    if (lastMatch) result.handles.push_back(s->handle);
    return true;
  };
  if (areaGone) return;
  if (area == 0xFFFF) {
    WalkRect(WholeMap(), mask, take);
    return;
  }
  const CZNArea* a = KindOf<CZNArea>(GetObjectByHandle(area));
  if (!a) return;
  if (a->IsCircular()) {
    WalkCircle(a->Circle(), mask, take);
  } else {
    WalkRect(a->GetBoundingRect(), mask, take);
  }
}

void CZNClassPlayerAreaQuery::Persist(CZNPersistStream* stream) {
  TPersistXmlSection section(stream, "CZNClassPlayerAreaQuery");
  CZNComplexQuery::Persist(stream);
  stream->PersistString(&className, "Class");
  scriptClass = FindScriptClass(className);
  stream->PersistLong(&playerId, "PlayerID");
  if (stream->IsLoading() && (playerId < 0 || playerId > 15)) throw CZNPersistException(ERR_INVALIDFORMAT);
  CZNPersistent* a = stream->IsLoading() ? nullptr : KindOf<CZNArea>(GetObjectByHandle(area));
  // Written from a copy: saving changes nothing in the query.
  int32_t gone = areaGone || (area != 0xFFFF && !a) ? 1 : 0;
  a = stream->PersistObject(a, "Area");
  stream->PersistLong(&gone, "AreaGone");
  if (stream->IsLoading()) {
    if (gone != 0 && gone != 1) throw CZNPersistException(ERR_INVALIDFORMAT);
    const CZNArea* m = KindOf<CZNArea>(a);
    areaGone = gone;
    area = m && !gone ? m->handle : 0xFFFF;
  }
}

CZNClassPlayerAreaQuery* FindOrCreateClassPlayerAreaQuery(int32_t id, const std::string& name, uint16_t areaHandle) {
  for (CZNAQuery* q : QueryInstances(QueryListKind::kClassPlayerArea)) {
    auto* c = static_cast<CZNClassPlayerAreaQuery*>(q);
    if (c->playerId == id && c->className == name && c->area == areaHandle && !c->areaGone) return c;
  }
  auto* q = new (std::nothrow) CZNClassPlayerAreaQuery(id, name, areaHandle);
  if (!q) return nullptr;
  QueryInstances(QueryListKind::kClassPlayerArea).push_back(q);
  q->Start();
  return q;
}

// --- CZNPlayerFlagsQuery ---

CZNPlayerFlagsQuery::CZNPlayerFlagsQuery(int32_t p, int32_t k, const std::string& name)
    : CZNComplexQuery(nullptr, kPlayerFlagsInterval),
      player(p),
      kind(k),
      className(name),
      isObject(name == "Object"),
      scriptClass(FindScriptClass(name)) {}

CZNPlayerFlagsQuery::~CZNPlayerFlagsQuery() { ComplexQueryUnlist(QueryListKind::kPlayerFlags, this); }

uint32_t CZNPlayerFlagsQuery::RelationMask() const {
  CZNBasicGame* game = GetGame();
  const CZNPlayer* p = game ? game->GetPlayer(player) : nullptr;
  if (!p) return 0;
  switch (kind) {
    case 1: return ~p->enemyflags & 0xFFFFu;
    case 2: return p->enemyflags & 0xFFFFu;
    case 3: return p->controlflags;
    default: return 0;
  }
}

void CZNPlayerFlagsQuery::Refresh() {
  Reset();
  const uint32_t mask = RelationMask();
  if (!mask) return;
  scriptClass = FindScriptClass(className);
  const bool exclude = kind != 2;
  WalkRect(WholeMap(), mask, [&](MapSlotObj* o) {
    CZNScriptObj* s = Takeable(o);
    if (s && ComplexQueryIsOfClass(s, scriptClass) && !(exclude && (s->dwFlags & kTakesNoDamage)))
      result.handles.push_back(s->handle);
    return true;
  });
}

bool CZNPlayerFlagsQuery::ContainsWhenDue(uint16_t handle) {
  const CZNScriptObj* o = KindOf<CZNScriptObj>(GetObjectByHandle(handle));
  if (!o || (kind == 2 && (o->dwFlags & kTakesNoDamage))) return false;
  const uint32_t mask = RelationMask();
  return (o->dwFlags & mask) && (isObject || ComplexQueryIsOfClass(o, scriptClass));
}

bool CZNPlayerFlagsQuery::IsEmptyWhenDue() {
  const uint32_t mask = RelationMask();
  if (!mask) return true;
  bool found = false;
  WalkRect(WholeMap(), mask, [&](MapSlotObj* o) {
    CZNScriptObj* s = Takeable(o);
    found = s && ComplexQueryIsOfClass(s, scriptClass) && !(s->dwFlags & kTakesNoDamage);
    return !found;
  });
  return !found;
}

std::string CZNPlayerFlagsQuery::DumpText() const {
  char text[320];
  Format(text, sizeof text, "type=%d\nplayer=%d\nclass=%s\n", kind, player, className.c_str());
  return text;
}

void CZNPlayerFlagsQuery::Persist(CZNPersistStream* stream) {
  TPersistXmlSection section(stream, "CZNPlayerFlagsQuery");
  CZNComplexQuery::Persist(stream);
  stream->PersistString(&className, "class");
  stream->PersistLong(&player, "player");
  stream->PersistLong(&kind, "flags");
  if (stream->IsLoading()) {
    if (player < 0 || player > 15) throw CZNPersistException(ERR_INVALIDFORMAT);
    isObject = className == "Object";
    scriptClass = FindScriptClass(className);
  }
}

CZNPlayerFlagsQuery* FindOrCreatePlayerFlagsQuery(int32_t player, int32_t kind, const std::string& name) {
  for (CZNAQuery* q : QueryInstances(QueryListKind::kPlayerFlags)) {
    auto* f = static_cast<CZNPlayerFlagsQuery*>(q);
    if (f->player == player && f->kind == kind && f->className == name) return f;
  }
  auto* q = new (std::nothrow) CZNPlayerFlagsQuery(player, kind, name);
  if (!q) return nullptr;
  QueryInstances(QueryListKind::kPlayerFlags).push_back(q);
  q->Start();
  return q;
}

void RegisterComplexQueryClasses() {
  if (!g_classRegistry) return;
  g_classRegistry->Register(43, CZNClassPlayerAreaQuery::s_className, ComplexQueryMakeForLoading<CZNClassPlayerAreaQuery>);
  g_classRegistry->Register(47, CZNPlayerFlagsQuery::s_className, ComplexQueryMakeForLoading<CZNPlayerFlagsQuery>);
  RegisterSettlementQueryClasses();
  RegisterAttachedQueryClasses();
}
