/*
 * Keeps the preview objects of the editor tools, judges where they stand and colours them by the
 * verdict. Creating, adding or moving a preview, and the timed refresh, all pass through Tint,
 * which runs the virtual CheckPlacement and rebuilds the visual's colour operations from its
 * answer. The check also writes the message and, for a building that joins a town, the adopted
 * settlement and owner, so these describe the latest object checked rather than a chosen one. A
 * listed object is deleted with the feedback unless RemovePreview takes it out first. The refresh
 * runs after StartPreviewRefresh has been called.
 */
#include "editor/tools/object_feedback.h"

#include <algorithm>
#include <set>

#include "editor/tools/tool_wnd.h"
#include "foundation/log.h"
#include "game/map/map.h"
#include "game/map/projection.h"
#include "game/map/terrain.h"
#include "game/objects/building.h"
#include "game/objects/script_obj.h"
#include "game/objects/settlement.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_class.h"
#include "game/view/entity.h"
#include "game/view/passability.h"
#include "game/view/slot_scan.h"
#include "game/view/visible_entity.h"
#include "persist/thread_manager.h"
#include "sprites/palette_shader_cache.h"

DM_DEFINE_CLASS(CZNObjectFeedback)

namespace {

// Holds plain pointers without owning them: the constructor enters a feedback and the destructor
// takes it out.
std::set<const CZNObjectFeedback*>& LiveFeedbacks() {
  static std::set<const CZNObjectFeedback*> live;
  return live;
}

// The texts of the verdicts (translated by the tools, context "editor").
const char kLeftClick[] = "Left click to place";
const char kNoEntity[] = "Object has no entity";
const char kOutOfMap[] = "Object is out of map";
const char kDeepWaterOnly[] = "Object must be placed on deep water";
const char kBuildingOnWater[] = "Buildings cannot be placed on water";
const char kUnitOnDeepWater[] = "Units cannot be placed on deep water";
const char kUnitImpassable[] = "Object is on impassable";
const char kBuildingImpassable[] = "Building is on impassable";
const char kPointsImpassable[] = "Building points are on impassable";
const char kTooNear[] = "Building is too near to existing settlement";
const char kTooFar[] = "Building is too far away from any existing settlement";

// All four edges count as inside.
bool Inside(const TRect& r, int32_t x, int32_t y) { return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom; }

// The world-screen bounds of the map (the view's scroll bounds computed
// from the map alone, so the verdict never depends on a view).
TRect WorldScreenBounds(const CZNMap& map) {
  // Map y is shortened by 181/256 on screen, about 0.707: a bottom of 4095 becomes 2895, and less
  // 287 gives 2608.
  return TRect{map.rect.left, (map.rect.top * 181) >> 8, map.rect.right - 32, ((map.rect.bottom * 181) >> 8) - 287};
}

// A missing grid or a point outside it counts as blocked. The signs are tested before the casts,
// which would turn a negative coordinate into a huge one.
bool PassBlockedAt(const CZNMap& map, int32_t x, int32_t y) {
  if (!map.pass.HasData() || x < 0 || y < 0 || x >= static_cast<int32_t>(map.pass.width) ||
      y >= static_cast<int32_t>(map.pass.height))
    return true;
  return map.pass.GetAt(static_cast<uint32_t>(x), static_cast<uint32_t>(y)) != 0;
}

}  // namespace

// A stored 0 is a real value and is returned as it is, so callers that need a positive number
// clamp the result themselves.
int32_t ClassValue(const CZNScriptClass* c, uint32_t prop, int32_t fallback) {
  if (!c) return fallback;
  const int32_t v = c->GetInt(static_cast<ClassIntProp>(prop));
  return v == CZNScriptClass::kUnsetInt ? fallback : v;
}

CZNMapObj* CreateEditorObject(const TPoint& point, CZNScriptClass* scriptClass, int32_t player) {
  if (!scriptClass) return nullptr;
  CZNScriptable* made = nullptr;
  if (CreateNativeObject(scriptClass, &made) || !made) return nullptr;
  CZNMapObj* o = KindOf<CZNMapObj>(made);
  if (!o) {
    delete made;  // an engine class that is no map object
    return nullptr;
  }
  if (auto* so = KindOf<CZNScriptObj>(o)) so->SetPlayer(player);
  o->SetPos(point, true, true);
  return o;
}

// The address is compared and never followed, so the object itself is not read.
bool IsPlacementPreview(const CZNMapObj* object) {
  if (!object) return false;
  for (const CZNObjectFeedback* f : LiveFeedbacks())
    if (f->IsListed(object)) return true;
  return false;
}

CZNObjectFeedback::CZNObjectFeedback() : CZNThreadable(GetGameThreadManager(1), false, false) {
  LiveFeedbacks().insert(this);
}

CZNObjectFeedback::~CZNObjectFeedback() {
  // Leaving the registry first means that IsPlacementPreview no longer consults this feedback
  // while its objects are being deleted.
  LiveFeedbacks().erase(this);
  KillAllThreads();
  std::list<CZNMapObj*> left;
  // The list is emptied before the deletions, so code reached from them finds nothing listed here
  // and cannot disturb the loop.
  left.swap(m_previews);
  for (CZNMapObj* o : left) {
    o->UpdateVisualPos();
    if (auto* so = KindOf<CZNScriptObj>(o)) so->Delete();
    else delete o;
  }
}

void CZNObjectFeedback::OnThread(ThreadRecord* record) {
  if (record->threadId == kRefreshThread) {
    RefreshPreviews();
    // The thread lives on by rescheduling itself at each run; an unknown id is logged and not
    // rescheduled.
    RescheduleThread(record, kRefreshInterval);
    return;
  }
  GetLog()->Write("\r\n");
  GetLog()->WriteLines("Invalid thread ID: %d", static_cast<int>(record->threadId));
}

void CZNObjectFeedback::StartPreviewRefresh() {
  if (!GetThreadManager()) return;
  AllocThreadSlots();
  Schedule(kRefreshThread, kRefreshInterval);
}

bool CZNObjectFeedback::IsListed(const CZNMapObj* object) const {
  return std::find(m_previews.begin(), m_previews.end(), object) != m_previews.end();
}

void CZNObjectFeedback::Tint(CZNMapObj* o) {
  // The check runs before the visual is looked at, so an object without one still gets a verdict
  // and message. It must also precede the colour ramp below, because it can give the object a new
  // owner.
  const bool ok = CheckPlacement(o) != 0;
  if (!o->visual) return;
  ShaderOpList& ops = o->visual->GetDrawParams()->image.ops;
  // Without the clear, each refresh would stack another tint on the last.
  ops.Clear();
  ops.Add(ok ? SHADER_OP_LIGHTEN : SHADER_OP_REDDEN, 8);
  const auto* so = KindOf<CZNScriptObj>(o);
  // The ramp is the player number plus one, so player 2 uses 3, and both player -1 and an
  // unscripted object use 0.
  ops.Add(SHADER_OP_PLAYER_RAMP, so ? so->GetPlayerNumber() + 1 : 0);
  o->visual->MarkDirty();
}

void CZNObjectFeedback::RefreshPreviews() {
  for (CZNMapObj* o : m_previews)
    if (o->visual) Tint(o);
}

void CZNObjectFeedback::AddPreview(CZNMapObj* o) {
  if (!o) return;
  Tint(o);
  // Adding a listed object again just re-tints it; a duplicate entry would make the destructor
  // delete it twice.
  if (!IsListed(o)) m_previews.push_back(o);
}

CZNMapObj* CZNObjectFeedback::CreatePreview(const TPoint& p, CZNScriptClass* c, int32_t player) {
  CZNMapObj* o = CreateEditorObject(p, c, player);
  if (!o) return nullptr;
  m_previews.push_back(o);
  Tint(o);
  return o;
}

void CZNObjectFeedback::RemovePreview(CZNMapObj* o, int32_t del) {
  auto it = std::find(m_previews.begin(), m_previews.end(), o);
  if (it == m_previews.end()) return;
  m_previews.erase(it);
  if (o->visual) {
    ShaderOpList& ops = o->visual->GetDrawParams()->image.ops;
    // Drops the verdict tint and keeps the owner's colour, as the object may stay on the map.
    ops.Clear();
    const auto* so = KindOf<CZNScriptObj>(o);
    ops.Add(SHADER_OP_PLAYER_RAMP, so ? so->GetPlayerNumber() + 1 : 0);
    o->visual->MarkDirty();
  }
  // Without del the object lives on, and this feedback will no longer delete it.
  if (!del) return;
  if (auto* so = KindOf<CZNScriptObj>(o)) so->Delete();
  else delete o;
}

void CZNObjectFeedback::MovePreview(CZNMapObj* o, const TPoint& p) {
  if (!o) return;
  TPoint q = p;
  // A hidden preview stays hidden: snapping (-1, -1) would put it at (0, 0).
  if (!IsNowhere(p)) {
    // The lower limit of 1 keeps a class value of 0 from causing a division by zero.
    const int32_t snap = std::max(ClassValue(o->GetScriptClass(), kClassPropSnapDistance, 1), 1);
    // With a snap of 16, x = 1000 gives 62 * 16 = 992.
    q.x = p.x / snap * snap;
    q.y = p.y / snap * snap;
  }
  o->SetPos(q, true, true);
  Tint(o);
}

// Stops at the first refusal, leaving that object's message in place; an empty list counts as
// valid.
bool CZNObjectFeedback::AllPreviewsValid() {
  for (CZNMapObj* o : m_previews)
    if (!CheckPlacement(o)) return false;
  return true;
}

// Runs no check and no tint; the colour ramp is rebuilt at the next Tint.
void CZNObjectFeedback::SetPreviewsPlayer(int32_t player) {
  for (CZNMapObj* o : m_previews)
    if (auto* so = KindOf<CZNScriptObj>(o)) so->SetPlayer(player);
}

void CZNObjectFeedback::FindNear(CZNMapObj* o, CZNMapObj** anchor, CZNMapObj** town) const {
  *anchor = *town = nullptr;
  const CZNMap* map = GetCurrentMap();
  if (!map || !o) return;
  const CZNScriptClass* c = o->GetScriptClass();
  const int32_t reach = IsOfClass(c, "Tower") ? 700 : 500;
  // Reach is measured between edges but the search circle between centres, so the circle is
  // widened by the object's own radius and 512 for the other building. A tower of radius 100
  // searches 100 + 700 + 512 = 1312.
  const int32_t radius = std::max(ClassValue(c, kClassPropRadius, 0), 0) + reach + 512;
  ObjFilter filter;
  filter.Init(0, kMapObjBuilding);
  // Squares are kept in 64 bits, so large distances do not overflow.
  const int64_t r2 = int64_t(radius) * radius;
  int32_t bestAnchor = 0, bestTown = 0;
  // The circle's square, cell rows top to bottom, cells left to right,
  // objects in cell order: the first of equally near candidates wins.
  ForEachSlotObjInRect(*map, TRect{o->x - radius, o->y - radius, o->x + radius, o->y + radius}, kMapObjBuilding,
                       [&](MapSlotObj* s) {
    if (s == o || !PlayerMaskAccepts(filter, s)) return;
    const int64_t dx = s->x - o->x, dy = s->y - o->y;
    if (dx * dx + dy * dy > r2) return;
    auto* b = dynamic_cast<CZNBuilding*>(s);
    if (!b) return;
    const int32_t d = o->EdgeDistanceTo(b);
    if (d > reach) return;
    CZNSettlement* st = b->GetSettlement();
    CZNBuilding* central = st ? st->GetCentralBuilding() : nullptr;
    // The strict comparison keeps the earlier of two equally near buildings, here and for the town
    // below.
    if ((!st || central == b) && (!*anchor || d < bestAnchor)) {
      *anchor = b;
      bestAnchor = d;
    }
    // Any building of a town qualifies, not just its centre, so outlying houses extend the area
    // where others may join. Settlements whose centre is marked as a single building are passed
    // over.
    if (central && ClassValue(central->GetScriptClass(), kClassPropIsSingleBuilding, 0) == 0 &&
        (!*town || d < bestTown)) {
      *town = b;
      bestTown = d;
    }
  });
}

CZNMapObj* CZNObjectFeedback::FindSettlementBuildingNear(CZNMapObj* object) {
  CZNMapObj *anchor, *town;
  FindNear(object, &anchor, &town);
  return town;
}

// More than a query: it sets the message and, in its last step, the adopted settlement and owner,
// and may change the object's own player. Earlier returns leave the adopted values as they were.
int32_t CZNObjectFeedback::CheckPlacement(CZNMapObj* o) {
  m_message = kLeftClick;
  if (!o) return 0;
  CZNEntity* entity = o->GetEntity();
  if (!entity) {
    m_message = kNoEntity;
    return 0;
  }
  // A hidden preview is refused but keeps the "Left click to place" message.
  if (IsNowhere(o->GetPos())) return 0;
  CZNMap* map = GetCurrentMap();
  // This test must precede the terrain lookup, which casts the position to unsigned.
  if (!map || !Inside(map->rect, o->x, o->y)) {
    m_message = kOutOfMap;
    return 0;
  }
  const CZNScriptClass* c = o->GetScriptClass();
  const bool shift = ToolKeyDown(16);
  const bool shipyard = IsOfClass(c, "BaseShipyard");
  if (!shift && map->terrain && map->terrain->types.HasData()) {
    const uint32_t t = map->terrain->types.GetAt(static_cast<uint32_t>(o->x), static_cast<uint32_t>(o->y));
    // Type 13 is treated as deep water and 12 as other water: water units need 13, buildings
    // refuse both, and land units and animals other than eagles refuse just 13. Shipyards skip the
    // water and building tests.
    if (ClassValue(c, kClassPropWaterUnit, 0) != 0 && !shipyard) {
      if (t != 13) {
        m_message = kDeepWaterOnly;
        return 0;
      }
    } else if (IsOfClass(c, "Building") && !shipyard) {
      if (t == 12 || t == 13) {
        m_message = kBuildingOnWater;
        return 0;
      }
    } else if ((IsOfClass(c, "Unit") || (IsOfClass(c, "Animal") && !IsOfClass(c, "Eagle"))) && t == 13) {
      m_message = kUnitOnDeepWater;
      return 0;
    }
  }
  // Units are judged by the single cell under them and never reach the settlement search.
  if (o->dwFlags & kMapObjUnit) {
    if (shift || !PassBlockedAt(*map, o->x, o->y)) return 1;
    m_message = kUnitImpassable;
    return 0;
  }
  if (!(o->dwFlags & kMapObjBuilding)) return 1;
  if (!shift && !shipyard) {
    if (entity->footprint && !TestEntityPlacement(entity, o->x, o->y, true)) {
      m_message = kBuildingImpassable;
      return 0;
    }
    const TRect bounds = WorldScreenBounds(*map);
    // Entity points are screen offsets, so the object's base is projected and lifted by the ground
    // height: y 2000 at height 40 gives 1414 - 40 = 1374.
    const int32_t baseY = ((o->y * 181) >> 8) - map->GetHeight(o->GetPos());
    for (int32_t i = 0; i < entity->pointCount && i < CZNEntity::kMaxPoints; ++i) {
      const TZNEntityPoint& pt = entity->points[i];
      const TPoint screen{o->x + pt.x, baseY + pt.y};
      if (!Inside(bounds, screen.x, screen.y)) {
        m_message = kPointsImpassable;
        return 0;
      }
      // Points of these two types also need a passable cell, found by projecting the screen point
      // back to the map; other types just have to lie within the bounds.
      if (pt.type == 1 || pt.type == 2) {
        const TPoint m = ScreenToMap(screen);
        if (!Inside(map->rect, m.x, m.y) || PassBlockedAt(*map, m.x, m.y)) {
          m_message = kPointsImpassable;
          return 0;
        }
      }
    }
  }
  CZNMapObj *anchor, *town;
  FindNear(o, &anchor, &town);
  if (ClassValue(c, kClassPropIsCentralBuilding, 0) != 0) {
    if (!anchor) return 1;
    auto* self = KindOf<CZNBuilding>(o);
    auto* other = KindOf<CZNBuilding>(anchor);
    // A central building that already has a settlement may stand near buildings of that same
    // settlement, so it is not blocked by its own town.
    if (self && other && self->GetSettlement() && self->GetSettlement() == other->GetSettlement()) return 1;
    m_message = kTooNear;
    return 0;
  }
  if (!town) {
    m_message = kTooFar;
    return 0;
  }
  auto* townBuilding = KindOf<CZNBuilding>(town);
  m_adoptedSettlement = townBuilding ? townBuilding->GetSettlement() : nullptr;
  const int32_t owner = townBuilding ? townBuilding->GetPlayerNumber() : -1;
  auto* so = KindOf<CZNScriptObj>(o);
  // The owner changes during the check itself, so a player 0 preview near a player 2 town is
  // already player 2's when Tint reads its colour.
  if (so && owner != so->GetPlayerNumber()) {
    m_adoptedPlayer = owner;
    so->SetPlayer(owner);
  }
  return 1;
}
