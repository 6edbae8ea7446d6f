/*
 * Implements map areas, the script functions that use them, and the adventure exits built on them.
 * One flag selects the circle or the rectangle, and the setters move the object to the centre of
 * the new shape. Containment tests positions first and then falls back on holders, which are
 * gathered by walking the map's cells. An exit runs a repeating check that feeds the party through
 * that containment test and requests a map change. Scripts reach areas by name through
 * GetAreaByName, or place new exits on the map.
 */
#include "game/objects/area.h"

#include <algorithm>
#include <new>

#include "foundation/int_math.h"
#include "foundation/log.h"
#include "foundation/text_convert.h"
#include "game/map/map.h"
#include "game/map/map_slot.h"
#include "game/movement/pathfinder.h"
#include "game/objects/holder.h"
#include "game/objects/ship.h"
#include "game/objects/unit.h"
#include "game/scriptapi/name_registry.h"
#include "game/scriptapi/obj_list.h"
#include "game/scriptapi/query.h"
#include "game/scriptapi/sc_registry.h"
#include "game/shell/basic_game.h"
#include "game/shell/game_adv.h"
#include "game/shell/game_loop.h"
#include "game/map/xml_out.h"
#include "persist/class_registry.h"
#include "persist/object_handles.h"
#include "persist/persist_stream.h"
#include "persist/thread_dispatch.h"
#include "script/builtin_types.h"
#include "script/script_host.h"
#include "script/script_stack.h"
#include "script/script_string.h"

DM_DEFINE_CLASS(CZNArea)
DM_DEFINE_CLASS(CZNAdvArea)

namespace {

// Attribute names are compared without regard to ASCII case.
bool SameName(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  // Both texts must end together, otherwise "r" would match the start of "right".
  return i == a.size() && !b[i];
}

// (a + b) / 2 in 64 bits: map data may give any two edges.
int32_t Mid(int32_t a, int32_t b) { return static_cast<int32_t>((int64_t(a) + b) / 2); }

}  // namespace

CZNArea::CZNArea(CZNScriptClass* scriptClass) : CZNScriptObj(scriptClass) {}

void CZNArea::Persist(CZNPersistStream* stream) {
  TPersistSection section(stream, "Area");
  CZNScriptObj::Persist(stream);
  // The flag comes first because it decides which shape follows in the stream; only the shape in
  // use is stored.
  stream->PersistLong(&circular, "circular");
  if (circular) {
    circle.Persist(stream);
  } else {
    rect.Persist(stream);
  }
}

// Attributes may come in any order, so they are gathered first and the shape is set once at the
// end. Missing numbers count as 0 and unknown keys are passed over. Because the shape is set after
// the base has loaded, the object's position comes from the shape.
void CZNArea::LoadProperties(const PropertyList& list) {
  CZNScriptObj::LoadProperties(list);
  bool hasType = false;
  int32_t type = 0, ptx = 0, pty = 0, r = 0, top = 0, bottom = 0, right = 0, left = 0;
  for (const auto& [key, value] : list) {
    const int32_t v = StrToLong(value.c_str());
    if (SameName(key, "type")) {
      hasType = true;
      type = v;
    } else if (SameName(key, "ptx")) {
      ptx = v;
    } else if (SameName(key, "pty")) {
      pty = v;
    } else if (SameName(key, "r")) {
      r = v;
    } else if (SameName(key, "top")) {
      top = v;
    } else if (SameName(key, "bottom")) {
      bottom = v;
    } else if (SameName(key, "right")) {
      right = v;
    } else if (SameName(key, "left")) {
      left = v;
    }
  }
  if (!hasType) {
    GetLog()->Write("Can't read Area params\n");
    return;
  }
  if (type != 0) {
    SetCircle(ptx, pty, r);
  } else {
    TRect shape;
    shape.Set(left, top, right, bottom);
    SetRect(shape);
  }
}

const char* CZNArea::SaveProperties(XmlOut* out) {
  out->Raw("\r\n").Attr(1, "type", circular ? 1 : 0);
  if (circular) {
    out->Raw("\r\n").Attr(1, "ptx", circle.x);
    out->Raw("\r\n").Attr(1, "pty", circle.y);
    out->Raw("\r\n").Attr(1, "r", circle.radius);
  } else {
    out->Raw("\r\n").Attr(1, "top", rect.top);
    out->Raw("\r\n").Attr(1, "bottom", rect.bottom);
    out->Raw("\r\n").Attr(1, "right", rect.right);
    out->Raw("\r\n").Attr(1, "left", rect.left);
  }
  if (const char* err = out->Error()) return err;
  return CZNScriptObj::SaveProperties(out);
}

// Leaves the old rectangle in place but unused, as the flag alone tells which shape counts.
void CZNArea::SetCircle(int32_t cx, int32_t cy, int32_t r) {
  SetPos(TPoint{cx, cy}, true, true);
  circle.Set(cx, cy, r);
  circular = 1;
}

void CZNArea::SetRect(const TRect& r) {
  // Halves are cut off: edges 100 and 301 give 401 / 2 = 200. GetCenter uses the same formula, so
  // it agrees with the position set here.
  SetPos(TPoint{Mid(r.left, r.right), Mid(r.top, r.bottom)}, true, true);
  rect = TRectArea(r);
  circular = 0;
}

TPoint CZNArea::GetCenter() const {
  if (circular) return TPoint{circle.x, circle.y};
  return TPoint{Mid(rect.left, rect.right), Mid(rect.top, rect.bottom)};
}

TRect CZNArea::GetBoundingRect() const {
  if (circular) return circle.GetBoundRect();
  return rect.GetRect();
}

bool CZNArea::ContainsPoint(int32_t px, int32_t py) const {
  if (!circular) return px >= rect.left && px <= rect.right && py >= rect.top && py <= rect.bottom;
  // A negative radius holds no point, which is the state of a newly built area; radius 0 holds
  // just the centre.
  if (circle.radius < 0) return false;
  // Offsets reach 2^32, so their squares are taken unsigned and each is
  // tested alone first: the sum of two that pass cannot overflow.
  const int64_t dx = int64_t(px) - circle.x, dy = int64_t(py) - circle.y;
  const uint64_t ax = uint64_t(dx < 0 ? -dx : dx), ay = uint64_t(dy < 0 ? -dy : dy);
  const uint64_t r2 = uint64_t(circle.radius) * uint64_t(circle.radius);
  const uint64_t x2 = ax * ax, y2 = ay * ay;
  // With radius 5, the offset (3, 4) gives 9 + 16 = 25 and lies on the rim, so it is inside. The
  // order of the tests matters, as the sum is formed only after both squares have passed.
  return x2 <= r2 && y2 <= r2 && x2 + y2 <= r2;
}

bool CZNArea::Contains(const CZNMapObj* o, int32_t viewer, const AreaHolderList* holders) const {
  if (!o) return false;
  // Viewers outside 1 to 16 skip this test, so 0 sees hidden objects too. Player numbers start at
  // 1 and the see flags at 0: viewer 3 asks for entry 2. The low 16 bits of the object's flags are
  // matched against that mask.
  if ((o->dwFlags & kMapObjHidden) && viewer >= 1 && viewer <= 16 &&
      !(GetPlayerSeeFlags(viewer - 1) & o->dwFlags & 0xFFFF))
    return false;
  if (ContainsPoint(o->x, o->y)) return true;
  if (!(o->dwFlags & kMapObjUnit)) return false;
  const auto* unit = dynamic_cast<const CZNUnit*>(o);
  // The handle 0xFFFF means the unit is in no holder, so its position has already settled the
  // answer.
  if (!unit || unit->holder == 0xFFFF) return false;
  if (holders) return std::find(holders->begin(), holders->end(), unit->holder) != holders->end();
  // Without a list the cells are walked again on each call that gets this far, so callers with
  // many objects should pass one, as CollectInside does.
  const AreaHolderList own = CollectHolders();
  return std::find(own.begin(), own.end(), unit->holder) != own.end();
}

AreaHolderList CZNArea::CollectHolders() const {
  AreaHolderList out;
  const CZNMap* map = GetCurrentMap();
  if (!map || (circular && circle.radius < 0)) return out;
  TRect b = GetBoundingRect();
  b.left = std::max(b.left, map->rect.left);
  b.top = std::max(b.top, map->rect.top);
  b.right = std::min(b.right, map->rect.right);
  b.bottom = std::min(b.bottom, map->rect.bottom);
  // An area wholly off the map turns inside out when clamped, for example left 5000 against a
  // right edge cut to 4095.
  if (b.right < b.left || b.bottom < b.top) return out;
  // Cells are 256 map units wide; walk every cell the bounds touch.
  for (int32_t cy = b.top & ~255; cy <= b.bottom; cy += 256) {
    // Masking rounds down to the start of a cell: a left edge of 300 starts at 256, and a right
    // edge of 520 brings in the cell at 512 as well.
    for (int32_t cx = b.left & ~255; cx <= b.right; cx += 256) {
      // The first cell may begin before the bounds, so the lookup point is moved inside them: 300
      // rather than 256. This keeps it within the map's rectangle.
      const MapSlot* cell = map->SlotAt(std::max(cx, b.left), std::max(cy, b.top));
      if (!cell || !(cell->flagUnion & (kMapObjBuilding | kMapObjUnit))) continue;
      for (MapSlotObj* o = cell->first; o; o = o->next) {
        // The cells cover more than the shape, above all around a circle, so each position is
        // still tested exactly.
        if (!(o->dwFlags & (kMapObjBuilding | kMapObjUnit)) || !ContainsPoint(o->x, o->y)) continue;
        CZNScriptObj* s = dynamic_cast<CZNScriptObj*>(o);
        // Of the units only ships pass. Another unit standing in the area does not bring its
        // holder in.
        if (!s || (!(o->dwFlags & kMapObjBuilding) && !dynamic_cast<CZNShip*>(s))) continue;
        const CZNHolder* h = s->GetHolder();
        // Several buildings can share a holder; the search keeps the first find, so the list has
        // no duplicates.
        if (h && std::find(out.begin(), out.end(), h->handle) == out.end()) out.push_back(h->handle);
      }
    }
  }
  return out;
}

void CZNArea::CollectInside(const std::deque<uint16_t>& handles, int32_t viewer, ObjList* out) const {
  // Passed on even when empty, because a null pointer would make Contains collect the holders anew
  // for each unit.
  const AreaHolderList holders = CollectHolders();
  for (uint16_t h : handles) {
    const auto* o = KindOf<CZNMapObj>(GetObjectByHandle(h));
    // Handles that no longer lead to a map object are skipped.
    if (o && Contains(o, viewer, &holders)) out->handles.push_back(h);
  }
}

TPoint CZNArea::RandomPassablePoint(int32_t tries) {
  return RandomPassablePointIn(circular ? &circle : nullptr, GetBoundingRect(), tries);
}

TPoint RandomPassablePointIn(const TCircleArea* circle, const TRect& bounds, int32_t tries) {
  const TPoint centre = circle ? TPoint{circle->x, circle->y}
                               : TPoint{Mid(bounds.left, bounds.right), Mid(bounds.top, bounds.bottom)};
  CZNBasicGame* game = GetGame();
  // Returning before any draw leaves the shared generator where it was.
  if (tries <= 0 || !game) return centre;
  TRect b = bounds;
  if (CZNMap* map = GetCurrentMap()) {
    if (b.left < map->rect.left) b.left = map->rect.left;
    if (b.top < map->rect.top) b.top = map->rect.top;
    if (b.right > map->rect.right) b.right = map->rect.right;
    if (b.bottom > map->rect.bottom) b.bottom = map->rect.bottom;
  }
  // Nothing of the area lies on the map. The centre returned here is not clamped, so it may lie
  // off the map too.
  if (b.right < b.left || b.bottom < b.top) return centre;
  // The generator is shared, so changing the number of draws, or drawing y before x, shifts the
  // results of everything drawn from it later.
  CLcgRandom& random = game->GetSyncRandom();
  TPoint p = centre;
  for (int32_t n = 0; n < tries; ++n) {
    // Points are drawn from the bounding rectangle, whose corners lie outside the circle, so
    // misses are drawn again. The limit is needed because clamping to the map can leave a
    // rectangle that the circle does not reach at all. After 64 misses the last point goes on to
    // the passability test.
    for (int32_t inner = 0; inner < 64; ++inner) {
      p.x = random.Range(b.left, b.right);
      p.y = random.Range(b.top, b.bottom);
      if (!circle || circle->radius < 0) break;
      const int64_t dx = p.x - circle->x, dy = p.y - circle->y;
      const uint64_t d2 = static_cast<uint64_t>(dx * dx + dy * dy);
      // IntSqrt takes 32 bits, so a larger squared distance is refused before the cast could cut
      // it down to a small one.
      if (d2 <= 0xFFFFFFFFu && static_cast<int32_t>(IntSqrt(static_cast<uint32_t>(d2))) <= circle->radius)
        break;
    }
    // A zero bit means passable and ends the search; otherwise the next try draws a new point.
    if (PassBitAt(p.x, p.y) == 0) break;
  }
  return p;
}

CZNArea* GetAreaByName(const std::string& name) {
  NameRegistry* named = GetNamedObjectsRegistry();
  CZNAQuery* found = nullptr;
  // Find returns non-zero on failure, so a true result here means the name is unknown.
  if (!named || named->Find(name, &found) || !found) {
    GetLog()->Write("GetAreaByName: Cannot find area named %s\n", name.c_str());
    return nullptr;
  }
  const ObjList& objects = found->GetResult();
  // A known name with no objects gives null without a log line; only the first object is looked at
  // below.
  if (objects.handles.empty()) return nullptr;
  return KindOf<CZNArea>(GetObjectByHandle(objects.handles.front()));
}

// --- Adventure areas ---

CZNAdvArea::CZNAdvArea(CZNScriptClass* scriptClass) : CZNArea(scriptClass) { AllocThreadSlots(); }

void CZNAdvArea::Persist(CZNPersistStream* stream) {
  TPersistSection section(stream, "AdventureArea");
  CZNArea::Persist(stream);
  stream->PersistString(&NextMap, "NextMap");
  stream->PersistString(&TargetArea, "TargetArea");
  stream->PersistLong(&bEnabled, "bEnabled");
}

void CZNAdvArea::Init() {
  CZNScriptObj::Init();
  // Scheduled even before an exit is set: the first CheckParty then ends the thread, and SetExit
  // or Enable starts it again.
  if (!g_shell.editor) Schedule(kThreadAdvAreaPartyExit, kCheckInterval);
}

namespace {
const ThreadHandler<CZNAdvArea> kAdvAreaThreads[] = {{kThreadAdvAreaPartyExit, &CZNAdvArea::CheckParty}};
}  // namespace

void CZNAdvArea::OnThread(ThreadRecord* record) {
  // The area's own thread is handled here and the rest are passed on, so the base still runs its
  // threads.
  if (record && DispatchThread(this, record, kAdvAreaThreads, OtherThreads::PassOn)) return;
  CZNArea::OnThread(record);
}

// One more than the base, for the entry in kAdvAreaThreads; a further thread there needs a higher
// count here.
uint32_t CZNAdvArea::GetThreadCount() { return CZNArea::GetThreadCount() + 1; }

void CZNAdvArea::LoadProperties(const PropertyList& list) {
  CZNArea::LoadProperties(list);
  for (const auto& [key, value] : list) {
    // Stored directly, so unlike SetExit this neither kills nor schedules a check.
    if (SameName(key, "nextmap")) NextMap = value;
    else if (SameName(key, "targetarea")) TargetArea = value;
  }
}

const char* CZNAdvArea::SaveProperties(XmlOut* out) {
  out->Raw("\r\n").Attr(1, "nextmap", NextMap);
  out->Raw("\r\n").Attr(1, "targetarea", TargetArea);
  if (const char* err = out->Error()) return err;
  return CZNArea::SaveProperties(out);
}

void CZNAdvArea::CheckParty(ThreadRecord* record) {
  CZNBasicGame* game = GetGame();
  // Leaving without a reschedule ends the repetition; Enable and SetExit can start it again.
  if (NextMap.empty() || TargetArea.empty() || !bEnabled || !game) return;  // not rescheduled
  ObjList& party = game->GetParty();
  ObjList inside;
  // Viewer 0 counts hidden members as well, and members travelling in a holder count through its
  // buildings or ships.
  CollectInside(party.handles, 0, &inside);
  auto* adventure = KindOf<CZNGameAdv>(game);
  // The first test stops an empty party from passing as 0 of 0. With three members, two inside are
  // not enough.
  if (!inside.handles.empty() && inside.Count() == party.Count() && adventure) {
    // The exit names a map folder of the list, or one of its listed names.
    std::string folder = NextMap;
    const MapList& maps = adventure->GetMapList();
    // A folder key wins over a listed name. When neither matches, NextMap is passed on unchanged.
    if (!maps.count(folder)) {
      for (const auto& [key, name] : maps) {
        if (name == NextMap) {
          folder = key;
          break;
        }
      }
    }
    adventure->RequestMapChange(folder.c_str(), TargetArea.c_str());
  }
  // Also reached after a request, so the check goes on while this object exists.
  RescheduleThread(record, kCheckInterval);
}

void CZNAdvArea::ScheduleCheck() {
  if (!NextMap.empty() && !TargetArea.empty() && bEnabled) Schedule(kThreadAdvAreaPartyExit, kCheckInterval);
}

void CZNAdvArea::Enable() {
  // The early return keeps a second check from being scheduled beside the one already waiting.
  if (bEnabled) return;
  bEnabled = 1;
  ScheduleCheck();
}

void CZNAdvArea::Disable() {
  if (!bEnabled) return;
  bEnabled = 0;
  KillThread(kThreadAdvAreaPartyExit);
}

void CZNAdvArea::SetExit(const std::string& nextMap, const std::string& targetArea) {
  NextMap = nextMap;
  TargetArea = targetArea;
  // Killing first leaves a single check waiting, since Init may have scheduled one already, and it
  // restarts the full interval.
  KillThread(kThreadAdvAreaPartyExit);
  ScheduleCheck();
}

// --- Script functions ---

namespace {

// Draws of GetRandomPointInArea.
constexpr int32_t kRandomPointTries = 20;

std::string TakeText(ScriptStack* s) {
  const ScriptStringId id = s->PopStr();
  const char* text = ScriptStringText(id);
  // The text is copied before its id is released, because the pointer must not be used afterwards.
  std::string out = text ? text : "";
  ReleaseScriptString(id);
  return out;
}

void ReportMissing(const std::string& name, const char* function) {
  ReportScriptError(
      ("Could not find area named '" + name + "' in function '" + function + "'. Check the spelling.").c_str());
}

int32_t AreaCenter(ScriptStack* s, const uint8_t*) {
  const std::string name = TakeText(s);
  // An unknown name still has to push a point, so the script gets (-1, -1) along with the report.
  ScriptPoint p{-1, -1};
  if (const CZNArea* a = GetAreaByName(name)) {
    const TPoint c = a->GetCenter();
    p = ScriptPoint{c.x, c.y};
  } else {
    ReportMissing(name, "AreaCenter");
  }
  s->PushPoint(p);
  return 0;
}

template <bool Enable>
int32_t SwitchArea(ScriptStack* s, const uint8_t*) {
  const std::string name = TakeText(s);
  CZNArea* a = GetAreaByName(name);
  if (!a) {
    ReportMissing(name, Enable ? "EnableArea" : "DisableArea");
    return 0;
  }
  // A plain area has nothing to switch and is left alone without a report.
  if (auto* adv = KindOf<CZNAdvArea>(a)) {
    if (Enable) adv->Enable();
    else adv->Disable();
  }
  return 0;
}

int32_t GetRandomPointInArea(ScriptStack* s, const uint8_t*) {
  const std::string name = TakeText(s);
  ScriptPoint p{1000, 1000};
  if (CZNArea* a = GetAreaByName(name)) {
    const TPoint r = a->RandomPassablePoint(kRandomPointTries);
    p = ScriptPoint{r.x, r.y};
  } else {
    ReportMissing(name, "RandomPointInArea");
  }
  s->PushPoint(p);
  return 0;
}

// A new "AdvArea" of the local player, or null with the report.
CZNAdvArea* NewAdventureArea() {
  CZNScriptable* made = nullptr;
  // CreateInstance returns zero on success, hence the negation.
  if (g_scRegistry && !g_scRegistry->CreateInstance("AdvArea", &made) && made) {
    if (auto* a = KindOf<CZNAdvArea>(made)) {
      const CZNBasicGame* game = GetGame();
      const CZNPlayer* local = game ? game->GetLocalPlayer() : nullptr;
      if (local) a->SetPlayer(local->id);
      return a;
    }
    // The script class made some other kind of object, which is disposed of here before the
    // failure is reported below.
    if (auto* o = KindOf<CZNScriptObj>(made)) o->Delete();
    else delete made;
  }
  ReportScriptError("UNKNOWN ERROR CREATING AREA");
  return nullptr;
}

int32_t AdvPlaceAreaRect(ScriptStack* s, const uint8_t*) {
  // The declarators run left to right, so target, the last parameter, is popped before next.
  // Swapping them would exchange the map and the area. All arguments are popped before the area is
  // made, so a failure leaves none of them on the stack.
  const std::string target = TakeText(s), next = TakeText(s);
  const ScriptRect r = s->PopRect();
  const std::string name = TakeText(s);
  if (CZNAdvArea* a = NewAdventureArea()) {
    TRect shape;
    shape.Set(r.left, r.top, r.right, r.bottom);
    a->SetRect(shape);
    a->SetName(name.c_str());
    a->SetExit(next, target);
  }
  return 0;
}

int32_t AdvPlaceAreaCirc(ScriptStack* s, const uint8_t*) {
  const std::string target = TakeText(s), next = TakeText(s);
  // The radius was pushed after the centre, so it is popped first.
  const int32_t radius = s->PopInt();
  const ScriptPoint c = s->PopPoint();
  const std::string name = TakeText(s);
  if (CZNAdvArea* a = NewAdventureArea()) {
    a->SetCircle(c.x, c.y, radius);
    a->SetName(name.c_str());
    a->SetExit(next, target);
  }
  return 0;
}

// Init is left out for loading: it would schedule a check beside the one restored with the
// object's saved threads.
CZNPersistent* MakeAreaForLoading() { return new (std::nothrow) CZNArea(); }
CZNPersistent* MakeAdvAreaForLoading() { return new (std::nothrow) CZNAdvArea(); }

template <class T>
CZNScriptable* NewAreaOf(CZNScriptClass* c) {
  T* a = new (std::nothrow) T(c);
  // Init comes after construction and is what starts the exit check of an adventure area; a failed
  // allocation returns null.
  if (a) a->Init();
  return a;
}

}  // namespace

void RegisterAreaClass() {
  // The loading makers need the class registry and are skipped without it, while the script
  // factories are registered either way.
  if (g_classRegistry) {
    g_classRegistry->Register(39, CZNArea::s_className, MakeAreaForLoading);
    g_classRegistry->Register(40, CZNAdvArea::s_className, MakeAdvAreaForLoading);
  }
  RegisterNativeClassFactory("CZNArea", NewAreaOf<CZNArea>);
  RegisterNativeClassFactory("CZNAdvArea", NewAreaOf<CZNAdvArea>);
}

int32_t RegisterAreaFunctions(ScriptHost* h) {
  const uint16_t S = kScriptStr, P = kScriptPoint, V = kScriptVoid;
  h->RegisterFunction(AreaCenter, "AreaCenter", P, {S});
  h->RegisterFunction(SwitchArea<false>, "DisableArea", V, {S});
  h->RegisterFunction(SwitchArea<true>, "EnableArea", V, {S});
  h->RegisterFunction(GetRandomPointInArea, "GetRandomPointInArea", P, {S});
  h->RegisterFunction(AdvPlaceAreaRect, "_AdvPlaceAreaRect", V, {S, kScriptRect, S, S});
  h->RegisterFunction(AdvPlaceAreaCirc, "_AdvPlaceAreaCirc", V, {S, P, kScriptInt, S, S});
  return 0;
}
