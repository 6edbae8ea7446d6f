/*
 * Chooses a town and a village template for the used player slots and finds the villages'
 * positions. PlaceTownsAndVillages resets the RaceSlots, loads the template library, puts the
 * towns on their stronghold points and then searches slot by slot for village spots, so a village
 * is tested against the other towns and the villages found before it. The town points it lists per
 * race are what QueryRaceArea measures against, and the filled slots are what
 * CollectSlotBuildingPoints turns into object positions. Random draws come from the state in a
 * fixed order, so reordering steps changes the map a seed gives.
 */
#include "randommap/towns.h"

#include <algorithm>

#include "foundation/int_math.h"
#include "foundation/log.h"
#include "game/map/map.h"
#include "game/objects/building.h"
#include "game/objects/settlement.h"
#include "game/objects/warehouse.h"
#include "game/scriptapi/sc_registry.h"
#include "game/shell/setup_records.h"
#include "randommap/random_map_phases.h"
#include "randommap/rm_util.h"
#include "randommap/rnd_map.h"
#include "randommap/template_reader.h"

namespace {

// Emptied when PlaceTownsAndVillages starts and filled after the last village is placed, so a
// failed run leaves it with no used slot.
SettlementSummary g_townsSummary;

constexpr int32_t kAngles = 628;

struct Box {
  int32_t left, top, right, bottom;
  // The edges count as part of the box: a box ending at 100 meets one starting at 100.
  bool Meets(const Box& o) const { return left <= o.right && right >= o.left && top <= o.bottom && bottom >= o.top; }
};

// The box of a template of w x h centred the way a village is, grown by g.
Box Centred(const CZNRndMap::SettlementRecord* r, int32_t x, int32_t y, int32_t grow) {
  // Without a record the size is 0 x 0, leaving a point that still grows by the margin. An odd
  // size puts the spare unit right and below: width 5 at x 100 spans 98 to 103.
  const int32_t w = r ? r->width : 0, h = r ? r->height : 0;
  const int32_t l = x - w / 2, t = y - h / 2;
  return Box{l - grow, t - grow, l + w + grow, t + h + grow};
}

// The team is tested first, then the length of the chosen list, which may have fewer than eight
// entries. An index of 0 or more is needed because the caller uses it to look up the stronghold
// point.
bool SlotUsed(const TemplateReader* state, int32_t s) {
  const std::vector<int32_t>& chosen = state->Bitmaps.chosen;
  return state->Settings->teams[s] != -1 && static_cast<size_t>(s) < chosen.size() &&
         chosen[static_cast<size_t>(s)] >= 0;
}

// Draws a distance and an angle per candidate until the village box lies within the inner
// rectangle and clear of the other slots. The slot's village position is written on success alone.
const char* VillageSpot(TemplateReader* state, int32_t j, const Box& inner) {
  RaceSlot& slot = state->RaceSlots[j];
  const CZNRndMap& lib = *state->RndMap;
  const CZNRndMap::SettlementRecord* rec = lib.Record(slot.villageTemplate);
  const int32_t W = inner.right - inner.left + 1;
  int32_t ring = 0;
  for (int32_t n = 0; n < kMaxVillageCandidates; ++n) {
    const int32_t r = state->RandomBelow(state->VillageDistAdd);
    const int32_t d = state->BaseVillageDist + r + ring;
    const int32_t a = state->RandomBelow(kAngles);
    // Growth happens on rejected candidates too and wraps after W of them, which bounds the
    // distance. With a base of 1800 and nothing added by the draw, the candidates lie at 1800,
    // 1801, 1802 and so on.
    if (++ring >= W) ring = 0;
    const int32_t x = slot.townX + static_cast<int32_t>(d * RmCos(a));
    const int32_t y = slot.townY + static_cast<int32_t>(d * RmSin(a));
    if (x < inner.left || x > inner.right || y < inner.top || y > inner.bottom) continue;
    const Box v = Centred(rec, x, y, 0);
    if (v.left < inner.left || v.right > inner.right || v.top < inner.top || v.bottom > inner.bottom) continue;
    bool clear = true;
    for (int32_t k = 0; k < 8 && clear; ++k) {
      const RaceSlot& other = state->RaceSlots[k];
      if (k == j || other.player == -1) continue;
      // Towns are compared for slots on both sides of j, since they are placed before the search;
      // villages just for k < j, since later slots have none yet.
      if (Centred(lib.Record(other.townTemplate), other.townX, other.townY, 256).Meets(v)) clear = false;
      else if (k < j && Centred(lib.Record(other.villageTemplate), other.villageX, other.villageY, 128).Meets(v))
        clear = false;
    }
    if (!clear) continue;
    slot.villageX = x;
    slot.villageY = y;
    return nullptr;
  }
  GetLog()->Write("Random map: no room for the village of slot %d after %d candidates\n", j, kMaxVillageCandidates);
  return ERR_WHATAMESS;
}

}  // namespace

const SettlementSummary& LastSettlementSummary() { return g_townsSummary; }

const char* PlaceTownsAndVillages(TemplateReader* state) {
  g_townsSummary = SettlementSummary();
  for (int32_t s = 0; s < 8; ++s) {
    state->RaceSlots[s] = RaceSlot();
    if (SlotUsed(state, s)) state->RaceSlots[s].player = static_cast<int16_t>(s);
  }
  state->RndMap->ImportSettlements("data/random_map.obj.xml", "data/random_map.terrain.grid");
  const BitmapTemplateSet& b = state->Bitmaps;
  for (int32_t s = 0; s < 8; ++s) {
    RaceSlot& slot = state->RaceSlots[s];
    if (slot.player == -1) continue;
    const int32_t race = state->Settings->race[s] == 1 ? 1 : 0;
    slot.townTemplate = state->RndMap->PickSettlementRecord(race ? "Rome Town" : "Gaul Town", state->rng);
    const RmPoint& p = b.points[BitmapTemplateSet::kPlayerStronghold][static_cast<size_t>(b.chosen[static_cast<size_t>(s)])];
    slot.townX = p.x;
    slot.townY = p.y;
    state->RacePoints[race].push_back(p);
    RmTrace("\nRacepoint: (%d, %d) is %s\n", p.x, p.y, race ? "Roman" : "Gaul");
  }
  // The towns are already chosen here, but no village template has been picked.
  if (state->BaseVillageDist < 0) return ERR_NOTFOUND;
  const TRect& m = state->Map->rect;
  // The margin comes from the width and serves both axes: a map 8192 units wide gets 512 on the
  // four sides.
  const int32_t margin = (m.right - m.left + 1) / 16;
  const Box inner{m.left + margin, m.top + margin, m.right - margin, m.bottom - margin};
  for (int32_t j = 0; j < 8; ++j) {
    RaceSlot& slot = state->RaceSlots[j];
    if (slot.player == -1) continue;
    const int32_t race = state->Settings->race[j] == 1 ? 1 : 0;
    slot.villageTemplate = state->RndMap->PickSettlementRecord(race ? "Rome Village" : "Gaul Village", state->rng);
    RmTrace("\nTeam %d: Player %d: Stronghold at (%d, %d)", static_cast<int32_t>(state->Settings->teams[j]), j,
            slot.townX, slot.townY);
    if (const char* err = VillageSpot(state, j, inner)) return err;
  }
  for (int32_t s = 0; s < 8; ++s) {
    const RaceSlot& slot = state->RaceSlots[s];
    SettlementSummary::Slot& out = g_townsSummary.slots[s];
    if (slot.player == -1) continue;
    out.used = true;
    out.race = state->Settings->race[s] == 1 ? 1 : 0;
    out.townX = slot.townX, out.townY = slot.townY, out.villageX = slot.villageX, out.villageY = slot.villageY;
    if (const auto* r = state->RndMap->Record(slot.townTemplate)) out.town = r->name;
    if (const auto* r = state->RndMap->Record(slot.villageTemplate)) out.village = r->name;
  }
  return nullptr;
}

int32_t QueryRaceArea(TemplateReader* state, int32_t x, int32_t y) {
  RmTrace("RaceArea Query for %d,%d -> answer is ", x, y);
  uint32_t best[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
  for (int32_t race = 0; race < 2; ++race)
    for (const RmPoint& p : state->RacePoints[race]) {
      // A negative difference wraps, yet its square is right modulo 2^32: -3 still gives 9. The
      // sum of both squares must stay below 2^32 for a true distance.
      const uint32_t dx = static_cast<uint32_t>(p.x - x), dy = static_cast<uint32_t>(p.y - y);
      best[race] = std::min(best[race], IntSqrt(dx * dx + dy * dy));
    }
  // A tie goes to race 1, as does a map without towns, where both distances keep their starting
  // maximum.
  const int32_t race = best[0] < best[1] ? 0 : 1;
  RmTrace(race == 0 ? "GAUL\n" : "ROME\n");
  return race;
}

// Lists the object positions slot by slot, the village's before the town's, replacing what the
// vector held. A template index without a record adds nothing.
void CollectSlotBuildingPoints(TemplateReader* state, std::vector<RmPoint>* points) {
  points->clear();
  const CZNRndMap& lib = *state->RndMap;
  auto add = [&](int32_t index, int32_t x, int32_t y) {
    const CZNRndMap::SettlementRecord* r = lib.Record(index);
    if (!r) return;
    for (int32_t k = 0; k < r->objectCount; ++k) {
      const CZNRndMap::TemplateObject& o = lib.objects[static_cast<size_t>(r->firstObject + k)];
      points->push_back(RmPoint{x + o.x, y + o.y});
    }
  };
  for (const RaceSlot& slot : state->RaceSlots) {
    if (slot.player == -1) continue;
    add(slot.villageTemplate, slot.villageX, slot.villageY);
    add(slot.townTemplate, slot.townX, slot.townY);
  }
}

void AdjustGeneratedSettlement(CZNSettlement* settlement) {
  if (!settlement) return;
  CZNBuilding* central = settlement->GetCentralBuilding();
  const CZNScriptClass* cls = central ? central->GetScriptClass() : nullptr;
  if (!cls) return;
  if (IsOfClass(cls, "BaseTownhall")) {
    // Integer halving, so a maximum of 25 becomes 12. It applies per call, so a settlement must
    // pass through here once.
    settlement->maxpop /= 2;
    settlement->population = 5;
    if (CZNWarehouse* w = settlement->GetWarehouse()) w->cur_gold = w->cur_food = 0;
  } else if (IsOfClass(cls, "BaseVillage")) {
    settlement->population = 10;
  }
}
