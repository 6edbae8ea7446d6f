// Thread 31: a unit that ran out of food looks for some.
//
// The feeder (gameplay/feeder.h) starts the thread when a unit on the map
// has eaten its last food. The search looks, in this order of preference,
// at the warehouses of settlements whose owners share support with the
// unit's owner, at food wagons, and at other units that still carry more
// than 1 food; the unit takes up to its class's "max_food" from the best
// source of the first kind found. A crew member of a catapult searches
// from the catapult, at most once per 500 ms of the catapult's fruitless
// searches. Nothing found: the feeder schedules another search and the
// local owner hears "army starving".
#include <algorithm>
#include <cstdint>

#include "game/gameplay/feeder.h"
#include "game/gameplay/notifications.h"
#include "game/map/map.h"
#include "game/objects/building.h"
#include "game/objects/catapult.h"
#include "game/objects/holder.h"
#include "game/objects/settlement.h"
#include "game/objects/unit.h"
#include "game/objects/wagon.h"
#include "game/objects/warehouse.h"
#include "game/scriptapi/script_class.h"
#include "game/shell/basic_game.h"
#include "persist/object_handles.h"

namespace {

constexpr int32_t kUnitFeedingUnset = -15000000;

int32_t UnitFeedingClassIntOr(const CZNScriptClass* c, ClassIntProp p, int32_t fallback) {
  if (!c) return fallback;
  const int32_t v = c->GetInt(p);
  return v == kUnitFeedingUnset ? fallback : v;
}

}  // namespace

void CZNUnit::FeedThread() {
  if (!IsFeeding()) return;
  // A crew member searches from its catapult, at most once per 500 ms of
  // the catapult's fruitless searches; any other unit in a holder later.
  CZNCatapult* catapult = nullptr;
  if (holder != 0xFFFF) {
    const auto* h = KindOf<CZNHolder>(GetObjectByHandle(holder));
    const auto* st = h && h->settlement != 0xFFFF ? KindOf<CZNSettlement>(GetObjectByHandle(h->settlement)) : nullptr;
    catapult = st ? KindOf<CZNCatapult>(st->GetCentralBuilding()) : nullptr;
    if (!catapult || !catapult->CanSearchFood() || !catapult->IsOnMap()) {
      if (CZNFeeder* feeder = GetCurrentFeeder()) feeder->ScheduleFoodSearch(this);
      return;
    }
  }
  if (food != 0) return;
  CZNScriptObj* searcher = catapult ? static_cast<CZNScriptObj*>(catapult) : this;
  const int32_t x = searcher->x, y = searcher->y;
  const int32_t need = UnitFeedingClassIntOr(GetScriptClass(), kClassPropMaxFood, 0);
  const CZNPlayer* owner = GetOwner();
  const uint32_t support = owner ? owner->supportflags & 0xFFFF : 0;
  CZNWarehouse* bestStore = nullptr;
  CZNWagon* bestWagon = nullptr;
  CZNUnit* best = nullptr;
  bool enough = false;
  CZNMap* map = GetCurrentMap();
  const int64_t r = std::max<int64_t>(0, int64_t(sight) + 512);
  // A building offers its settlement's store; `stop` ends the search when
  // the store holds all that is needed (surroundings only).
  auto considerStore = [&](CZNBuilding* b) {
    CZNSettlement* st = b->GetSettlement();
    CZNWarehouse* w = st ? st->GetWarehouse() : nullptr;
    if (!w) return false;
    const int32_t f = w->Current(kResourceFood);
    if (f >= need || !bestStore || bestStore->Current(kResourceFood) < f) bestStore = w;
    return f >= need;
  };
  if (map && owner && searcher->IsOnMap()) {
    for (CZNSettlement* st : map->settlements) {
      const CZNPlayer* so = st ? st->GetPlayer() : nullptr;
      if (!so || owner->id < 0 || owner->id >= 16 || !(so->relations[owner->id] & kRelShareSupport)) continue;
      for (uint16_t h : st->buildinglist.handles) {
        auto* b = KindOf<CZNBuilding>(GetObjectByHandle(h));
        if (!b || int64_t(b->EdgeDistanceToPoint(x, y)) > r || !(b->dwFlags & support) || !searcher->IsInSightRange(b))
          continue;
        considerStore(b);
      }
    }
  }
  bool stop = false;
  if (map && support && searcher->IsOnMap()) {
    const int64_t rows = map->SlotRows();
    const int64_t x0 = std::max<int64_t>(0, (x - r) / 256), x1 = std::min<int64_t>(127, (x + r) / 256);
    const int64_t y0 = std::max<int64_t>(0, (y - r) / 256), y1 = std::min<int64_t>(rows - 1, (y + r) / 256);
    for (int64_t cy = y0; cy <= y1 && !stop; ++cy)
      for (int64_t cx = x0; cx <= x1 && !stop; ++cx)
        for (MapSlotObj* o = map->slots[cy * 128 + cx].first; o && !stop; o = o->next) {
          if (!(o->dwFlags & kMapObjCarriesFood) || !(o->dwFlags & support)) continue;
          const int64_t dx = int64_t(o->x) - x, dy = int64_t(o->y) - y;
          if (dx * dx + dy * dy > r * r) continue;
          auto* so = dynamic_cast<CZNScriptObj*>(o);
          if (!so || so == this || so == searcher || !searcher->IsInSightRange(so)) continue;
          if (auto* b = KindOf<CZNBuilding>(so)) {
            stop = considerStore(b);
            continue;
          }
          auto* wg = KindOf<CZNWagon>(so);
          if (wg && wg->type == kResourceFood) {
            if (!bestWagon || bestWagon->amount < wg->amount) bestWagon = wg;
            continue;
          }
          if (enough) continue;
          auto* u = KindOf<CZNUnit>(so);
          if (!u || u->IsDead() || u->food <= 1) continue;
          if (u->food >= need) {
            best = u;
            enough = true;
          } else if (!best || best->food < u->food) {
            best = u;
          }
        }
  }
  int32_t taken = 0;
  // A need below 1 takes nothing: a negative one would move food into the
  // source. The unit searches again later.
  if (need < 1) {
    taken = 0;
  } else if (bestStore && bestStore->Current(kResourceFood) > 0) {
    taken = bestStore->TakeResource(need, kResourceFood);
  } else if (bestWagon && bestWagon->amount > 0) {
    taken = std::max(0, std::min(need, bestWagon->amount));
    bestWagon->SetAmount(bestWagon->amount - taken);
  } else if (best) {
    taken = std::max(0, std::min(need, best->food / 2));
    best->food -= taken;
    best->UpdateFoodFlag();
  }
  if (taken > 0) {
    food += taken;
    UpdateFoodFlag();
  } else {
    if (catapult) catapult->MarkFoodSearch();
    if (CZNFeeder* feeder = GetCurrentFeeder()) feeder->ScheduleFoodSearch(this);
  }
  if (food == 0) {
    CZNBasicGame* game = GetGame();
    if (game && owner && owner == game->GetLocalPlayer()) ShowUserNotificationAtObject("army starving", "", handle);
  }
}

