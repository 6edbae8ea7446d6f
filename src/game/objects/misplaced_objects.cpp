// The editor's clean-up of objects after a ground edit (declared in
// map/height_edit.h): objects that no longer fit the ground go, and
// settlements built from a template get their ground stamped again. It
// walks the map's objects and their classes, so it stands with the objects.
#include "game/map/height_edit.h"

#include <algorithm>
#include <string>
#include <vector>

#include "game/map/map.h"
#include "game/map/map_view.h"
#include "game/map/terrain.h"
#include "game/objects/area.h"
#include "game/objects/building.h"
#include "game/objects/settlement.h"
#include "game/scriptapi/script_class.h"
#include "persist/object_handles.h"

namespace {

int32_t TypeAt(const CZNMap* map, int32_t x, int32_t y) {
  return static_cast<int32_t>(map->terrain->types.CellRef(x, y).Get());
}

// A missing class, an unset property and a value of zero or less all count as false. The unset
// marker is compared separately, so its numeric value does not matter.
bool ClassFlag(const CZNScriptClass* c, ClassIntProp prop) {
  if (!c) return false;
  const int32_t v = c->GetInt(prop);
  return v != CZNScriptClass::kUnsetInt && v > 0;
}

// The template name of a class, empty for none.
std::string TemplateOf(const CZNScriptClass* c) {
  if (!c) return std::string();
  const std::string& t = c->GetText(kClassPropImportSettlement);
  return t == CZNScriptClass::kUnsetText ? std::string() : t;
}

// The map objects standing in the rectangle, cell by cell (rows top to
// bottom, cells left to right, objects in cell order).
std::vector<CZNMapObj*> ObjectsIn(const CZNMap* map, TRect r) {
  std::vector<CZNMapObj*> out;
  r.IntersectWith(map->rect);
  if (r.IsEmpty() || !map->slots) return out;
  // Starts on the corner of a 256-unit cell so that no cell is stepped over. For left 500 and
  // right 520 it visits 256 and 512, whereas steps from 500 would go straight to 756 and miss the
  // second cell.
  for (int32_t cy = r.top & ~255; cy <= r.bottom; cy += 256) {
    for (int32_t cx = r.left & ~255; cx <= r.right; cx += 256) {
      // The cell corner can lie outside the rectangle; taking the larger value asks for a point
      // within it, and so within the map.
      const MapSlot* cell = map->SlotAt(std::max(cx, r.left), std::max(cy, r.top));
      if (!cell) continue;
      for (MapSlotObj* o = cell->first; o; o = o->next) {
        // Cells reach past the rectangle, so each object is tested itself; all four edges are
        // inclusive.
        if (o->x < r.left || o->x > r.right || o->y < r.top || o->y > r.bottom) continue;
        if (CZNMapObj* m = dynamic_cast<CZNMapObj*>(o)) out.push_back(m);
      }
    }
  }
  return out;
}

void Unite(TRect* into, const TRect& box) {
  if (box.IsEmpty()) return;
  // The bounds of an empty rectangle mean nothing and must not be merged: (0, 0, -1, -1) would
  // pull left and top to 0.
  if (into->IsEmpty()) {
    *into = box;
    return;
  }
  into->left = std::min(into->left, box.left);
  into->top = std::min(into->top, box.top);
  into->right = std::max(into->right, box.right);
  into->bottom = std::max(into->bottom, box.bottom);
}

void RemoveObject(CZNMapObj* obj) {
  // A hook that is set takes over the whole removal, including the deletion, so nothing may touch
  // the object afterwards.
  if (MapEditHooks& hooks = GetMapEditHooks(); hooks.objectRemoved) {
    hooks.objectRemoved(obj);
    return;
  }
  // Position and entity are fetched first because the next steps lose them. Passability is rebuilt
  // once the object is off the map, so that it no longer counts as an obstacle, and the deletion
  // comes last.
  const TPoint old = obj->GetPos();
  CZNEntity* entity = obj->GetEntity();
  obj->SetPos(TPoint{-1, -1}, true, true);
  RebuildPassabilityForEntity(entity, old.x, old.y);
  delete obj;
}

void RemoveSettlementOf(CZNMap* map, CZNMapObj* central) {
  CZNBuilding* building = dynamic_cast<CZNBuilding*>(central);
  CZNSettlement* settlement = building ? building->GetSettlement() : nullptr;
  if (MapEditHooks& hooks = GetMapEditHooks(); hooks.deleteSettlementWithBuildings && settlement) {
    hooks.deleteSettlementWithBuildings(settlement);
    return;
  }
  // The deletion works by index, hence the search. A central building without a settlement skips
  // the loop and is removed as a single object.
  for (size_t i = 0; settlement && i < map->settlements.size(); ++i) {
    if (map->settlements[i] == settlement) {
      map->DeleteSettlement(static_cast<int32_t>(i));
      return;
    }
  }
  RemoveObject(central);
}

}  // namespace

int32_t RemoveMisplacedObjects(CZNMap* map, const TRect& rect, TRect* screenRect) {
  if (!map || !map->terrain) return 0;
  std::vector<uint16_t> doomed;
  for (CZNMapObj* o : ObjectsIn(map, rect)) {
    if (dynamic_cast<CZNArea*>(o)) continue;
    const CZNScriptClass* c = o->GetScriptClass();
    if (!TemplateOf(c).empty()) continue;
    const bool onDeepWater = TypeAt(map, o->x, o->y) == 13;
    // An object is in place when both sides agree: a water unit on deep water, or any other on
    // different ground.
    if (ClassFlag(c, kClassPropWaterUnit) == onDeepWater) continue;
    // The box has to be taken in this pass, while the visual still exists. Objects without a
    // visual add nothing.
    if (o->visual && screenRect) {
      TRect box = VisualScreenRect(o->visual);
      Unite(screenRect, box);
    }
    doomed.push_back(o->handle);
  }
  // By handle: deleting a settlement may take later entries with it.
  int32_t removed = 0;
  for (uint16_t h : doomed) {
    CZNMapObj* o = KindOf<CZNMapObj>(GetObjectByHandle(h));
    if (!o) continue;
    // Counts the doomed objects handled here, so a settlement that goes with its central building
    // adds one, however many buildings it had.
    ++removed;
    if ((o->dwFlags & kMapObjBuilding) && ClassFlag(o->GetScriptClass(), kClassPropIsCentralBuilding)) {
      RemoveSettlementOf(map, o);
    } else {
      RemoveObject(o);
    }
  }
  return removed;
}

bool RestampSettlementsNear(CZNMap* map, TRect* rect, SettlementTemplateLibrary* library) {
  if (!map || !rect || !library) return false;
  // The search area grows by this reach on every side: with a reach of 142, an edit from 1800 to
  // 1900 looks from 1658 to 2042.
  const int32_t e = library->RestampReach();
  TRect near = *rect;
  near.left -= e;
  near.top -= e;
  near.right += e;
  near.bottom += e;
  struct Stamp {
    std::string name;
    int32_t x, y, player;
  };
  // Everything a stamp needs is copied before the first Restamp, so the second loop depends on no
  // object pointer that stamping could make invalid.
  std::vector<Stamp> stamps;
  for (CZNMapObj* o : ObjectsIn(map, near)) {
    if (!(o->dwFlags & kMapObjBuilding)) continue;
    const std::string name = TemplateOf(o->GetScriptClass());
    if (name.empty()) continue;
    const auto* s = dynamic_cast<CZNScriptObj*>(o);
    stamps.push_back(Stamp{name, o->x, o->y, s ? s->GetPlayerNumber() : -1});
  }
  for (const Stamp& s : stamps) library->Restamp(s.name, s.x, s.y, s.player);
  // With nothing stamped the caller's rectangle stays as it was; otherwise it is widened to the
  // area searched.
  if (stamps.empty()) return false;
  *rect = near;
  return true;
}
