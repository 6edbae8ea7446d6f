// How a settlement fits together: the settlement owns its holder (the
// garrison) and its warehouse (the store) and refers to them by handle; its
// buildings refer to it by handle and it lists them in order of joining.
// The seven threads each do one step and reschedule themselves after their
// interval (the icon thread runs once). The owner is kept both as the
// player record (null without a game) and as its number, so that the
// settlement's rules read the same with or without a running game.
#include "game/objects/settlement.h"
#include "game/view/zoom_map.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "foundation/file.h"
#include "foundation/geometry.h"
#include "foundation/hash_ini.h"
#include "foundation/int_math.h"
#include "foundation/log.h"
#include "foundation/random.h"
#include "game/objects/object_controls.h"
#include "game/map/map.h"
#include "game/objects/building.h"
#include "game/objects/holder.h"
#include "game/objects/item_holder.h"
#include "game/objects/wagon.h"
#include "game/objects/unit.h"
#include "game/objects/warehouse.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_class.h"
#include "game/shell/basic_game.h"
#include "game/shell/game_loop.h"
#include "game/map/running_game.h"
#include "game/shell/ai_hooks.h"
#include "persist/class_registry.h"
#include "persist/object_handles.h"
#include "persist/persist_stream.h"
#include "sprites/zn_image.h"


DM_DEFINE_CLASS(CZNSettlement)

namespace {

// One set of values shared by all settlements. Both full constructors and loading read it again
// from the ini, so a value changed through SettlementConstants() may be overwritten when the next
// settlement appears.
TSettlementConstants g_constants;

// A thread interval that never reschedules a step at the same game time.
uint32_t Interval(int32_t ms) { return static_cast<uint32_t>(std::max(ms, 1)); }

// A missing class and an unset property both read as 0, so callers never see the unset marker and
// can use the result directly as a flag or an amount.
int32_t SettlementClassInt(const CZNScriptClass* c, ClassIntProp prop) {
  const int32_t v = c ? c->GetInt(prop) : CZNScriptClass::kUnsetInt;
  return v == CZNScriptClass::kUnsetInt ? 0 : v;
}

// A -1 argument stands for the class's value.
int32_t ArgOrClass(int32_t arg, const CZNScriptClass* c, ClassIntProp prop) {
  return arg == -1 ? SettlementClassInt(c, prop) : arg;
}

bool IsMilitary(const CZNScriptObj* o) { return o && IsOfClass(o->GetScriptClass(), "Military"); }

// IsMilitary over many objects in a row: the class "Military" is looked up
// once, and the answer for the class last tested is kept, since a crowd's
// objects come in runs of one class.
class MilitaryTest {
 public:
  // Without a registry or a "Military" class the test answers false for every object. The class
  // pointers are kept raw, so an instance is meant to live no longer than one walk over a list.
  MilitaryTest() : military_(g_scRegistry ? g_scRegistry->FindClass("Military") : nullptr) {}
  bool operator()(const CZNScriptObj* o) {
    const CZNScriptClass* c = o ? o->GetScriptClass() : nullptr;
    if (!c || !military_) return false;
    // c is not null here, so the initial null in last_ can't match and the first object always
    // computes its answer.
    if (c != last_) {
      last_ = c;
      lastAnswer_ = military_->IsBaseOf(c);
    }
    return lastAnswer_;
  }

 private:
  const CZNScriptClass* military_;
  const CZNScriptClass* last_ = nullptr;
  bool lastAnswer_ = false;
};

void RebuildLocalCommands() {
  RebuildSelectionCommands();
}

// GetPlayerStats hands out a reference, which can't express "no such player". The null returned
// here lets callers skip the statistics when there is no player record.
CZNPlayerStats* StatsOf(int32_t player) {
  CZNPlayer* p = GetGamePlayer(player);
  return p ? &GetPlayerStats(player) : nullptr;
}

}  // namespace

TSettlementConstants& SettlementConstants() { return g_constants; }

// Without the ini the present values stay. The constructors call this before they copy a
// production base, since a settlement keeps its own goldproduction and foodproduction from then
// on.
void ReadSettlementConstants() {
  if (!g_constIni) return;
  struct Key {
    const char* name;
    int32_t* value;
  };
  TSettlementConstants& c = g_constants;
  const Key keys[] = {
      {"PopulationDecreasePercent", &c.PopulationDecreasePercent},
      {"PopulationDecreaseInterval", &c.PopulationDecreaseInterval},
      {"PopulationGrowthRate", &c.PopulationGrowthRate},
      {"PopulationGrowthInterval", &c.PopulationGrowthInterval},
      {"MinPopulation", &c.MinPopulation},
      {"RepairInterval", &c.RepairInterval},
      {"ProductionGoldBase", &c.ProductionGoldBase},
      {"ProductionFoodBase", &c.ProductionFoodBase},
      {"ProductionInterval", &c.ProductionInterval},
      {"BaseFireRate", &c.BaseFireRate},
      {"LoanInterestPercent", &c.LoanInterestPercent},
      {"LoyaltyInterval", &c.LoyaltyInterval},
      {"LoyaltyCapInterval", &c.LoyaltyCapInterval},
      {"LoyaltyChangeCap", &c.LoyaltyChangeCap},
      {"LoyaltyIncreasePerUnit", &c.LoyaltyIncreasePerUnit},
  };
  for (const Key& k : keys) g_constIni->GetInt("GamePlay", k.name, k.value);
}

// --- Construction ---

CZNSettlement::CZNSettlement() { buildinglist.owned = 1; }

// Builds a settlement from a kind instead of a script class. Only the first building's class and
// one production depend on the kind; the capture and attack flags and the exit interval keep their
// defaults.
CZNSettlement::CZNSettlement(int32_t id_, int32_t player_, int32_t kind, int32_t maxpop_, int32_t maxunits,
                             int32_t population_, int32_t maxGold, int32_t maxFood, int32_t gold, int32_t food,
                             const char* iconName)
    : CZNThreadable(GetGameThreadManager(0), true, true), id(id_), maxpop(maxpop_), population(population_) {
  ReadSettlementConstants();
  switch (kind) {
    case kSettlementTownhall:
      classoffirstbuilding = "Townhall";
      goldproduction = g_constants.ProductionGoldBase;
      break;
    case kSettlementVillage:
      classoffirstbuilding = "Village";
      foodproduction = g_constants.ProductionFoodBase;
      break;
    default:
      // Kinds above 3 are taken as outposts.
      classoffirstbuilding = "Outpost";
      break;
  }
  iconname = iconName ? iconName : "";
  Construct(player_, maxunits, maxGold, maxFood, gold, food);
  LoadIcon(false);
}

// Builds a settlement from a script class, where -1 for an amount means the class's own value. The
// argument order differs from the constructor above: food comes before gold here, while Construct
// takes gold first.
CZNSettlement::CZNSettlement(int32_t id_, int32_t player_, CZNScriptClass* c, int32_t maxpop_, int32_t population_,
                             int32_t maxunits, int32_t food, int32_t gold, int32_t maxfood, int32_t maxgold)
    : CZNThreadable(GetGameThreadManager(0), true, true), id(id_) {
  ReadSettlementConstants();
  if (c) classoffirstbuilding = c->GetId();
  canbecaptured = SettlementClassInt(c, kClassPropCanBeCaptured);
  canbeattacked = SettlementClassInt(c, kClassPropCanBeAttacked);
  // The class property is only a yes or no: a value of 5 gives the same gold base as a value of 1.
  goldproduction = SettlementClassInt(c, kClassPropProducesGold) ? g_constants.ProductionGoldBase : 0;
  foodproduction = SettlementClassInt(c, kClassPropProducesFood) ? g_constants.ProductionFoodBase : 0;
  // A maxpop_ of -1 takes the class's value, or 0 if the class leaves it unset; a passed 0 stays
  // 0.
  maxpop = ArgOrClass(maxpop_, c, kClassPropMaxPopulation);
  population = ArgOrClass(population_, c, kClassPropPopulation);
  exitinterval = SettlementClassInt(c, kClassPropExitInterval);
  if (c && c->GetText(kClassPropSettlementIconName) != CZNScriptClass::kUnsetText)
    iconname = c->GetText(kClassPropSettlementIconName);
  Construct(player_, ArgOrClass(maxunits, c, kClassPropMaxUnits), ArgOrClass(maxgold, c, kClassPropSettlementMaxGold),
            ArgOrClass(maxfood, c, kClassPropSettlementMaxFood), ArgOrClass(gold, c, kClassPropSettlementGold),
            ArgOrClass(food, c, kClassPropSettlementFood));
  LoadIcon(true);
}

void CZNSettlement::Construct(int32_t p, int32_t maxunits, int32_t maxGold, int32_t maxFood, int32_t gold,
                              int32_t food) {
  AllocThreadSlots();
  // Scripts refer to the two lists in place: they are never theirs to free.
  buildinglist.owned = 1;
  // A number outside 0..15 becomes -1, meaning no owner. Code that shifts by playerNumber or looks
  // up its record depends on this range.
  playerNumber = p >= 0 && p <= 15 ? p : -1;
  player = playerNumber >= 0 ? GetGamePlayer(playerNumber) : nullptr;
  // The holder and the warehouse are given this settlement's handle, and only their handles are
  // kept here. PersistGarrisonAndStore later checks the same link from the other side.
  auto* h = new CZNHolder(handle, maxunits);
  h->list.owned = 1;
  h->Init();
  holder = h->handle;
  auto* w = new CZNWarehouse(handle, maxGold, maxFood, gold, food);
  w->Init();
  warehouse = w->handle;
}

CZNSettlement::~CZNSettlement() {
  if (deletebuildings) {
    // The loop walks a copy because anything that ends in RemoveBuilding would change the list
    // under the iterator. Each handle is resolved at its turn, so a building already gone is
    // skipped.
    const std::deque<uint16_t> copy = buildinglist.handles;
    for (uint16_t h : copy)
      if (CZNBuilding* b = KindOf<CZNBuilding>(GetObjectByHandle(h))) b->Delete();
  }
  // The holder and the warehouse are owned, so they go with the settlement whether or not its
  // buildings do. Clearing each handle at once keeps later lookups from using a number that may be
  // given out again.
  delete GetHolder();
  holder = 0xFFFF;
  delete GetWarehouse();
  warehouse = 0xFFFF;
  // The icon shows iconImage: it goes first.
  delete static_cast<CWindow*>(iconWindow);
  iconWindow = nullptr;
  delete iconImage;
  iconImage = nullptr;
  KillAllThreads();
}

// Replaces the icon image with the one named by iconname. The old image goes first, so a failed
// load leaves no icon; withName only decides whether the log message includes the name.
void CZNSettlement::LoadIcon(bool withName) {
  delete iconImage;
  iconImage = nullptr;
  // A settlement without an icon name has no icon; nothing is reported.
  if (iconname.empty()) return;
  CZNImage* image = nullptr;
  // A non-null result means failure, but image may have been set by then, so it is deleted on this
  // path too.
  if (LoadZNImage(iconname.c_str(), 1, 1, 0, &image) != nullptr || !image) {
    delete image;
    if (CLog* log = GetLog()) {
      if (withName) log->Error("Can't load Settlement Icon %s", iconname.c_str());
      else log->Error("Can't load Settlement Icon");
    }
    return;
  }
  iconImage = image;
}

// Decides after loading whether the icon step has to run again: either there is an image to show,
// or the central building's class asks for a "black" or "color" minimap icon.
bool CZNSettlement::WantsIconThread() const {
  if (iconImage) return true;
  const CZNBuilding* c = GetCentralBuilding();
  const std::string type = c && c->GetScriptClass() ? c->GetScriptClass()->GetText(kClassPropMinimapIconType) : "";
  return type == "black" || type == "color";
}

void CZNSettlement::Init() {
  AllocThreadSlots();
  // In the editor the slots exist but nothing is scheduled, so production, repair, growth and
  // loyalty stand still there.
  if (g_shell.editor) return;
  for (uint32_t t : {kSettlementThreadProduction, kSettlementThreadRepair, kSettlementThreadGrowth,
                     kSettlementThreadDecrease, kSettlementThreadIcon, kSettlementThreadLoyaltyGain,
                     kSettlementThreadLoyaltyApply})
    Schedule(t, 0);
}

// --- Threads ---

void CZNSettlement::OnThread(ThreadRecord* record) {
  switch (record->threadId) {
    case kSettlementThreadProduction: ProductionThread(record); break;
    case kSettlementThreadRepair: RepairThread(record); break;
    case kSettlementThreadGrowth: GrowthThread(record); break;
    case kSettlementThreadDecrease: DeclineThread(record); break;
    case kSettlementThreadIcon: MarkerThread(record); break;
    case kSettlementThreadLoyaltyGain: MilitaryThread(record); break;
    case kSettlementThreadLoyaltyApply: LoyaltyThread(record); break;
    // An unknown id is logged and not rescheduled, so it can't repeat the message at every
    // interval.
    default:
      if (CLog* log = GetLog()) log->Write("Invalid thread ID: %d", static_cast<int32_t>(record->threadId));
      break;
  }
}

// Income is the production times the population in percent, and gold pays off the loan before any
// reaches the store. With goldproduction 200 and population 30 the amount is 60: a loan of 45
// drops to 0 and 15 is stored, while a loan of 100 drops to 40 and nothing is stored. Below
// MinPopulation neither resource is produced.
void CZNSettlement::ProductionThread(ThreadRecord* record) {
  // Players 14 and 15 go through the same steps with an amount of 0, so their settlements keep the
  // thread running but earn nothing.
  const bool special = playerNumber == 14 || playerNumber == 15;
  CZNWarehouse* store = GetWarehouse();
  if (goldproduction != 0 && population >= g_constants.MinPopulation) {
    // 64-bit product: large productions and populations never wrap.
    const int32_t amount =
        special ? 0 : static_cast<int32_t>(int64_t(goldproduction) * population / 100);
    if (loan >= amount) {
      loan -= amount;
    } else {
      const int32_t rest = amount - loan;
      if (loan != 0) {
        loan = 0;
        RebuildLocalCommands();
      }
      if (store) store->AddResource(rest, kResourceGold);
    }
    // The statistic takes the full amount, including the part that went into the loan.
    if (CZNPlayerStats* st = StatsOf(playerNumber)) st->gold_townhall += amount;
  }
  if (foodproduction != 0 && population >= g_constants.MinPopulation && store) {
    store->AddResource(special ? 0 : static_cast<int32_t>(int64_t(foodproduction) * population / 100), kResourceFood);
  }
  RescheduleThread(record, Interval(g_constants.ProductionInterval));
}

// Spends the holder's repair rate as one budget over the buildings in turn, starting at
// firsttorepair so that the same building isn't always served first. With 4 buildings, start 2 and
// rate 10, building 2 uses 3 and building 3 uses the other 7; the walk stops there and the next
// step starts at (3 + 1) % 4 = 0.
void CZNSettlement::RepairThread(ThreadRecord* record) {
  CZNHolder* h = GetHolder();
  const int32_t r = h ? h->GetRepairRate() : 0;
  const uint32_t n = static_cast<uint32_t>(buildinglist.handles.size());
  if (n > 0) {
    // The list may have shrunk since the last step, so the saved index is brought back into range
    // before use. The check for n > 0 also keeps this from dividing by zero.
    firsttorepair %= n;
    if (r > 0) {
      int32_t left = r;
      const uint32_t start = firsttorepair;
      uint32_t last = start;  // a walk that runs to its end counts the start
      bool stopped = false;
      for (uint32_t k = 0; k < n && !stopped; ++k) {
        const uint32_t i = (start + k) % n;
        CZNBuilding* b = KindOf<CZNBuilding>(GetObjectByHandle(buildinglist.handles[i]));
        if (!b) continue;
        const int32_t used = b->Repair(left);
        // Using up the whole remainder ends the walk; a building that needs less passes the rest
        // on to the next one.
        if (used >= left) {
          last = i;
          stopped = true;
        } else {
          left -= used;
        }
      }
      // A walk that ran to its end counts its start as the last visited.
      firsttorepair = ((stopped ? last : start) + 1) % n;
    }
  }
  RescheduleThread(record, Interval(g_constants.RepairInterval));
}

// Growth works only from MinPopulation up to maxpop, so a settlement that has fallen below the
// minimum doesn't recover through this thread. The sum is capped: 98 plus a rate of 5 with maxpop
// 100 gives 100.
void CZNSettlement::GrowthThread(ThreadRecord* record) {
  if (playerNumber != 14 && playerNumber != 15 && population < maxpop && population >= g_constants.MinPopulation)
    population = static_cast<int32_t>(std::min<int64_t>(int64_t(population) + g_constants.PopulationGrowthRate, maxpop));
  RescheduleThread(record, Interval(g_constants.PopulationGrowthInterval));
}

void CZNSettlement::DeclineThread(ThreadRecord* record) {
  if (population > maxpop) {
    // The loss is a percentage of the excess, not of the whole population. At 10 percent, 130
    // people with maxpop 100 lose 3. An excess of 4 would give 0 by integer division, so at least
    // 1 leaves; otherwise the last few would stay for good.
    const int64_t step = (int64_t(population) - maxpop) * g_constants.PopulationDecreasePercent / 100;
    population -= static_cast<int32_t>(std::max<int64_t>(1, std::min<int64_t>(step, int64_t(population) - maxpop)));
  }
  RescheduleThread(record, Interval(g_constants.PopulationDecreaseInterval));
}

void CZNSettlement::MarkerThread(ThreadRecord*) {
  // The icon step runs once: an outline icon on the zoom map (the window
  // field stays clear), else the settlement icon, which becomes the icon
  // window. Without a zoom map (tools, headless runs) nothing is made.
  iconWindow = static_cast<CWindow*>(CreateSettlementZoomIcon(this));
}

// Gathers loyalty in loyaltycap, which LoyaltyThread later applies and clears. Each step adds 3
// plus LoyaltyIncreasePerUnit for each living military unit, so 4 units at 2 each add 11. The
// garrison counts even when there is no central building or owner.
void CZNSettlement::MilitaryThread(ThreadRecord* record) {
  int32_t count = 0;
  CZNBuilding* central = GetCentralBuilding();
  CZNMap* map = GetCurrentMap();
  MilitaryTest isMilitary;
  // The player mask below shifts by playerNumber, and a negative shift is undefined, so an
  // ownerless settlement must not get that far.
  if (central && map && playerNumber >= 0) {
    MapObjList list;
    // The search reaches 160 percent of the central building's sight: a sight of 500 gives a
    // radius of 800.
    const int32_t radius = static_cast<int32_t>(int64_t(central->sight) * 160 / 100);
    map->ForEachObjInCircle(&list, central->GetPos(), radius, 1u << playerNumber, nullptr, 0, playerNumber);
    for (MapSlotObj* o : list) {
      const CZNScriptObj* so = o->AsScriptObj();
      if (so && !so->IsDead() && isMilitary(so) && !(so->dwFlags & kMapObjTemplate)) ++count;
    }
  }
  if (CZNHolder* h = GetHolder())
    for (const CZNUnit* u : h->Units())
      if (!u->IsDead() && isMilitary(u)) ++count;
  loyaltycap = static_cast<int32_t>(std::clamp<int64_t>(
      int64_t(loyaltycap) + int64_t(g_constants.LoyaltyIncreasePerUnit) * count + 3, INT32_MIN, INT32_MAX));
  RescheduleThread(record, Interval(g_constants.LoyaltyInterval));
}

void CZNSettlement::LoyaltyThread(ThreadRecord* record) {
  // The absolute value keeps the lower bound of the clamp below the upper one even if the constant
  // is negative.
  const int64_t cap = std::abs(int64_t(g_constants.LoyaltyChangeCap) * 10);
  // With LoyaltyChangeCap 5 the limit is 50, so a gathered 80 counts as 50 and loyalty 970 ends at
  // 1000. The 30 above the limit is dropped, not carried over, because loyaltycap is cleared
  // below.
  const int64_t d = std::clamp<int64_t>(loyaltycap, -cap, cap);
  loyalty = static_cast<int32_t>(std::clamp<int64_t>(int64_t(loyalty) + d, 0, 1000));
  loyaltycap = 0;
  RescheduleThread(record, Interval(g_constants.LoyaltyCapInterval));
}

// --- Buildings ---

void CZNSettlement::AddBuilding(uint16_t h) {
  CZNBuilding* b = KindOf<CZNBuilding>(GetObjectByHandle(h));
  if (!b) return;
  // A building coming from another settlement leaves that list first. RemoveBuilding also clears
  // the building's settlement handle, which is why the new handle is set only at the end of this
  // method.
  if (b->GetSettlementHandle() != 0xFFFF && b->GetSettlementHandle() != handle) {
    if (CZNSettlement* old = GetSettlementByHandle(b->GetSettlementHandle())) old->RemoveBuilding(h);
  }
  buildinglist.handles.push_back(h);
  // A central building that joins later takes the place of the earlier one.
  if (SettlementClassInt(b->GetScriptClass(), kClassPropIsCentralBuilding)) centralbuilding = h;
  b->SetSettlementHandle(handle);
}

// The list entry goes even when the handle no longer resolves, so this also works for a building
// that has already disappeared.
void CZNSettlement::RemoveBuilding(uint16_t h) {
  buildinglist.RemoveFirst(h);
  if (CZNBuilding* b = KindOf<CZNBuilding>(GetObjectByHandle(h))) b->SetSettlementHandle(0xFFFF);
}

CZNBuilding* CZNSettlement::FindBuildingOfKind(const char* className) const {
  for (uint16_t h : buildinglist.handles) {
    CHandleObject* o = GetObjectByHandle(h);
    if (o && o->IsKindOf(className)) return KindOf<CZNBuilding>(o);
  }
  return nullptr;
}

// Null means either that no central building was set or that its handle no longer resolves to a
// building, so callers have to allow for null at any time.
CZNBuilding* CZNSettlement::GetCentralBuilding() const {
  return centralbuilding == 0xFFFF ? nullptr : KindOf<CZNBuilding>(GetObjectByHandle(centralbuilding));
}

// Returns (-1, -1) when there is no central building; callers must check for it before using the
// point as a map position.
TPoint CZNSettlement::GetPos() const {
  const CZNBuilding* c = GetCentralBuilding();
  return c ? c->GetPos() : TPoint{-1, -1};
}

void CZNSettlement::NotifyBuildingsUnitEntered(uint16_t unit) {
  // A building's reaction may change the list, so the notices go out over a copy, and a building
  // removed meanwhile is skipped when its handle fails to resolve.
  const std::deque<uint16_t> copy = buildinglist.handles;
  for (uint16_t h : copy)
    if (CZNBuilding* b = KindOf<CZNBuilding>(GetObjectByHandle(h))) b->OnUnitEnteredSettlement(unit);
}

void CZNSettlement::NotifyBuildingsUnitLeft(uint16_t unit) {
  const std::deque<uint16_t> copy = buildinglist.handles;
  for (uint16_t h : copy)
    if (CZNBuilding* b = KindOf<CZNBuilding>(GetObjectByHandle(h))) b->OnUnitLeftSettlement(unit);
}

// --- Garrison and store ---

CZNHolder* CZNSettlement::GetHolder() const { return KindOf<CZNHolder>(GetObjectByHandle(holder)); }
CZNWarehouse* CZNSettlement::GetWarehouse() const { return KindOf<CZNWarehouse>(GetObjectByHandle(warehouse)); }

void CZNSettlement::DamageRandomUnit(int32_t amount) {
  CZNHolder* h = GetHolder();
  if (!h || h->list.handles.empty()) return;
  CLcgRandom* random = GetGameSyncRandom();
  const int32_t n = static_cast<int32_t>(h->list.handles.size());
  // The bounds are inclusive, hence n - 1. The draw happens only for a garrison that isn't empty,
  // and without a generator the first unit is hit.
  const int32_t k = random ? random->Range(0, n - 1) : 0;
  if (auto* u = KindOf<CZNScriptObj>(GetObjectByHandle(h->list.handles[static_cast<size_t>(k)]))) u->Damage(amount);
}

void CZNSettlement::CountGarrison(int32_t* military, int32_t* other) const {
  *military = *other = 0;
  // Each unit the holder lists goes into exactly one of the two counters, with no test for dead
  // units. GetFireRate builds on these numbers.
  if (const CZNHolder* h = GetHolder())
    for (const CZNUnit* u : h->Units()) ++*(IsMilitary(u) ? military : other);
}

// --- Owner, capture, loan ---

int32_t CZNSettlement::GetPlayerNumber() const { return playerNumber; }

// Passes the settlement and its buildings to player p. An invalid number or the present owner
// leaves everything as it was, so the gold statistics can't be moved twice for one capture.
void CZNSettlement::ChangeOwner(int32_t p) {
  if (p < 0 || p > 15) {
    if (CLog* log = GetLog()) log->Error("Settlement %d: owner %d is not a player (0..15); nothing changes", id, p);
    return;
  }
  if (p == playerNumber) return;
  const int32_t old = playerNumber;
  if (CZNWarehouse* w = GetWarehouse()) {
    // The stored gold moves between the two players' records: with 300 in the store the old
    // owner's figure falls by 300 and the new owner's rises by 300. A side without a record is
    // skipped.
    if (CZNPlayerStats* st = StatsOf(old)) st->gold_captured -= w->cur_gold;
    if (CZNPlayerStats* st = StatsOf(p)) st->gold_captured += w->cur_gold;
    w->ResetSupply();
  }
  playerNumber = p;
  player = GetGamePlayer(p);
  const std::deque<uint16_t> copy = buildinglist.handles;
  // The qualified call runs CZNScriptObj's own SetPlayer, so no override in a building class takes
  // part in the change.
  for (uint16_t h : copy)
    if (CZNBuilding* b = KindOf<CZNBuilding>(GetObjectByHandle(h))) b->CZNScriptObj::SetPlayer(p);
  AIHookRefreshObjectGAIKA(this);
}

// Runs the tests for a capture by u, refusing at the first that fails. It changes nothing itself:
// lastcapturequery is only read here.
bool CZNSettlement::CanBeCapturedBy(CZNUnit* u) {
  if (!canbecaptured) return false;
  const uint32_t now = GetThreadManager() ? GetThreadManager()->GetCurrentTime() : 0;
  // A time of 0 means no earlier query. Otherwise requests are refused until 500 has passed since
  // the recorded one.
  if (lastcapturequery != 0 && now - lastcapturequery < 500) return false;
  if (!u || u->GetPlayerNumber() == playerNumber) return false;
  if (const CZNHolder* h = GetHolder(); h && !h->list.handles.empty()) return false;
  CZNBuilding* central = GetCentralBuilding();
  // Without a central building there is no health, sight or distance to test, so the capture is
  // allowed.
  if (!central) return true;
  if (playerNumber != 14) {
    const int32_t percent = SettlementClassInt(central->GetScriptClass(), kClassPropCaptureHealthPercent);
    // Cross-multiplying avoids the rounding of a division. With 30 percent and maxhealth 1000,
    // health 300 passes and 301 refuses. Settlements of player 14 skip this test.
    if (int64_t(central->health) * 100 > int64_t(percent) * central->maxhealth) return false;
  }
  if (CZNMap* map = GetCurrentMap(); map && playerNumber >= 0) {
    MapObjList list;
    map->ForEachObjInCircle(&list, central->GetPos(), central->sight, 1u << playerNumber, nullptr, 0, playerNumber);
    MilitaryTest isMilitary;
    for (MapSlotObj* o : list) {
      const CZNScriptObj* so = o->AsScriptObj();
      // One living military unit of the owner within the central building's sight is enough to
      // block the capture.
      if (so && (so->dwFlags & kMapObjUnit) && !so->IsDead() && so->GetPlayerNumber() == playerNumber && isMilitary(so))
        return false;
    }
  }
  // A catapult must also have the building's edge within its own sight; for other units this
  // method tests no distance.
  if (IsOfClass(u->GetScriptClass(), "Catapult")) return u->sight >= central->EdgeDistanceTo(u);
  return true;
}

// Works back from the stored debt to the sum borrowed. At 20 percent a loan of 600 reads 600 * 100
// / 120 = 500. Both directions round, so borrowing 7 stores 8 and reads back as 6.
int32_t CZNSettlement::GetLoanPrincipal() const {
  const int64_t base = int64_t(g_constants.LoanInterestPercent) + 100;
  // An interest of -100 % lends nothing back: the amount borrowed reads 0.
  if (base == 0) return 0;
  return static_cast<int32_t>(std::clamp<int64_t>(int64_t(loan) * 100 / base, INT32_MIN, INT32_MAX));
}

// value is the sum borrowed; what is stored, and what production pays off, includes the interest.
// At 20 percent, 500 becomes a loan of 600.
void CZNSettlement::SetLoan(int32_t value) {
  const int64_t v = int64_t(value) + int64_t(value) * g_constants.LoanInterestPercent / 100;
  loan = static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
  RebuildLocalCommands();
}

// --- Towers ---

int32_t CZNSettlement::GetFireRate() const {
  int32_t military = 0, other = 0;
  CountGarrison(&military, &other);
  // At most 10 non-military units count, while military units count in full. With 15 others and 6
  // military n is 16, its root is 4, and a BaseFireRate of 50 gives a rate of 2.
  const uint32_t n = static_cast<uint32_t>(std::min(other, 10) + military);
  return static_cast<int32_t>(int64_t(IntSqrt(n)) * g_constants.BaseFireRate / 100);
}

// Time left until the towers may fire again. At rate 2 the period is 500, so 200 after the last
// shot the wait is 300. A result of 0 also comes back when the rate is 0, so it doesn't prove that
// there is anyone to fire.
uint32_t CZNSettlement::GetFireWait() {
  const uint32_t now = GetThreadManager() ? GetThreadManager()->GetCurrentTime() : 0;
  // A last shot later than the present time can't belong to this clock; without the reset the wait
  // could become very long.
  if (now < lastfired) lastfired = 0;
  const int32_t rate = GetFireRate();
  if (rate <= 0) return 0;
  const int64_t period = 1000 / rate;
  const int64_t wait = period - (int64_t(now) - lastfired);
  return wait > 0 ? static_cast<uint32_t>(wait) : 0;
}

// Empty slots are reused before the list grows: with slots taken, empty, taken the result is 1,
// and with none empty it is the size, one past the end. GetSettlementById uses ids as indexes into
// this same list.
int32_t CZNSettlement::FirstFreeIndex(const CZNMap* map) {
  if (!map) return 0;
  for (size_t i = 0; i < map->settlements.size(); ++i)
    if (!map->settlements[i]) return static_cast<int32_t>(i);
  return static_cast<int32_t>(map->settlements.size());
}

// --- Saved state ---

void CZNSettlement::Persist(CZNPersistStream* stream) {
  // Saving and loading run through the same sequence of calls, so the order and names here are the
  // saved format; a field added, moved or renamed on one side would no longer match existing data.
  TPersistSection section(stream, "Settlement");
  const bool loading = stream->IsLoading();
  // The loading constructor doesn't read the constants, so this is where a loaded settlement gets
  // them.
  if (loading) ReadSettlementConstants();
  CZNThreadable::Persist(stream);
  {
    TPersistSection props(stream, "properties");
    stream->PersistLong(&id, "id");
    stream->PersistHandle(&centralbuilding, "centralbuilding");
    stream->PersistLong(&population, "population");
    stream->PersistDword(&firsttorepair, "firsttorepair");
    stream->PersistLong(&maxpop, "maxpop");
    stream->PersistDword(&lastfired, "lastfired");
    stream->PersistDword(&lastcapturequery, "lastcapturequery");
    stream->PersistInt(&deletebuildings, "deletebuildings");
    stream->PersistString(&name, "name");
    stream->PersistLong(&loan, "loan");
    stream->PersistString(&classoffirstbuilding, "classoffirstbuilding");
    stream->PersistInt(&canbecaptured, "canbecaptured");
    stream->PersistInt(&canbeattacked, "canbeattacked");
    stream->PersistLong(&goldproduction, "goldproduction");
    stream->PersistLong(&foodproduction, "foodproduction");
    stream->PersistLong(&loyalty, "loyalty");
    stream->PersistLong(&loyaltycap, "loyaltycap");
    stream->PersistDword(&lastexited, "lastexited");
    stream->PersistLong(&exitinterval, "exitinterval");
    stream->PersistLong(&popdied, "popdied");
    stream->PersistString(&iconname, "iconname");
    if (loading) {
      // The image isn't saved, only its name, so it is loaded again here, and the icon step is
      // scheduled when there is something to show.
      LoadIcon(true);
      if (WantsIconThread()) Schedule(kSettlementThreadIcon, 0);
    }
    // No owner is saved as 0xFFFFFFFF. On loading, only that value and 0..15 are accepted;
    // anything else ends the load, since playerNumber is later used as a shift count.
    uint32_t p = playerNumber < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(playerNumber);
    stream->PersistDword(&p, "player");
    if (loading) {
      if (p > 15 && p != 0xFFFFFFFFu) throw CZNPersistException(ERR_INVALIDFORMAT);
      playerNumber = p > 15 ? -1 : static_cast<int32_t>(p);
      player = playerNumber >= 0 ? GetGamePlayer(playerNumber) : nullptr;
    }
  }
  {
    TPersistSection list(stream, "BuildingList");
    stream->PersistObjectRef(buildinglist, "buildinglist");
    // Set again after the list has been read, so that a loaded list follows the same ownership
    // rule as one made by Construct.
    buildinglist.owned = 1;
  }
  PersistGarrisonAndStore(stream);
}

void CZNSettlement::PersistGarrisonAndStore(CZNPersistStream* stream) {
  const bool loading = stream->IsLoading();
  // When loading, the stream creates the object and returns it, so null is passed in; when saving,
  // the present holder is passed.
  CZNPersistent* h = stream->PersistObject(loading ? nullptr : GetHolder(), "pholder");
  if (loading) {
    // The garrison must be a holder made for this settlement, so that no
    // two settlements own one holder.
    CZNHolder* loaded = KindOf<CZNHolder>(h);
    if (!loaded || loaded->settlement != handle) throw CZNPersistException(ERR_INVALIDFORMAT);
    holder = loaded->handle;
    loaded->list.owned = 1;
  }
  CZNPersistent* w = stream->PersistObject(loading ? nullptr : GetWarehouse(), "pwarehouse");
  if (loading) {
    CZNWarehouse* loaded = KindOf<CZNWarehouse>(w);
    // The warehouse has to pass the same test as the garrison: right type, and made for this
    // settlement.
    if (!loaded || loaded->settlement != handle) throw CZNPersistException(ERR_INVALIDFORMAT);
    warehouse = loaded->handle;
  }
}

std::string CZNSettlement::DumpText() const {
  std::string text = "handle=" + std::to_string(handle) + "\n";
  const CZNWarehouse* w = GetWarehouse();
  char buf[512];
  // The text is cut off at the buffer's size if a long class name fills it. A missing warehouse
  // prints as 0 gold and 0 food.
  std::snprintf(buf, sizeof buf,
                "ID=%d\nclass=%s\ncapture/attack/gold/food=%d %d %d %d\npop/maxpop=%d %d\ngold/food=%d %d\n"
                "first to repair=%d\nlast tower fire time=%d\nlast unit exit time=%d\n"
                "last capture query time=%d\nexit interval=%d\nloan=%d\n",
                id, classoffirstbuilding.c_str(), canbecaptured, canbeattacked, goldproduction, foodproduction,
                population, maxpop, w ? w->cur_gold : 0, w ? w->cur_food : 0, static_cast<int32_t>(firsttorepair),
                static_cast<int32_t>(lastfired), static_cast<int32_t>(lastexited),
                static_cast<int32_t>(lastcapturequery), exitinterval, loan);
  return text + buf;
}

const char* CZNSettlement::Dump(CFile* file) {
  const std::string text = DumpText();
  return file->Write(text.data(), static_cast<uint32_t>(text.size()), nullptr);
}

// --- Lookups and registration ---

CZNSettlement* GetSettlementByHandle(uint16_t h) { return KindOf<CZNSettlement>(GetObjectByHandle(h)); }

// An id outside the list gives null, and so does an id whose slot is empty.
CZNSettlement* GetSettlementById(int32_t id) {
  CZNMap* map = GetCurrentMap();
  if (!map || id < 0 || static_cast<size_t>(id) >= map->settlements.size()) return nullptr;
  return map->settlements[static_cast<size_t>(id)];
}

namespace {
// Uses the default constructor, which makes no holder or warehouse; Persist brings them in from
// the stream. When memory runs out the result is null instead of an exception.
CZNPersistent* MakeSettlementForLoading() { return new (std::nothrow) CZNSettlement(); }
// Finds the list inside its owner, so that a reference to it can be resolved from the settlement's
// handle. An object of another class gives null.
ObjList* SettlementBuildingList(CHandleObject* o) {
  CZNSettlement* s = KindOf<CZNSettlement>(o);
  return s ? &s->buildinglist : nullptr;
}
ObjList* HolderUnitList(CHandleObject* o) {
  CZNHolder* h = KindOf<CZNHolder>(o);
  return h ? &h->list : nullptr;
}
}  // namespace

void RegisterSettlementClasses() {
  // The class itself needs the registry, while the two list fields are registered in either case.
  if (g_classRegistry) g_classRegistry->Register(27, CZNSettlement::s_className, MakeSettlementForLoading);
  RegisterContainedListField(CZNSettlement::s_className, kSettlementBuildingListField, SettlementBuildingList);
  RegisterContainedListField(CZNHolder::s_className, kHolderUnitListField, HolderUnitList);
}

void RegisterEconomyClasses() {
  RegisterSettlementClasses();
  RegisterWarehouseClasses();
  RegisterWagonClasses();
  RegisterItemHolderClasses();
}
