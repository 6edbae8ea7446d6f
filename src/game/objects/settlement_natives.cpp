// The script functions of settlements, their stores, wagons and item
// holders. Each handler pops its arguments (the last first), tests the
// object arguments (a second object argument before the first), reports an
// invalid one with the function's label and pushes its default result.
#include "game/objects/settlement_natives.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/byte_order.h"
#include "foundation/int_math.h"
#include "foundation/random.h"
#include "game/gameplay/item.h"
#include "game/objects/object_controls.h"
#include "game/map/map.h"
#include "game/objects/building.h"
#include "game/objects/holder.h"
#include "game/objects/item_holder.h"
#include "game/objects/settlement.h"
#include "game/objects/ship.h"
#include "game/shell/ai_hooks.h"
#include "game/objects/unit.h"
#include "game/objects/wagon.h"
#include "game/objects/warehouse.h"
#include "game/scriptapi/obj_list.h"
#include "game/scriptapi/object_types.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_class.h"
#include "game/map/scriptable.h"
#include "game/shell/basic_game.h"
#include "game/map/running_game.h"
#include "game/view/entity.h"
#include "persist/object_handles.h"
#include "script/script_host.h"
#include "script/script_stack.h"
#include "script/script_string.h"


namespace {

// Entity point types of the enter, water, goods and fix points.
enum : int32_t { kPointEnterExit = 12, kPointWater = 13, kPointGoods = 14, kPointFix = 15 };

// Formats into a fixed buffer: snprintf cuts anything beyond 255 characters, so a long label
// shortens the message instead of writing past the end. The format must hold exactly one %s, which
// takes the label.
void Report(const char* format, const char* label) {
  char text[256];
  std::snprintf(text, sizeof text, format, label);
  ReportScriptError(text);
}
// A null label means silence: the handler still pushes its default result, but the script error
// log hears nothing.
void SettlementNativesReportInvalid(const char* label) {
  if (label) Report("The function '%s' called for an uninitialized or invalid object.", label);
}
// The number is fixed at 1, so this suits only functions with one object argument after the
// settlement.
void SettlementNativesReportParam(const char* label) {
  if (label) Report("Parameter #1 in function '%s' is uninitialized or invalid object.", label);
}

// Gives null both for a reference that resolves to nothing and for an object of another class, so
// one null test in a handler covers both cases.
template <class T>
T* Resolve(ScriptRef r) {
  return KindOf<T>(ResolveScriptObject(r));
}

// Pops one reference whether or not it is valid, which keeps the stack balanced on the error path.
// Arguments that follow the settlement in the script call lie above it and must have been popped
// before.
CZNSettlement* PopSettlement(ScriptStack* s, const char* label) {
  CZNSettlement* st = Resolve<CZNSettlement>(s->PopRef());
  if (!st) SettlementNativesReportInvalid(label);
  return st;
}

// Pushes the live list {object handle, field, 0} with one more reference.
void PushContainedList(ScriptStack* s, const CHandleObject* owner, int32_t field, ObjList* list) {
  // The value on the stack counts as a holder of the list. Whoever pops it releases one reference,
  // as AddUnits does, and without this increment that release would take away the owner's own.
  list->refcount += 1;
  // The value is laid out as the reference at offset 0, a 32-bit zero at offset 6 and the link
  // after offset 10. The stack pointer moves past all of it first, so the link is then addressed
  // as the last kScriptLinkSize bytes.
  StoreRef(s->sp, ScriptRef{owner->handle, field});
  PutLE32(s->sp + 6, 0);
  s->sp += 10 + kScriptLinkSize;
  s->Link(s->sp - kScriptLinkSize, kScriptTypeObjList);
}

// Both bounds can be drawn, which is why callers pass size - 1 as the upper one. Every draw
// advances the shared generator, so adding, dropping or reordering a call changes all later draws.
// Without a generator the lower bound is the answer.
int32_t SettlementNativesSyncDraw(int32_t a, int32_t b) {
  CLcgRandom* r = GetGameSyncRandom();
  return r ? r->Range(a, b) : a;
}

// Bit t of the mask tells whether the entity has points of type t. A null building or one without
// an entity gives 0, so each test of a bit fails without a further null check.
uint32_t EntityMask(const CZNBuilding* b) {
  const CZNEntity* e = b ? b->GetEntity() : nullptr;
  return e ? e->pointTypeMask : 0;
}

// The map points of a building's points of type t that lie inside the view
// rectangle and the map.
std::vector<TPoint> PointsOfType(const CZNBuilding* b, int32_t t) {
  std::vector<TPoint> out;
  CZNMap* map = GetCurrentMap();
  // The mask is tested before any point is computed. For the enter points, type 12, the bit is 1
  // << 12 = 0x1000.
  if (!b || !map || !(EntityMask(b) & (1u << t))) return out;
  // Points on the edge of the map rectangle count as inside, since all four comparisons include
  // equality.
  for (const TPoint& p : b->EntityMapPoints(t, CZNEntity::kMaxPoints, true))
    if (p.x >= map->rect.left && p.x <= map->rect.right && p.y >= map->rect.top && p.y <= map->rect.bottom)
      out.push_back(p);
  return out;
}

// The result is a snapshot in list order, without the handles that no longer resolve to a
// building, so it can be shorter than the list. It holds plain pointers: use it at once and do not
// keep it across code that may delete buildings.
std::vector<CZNBuilding*> Buildings(const CZNSettlement* st) {
  std::vector<CZNBuilding*> out;
  for (uint16_t h : st->buildinglist.handles)
    if (CZNBuilding* b = KindOf<CZNBuilding>(GetObjectByHandle(h))) out.push_back(b);
  return out;
}

// Reads what player a holds towards player b, not the reverse. A missing owner arrives as -1 and
// gives 0, so no relation bit is set; a player against himself gets kRelSelf without a look at the
// table.
int32_t Relation(int32_t a, int32_t b) {
  if (a < 0 || b < 0 || a > 15 || b > 15) return 0;
  if (a == b) return kRelSelf;
  const CZNPlayer* p = GetGamePlayer(a);
  return p ? p->relations[b] : 0;
}

void SettlementNativesRebuildLocalCommands() {
  RebuildSelectionCommands();
}

}  // namespace

// The answer (-1, -1) stands for no usable point, and in that case nothing is drawn from the
// generator. A single point still costs one draw, over the range 0..0.
TPoint RandomEntityPoint(CZNBuilding* building, int32_t type) {
  const std::vector<TPoint> points = PointsOfType(building, type);
  if (points.empty()) return TPoint{-1, -1};
  return points[static_cast<size_t>(SettlementNativesSyncDraw(0, static_cast<int32_t>(points.size()) - 1))];
}

// Candidates are chosen by the mask alone, not by where their points lie. RandomEntityPoint can
// therefore still answer (-1, -1) for the chosen building when all its points of that type are off
// the map.
CZNBuilding* RandomBuildingWithPoints(CZNSettlement* settlement, int32_t type) {
  if (!settlement) return nullptr;
  std::vector<CZNBuilding*> with;
  for (CZNBuilding* b : Buildings(settlement))
    if (EntityMask(b) & (1u << type)) with.push_back(b);
  if (with.empty()) return nullptr;
  return with[static_cast<size_t>(SettlementNativesSyncDraw(0, static_cast<int32_t>(with.size()) - 1))];
}

// Ranks by the damagetaken counter, not by health, so the result depends on when ClearDamageTaken
// last ran. Null means that no eligible building has taken damage since then.
CZNBuilding* MostDamagedBuilding(CZNSettlement* settlement) {
  CZNBuilding* best = nullptr;
  if (!settlement) return best;
  for (CZNBuilding* b : Buildings(settlement)) {
    // Buildings with neither an exit nor a launch point are left out, however damaged they are.
    if (!(EntityMask(b) & ((1u << kPointExit) | (1u << kPointLaunch)))) continue;
    // The strict comparison keeps the earlier building on a tie: counters of 30, 50 and 50 select
    // the second building.
    if (b->damagetaken > 0 && (!best || b->damagetaken > best->damagetaken)) best = b;
  }
  return best;
}

// Compares every enter point inside the map of every building and returns the point itself, not
// its building. It draws nothing from the generator, and the first point found wins a tie.
TPoint FindNearEnterExit(CZNSettlement* settlement, const TPoint& p) {
  TPoint best{-1, -1};
  if (!settlement) return best;
  uint32_t bestDistance = 0xFFFFFFFFu;
  bool found = false;
  for (CZNBuilding* b : Buildings(settlement)) {
    for (const TPoint& q : PointsOfType(b, kPointEnterExit)) {
      // Widened to 64 bits because squares leave the 32-bit range early: 50000 * 50000 =
      // 2500000000 is already above INT32_MAX.
      const int64_t dx = int64_t(q.x) - p.x, dy = int64_t(q.y) - p.y;
      const uint64_t sq = static_cast<uint64_t>(dx * dx + dy * dy);
      // IntSqrt takes 32 bits, so larger squares are capped first. Offsets of 60000 in both
      // directions sum to 7200000000, which becomes 4294967295; all points that far away compare
      // as equal.
      const uint32_t d = IntSqrt(static_cast<uint32_t>(std::min<uint64_t>(sq, 0xFFFFFFFFu)));
      if (!found || d < bestDistance) {
        found = true;
        bestDistance = d;
        best = q;
      }
    }
  }
  return best;
}

namespace {

// --- Settlement functions ---

// A handler that reads one int of a valid settlement (default 0).
#define DM_SETTLEMENT_INT(fn, label, expr)              \
  int32_t fn(ScriptStack* s, const uint8_t*) {          \
    const CZNSettlement* st = PopSettlement(s, label); \
    s->PushInt(st ? static_cast<int32_t>(expr) : 0);    \
    return 0;                                           \
  }

// Both helpers may return null, so each expression that uses them tests the result and falls back
// to 0.
const CZNHolder* HolderOf(const CZNSettlement* st) { return st->GetHolder(); }
const CZNWarehouse* StoreOf(const CZNSettlement* st) { return st->GetWarehouse(); }

// The expressions are evaluated only for a valid settlement, since the macro tests st first.
// Loyalty is stored as 0..1000 and shown to scripts as 0..100, so 456 reads as 45. An error
// message carries the label given here, which can differ from the registered script name; those
// with a null label give 0 without a message.
DM_SETTLEMENT_INT(Population, "scSPopulation", st->population)
DM_SETTLEMENT_INT(MaxPopulation, "scSMaxPopulation", st->maxpop)
DM_SETTLEMENT_INT(UnitsCount, "Settlement::UnitsCount", HolderOf(st) ? HolderOf(st)->list.handles.size() : 0)
DM_SETTLEMENT_INT(MaxUnits, "settlement::maxcount", HolderOf(st) ? HolderOf(st)->maxunits : 0)
DM_SETTLEMENT_INT(Health, "settlement::health", HolderOf(st) ? HolderOf(st)->health : 0)
DM_SETTLEMENT_INT(MaxHealth, "settlement::maxhealth", HolderOf(st) ? HolderOf(st)->maxhealth : 0)
DM_SETTLEMENT_INT(Loyalty, "scSLoyalty", st->loyalty / 10)
DM_SETTLEMENT_INT(Gold, "settlement::gold", StoreOf(st) ? StoreOf(st)->cur_gold : 0)
DM_SETTLEMENT_INT(MaxGold, "settlement::maxgold", StoreOf(st) ? StoreOf(st)->max_gold : 0)
DM_SETTLEMENT_INT(Food, "settlement::food", StoreOf(st) ? StoreOf(st)->cur_food : 0)
DM_SETTLEMENT_INT(MaxFood, "settlement::maxfood", StoreOf(st) ? StoreOf(st)->max_food : 0)
DM_SETTLEMENT_INT(Loan, "Settlement::GetLoan", st->GetLoanPrincipal())
DM_SETTLEMENT_INT(FoodProduction, nullptr, st->foodproduction)
DM_SETTLEMENT_INT(GoldProduction, nullptr, st->goldproduction)
DM_SETTLEMENT_INT(PopulationDied, nullptr, st->popdied)
#undef DM_SETTLEMENT_INT

int32_t Player(ScriptStack* s, const uint8_t*) {
  const CZNSettlement* st = PopSettlement(s, "Settlement::player");
  // Scripts count players from 1: owner 0 is pushed as 1 and owner 15 as 16. A settlement without
  // an owner has number -1 and so gives 0, which leaves -1 to mean an invalid settlement.
  s->PushInt(st ? st->GetPlayerNumber() + 1 : -1);
  return 0;
}

// A handler that gives a valid settlement an int.
#define DM_SETTLEMENT_SET(fn, label, stmt)        \
  int32_t fn(ScriptStack* s, const uint8_t*) {    \
    const int32_t v = s->PopInt();                \
    CZNSettlement* st = PopSettlement(s, label); \
    if (st) stmt;                                 \
    return 0;                                     \
  }

// A settlement without a warehouse ignores the call without a message.
void SetStore(CZNSettlement* st, int32_t i, int32_t v) {
  if (CZNWarehouse* w = st->GetWarehouse()) w->SetCurrent(i, v);
}
// Takes the script's scale of 0..100 and stores ten times the value, so 45 becomes 450. A value
// outside the range is reported and the old loyalty stays.
void SetLoyalty(CZNSettlement* st, int32_t v) {
  if (v < 0 || v > 100) ReportScriptError("Settlement::SetLoyalty: Loyalty must be between 0 and 100");
  else st->loyalty = v * 10;
}
// Lowers loyaltycap and leaves loyalty itself alone. The amount is on the script's scale: 5 takes
// off 50. The subtraction runs in 64 bits and stops at INT32_MIN, so a huge amount cannot wrap
// round to a positive value.
void DecreaseLoyalty(CZNSettlement* st, int32_t v) {
  if (v < 0) ReportScriptError("Settlement::DecreaseLoyalty: Decrease amount must be positive");
  else st->loyaltycap = static_cast<int32_t>(std::max<int64_t>(int64_t(st->loyaltycap) - int64_t(v) * 10, INT32_MIN));
}
// Converts the script's number into the player index, the reverse of what Player does: 1 becomes 0
// and 16 becomes 15. A script cannot remove the owner this way, because 0 is rejected.
void SetOwner(CZNSettlement* st, int32_t v) {
  // Only players 1 to 16 exist: another number changes nothing.
  if (v < 1 || v > 16) ReportScriptError("Settlement::SetPlayer: the player must be between 1 and 16");
  else st->ChangeOwner(v - 1);
}
// Adds to the owner's gold_outpost statistic only; no gold moves in the settlement's store.
// Nothing is counted when the owner's number finds no player.
void GoldConverted(CZNSettlement* st, int32_t v) {
  if (CZNPlayer* p = GetGamePlayer(st->GetPlayerNumber())) GetPlayerStats(p->id).gold_outpost += v;
}

// The macro pops the value before the settlement, and does so even when the settlement turns out
// to be invalid. AddToPopulation adds to the count instead of replacing it, so -30 turns 100 into
// 70. The production setters store the value as given, and SetLoan adds the interest itself.
DM_SETTLEMENT_SET(SetLoyaltyFn, "Settlement::SetLoyalty", SetLoyalty(st, v))
DM_SETTLEMENT_SET(DecreaseLoyaltyFn, "Settlement::DecreaseLoyalty", DecreaseLoyalty(st, v))
DM_SETTLEMENT_SET(SetGold, "settlement::SetGold", SetStore(st, kResourceGold, v))
DM_SETTLEMENT_SET(SetFood, "settlement::SetFood", SetStore(st, kResourceFood, v))
DM_SETTLEMENT_SET(AddToPopulation, "settlement::SetPopulation",
                  st->population = static_cast<int32_t>(int64_t(st->population) + v))
DM_SETTLEMENT_SET(SetPlayerFn, "Settlement::SetPlayer", SetOwner(st, v))
DM_SETTLEMENT_SET(SetLoanFn, "Settlement::RepayLoan", st->SetLoan(v))
DM_SETTLEMENT_SET(SetFoodProduction, nullptr, st->foodproduction = v)
DM_SETTLEMENT_SET(SetGoldProduction, nullptr, st->goldproduction = v)
DM_SETTLEMENT_SET(GoldConvertedFn, "Settlement::GoldConverted", GoldConverted(st, v))
#undef DM_SETTLEMENT_SET

int32_t Equal(ScriptStack* s, const uint8_t*) {
  // Compares the resolved objects, not the references. Two references that both resolve to nothing
  // are therefore equal, and no error is reported for them.
  const CHandleObject* b = ResolveScriptObject(s->PopRef());
  const CHandleObject* a = ResolveScriptObject(s->PopRef());
  s->PushBool(a == b);
  return 0;
}

int32_t Assign(ScriptStack* s, const uint8_t*) {
  // The right-hand side was pushed last and comes off first. It is copied as a bare reference
  // without being resolved, so a variable can also be assigned an empty or dead reference.
  const ScriptRef value = s->PopRef();
  const ScriptRef target = s->PopRef();
  // The target must resolve to room for a whole reference of kScriptRefSize bytes. If it does not,
  // the assignment is reported and nothing is written.
  if (uint8_t* p = s->Resolve(target, kScriptRefSize)) StoreRef(p, value);
  else ReportScriptError("Invalid reference in assignment.");
  return 0;
}

int32_t GetSettlementByName(ScriptStack* s, const uint8_t*) {
  const std::string name = PopScriptText(s);
  const CZNSettlement* found = nullptr;
  // The table has empty entries, hence the null test. The comparison is exact, including case, and
  // if two settlements share a name the one with the lower number is returned.
  if (CZNMap* map = GetCurrentMap())
    for (const CZNSettlement* st : map->settlements)
      if (st && st->name == name) {
        found = st;
        break;
      }
  if (!found) {
    char text[400];
    std::snprintf(text, sizeof text,
                  "Could not find settlement named '%s' in function 'GetSettlement'. Check the spelling.",
                  name.c_str());
    ReportScriptError(text);
  }
  // A failed search still pushes a null object after its message, because the script expects one
  // result from every call.
  PushScriptObject(s, found);
  return 0;
}

int32_t Name(ScriptStack* s, const uint8_t*) {
  const CZNSettlement* st = PopSettlement(s, "Settlement::GetName");
  PushScriptText(s, st ? st->name : std::string());
  return 0;
}

int32_t FirstBldClass(ScriptStack* s, const uint8_t*) {
  const CZNSettlement* st = PopSettlement(s, nullptr);
  PushScriptText(s, st ? st->classoffirstbuilding : std::string());
  return 0;
}

// Enters the unit into the garrison: 1 when it is inside.
int32_t EnterGarrison(CZNSettlement* st, CZNUnit* u, bool force) {
  CZNHolder* h = st->GetHolder();
  return h ? u->EnterHolder(h, force) : 0;
}

// The outcome of the entry is dropped, so a script cannot tell from this call whether the unit got
// in. When both arguments are invalid only the unit is reported.
int32_t ForceAddUnit(ScriptStack* s, const uint8_t*) {
  const char* label = "settlement::forceaddunit";
  CZNUnit* u = Resolve<CZNUnit>(s->PopRef());
  CZNSettlement* st = Resolve<CZNSettlement>(s->PopRef());
  if (!u) SettlementNativesReportParam(label);
  else if (!st) SettlementNativesReportInvalid(label);
  else EnterGarrison(st, u, true);
  return 0;
}

int32_t AddUnit(ScriptStack* s, const uint8_t*) {
  const char* label = "settlement::addunit";
  CZNUnit* u = Resolve<CZNUnit>(s->PopRef());
  CZNSettlement* st = Resolve<CZNSettlement>(s->PopRef());
  // Starts as true, so invalid arguments also answer true. False comes only from EnterGarrison,
  // when a valid unit is refused or the settlement has no holder.
  bool inside = true;
  if (!u) SettlementNativesReportParam(label);
  else if (!st) SettlementNativesReportInvalid(label);
  else inside = EnterGarrison(st, u, false) != 0;
  s->PushBool(inside);
  return 0;
}

int32_t IsFull(ScriptStack* s, const uint8_t*) {
  const CZNSettlement* st = PopSettlement(s, "settlement::isfull");
  const CZNHolder* h = st ? st->GetHolder() : nullptr;
  // A missing settlement or holder counts as full, so a script that asks first will not try to
  // send units in. The holder's own units counter is compared here, while UnitsCount reports the
  // length of its list.
  s->PushBool(!h || h->units >= h->maxunits);
  return 0;
}

int32_t AddUnits(ScriptStack* s, const uint8_t*) {
  ObjList* list = PopObjListValue(s);
  CZNSettlement* st = PopSettlement(s, "settlement::addunits");
  int32_t entered = 0;
  if (st && list) {
    // The list may be a live garrison list, as Units hands out, and entering a holder can change
    // it during the loop. Iterating over a copy keeps the iterators valid.
    const std::deque<uint16_t> handles = list->handles;
    for (uint16_t h : handles) {
      CZNUnit* u = KindOf<CZNUnit>(GetObjectByHandle(h));
      // Dead handles and objects without the unit flag are skipped. A refused unit does not end
      // the loop; it is just missing from the count.
      if (u && (u->dwFlags & kMapObjUnit) && EnterGarrison(st, u, false)) ++entered;
    }
  }
  // The popped list carries a reference of its own. It is given back on every path, also when the
  // settlement was invalid and nothing entered.
  ReleaseObjList(list);
  s->PushInt(entered);
  return 0;
}

int32_t Units(ScriptStack* s, const uint8_t*) {
  CZNSettlement* st = PopSettlement(s, "settlement::getunits");
  CZNHolder* h = st ? st->GetHolder() : nullptr;
  // Scripts get the garrison's own list, not a copy, so a list kept in a variable follows later
  // arrivals and departures. Only an invalid settlement or a missing holder yields a fresh, empty
  // list.
  if (h) PushContainedList(s, h, kHolderUnitListField, &h->list);
  else PushNewObjList(s);
  return 0;
}

int32_t BuildingsFn(ScriptStack* s, const uint8_t*) {
  CZNSettlement* st = PopSettlement(s, nullptr);
  // This too is the live list. It can hold handles whose buildings are gone, which the helper
  // Buildings filters out but a script sees.
  if (st) PushContainedList(s, st, kSettlementBuildingListField, &st->buildinglist);
  else PushNewObjList(s);
  return 0;
}

int32_t IsValid(ScriptStack* s, const uint8_t*) {
  // Resolves the reference directly instead of through PopSettlement, because an invalid object is
  // an expected answer here and not an error to report.
  s->PushBool(ResolveScriptObject(s->PopRef()) != nullptr);
  return 0;
}

int32_t GetCentralBuilding(ScriptStack* s, const uint8_t*) {
  const CZNSettlement* st = PopSettlement(s, "Settlement::GetCentralBuilding");
  PushScriptObject(s, st ? st->GetCentralBuilding() : nullptr);
  return 0;
}

int32_t Find(ScriptStack* s, const uint8_t*) {
  const std::string name = PopScriptText(s);
  const CZNSettlement* st = PopSettlement(s, nullptr);
  const CZNBuilding* found = nullptr;
  // Matches the full class id exactly and takes the first building in list order. No match, or an
  // invalid settlement, gives a null object without a message.
  if (st)
    for (const CZNBuilding* b : Buildings(st))
      if (b->GetScriptClass() && b->GetScriptClass()->GetId() == name) {
        found = b;
        break;
      }
  PushScriptObject(s, found);
  return 0;
}

int32_t CanBeCaptured(ScriptStack* s, const uint8_t*) {
  const char* label = "settlement::CanBeCaptured";
  CZNUnit* u = Resolve<CZNUnit>(s->PopRef());
  CZNSettlement* st = Resolve<CZNSettlement>(s->PopRef());
  // True is the default for invalid arguments as well; false can come only from the settlement's
  // own test.
  bool result = true;
  if (!u) SettlementNativesReportParam(label);
  else if (!st) SettlementNativesReportInvalid(label);
  else result = st->CanBeCapturedBy(u);
  s->PushBool(result);
  return 0;
}

// The point type is a template argument because a handler has a fixed signature: each type becomes
// a function of its own that can be registered. An invalid building gives (-1, -1) without a
// message.
template <int32_t T>
int32_t BuildingPoint(ScriptStack* s, const uint8_t*) {
  CZNBuilding* b = Resolve<CZNBuilding>(s->PopRef());
  const TPoint p = b ? RandomEntityPoint(b, T) : TPoint{-1, -1};
  s->PushPoint(ScriptPoint{p.x, p.y});
  return 0;
}

// Pushes a building, not a point. A script gets a position in two steps: first a building of the
// settlement here, then a point through the Building function of the same name, with a random
// choice in each.
template <int32_t T>
int32_t SettlementPointBuilding(ScriptStack* s, const uint8_t*) {
  CZNSettlement* st = PopSettlement(s, nullptr);
  PushScriptObject(s, st ? RandomBuildingWithPoints(st, T) : nullptr);
  return 0;
}

// False when there is no central building or it has no script class, so callers need no tests of
// their own. One matching name is enough.
bool CentralClassIs(const CZNSettlement* st, std::initializer_list<const char*> names) {
  const CZNBuilding* c = st ? st->GetCentralBuilding() : nullptr;
  if (!c || !c->GetScriptClass()) return false;
  for (const char* n : names)
    if (c->GetScriptClass()->HasName(n)) return true;
  return false;
}

int32_t IsGaul(ScriptStack* s, const uint8_t*) {
  const CZNSettlement* st = PopSettlement(s, nullptr);
  // Decided by the class of the central building, not by the player who owns the settlement.
  s->PushBool(CentralClassIs(st, {"GVillage", "GTownhall", "GShipyard1", "GShipyard2", "GShipyard3", "GShipyard4"}));
  return 0;
}

int32_t IsCity(ScriptStack* s, const uint8_t*) {
  const CZNSettlement* st = PopSettlement(s, nullptr);
  // Only the two town hall classes count, so a village such as GVillage passes IsGaul but is not a
  // city.
  s->PushBool(CentralClassIs(st, {"GTownhall", "RTownhall"}));
  return 0;
}

int32_t MostDamaged(ScriptStack* s, const uint8_t*) {
  CZNSettlement* st = PopSettlement(s, "Settlement::MostDamagedBuilding");
  PushScriptObject(s, MostDamagedBuilding(st));
  return 0;
}

int32_t ClearDamageTaken(ScriptStack* s, const uint8_t*) {
  // Resets the counter by which MostDamagedBuilding ranks, so the next query sees only later
  // damage. Health is not touched, and buildings without exit or launch points are reset too.
  if (CZNSettlement* st = PopSettlement(s, nullptr))
    for (CZNBuilding* b : Buildings(st)) b->damagetaken = 0;
  return 0;
}

int32_t NearEnterExit(ScriptStack* s, const uint8_t*) {
  // The point is the last argument and lies on top, so it must come off before the settlement.
  const ScriptPoint p = s->PopPoint();
  CZNSettlement* st = PopSettlement(s, nullptr);
  const TPoint q = FindNearEnterExit(st, TPoint{p.x, p.y});
  s->PushPoint(ScriptPoint{q.x, q.y});
  return 0;
}

// --- Store functions ---

template <int32_t Resource, bool Boat>
int32_t CreateWagonFn(ScriptStack* s, const uint8_t*) {
  // Indexed by [Boat][Resource], so the order of the names relies on false being 0, kResourceGold
  // being 0 and kResourceFood being 1. A new resource needs a new column here.
  static const char* const kLabels[2][2] = {{"Settlement::CreateMuleGold", "Settlement::CreateMuleFood"},
                                            {"Settlement::CreateBoatGold", "Settlement::CreateBoatFood"}};
  const int32_t n = s->PopInt();
  CZNSettlement* st = PopSettlement(s, kLabels[Boat][Resource]);
  CZNWarehouse* w = st ? st->GetWarehouse() : nullptr;
  // Without a warehouse no wagon is made and the script receives a null object; only an invalid
  // settlement is reported.
  PushScriptObject(s, w ? w->CreateWagon(n, Resource, Boat) : nullptr);
  return 0;
}

// Switches the opponent's object hooks off for its lifetime.
class AIObjectHooksOff {
 public:
  // The whole table is copied before the eight hooks are cleared, so the destructor can put back
  // exactly what was there. Any hook installed during the object's lifetime is lost when the old
  // table returns.
  AIObjectHooksOff() : m_saved(GetAIHooks()) {
    AIHooks& h = GetAIHooks();
    h.registerObject = nullptr;
    h.unregisterObject = nullptr;
    h.onObjectPlaced = nullptr;
    h.onUnitAttacked = nullptr;
    h.onUnitPositionChanged = nullptr;
    h.refreshUnitZone = nullptr;
    h.subtractUnitStrength = nullptr;
    h.addUnitStrength = nullptr;
  }
  ~AIObjectHooksOff() { GetAIHooks() = m_saved; }
  // A copy would write the saved table back a second time, possibly after someone else had changed
  // the hooks.
  AIObjectHooksOff(const AIObjectHooksOff&) = delete;
  AIObjectHooksOff& operator=(const AIObjectHooksOff&) = delete;

 private:
  AIHooks m_saved;
};

int32_t CreateShip(ScriptStack* s, const uint8_t*) {
  CZNSettlement* st = PopSettlement(s, "Settlement::CreateShip");
  CZNShip* ship = nullptr;
  if (st && g_scRegistry) {
    // The computer opponent hears of the ship when its launch ends, not
    // while it is made, placed and garrisoned.
    AIObjectHooksOff hooksOff;
    CZNScriptable* made = nullptr;
    // CreateInstance returns 0 on success. The pointer is tested as well, so a call that succeeds
    // without an object leaves ship null.
    if (!g_scRegistry->CreateInstance("ShipL", &made) && made) {
      ship = KindOf<CZNShip>(made);
      // An instance of some other class has no owner yet, so it must be deleted here or it would
      // leak.
      if (!ship) delete made;
    }
    if (ship) {
      // The owner is set first, so that placing the ship and putting it into the garrison already
      // happen under the right player.
      ship->SetPlayer(st->GetPlayerNumber());
      CZNBuilding* c = st->GetCentralBuilding();
      // A settlement without a central building skips the placing, and the ship still goes into
      // the garrison.
      if (c) ship->SetPos(c->GetEnterPoint(true, TPoint{-1, -1}), true, true);
      // Entry is forced and its result ignored: the script gets the ship even if there is no
      // holder to take it.
      if (CZNHolder* h = st->GetHolder()) ship->EnterHolder(h, true);
    }
  }
  // The hooks are back by now, because hooksOff ended with the block above.
  PushScriptObject(s, ship);
  return 0;
}

template <bool Boat>
int32_t Send(ScriptStack* s, const uint8_t*) {
  CZNSettlement* st = PopSettlement(s, "Settlement::SendMule");
  CZNWarehouse* w = st ? st->GetWarehouse() : nullptr;
  if (!w) return 0;
  CZNWarehouse* t = w->GetSupplyTarget();
  if (!t) {
    // The target no longer exists, so the order is cancelled by writing the null handle. Later
    // calls then find no target until a new supply order is given.
    w->supplyTarget.warehouse_handle = 0xFFFF;
    return 0;
  }
  const CZNSettlement* ts = t->GetSettlement();
  // The sender's owner must have the cease-fire bit set towards the target's owner. If either side
  // has no owner, Relation gives 0 and the supply is cancelled. After a successful send the target
  // is kept, so the next call sends to it again.
  if (ts && (Relation(st->GetPlayerNumber(), ts->GetPlayerNumber()) & kRelCeaseFire)) {
    w->SendWagon(w->supplyTarget, Boat);
  } else {
    w->supplyTarget.warehouse_handle = 0xFFFF;
  }
  return 0;
}

int32_t StartSupplyFood(ScriptStack* s, const uint8_t*) {
  const char* label = "Settlement::StartSupplyFood";
  // The target is the second argument and is popped first, yet the supplying settlement is tested
  // first. If both are invalid, only that one is reported.
  CZNSettlement* t = Resolve<CZNSettlement>(s->PopRef());
  CZNSettlement* st = Resolve<CZNSettlement>(s->PopRef());
  if (!st) SettlementNativesReportInvalid(label);
  else if (!t) SettlementNativesReportParam(label);
  CZNWarehouse* w = st ? st->GetWarehouse() : nullptr;
  CZNWarehouse* tw = t ? t->GetWarehouse() : nullptr;
  if (w && tw) {
    // The record holds the handle of the target's warehouse, not of the settlement, and replaces
    // any earlier target. No wagon leaves here; that happens when the script calls SendMule or
    // SendBoat.
    w->supplyTarget = TZNSupplyRecord(tw->handle, kResourceFood);
    SettlementNativesRebuildLocalCommands();
  }
  return 0;
}

int32_t StopSupply(ScriptStack* s, const uint8_t*) {
  CZNSettlement* st = PopSettlement(s, "Settlement::StopSupply");
  if (CZNWarehouse* w = st ? st->GetWarehouse() : nullptr) {
    // Only the handle is cleared, which is enough to end the supply: Send and Supplied find their
    // target through it. Wagons already on their way are not touched.
    w->supplyTarget.warehouse_handle = 0xFFFF;
    SettlementNativesRebuildLocalCommands();
  }
  return 0;
}

int32_t UnloadWagon(ScriptStack* s, const uint8_t*) {
  const char* label = "Settlement::UnloadWagon";
  CZNWagon* wagon = Resolve<CZNWagon>(s->PopRef());
  CZNSettlement* st = Resolve<CZNSettlement>(s->PopRef());
  if (!st) SettlementNativesReportInvalid(label);
  else if (!wagon) SettlementNativesReportParam(label);
  CZNWarehouse* w = st ? st->GetWarehouse() : nullptr;
  if (w && wagon) {
    // The amount must be credited before the wagon is set to 0, or nothing would arrive. The wagon
    // is emptied whatever the store does with the amount, and it stays in existence.
    w->AddResource(wagon->amount, wagon->type);
    wagon->SetAmount(0);
  }
  return 0;
}

int32_t Supplied(ScriptStack* s, const uint8_t*) {
  CZNSettlement* st = PopSettlement(s, "Settlement::supplied");
  const CZNWarehouse* w = st ? st->GetWarehouse() : nullptr;
  const CZNWarehouse* t = w ? w->GetSupplyTarget() : nullptr;
  // Null is pushed when any link of the chain is missing: the settlement, its store, the target
  // store or the settlement that owns it.
  PushScriptObject(s, t ? t->GetSettlement() : nullptr);
  return 0;
}

// --- Wagon functions ---

CZNWagon* PopWagon(ScriptStack* s, const char* label) {
  CZNWagon* w = Resolve<CZNWagon>(s->PopRef());
  if (!w) SettlementNativesReportInvalid(label);
  return w;
}

int32_t WagonAmount(ScriptStack* s, const uint8_t*) {
  const CZNWagon* w = PopWagon(s, "Wagon::amount");
  s->PushInt(w ? w->amount : 0);
  return 0;
}

int32_t WagonType(ScriptStack* s, const uint8_t*) {
  const CZNWagon* w = PopWagon(s, "Wagon::restype");
  s->PushInt(w ? w->type : 0);
  return 0;
}

template <int32_t Resource>
int32_t WagonSet(ScriptStack* s, const uint8_t*) {
  const int32_t n = s->PopInt();
  // Overwrites both the type and the amount of the load; whatever the wagon carried before is not
  // returned to a store.
  if (CZNWagon* w = PopWagon(s, Resource == kResourceFood ? "Wagon::SetFood" : "Wagon::SetGold")) {
    w->SetType(Resource);
    w->SetAmount(n);
  }
  return 0;
}

template <int32_t Resource>
int32_t WagonLoad(ScriptStack* s, const uint8_t*) {
  const int32_t n = s->PopInt();
  // Unlike WagonSet, this hands the whole request to LoadAtTownHall and changes neither type nor
  // amount itself.
  if (CZNWagon* w = PopWagon(s, Resource == kResourceFood ? "Wagon::LoadFoodEx" : "Wagon::LoadGoldEx"))
    w->LoadAtTownHall(n, Resource);
  return 0;
}

// --- Item holder functions ---

CZNItemHolder* PopItemHolder(ScriptStack* s, const char* label) {
  CZNItemHolder* h = Resolve<CZNItemHolder>(s->PopRef());
  if (!h) SettlementNativesReportInvalid(label);
  return h;
}

int32_t HolderAddItem(ScriptStack* s, const uint8_t*) {
  const std::string type = PopScriptText(s);
  CZNItemHolder* h = PopItemHolder(s, "ItemHolder::AddItem");
  // Answers whether the item type exists, not whether the holder kept the item: a refused item is
  // deleted and the result is still true. An invalid holder gives false.
  bool exists = false;
  if (h) {
    CZNItem* item = CreateItemByType(type.c_str());
    exists = item != nullptr;
    // An item the inventory refuses belongs to nothing: it is deleted.
    if (item && !h->AddItem(item)) delete item;
  }
  s->PushBool(exists);
  return 0;
}

int32_t HolderCount(ScriptStack* s, const uint8_t*) {
  const CZNItemHolder* h = PopItemHolder(s, "ItemHolder::count");
  s->PushInt(h ? h->GetItemCount() : 0);
  return 0;
}

int32_t HolderHasItem(ScriptStack* s, const uint8_t*) {
  const std::string type = PopScriptText(s);
  const CZNItemHolder* h = PopItemHolder(s, "ItemHolder::HasItem");
  // FindItemByName gives an index, and 0 is a valid one, so the test is for >= 0. An invalid
  // holder is reported and counts as not having the item.
  s->PushBool(h && h->FindItemByName(type.c_str()) >= 0);
  return 0;
}

int32_t HolderRemoveItem(ScriptStack* s, const uint8_t*) {
  const std::string type = PopScriptText(s);
  CZNItemHolder* h = PopItemHolder(s, "ItemHolder::RemoveItem");
  if (!h) return 0;
  const int32_t i = h->FindItemByName(type.c_str());
  if (i < 0) {
    char text[400];
    std::snprintf(text, sizeof text, "ItemHolder::RemoveItem: Item %s was not found!", type.c_str());
    ReportScriptError(text);
    return 0;
  }
  // Removes a single item per call, the one the search found. The cast cannot wrap, since negative
  // results returned above.
  h->RemoveItem(static_cast<uint32_t>(i), true);
  return 0;
}

int32_t HolderRemoveAll(ScriptStack* s, const uint8_t*) {
  CZNItemHolder* h = PopItemHolder(s, "ItemHolder::RemoveAll");
  // The holder may die with its last item; its handle tells.
  const uint16_t handle = h ? h->handle : kScriptNullHandle;
  // Index 0 exists as long as the count is above 0. After each removal the holder is looked up
  // again by handle, because the old pointer may dangle; a null result ends the loop.
  while (h && h->GetItemCount() > 0) {
    h->RemoveItem(0, true);
    h = KindOf<CZNItemHolder>(GetObjectByHandle(handle));
  }
  return 0;
}

}  // namespace

// Each entry gives the handler, the script name, the result type and the argument types in call
// order. Handlers pop without checking types, in the reverse of that order, so a change to a list
// here must be matched in its handler.
int32_t RegisterSettlementFunctions(ScriptHost* h) {
  const uint16_t st = kScriptTypeSettlement, u = kScriptTypeUnit, b = kScriptTypeBuilding, ol = kScriptTypeObjList;
  const uint16_t I = kScriptInt, B = kScriptBool, S = kScriptStr, P = kScriptPoint, V = kScriptVoid;
  const uint16_t stRef = static_cast<uint16_t>(st | kScriptRefFlag);
  h->RegisterFunction(Equal, "==", B, {st, st});
  // The left side is declared as a reference to a settlement, which gives Assign an address to
  // write to instead of a value.
  h->RegisterFunction(Assign, "=", V, {stRef, st});
  h->RegisterFunction(GetSettlementByName, "GetSettlement", st, {S});
  h->RegisterFunction(Population, "Settlement::population", I, {st});
  h->RegisterFunction(MaxPopulation, "Settlement::max_population", I, {st});
  h->RegisterFunction(Name, "Settlement::name", S, {st});
  h->RegisterFunction(ForceAddUnit, "Settlement::ForceAddUnit", V, {st, u});
  h->RegisterFunction(AddUnit, "Settlement::AddUnit", B, {st, u});
  h->RegisterFunction(IsFull, "Settlement::IsFull", B, {st});
  h->RegisterFunction(AddUnits, "Settlement::AddUnits", I, {st, ol});
  h->RegisterFunction(Units, "Settlement::Units", ol, {st});
  h->RegisterFunction(UnitsCount, "Settlement::UnitsCount", I, {st});
  h->RegisterFunction(MaxUnits, "Settlement::max_units", I, {st});
  h->RegisterFunction(Health, "Settlement::health", I, {st});
  h->RegisterFunction(MaxHealth, "Settlement::max_health", I, {st});
  h->RegisterFunction(Loyalty, "Settlement::loyalty", I, {st});
  h->RegisterFunction(SetLoyaltyFn, "Settlement::SetLoyalty", V, {st, I});
  h->RegisterFunction(DecreaseLoyaltyFn, "Settlement::DecreaseLoyalty", V, {st, I});
  h->RegisterFunction(Gold, "Settlement::gold", I, {st});
  h->RegisterFunction(MaxGold, "Settlement::max_gold", I, {st});
  h->RegisterFunction(Food, "Settlement::food", I, {st});
  h->RegisterFunction(MaxFood, "Settlement::max_food", I, {st});
  h->RegisterFunction(SetGold, "Settlement::SetGold", V, {st, I});
  h->RegisterFunction(SetFood, "Settlement::SetFood", V, {st, I});
  h->RegisterFunction(AddToPopulation, "Settlement::AddToPopulation", V, {st, I});
  h->RegisterFunction(Player, "Settlement::player", I, {st});
  h->RegisterFunction(SetPlayerFn, "Settlement::SetPlayer", V, {st, I});
  h->RegisterFunction(IsValid, "Settlement::IsValid", B, {st});
  h->RegisterFunction(Loan, "Settlement::loan", I, {st});
  h->RegisterFunction(SetLoanFn, "Settlement::SetLoan", V, {st, I});
  h->RegisterFunction(GetCentralBuilding, "Settlement::GetCentralBuilding", b, {st});
  h->RegisterFunction(FoodProduction, "Settlement::FoodProduction", I, {st});
  h->RegisterFunction(GoldProduction, "Settlement::GoldProduction", I, {st});
  h->RegisterFunction(SetFoodProduction, "Settlement::SetFoodProduction", V, {st, I});
  h->RegisterFunction(SetGoldProduction, "Settlement::SetGoldProduction", V, {st, I});
  h->RegisterFunction(BuildingsFn, "Settlement::Buildings", ol, {st});
  h->RegisterFunction(Find, "Settlement::Find", b, {st, S});
  h->RegisterFunction(FirstBldClass, "Settlement::FirstBldClass", S, {st});
  h->RegisterFunction(CanBeCaptured, "Settlement::CanBeCaptured", B, {st, u});
  // The same four names are registered twice: for a building they return a point, for a settlement
  // a building that has such points.
  h->RegisterFunction(BuildingPoint<kPointEnterExit>, "Building::GetEnterExit", P, {b});
  h->RegisterFunction(BuildingPoint<kPointWater>, "Building::GetWaterSource", P, {b});
  h->RegisterFunction(BuildingPoint<kPointGoods>, "Building::GetGoodsSource", P, {b});
  h->RegisterFunction(BuildingPoint<kPointFix>, "Building::GetFixSite", P, {b});
  h->RegisterFunction(SettlementPointBuilding<kPointEnterExit>, "Settlement::GetEnterExit", b, {st});
  h->RegisterFunction(SettlementPointBuilding<kPointWater>, "Settlement::GetWaterSource", b, {st});
  h->RegisterFunction(SettlementPointBuilding<kPointGoods>, "Settlement::GetGoodsSource", b, {st});
  h->RegisterFunction(SettlementPointBuilding<kPointFix>, "Settlement::GetFixSite", b, {st});
  h->RegisterFunction(IsGaul, "Settlement::IsGaul", B, {st});
  h->RegisterFunction(MostDamaged, "Settlement::MostDamagedBuilding", b, {st});
  h->RegisterFunction(ClearDamageTaken, "Settlement::ClearDamageTaken", V, {st});
  h->RegisterFunction(NearEnterExit, "Settlement::FindNearEnterExit", P, {st, P});
  h->RegisterFunction(IsCity, "Settlement::IsCity", B, {st});
  h->RegisterFunction(PopulationDied, "Settlement::PopulationDied", I, {st});
  h->RegisterFunction(GoldConvertedFn, "Settlement::GoldConverted", V, {st, I});
  return 0;
}

// The template arguments must agree with the script name beside them, as nothing else ties the two
// together. The order functions here share the supply target kept in the settlement's warehouse.
int32_t RegisterWarehouseFunctions(ScriptHost* h) {
  const uint16_t st = kScriptTypeSettlement, w = kScriptTypeWagon;
  const uint16_t I = kScriptInt, V = kScriptVoid;
  h->RegisterFunction(CreateWagonFn<kResourceFood, false>, "Settlement::CreateMuleFood", w, {st, I});
  h->RegisterFunction(CreateWagonFn<kResourceGold, false>, "Settlement::CreateMuleGold", w, {st, I});
  h->RegisterFunction(CreateWagonFn<kResourceFood, true>, "Settlement::CreateBoatFood", w, {st, I});
  h->RegisterFunction(CreateWagonFn<kResourceGold, true>, "Settlement::CreateBoatGold", w, {st, I});
  h->RegisterFunction(CreateShip, "Settlement::CreateShip", kScriptTypeShip, {st});
  h->RegisterFunction(Send<false>, "Settlement::SendMule", V, {st});
  h->RegisterFunction(Send<true>, "Settlement::SendBoat", V, {st});
  h->RegisterFunction(StartSupplyFood, "Settlement::StartSupplyFood", V, {st, st});
  h->RegisterFunction(StopSupply, "Settlement::StopSupply", V, {st});
  h->RegisterFunction(UnloadWagon, "Settlement::UnloadWagon", V, {st, w});
  h->RegisterFunction(Supplied, "Settlement::supplied", st, {st});
  return 0;
}

// The Set functions write the load directly, while the Load functions go through LoadAtTownHall;
// both take the resource from the template argument.
int32_t RegisterWagonFunctions(ScriptHost* h) {
  const uint16_t w = kScriptTypeWagon, I = kScriptInt, V = kScriptVoid;
  h->RegisterFunction(WagonAmount, "Wagon::amount", I, {w});
  h->RegisterFunction(WagonType, "Wagon::restype", I, {w});
  h->RegisterFunction(WagonSet<kResourceFood>, "Wagon::SetFood", V, {w, I});
  h->RegisterFunction(WagonSet<kResourceGold>, "Wagon::SetGold", V, {w, I});
  h->RegisterFunction(WagonLoad<kResourceFood>, "Wagon::LoadFood", V, {w, I});
  h->RegisterFunction(WagonLoad<kResourceGold>, "Wagon::LoadGold", V, {w, I});
  return 0;
}

// Items are named by their type text in all three functions that take one; scripts never see an
// item index.
int32_t RegisterItemHolderFunctions(ScriptHost* h) {
  const uint16_t ih = kScriptTypeItemHolder, S = kScriptStr;
  h->RegisterFunction(HolderAddItem, "ItemHolder::AddItem", kScriptBool, {ih, S});
  h->RegisterFunction(HolderCount, "ItemHolder::count", kScriptInt, {ih});
  h->RegisterFunction(HolderHasItem, "ItemHolder::HasItem", kScriptBool, {ih, S});
  h->RegisterFunction(HolderRemoveItem, "ItemHolder::RemoveItem", kScriptVoid, {ih, S});
  h->RegisterFunction(HolderRemoveAll, "ItemHolder::RemoveAll", kScriptVoid, {ih});
  return 0;
}
