/*
 * Tracks units that are off the map as a handle list plus a count, which AddUnit and RemoveUnit
 * change together and which loading requires to agree. Units, settlements and ships are named by
 * handle and looked up at each use, so the holder stores no pointers to them. A holder joins the
 * file-wide list once it has a handle, in the constructor or while loading, and its destructor
 * takes it out. The repair rate is worked out afresh on each call; only the population factor is
 * cached.
 */
#include "game/objects/holder.h"

#include <algorithm>
#include <new>

#include "foundation/hash_ini.h"
#include "foundation/int_math.h"
#include "foundation/log.h"
#include "game/objects/building.h"
#include "game/objects/settlement.h"
#include "game/objects/unit.h"
#include "game/scriptapi/script_class.h"
#include "persist/class_registry.h"
#include "persist/object_handles.h"
#include "persist/persist_stream.h"

DM_DEFINE_CLASS(CZNHolder)

namespace {

std::vector<uint16_t> g_holders;
int32_t g_repairBase = -1;
bool g_repairBaseRead = false;

void ListHolder(uint16_t h) {
  if (h != 0xFFFF && std::find(g_holders.begin(), g_holders.end(), h) == g_holders.end()) g_holders.push_back(h);
}

}  // namespace

const std::vector<uint16_t>& HolderList() { return g_holders; }

// The flag is set before the lookup, so the ini is asked only once. Without an ini at that moment,
// 0 is cached, so it must be loaded before the first call.
int32_t PopulationRepairBase() {
  if (!g_repairBaseRead) {
    g_repairBaseRead = true;
    int32_t v = 0;
    if (g_constIni) g_constIni->GetInt("GamePlay", "PopulationRepairBase", &v);
    if (v < 0) GetLog()->Error("\r\nInvalid Parameter Value : PopulationRepairBase");
    g_repairBase = v;
  }
  return g_repairBase;
}

// Passing -1 clears the flag, so the next PopulationRepairBase call reads the ini again.
void SetPopulationRepairBase(int32_t value) {
  g_repairBase = value;
  g_repairBaseRead = value != -1;
}

CZNHolder::CZNHolder(uint16_t s, int32_t max) : settlement(s), maxunits(max) {
  // The handle must be taken before listing, because ListHolder ignores 0xFFFF.
  handle = AllocSyncHandle(this);
  ListHolder(handle);
}

CZNHolder::~CZNHolder() {
  // A unit's deletion leaves the holder (RemoveUnit), so the list is walked
  // as a copy.
  const std::deque<uint16_t> inside = list.handles;
  for (uint16_t h : inside) {
    auto* u = KindOf<CZNUnit>(GetObjectByHandle(h));
    // Only a unit that is inside this holder goes with it: a holder left
    // behind by a refused load lists handles that may name units of the
    // running game.
    if (!u || handle == kNoHandle || u->holder != handle) continue;
    u->holder = 0xFFFF;
    u->Delete();
  }
  list.handles.clear();
  units = 0;
  g_holders.erase(std::remove(g_holders.begin(), g_holders.end(), handle), g_holders.end());
}

void CZNHolder::Init() { PopulationRepairBase(); }

CHandleObject* CZNHolder::GetOwner() const { return ship == 0xFFFF ? nullptr : GetObjectByHandle(ship); }

void CZNHolder::NotifyBuildings(uint16_t unit, bool entered) {
  CZNSettlement* s = settlement == 0xFFFF ? nullptr : GetSettlementByHandle(settlement);
  if (!s) return;
  if (entered) s->NotifyBuildingsUnitEntered(unit);
  else s->NotifyBuildingsUnitLeft(unit);
}

// Membership is tested before capacity, so a unit already inside gets 1 even from a full holder.
// With maxunits 3 and units 3, a newcomer gets 0, or with force becomes the fourth. The unit's own
// holder field is not set here.
int32_t CZNHolder::AddUnit(uint16_t unit, bool force) {
  if (list.Contains(unit)) return 1;
  if (units >= maxunits && !force) return 0;
  NotifyBuildings(unit, true);
  list.handles.push_back(unit);
  ++units;
  return 1;
}

void CZNHolder::RemoveUnit(uint16_t unit) {
  // The count drops only when an entry was found, which keeps it equal to the list's length.
  if (list.RemoveFirst(unit)) --units;
  NotifyBuildings(unit, false);
}

std::vector<CZNUnit*> CZNHolder::Units() const {
  std::vector<CZNUnit*> out;
  for (uint16_t h : list.handles)
    if (auto* u = KindOf<CZNUnit>(GetObjectByHandle(h))) out.push_back(u);
  return out;
}

// Unit rates 30 and 20 with population 10, base 5 and no building rate sum to 100, giving 10.
int32_t CZNHolder::GetRepairRate() const {
  int64_t sum = 0;
  for (const CZNUnit* u : Units()) sum += u->repair_rate;
  CZNSettlement* s = settlement == 0xFFFF ? nullptr : GetSettlementByHandle(settlement);
  if (s) {
    sum += int64_t(s->population) * PopulationRepairBase();
    if (const CZNBuilding* c = s->GetCentralBuilding()) {
      const int32_t r = c->GetScriptClass() ? c->GetScriptClass()->GetInt(kClassPropRepairRate) : 0;
      if (r != CZNScriptClass::kUnsetInt) sum += r;
    }
  }
  // A sum that is not positive repairs nothing.
  if (sum <= 0) return 0;
  return static_cast<int32_t>(IntSqrt(static_cast<uint32_t>(std::min<int64_t>(sum, 0xFFFFFFFFu))));
}

void CZNHolder::Persist(CZNPersistStream* stream) {
  TPersistSection section(stream, "Holder");
  CHandleObject::Persist(stream);
  // The base class has just read the handle, so it can be listed only now.
  if (stream->IsLoading()) ListHolder(handle);
  stream->PersistWord(&settlement, "settlement");
  stream->PersistWord(&ship, "ship");
  stream->PersistLong(&maxunits, "maxunits");
  stream->PersistLong(&units, "units");
  stream->PersistLong(&maxhealth, "maxhealth");
  stream->PersistLong(&health, "health");
  list.Persist(stream);
  // Checked before any unit object is read, since the list decides how many follow.
  if (stream->IsLoading() && units != list.Count()) throw CZNPersistException("INVALIDFORMAT");
  for (uint16_t h : list.handles) {
    CZNPersistent* o = stream->IsLoading() ? nullptr : KindOf<CZNUnit>(GetObjectByHandle(h));
    CZNPersistent* got = stream->PersistObject(o, "unit");
    if (stream->IsLoading() && got && !dynamic_cast<CZNUnit*>(got)) {
      // Nothing owns the wrongly typed object yet, so it is freed before the throw.
      delete got;
      throw CZNPersistException("INVALIDFORMAT");
    }
  }
}

namespace {
CZNPersistent* MakeHolderForLoading() { return new (std::nothrow) CZNHolder(); }
}  // namespace

void RegisterHolderClass() {
  if (g_classRegistry) g_classRegistry->Register(22, CZNHolder::s_className, MakeHolderForLoading);
}
