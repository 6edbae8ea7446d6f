/*
 * Fills a generated map with the template's extra objects and settlements, first up to each rule's
 * minimum count and then up to its maximum. RunPlaceGameObjects picks a rule per attempt through
 * ChooseRule; TryPlaceGameObj then has FindGameObjSpot draw a spot and PlaceGameObjAt build there.
 * Placements feed back into later ones through state: influence stamps and each rule's
 * placedPoints narrow the spots, and BenefitSums tracks what each player gains from nearby
 * objects. The random draws come in a fixed order, so adding, dropping or reordering one changes
 * everything placed after it for the same seed.
 */
#include "randommap/game_objects.h"

#include <cmath>
#include <string>

#include "foundation/int_math.h"
#include "foundation/random.h"
#include "game/map/map.h"
#include "game/map/terrain.h"
#include "game/objects/building.h"
#include "game/objects/building_kinds.h"
#include "game/objects/script_obj.h"
#include "game/objects/settlement.h"
#include "game/objects/unit.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_class.h"
#include "game/shell/ai_hooks.h"
#include "randommap/random_map_phases.h"
#include "randommap/rm_util.h"
#include "randommap/rnd_map.h"
#include "randommap/template_reader.h"
#include "randommap/towns.h"

namespace {

// Bounds three loops: the tries for one spot, the candidates of a fair placement and the pairs
// tried for teleports. They nest, so a fair placement may test up to 100 * 100 cells.
constexpr int32_t kSpotDraws = 100;
constexpr int32_t kNeutralPlayer = 15;  // 1-based: player index 14
constexpr int32_t kRescuePlayer = 16;
constexpr int32_t kWolfLevel = 11;

CZNScriptClass* FindClass(const std::string& name) {
  return g_scRegistry && !name.empty() ? g_scRegistry->FindClass(name.c_str()) : nullptr;
}

// An unset property reads as 0, so the sentinel value never enters a radius or a population sum.
int32_t ClassInt(const CZNScriptClass* cls, ClassIntProp prop) {
  const int32_t v = cls ? cls->GetInt(prop) : 0;
  return v == CZNScriptClass::kUnsetInt ? 0 : v;
}

// The differences may wrap as unsigned numbers, yet their squares come out right: 3 and -4 give 9
// + 16 = 25, hence 5. The sum must stay below 2^32, which holds for points less than 65536 apart.
uint32_t Distance(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const uint32_t dx = static_cast<uint32_t>(x1 - x2), dy = static_cast<uint32_t>(y1 - y2);
  return IntSqrt(dx * dx + dy * dy);
}

// The rect includes its right edge, so 0 to 8191 is a width of 8192.
int32_t MapWidth(const TemplateReader* state) { return state->Map->rect.right - state->Map->rect.left + 1; }

// The rule's margin in 32-unit cells, horizontal and vertical.
void Margins(const TemplateReader* state, const GameObjRule* rule, int32_t* mx, int32_t* my) {
  // The race, and with it the exact record, is chosen after the spot is known, so the margin must
  // fit the largest record whose name contains SetName. A largest width of 640 gives 640 / 32 + 2
  // = 22 cells.
  if (!rule->SetName.empty()) {
    int32_t w = 0, h = 0;
    for (const CZNRndMap::SettlementRecord& r : state->RndMap->records)
      if (r.name.find(rule->SetName) != std::string::npos) w = std::max(w, r.width), h = std::max(h, r.height);
    *mx = w / 32 + 2;
    *my = h / 32 + 2;
    return;
  }
  // A radius of 100 gives (100 + 32) / 32 + 2 = 6 cells across and 10 down; a negative radius
  // counts as 0.
  const CZNScriptClass* cls = FindClass(rule->Class);
  if (!cls) {
    // An empty or unknown class has no radius: the plain margin.
    *mx = *my = 10;
    return;
  }
  *mx = (std::max(ClassInt(cls, kClassPropRadius), 0) + 32) / 32 + 2;
  *my = *mx + 4;
}

// Places a pair of linked teleports far enough apart.
bool PlaceTeleportPair(TemplateReader* state, NoiseLayer* layer, GameObjRule* rule) {
  // TeleportMinDist is a percentage of the map's width: 30 on a map 8192 wide asks for 2457 units.
  // The product is taken in 64 bits so it can't overflow.
  const int32_t minDist = static_cast<int32_t>(static_cast<int64_t>(MapWidth(state)) * state->TeleportMinDist / 100);
  RmPoint a, b;
  bool found = false;
  // Both ends are drawn anew each round. Neither is in placedPoints yet, so this distance test is
  // what keeps the two apart.
  for (int32_t i = 0; i < kSpotDraws && !found; ++i) {
    if (!FindGameObjSpot(state, layer, rule, &a) || !FindGameObjSpot(state, layer, rule, &b)) return false;
    found = static_cast<int64_t>(Distance(a.x, a.y, b.x, b.y)) >= minDist;
  }
  if (!found) return false;
  CZNScriptObj* first = nullptr;
  CZNScriptObj* second = nullptr;
  const bool okA = PlaceGameObjAt(state, layer, rule, a.x, a.y, &first);
  const bool okB = okA && PlaceGameObjAt(state, layer, rule, b.x, b.y, &second);
  // PlaceGameObjAt can hand out an object even when it fails, so both pointers are checked; a
  // teleport must not stay behind without its partner.
  if (!okA || !okB) {
    if (first) first->Delete();
    if (second) second->Delete();
    return false;
  }
  CZNTeleport* ta = KindOf<CZNTeleport>(first);
  CZNTeleport* tb = KindOf<CZNTeleport>(second);
  if (ta && tb) ta->LinkWith(tb);
  return true;
}

}  // namespace

// Picks the rule whose next attempt would bring it closest to the overall progress, which
// interleaves the rules instead of finishing them one by one. At k 2 of 10, a rule with 0 of 4
// attempts scores |1/4 - 0.2| = 0.05 and one with 1 of 6 scores |2/6 - 0.2| = 0.13, so the first
// is chosen. Ties go to the earlier rule; -1 means that all have used up their count.
int32_t ChooseRule(const std::vector<GameObjRule*>& rules, int32_t k, int32_t total, bool maximum) {
  float best = 10000.0f;
  int32_t chosen = -1;
  const float progress = static_cast<float>(k) / static_cast<float>(total);
  for (size_t i = 0; i < rules.size(); ++i) {
    const GameObjRule* r = rules[i];
    const int32_t count = maximum ? r->MaxCount : r->MinCount;
    // Also skips a count of 0, which would otherwise be a divisor below.
    if (r->Attempts >= count) continue;
    const float key = std::fabs(static_cast<float>(r->Attempts + 1) / static_cast<float>(count) - progress);
    if (key < best) best = key, chosen = static_cast<int32_t>(i);
  }
  return chosen;
}

void RunPlaceGameObjects(TemplateReader* state, NoiseLayer* grid) {
  float* sums = state->BenefitSums;
  // A sum of -1 marks a slot without a player; AddBenefit and BenefitImbalance pass over negative
  // sums.
  for (int32_t s = 0; s < 8; ++s) sums[s] = state->RaceSlots[s].player != -1 ? 0.0f : -1.0f;
  std::vector<GameObjRule*> rules;
  int64_t tmin = 0, tmax = 0;
  for (uint16_t i = 0; i < state->GameObjRuleCount; ++i) {
    GameObjRule* r = &state->GameObjRules[i];
    rules.push_back(r);
    r->Attempts = r->Placed = 0;
    tmin += r->MinCount;
    tmax += r->MaxCount;
    // The players' own towns and villages count as placed points, so MinDist keeps further
    // settlements of the same kind away from them.
    for (const RaceSlot& slot : state->RaceSlots) {
      if (slot.player == -1) continue;
      if (r->SetName == "Town") r->placedPoints.push_back(RmPoint{slot.townX, slot.townY});
      else if (r->SetName == "Village") r->placedPoints.push_back(RmPoint{slot.villageX, slot.villageY});
    }
  }
  // Failed placements use up an attempt too, so the loop ends even on a map with no room. Attempts
  // carry over between the phases: with a minimum total of 5 and a maximum of 8, the second phase
  // runs k from 5 to 7.
  auto phase = [&](int64_t from, int64_t to, bool maximum, int32_t fairSides) {
    for (int64_t k = from; k < to; ++k) {
      const int32_t i = ChooseRule(rules, static_cast<int32_t>(k), static_cast<int32_t>(to), maximum);
      if (i < 0) break;
      GameObjRule* r = rules[static_cast<size_t>(i)];
      // Drawn for every attempt, including those for which TryPlaceGameObj ignores it.
      const bool fair = state->rng->Range(0, fairSides - 1) == 0;
      if (TryPlaceGameObj(state, grid, r, fair)) ++r->Placed;
      ++r->Attempts;
    }
  };
  phase(0, tmin, false, 4);
  phase(tmin, tmax, true, 2);
  RmTrace("\nGame Objects placed:\n");
  for (const GameObjRule* r : rules) {
    if (r->SetName.empty()) RmTrace("  %s", r->Class.c_str());
    else RmTrace("  Settlement %s", r->SetName.c_str());
    RmTrace(": %d (%d-%d)\n", r->Placed, r->MinCount, r->MaxCount);
  }
}

bool TryPlaceGameObj(TemplateReader* state, NoiseLayer* layer, GameObjRule* rule, bool fair) {
  const CZNScriptClass* cls = FindClass(rule->Class);
  if (cls && IsOfClass(cls, "Teleport")) return PlaceTeleportPair(state, layer, rule);
  CZNScriptObj* made = nullptr;
  bool placed = false;
  // Without a positive benefit there is nothing to balance, so the first spot found will do.
  if (!fair || rule->Benefit < 1) {
    RmPoint p;
    if (!FindGameObjSpot(state, layer, rule, &p) || !PlaceGameObjAt(state, layer, rule, p.x, p.y, &made))
      return false;
    AddBenefit(state, state->BenefitSums, p.x, p.y, rule->Benefit);
    placed = true;
  } else {
    std::vector<RmPoint> candidates;
    for (int32_t i = 0; i < kSpotDraws; ++i) {
      RmPoint p;
      if (FindGameObjSpot(state, layer, rule, &p)) candidates.push_back(p);
    }
    if (candidates.empty()) return false;
    // ChooseFairestSpot adds the benefit to BenefitSums itself; calling AddBenefit here as well
    // would count it twice.
    const RmPoint p = candidates[ChooseFairestSpot(state, candidates, state->BenefitSums, rule->Benefit)];
    placed = PlaceGameObjAt(state, layer, rule, p.x, p.y, &made);
  }
  if (placed)
    if (CZNBuilding* b = KindOf<CZNBuilding>(made))
      if (CZNSettlement* s = GetSettlementByHandle(b->GetSettlementHandle()))
        s->maxpop += ClassInt(b->GetScriptClass(), kClassPropHousePopBonus);
  return placed;
}

// Leaves *out untouched when it returns false.
bool FindGameObjSpot(TemplateReader* state, NoiseLayer*, GameObjRule* rule, RmPoint* out) {
  int32_t mx = 0, my = 0;
  Margins(state, rule, &mx, &my);
  const ZNGrid64x4& types = state->Map->terrain->types;
  // A map 8192 wide with a margin of 10 leaves 256 - 20 = 236 columns, so x runs from 320 to 7840.
  // When the margins use up the whole map, the search gives up before drawing.
  const int32_t W = static_cast<int32_t>(types.width / 32) - 2 * mx;
  const int32_t H = static_cast<int32_t>(types.height / 32) - 2 * my;
  if (W < 1 || H < 1) return false;
  for (int32_t i = 0; i < kSpotDraws; ++i) {
    const int32_t gx = mx + state->RandomBelow(W);
    const int32_t gy = my + state->RandomBelow(H);
    int32_t x = gx * 32, y = gy * 32;
    // DescendInfluence gets x and y by address and may move them, so the distance test has to come
    // after it.
    if (rule->Water) {
      if (IsWaterCell(state, x, y) != 1) continue;
    } else if (!DescendInfluence(state, &x, &y, rule->InfMax)) {
      continue;
    }
    // Compares with this rule's own points; a spot exactly MinDist away is accepted.
    bool apart = true;
    if (rule->MinDist > 0)
      for (const RmPoint& p : rule->placedPoints)
        if (static_cast<int64_t>(Distance(x, y, p.x, p.y)) < rule->MinDist) {
          apart = false;
          break;
        }
    if (!apart) continue;
    *out = RmPoint{x, y};
    return true;
  }
  return false;
}

bool PlaceGameObjAt(TemplateReader* state, NoiseLayer* layer, GameObjRule* rule, int32_t x, int32_t y,
                    CZNScriptObj** out) {
  int32_t index = -1;
  const char* cls = nullptr;
  if (rule->SetName.empty()) {
    cls = rule->Class.c_str();
  } else {
    // The race area under the spot decides the style: with SetName "Town", race 0 looks for "Gaul
    // Town" and any other value for "Rome Town".
    const int32_t race = QueryRaceArea(state, x, y);
    index = state->RndMap->PickSettlementRecord(((race == 0 ? "Gaul " : "Rome ") + rule->SetName).c_str(), state->rng);
  }
  const int32_t player = rule->Rescue ? kRescuePlayer : kNeutralPlayer;
  // Groups bypass the import below: PlaceObjectGroup creates the members itself, records the
  // point, and leaves *out unwritten.
  if (rule->MaxGroup > 1) {
    if (rule->Class.empty()) return false;
    return PlaceObjectGroup(state, rule, x, y);
  }
  CZNScriptObj* made = nullptr;
  int32_t settlement = -1;
  const char* err = state->RndMap->ImportMapObjects(state->Map, layer, state->WaterLevel, index, x, y, player, &made,
                                                    cls, &settlement);
  // Set before the error check so that the caller can delete a partly placed object.
  if (out) *out = made;
  if (err) return false;
  // A settlement stamps influence around each of its objects, offset from the spot, so its whole
  // extent keeps later objects off and not just its centre.
  if (const CZNRndMap::SettlementRecord* r = state->RndMap->Record(index)) {
    for (int32_t k = 0; k < r->objectCount; ++k) {
      const CZNRndMap::TemplateObject& o = state->RndMap->objects[static_cast<size_t>(r->firstObject + k)];
      StampInfluence(state, x + o.x, y + o.y, rule->Inf, rule->Fade);
    }
  } else {
    StampInfluence(state, x, y, rule->Inf, rule->Fade);
  }
  if (settlement >= 0) AdjustGeneratedSettlement(GetSettlementById(settlement));
  rule->placedPoints.push_back(RmPoint{x, y});
  return true;
}

// Sizes of 3 and 8 draw 3 + Range(0, 4).
int32_t DrawGroupSize(TemplateReader* state, int32_t minGroup, int32_t maxGroup) {
  return minGroup + state->rng->Range(0, maxGroup - minGroup - 1);
}

// Grows the group outwards from its first member: each new point is a step away from a randomly
// chosen existing member, so the group spreads irregularly. It may end up smaller than the drawn
// size and still counts as placed.
bool PlaceObjectGroup(TemplateReader* state, GameObjRule* rule, int32_t x, int32_t y) {
  // Remembered for the loop, which keeps every further member on the same side of the shore as the
  // first.
  const int32_t w = IsWaterCell(state, x, y);
  if (w != (rule->Water ? 1 : 0)) return false;
  const int32_t count = DrawGroupSize(state, rule->MinGroup, rule->MaxGroup);
  CreateGroupMember(state, rule, x, y);
  std::vector<RmPoint> members{RmPoint{x, y}};
  if (count != 1) {
    RmTrace("Beginning group of %ss at point %d,%d, %d objects in total\n", rule->Class.c_str(), x, y, count);
    const TRect& m = state->Map->rect;
    // A hundred tries per wanted member keep the loop finite where space is tight.
    const int64_t tries = static_cast<int64_t>(std::max(count, 0)) * 100;
    for (int64_t t = 0; t < tries && static_cast<int32_t>(members.size()) < count; ++t) {
      const int32_t a = state->RandomBelow(628);
      // With a GroupDist of 100 the step is about 120 long, so cutting the offsets to whole units
      // still leaves the new point at least 100 from its base; the check below then matters for
      // the other members.
      const int32_t ox = static_cast<int32_t>(rule->GroupDist * RmCos(a) * 1.2);
      const int32_t oy = static_cast<int32_t>(rule->GroupDist * RmSin(a) * 1.2);
      const RmPoint& base = members[static_cast<size_t>(state->RandomBelow(static_cast<int32_t>(members.size())))];
      const int32_t cx = base.x + ox, cy = base.y + oy;
      if (cx < m.left || cx > m.right || cy < m.top || cy > m.bottom) continue;
      if (IsWaterCell(state, cx, cy) != w) continue;
      bool apart = true;
      for (const RmPoint& p : members)
        if (static_cast<int64_t>(Distance(cx, cy, p.x, p.y)) < rule->GroupDist) {
          apart = false;
          break;
        }
      if (!apart) continue;
      RmTrace("...another %s at %d, %d\n", rule->Class.c_str(), cx, cy);
      CreateGroupMember(state, rule, cx, cy);
      members.push_back(RmPoint{cx, cy});
    }
  }
  // The first member stands for the whole group when MinDist is tested later.
  rule->placedPoints.push_back(RmPoint{x, y});
  return true;
}

// A class that can't be created is passed over silently; the caller still counts the point as a
// member.
void CreateGroupMember(TemplateReader* state, GameObjRule* rule, int32_t x, int32_t y) {
  CZNScriptable* made = nullptr;
  if (!g_scRegistry || g_scRegistry->CreateInstance(rule->Class.c_str(), &made) || !made) return;
  CZNMapObj* obj = KindOf<CZNMapObj>(made);
  if (!obj) {
    delete made;  // nothing that could stand on the map
    return;
  }
  CZNScriptObj* so = KindOf<CZNScriptObj>(made);
  // SetPlayer takes the index from 0, hence 14 here, while ImportMapObjects is given 15.
  if (so) so->SetPlayer(kNeutralPlayer - 1);
  if (CZNUnit* unit = KindOf<CZNUnit>(made); unit && so->GetScriptClass() && so->GetScriptClass()->GetId() == "Wolf") {
    BuildExperienceTable();
    unit->SetExperience(ExperienceThreshold(kWolfLevel), true);
  }
  obj->SetPos(TPoint{x, y}, true, true);
  // A unit is registered with the AI and turned once SetPos has given it a place on the map.
  if ((obj->dwFlags & kMapObjUnit) && obj->x >= 0) {
    AIHookRegisterObject(KindOf<CZNUnit>(made));
    // Two separate draws fix their order, r1 before r2; written inside the SetDir call, the order
    // would be left to the compiler. Subtracting 15 centres both parts on zero.
    const int32_t r1 = state->rng->Range(0, 30), r2 = state->rng->Range(0, 30);
    obj->SetDir(r2 - 15, r1 - 15);
  }
}

// The gain falls with the distance from the player's town: on a map 8192 wide, a benefit of 10
// adds 40 at 2048 units and 20 at 4096.
void AddBenefit(const TemplateReader* state, float* sums, int32_t x, int32_t y, int32_t benefit) {
  const double width = MapWidth(state);
  for (int32_t s = 0; s < 8; ++s) {
    const RaceSlot& slot = state->RaceSlots[s];
    if (slot.player == -1 || sums[s] < 0) continue;
    const double dx = x - slot.townX, dy = y - slot.townY;
    // A spot on the town point itself counts as one unit away.
    const double d = std::max(std::sqrt(dx * dx + dy * dy), 1.0);
    sums[s] += static_cast<float>(benefit * (width / d));
  }
}

// Standard deviation divided by the mean, so the result doesn't depend on how large the sums have
// grown. Sums of 10 and 30 have mean 20 and deviation 10, giving 0.5; equal sums or a single
// player give 0.
float BenefitImbalance(const float* sums) {
  double total = 0;
  int32_t n = 0;
  for (int32_t s = 0; s < 8; ++s)
    if (sums[s] >= 0) total += sums[s], ++n;
  if (n == 0) return 0;
  const double mean = total / n;
  // Before anything beneficial is placed all sums are 0, and the division below must be avoided.
  if (mean == 0) return 0;
  double var = 0;
  for (int32_t s = 0; s < 8; ++s)
    if (sums[s] >= 0) var += (sums[s] - mean) * (sums[s] - mean);
  return static_cast<float>(std::sqrt(var / n) / mean);
}

// Returns the index of the candidate that leaves the players most even and stores the resulting
// sums in `sums`. Ties keep the earlier candidate. An empty list returns 0, which is no valid
// index, so callers check for that first.
size_t ChooseFairestSpot(const TemplateReader* state, const std::vector<RmPoint>& candidates, float* sums,
                         int32_t benefit) {
  size_t best = 0;
  float bestImbalance = 0;
  float bestSums[8] = {};
  for (size_t i = 0; i < candidates.size(); ++i) {
    float copy[8];
    // Each candidate is tried on a fresh copy, so that one trial doesn't add to the next.
    std::copy(sums, sums + 8, copy);
    AddBenefit(state, copy, candidates[i].x, candidates[i].y, benefit);
    const float imbalance = BenefitImbalance(copy);
    if (i == 0 || imbalance < bestImbalance) {
      best = i;
      bestImbalance = imbalance;
      std::copy(copy, copy + 8, bestSums);
    }
  }
  if (!candidates.empty()) std::copy(bestSums, bestSums + 8, sums);
  return best;
}
