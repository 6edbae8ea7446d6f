#include "game/scriptapi/area_query.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <new>
#include <unordered_map>

#include "game/map/area_shapes.h"
#include "game/map/map.h"
#include "game/map/map_slot.h"
#include "game/objects/script_obj.h"
#include "game/scriptapi/class_generation.h"
#include "game/scriptapi/group_query.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_class.h"
#include "persist/class_registry.h"
#include "persist/object_handles.h"
#include "persist/persist_stream.h"

// The class registry's names of the two area query classes.
const char CZNRectAreaQuery::s_className[] = "CZNMapAreaQuery<TRectArea>";
const char CZNCircleAreaQuery::s_className[] = "CZNMapAreaQuery<TCircleArea>";

namespace {

constexpr int32_t kAreaInterval = 1000;

void Unlist(QueryListKind kind, const CZNAQuery* q) {
  std::vector<CZNAQuery*>& list = QueryInstances(kind);
  auto it = std::find(list.begin(), list.end(), q);
  if (it != list.end()) list.erase(it);
}

template <class T>
CZNPersistent* MakeForLoading() {
  return new (std::nothrow) T();
}

int64_t Sq(int64_t v) { return v * v; }

// The class of the cell square (col * 256, row * 256) to (col * 256 + 256,
// row * 256 + 256) against a circle: 0 disjoint, 1 overlapping, 2 inside.
// Cells are asked row by row, so the distances of the circle's centre to the
// row's edges are worked out once a row. Squares are compared unsigned: a
// distance is below 2^31 + 2^15, so the sum of two squares stays below
// 2^64.
class CircleCells {
 public:
  CircleCells(int32_t cx, int32_t cy, int32_t r) : m_cx(cx), m_cy(cy), m_r2(uint64_t(int64_t(r) * r)) {}

  int32_t Classify(int32_t row, int32_t col) {
    if (row != m_row) {
      m_row = row;
      const int64_t top = int64_t(row) * 256, bottom = top + 256;
      const uint64_t nearY = Near(m_cy, top, bottom), farY = Far(m_cy, top, bottom);
      m_nearY2 = nearY * nearY;
      m_farY2 = farY * farY;
    }
    const int64_t left = int64_t(col) * 256, right = left + 256;
    const uint64_t farX = Far(m_cx, left, right);
    if (farX * farX + m_farY2 <= m_r2) return 2;
    const uint64_t nearX = Near(m_cx, left, right);
    return nearX * nearX + m_nearY2 <= m_r2 ? 1 : 0;
  }

 private:
  // The distance of c to the nearest and to the farthest point of [lo, hi].
  static uint64_t Near(int64_t c, int64_t lo, int64_t hi) {
    return uint64_t(c < lo ? lo - c : (c > hi ? c - hi : 0));
  }
  static uint64_t Far(int64_t c, int64_t lo, int64_t hi) { return uint64_t(std::max(std::llabs(c - lo), std::llabs(c - hi))); }

  int64_t m_cx, m_cy;
  uint64_t m_r2;
  int32_t m_row = -1;
  uint64_t m_nearY2 = 0, m_farY2 = 0;
};

// The walk of both searches: `classify(row, col)` gives a cell square's
// class (0 disjoint, 1 overlapping, 2 inside: a cell said to be inside must
// hold only positions in the shape, one said to be disjoint none),
// `inShape` tests a position of an overlapping cell.
template <class Classify, class InShape>
void Search(const TRect& bounds, Classify classify, InShape inShape, const std::vector<CZNScriptClass*>& classes,
            bool collect, ObjList* out, bool* found) {
  const CZNMap* map = GetCurrentMap();
  if (!map || classes.empty()) return;
  const int64_t left = std::max<int64_t>(bounds.left, map->rect.left);
  const int64_t top = std::max<int64_t>(bounds.top, map->rect.top);
  const int64_t right = std::min<int64_t>(bounds.right, map->rect.right);
  const int64_t bottom = std::min<int64_t>(bounds.bottom, map->rect.bottom);
  if (right < left || bottom < top) return;
  const int32_t lastRow = std::min<int32_t>(static_cast<int32_t>(bottom / 256), static_cast<int32_t>(map->SlotRows()) - 1);
  const int32_t lastCol = std::min<int32_t>(static_cast<int32_t>(right / 256), 127);
  // Every object stands in one cell's list once, so into a list that
  // starts empty each is appended without looking for it first.
  const bool fresh = collect && out && out->handles.empty();
  // Objects of one class come in runs (a crowd, a town's buildings): the
  // answer for the class last tested is kept, so its parent chains are
  // walked once per run.
  const CZNScriptClass* lastOwn = nullptr;
  bool lastMatch = false;
  // The occupied cells of each row come from the grid's summary: empty
  // rows and runs of empty cells are passed over unread.
  for (int32_t row = static_cast<int32_t>(top / 256); row <= lastRow; ++row) {
    const MapSlot* rowCells = map->slots + row * 128;
    const bool go = ForEachOccupiedCell(map->slotSummary, rowCells, static_cast<uint32_t>(row),
                                        static_cast<int32_t>(left / 256), lastCol, [&](int32_t col) {
      const MapSlot& cell = rowCells[col];
      const int32_t kind = classify(row, col);
      if (kind == 0) return true;
      // Positions come from the cell's entry array (list order), so that
      // objects outside the shape are passed over unread; a destination
      // lock is no script object.
      const SlotListEntry* e = cell.Entries();
      const uint32_t n = cell.EntryCount();
      for (uint32_t i = 0; i < n; ++i) {
        if (e[i].kind == SlotKind::kLock || (kind == 1 && !inShape(e[i].x, e[i].y))) continue;
        CZNScriptObj* s = e[i].obj->AsScriptObj();
        if (!s || s->IsDead() || (s->dwFlags & kMapObjTemplate)) continue;
        const CZNScriptClass* own = s->GetScriptClass();
        if (!own) continue;
        if (own != lastOwn) {
          lastOwn = own;
          lastMatch = std::any_of(classes.begin(), classes.end(),
                                  [own](const CZNScriptClass* c) { return own == c || own->DerivesFrom(c); });
        }
        if (!lastMatch) continue;
        if (!collect) {
          *found = true;
          return false;
        }
        if (fresh)
          out->handles.push_back(s->handle);
        else
          out->AddUnique(s->handle);
      }
      return true;
    });
    if (!go) return;
  }
}

}  // namespace

std::vector<CZNScriptClass*> ClassList(const std::string& names) {
  std::vector<CZNScriptClass*> out;
  size_t from = 0;
  while (true) {
    const size_t comma = names.find(',', from);
    if (CZNScriptClass* c = FindScriptClass(names.substr(from, comma == std::string::npos ? comma : comma - from)))
      out.push_back(c);
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  return out;
}

const std::vector<CZNScriptClass*>& KeptClassList(const std::string& names) {
  // Emptied when the registry changes (another registry, a class added,
  // replaced or deleted), and when it has grown past any plausible number
  // of lists the scripts use.
  static std::unordered_map<std::string, std::vector<CZNScriptClass*>> kept;
  static uint32_t generation = 0;
  static const CZNSCRegistry* registry = nullptr;
  constexpr size_t kMaxLists = 256;
  if (registry != g_scRegistry || generation != ScriptClassGeneration() || kept.size() >= kMaxLists) {
    kept.clear();
    registry = g_scRegistry;
    generation = ScriptClassGeneration();
  }
  auto it = kept.find(names);
  if (it == kept.end()) it = kept.emplace(names, ClassList(names)).first;
  return it->second;
}

void SearchRectArea(const TRect& a, const std::vector<CZNScriptClass*>& classes, bool collect, ObjList* out,
                    bool* found) {
  const TRectArea shape(a);
  Search(
      a,
      [&](int32_t row, int32_t col) {
        TRect square;
        square.Set(col * 256, row * 256, col * 256 + 256, row * 256 + 256);
        return shape.TestRect(square);
      },
      [&](int32_t x, int32_t y) { return x >= a.left && x <= a.right && y >= a.top && y <= a.bottom; }, classes,
      collect, out, found);
}

void SearchCircleArea(int32_t cx, int32_t cy, int32_t radius, const std::vector<CZNScriptClass*>& classes,
                      bool collect, ObjList* out, bool* found) {
  const int64_t r = radius;
  TRect bounds;
  bounds.Set(static_cast<int32_t>(std::clamp<int64_t>(cx - r, INT32_MIN, INT32_MAX)),
             static_cast<int32_t>(std::clamp<int64_t>(cy - r, INT32_MIN, INT32_MAX)),
             static_cast<int32_t>(std::clamp<int64_t>(cx + r, INT32_MIN, INT32_MAX)),
             static_cast<int32_t>(std::clamp<int64_t>(cy + r, INT32_MIN, INT32_MAX)));
  CircleCells cells(cx, cy, radius);
  Search(
      bounds, [&](int32_t row, int32_t col) { return cells.Classify(row, col); },
      [&](int32_t x, int32_t y) { return Sq(int64_t(x) - cx) + Sq(int64_t(y) - cy) <= Sq(r); }, classes, collect,
      out, found);
}

// --- Rectangle ---

CZNRectAreaQuery::CZNRectAreaQuery(const TRect& rect, const std::string& names)
    : CZNComplexQuery(nullptr, kAreaInterval), area(rect), className(names) {}

CZNRectAreaQuery::~CZNRectAreaQuery() { Unlist(QueryListKind::kRectArea, this); }

void CZNRectAreaQuery::Refresh() {
  Reset();
  bool found = false;
  SearchRectArea(area, KeptClassList(className), true, &result, &found);
}

bool CZNRectAreaQuery::ContainsWhenDue(uint16_t handle) {
  const CZNMapObj* o = KindOf<CZNMapObj>(GetObjectByHandle(handle));
  return o && o->x >= area.left && o->x <= area.right && o->y >= area.top && o->y <= area.bottom;
}

bool CZNRectAreaQuery::IsEmptyWhenDue() {
  bool found = false;
  SearchRectArea(area, KeptClassList(className), false, nullptr, &found);
  return !found;
}

// The rectangle in the form of the map's rectangle area (section "RectArea").
void CZNRectAreaQuery::Persist(CZNPersistStream* stream) {
  TPersistXmlSection section(stream, "CZNMapAreaQuery");
  CZNComplexQuery::Persist(stream);
  stream->PersistString(&className, "class");
  TPersistXmlSection rect(stream, "RectArea");
  stream->PersistLong(&area.left, "left");
  stream->PersistLong(&area.top, "top");
  stream->PersistLong(&area.right, "right");
  stream->PersistLong(&area.bottom, "bottom");
}

CZNRectAreaQuery* FindOrCreateRectAreaQuery(const TRect& r, const std::string& names) {
  for (CZNAQuery* q : QueryInstances(QueryListKind::kRectArea)) {
    auto* a = static_cast<CZNRectAreaQuery*>(q);
    if (a->area.left == r.left && a->area.top == r.top && a->area.right == r.right && a->area.bottom == r.bottom &&
        a->className == names)
      return a;
  }
  auto* q = new (std::nothrow) CZNRectAreaQuery(r, names);
  if (!q) return nullptr;
  QueryInstances(QueryListKind::kRectArea).push_back(q);
  q->Start();
  return q;
}

// --- Circle ---

CZNCircleAreaQuery::CZNCircleAreaQuery(int32_t cx, int32_t cy, int32_t radius, const std::string& names)
    : CZNComplexQuery(nullptr, kAreaInterval), className(names) {
  area.x = cx;
  area.y = cy;
  area.radius = radius;
}

CZNCircleAreaQuery::~CZNCircleAreaQuery() { Unlist(QueryListKind::kCircleArea, this); }

void CZNCircleAreaQuery::Refresh() {
  Reset();
  bool found = false;
  SearchCircleArea(area.x, area.y, area.radius, KeptClassList(className), true, &result, &found);
}

bool CZNCircleAreaQuery::ContainsWhenDue(uint16_t handle) {
  const CZNMapObj* o = KindOf<CZNMapObj>(GetObjectByHandle(handle));
  return o && Sq(int64_t(o->x) - area.x) + Sq(int64_t(o->y) - area.y) <= Sq(area.radius);
}

bool CZNCircleAreaQuery::IsEmptyWhenDue() {
  bool found = false;
  SearchCircleArea(area.x, area.y, area.radius, KeptClassList(className), false, nullptr, &found);
  return !found;
}

// The circle in the form of the map's circle area (section "CircleArea"),
// without its squared radius: tests square in 64 bits, so a loaded radius
// above 46340 works.
void CZNCircleAreaQuery::Persist(CZNPersistStream* stream) {
  TPersistXmlSection section(stream, "CZNMapAreaQuery");
  CZNComplexQuery::Persist(stream);
  stream->PersistString(&className, "class");
  TPersistXmlSection circle(stream, "CircleArea");
  stream->PersistLong(&area.x, "x");
  stream->PersistLong(&area.y, "y");
  stream->PersistLong(&area.radius, "radius");
}

CZNCircleAreaQuery* FindOrCreateCircleAreaQuery(int32_t cx, int32_t cy, int32_t radius, const std::string& names) {
  for (CZNAQuery* q : QueryInstances(QueryListKind::kCircleArea)) {
    auto* a = static_cast<CZNCircleAreaQuery*>(q);
    if (a->area.x == cx && a->area.y == cy && a->area.radius == radius && a->className == names) return a;
  }
  auto* q = new (std::nothrow) CZNCircleAreaQuery(cx, cy, radius, names);
  if (!q) return nullptr;
  QueryInstances(QueryListKind::kCircleArea).push_back(q);
  q->Start();
  return q;
}

void RegisterAreaQueryClasses() {
  if (!g_classRegistry) return;
  g_classRegistry->Register(48, CZNRectAreaQuery::s_className, MakeForLoading<CZNRectAreaQuery>);
  g_classRegistry->Register(49, CZNCircleAreaQuery::s_className, MakeForLoading<CZNCircleAreaQuery>);
}
