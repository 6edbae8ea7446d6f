// How the store fits together: the warehouse holds the two amounts and
// their maxima, the supply target (a record naming another store and a
// resource) and the supplied list with its cursor. Wagons are made from
// their script class through the registry; the new wagon goes into the
// settlement's garrison at once and leaves it with its first order.
#include "game/objects/warehouse.h"

#include <algorithm>
#include <new>

#include "foundation/hash_ini.h"
#include "game/objects/object_controls.h"
#include "game/map/map.h"
#include "game/objects/building.h"
#include "game/objects/cmd.h"
#include "game/objects/holder.h"
#include "game/objects/settlement.h"
#include "game/objects/wagon.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_class.h"
#include "game/map/scriptable.h"
#include "game/shell/ai_hooks.h"
#include "persist/class_registry.h"
#include "persist/object_handles.h"
#include "persist/persist_stream.h"


// Stock comes in through AddResource and leaves through TakeResource, which CreateWagon also uses
// to fill a wagon. SendWagon builds on CreateWagon and adds the order to unload at another
// settlement. Stores refer to each other by handle, looked up again at each use, so a lookup can
// come back null and is checked. A supply link can stand on two sides, in one store's supplyTarget
// and in other stores' supplied lists, and ResetSupply clears both.
DM_DEFINE_CLASS(CZNWarehouse)

namespace {

// kResourceNone fails this test: it may stand in a supply record but never names stock.
bool ValidResource(int32_t i) { return i == kResourceGold || i == kResourceFood; }

}  // namespace

void TZNSupplyRecord::Persist(CZNPersistStream* stream) {
  stream->PersistHandle(&warehouse_handle, "warehouse_handle");
  stream->PersistLong(&resource_type, "resource_type");
  // The upper bound is kResourceNone and not food, because a record may name no resource.
  if (stream->IsLoading() && (resource_type < kResourceGold || resource_type > kResourceNone))
    throw CZNPersistException(ERR_INVALIDFORMAT);
}

CZNWarehouse::CZNWarehouse() = default;

CZNWarehouse::CZNWarehouse(uint16_t settlement_, int32_t maxGold, int32_t maxFood, int32_t curGold, int32_t curFood)
    : settlement(settlement_), max_gold(maxGold), max_food(maxFood), cur_gold(curGold), cur_food(curFood) {
  // Only this constructor allocates a handle; the default one, used for loading, does not.
  handle = AllocSyncHandle(this);
}

CZNWarehouse::~CZNWarehouse() { supplied.clear(); }

// The sum is made in 64 bits so it cannot overflow before the cut: 2,000,000,000 + 2,000,000,000
// simply becomes max. An amount above the maximum is also pulled down, so 1200 with a maximum of
// 1000 becomes 1000 even when n is 0.
void CZNWarehouse::AddResource(int32_t n, int32_t i) {
  if (!ValidResource(i)) return;
  int32_t& cur = i == kResourceGold ? cur_gold : cur_food;
  const int32_t max = i == kResourceGold ? max_gold : max_food;
  cur = static_cast<int32_t>(std::min<int64_t>(max, int64_t(cur) + n));
}

// The result may be less than n, and callers must use it: asking 500 of a stock of 300 returns 300
// and leaves 0.
int32_t CZNWarehouse::TakeResource(int32_t n, int32_t i) {
  if (!ValidResource(i) || n < 1) return 0;
  int32_t& cur = i == kResourceGold ? cur_gold : cur_food;
  const int32_t taken = std::max(0, std::min(n, cur));
  cur -= taken;
  return taken;
}

int32_t CZNWarehouse::Current(int32_t i) const {
  return i == kResourceGold ? cur_gold : i == kResourceFood ? cur_food : 0;
}

int32_t CZNWarehouse::Maximum(int32_t i) const {
  return i == kResourceGold ? max_gold : i == kResourceFood ? max_food : 0;
}

// The value is stored as given, without a cut to the maximum.
void CZNWarehouse::SetCurrent(int32_t i, int32_t value) {
  if (i == kResourceGold) cur_gold = value;
  else if (i == kResourceFood) cur_food = value;
}

CZNSettlement* CZNWarehouse::GetSettlement() const { return GetSettlementByHandle(settlement); }

CZNWarehouse* CZNWarehouse::GetSupplyTarget() const { return GetWarehouseByHandle(supplyTarget.warehouse_handle); }

// Everything that can fail comes before the stock is touched, so a null result means the store has
// lost nothing.
CZNWagon* CZNWarehouse::CreateWagon(int32_t amount, int32_t i, bool boat) {
  if (!ValidResource(i) || amount < 1 || !g_scRegistry) return nullptr;
  CZNScriptClass* c = g_scRegistry->FindClass(boat ? "ShipS" : "Trader");
  if (!c) return nullptr;
  // A class without "max_load" carries nothing: no wagon is made.
  const int32_t maxLoad = c->GetInt(kClassPropMaxLoad);
  if (maxLoad == CZNScriptClass::kUnsetInt || maxLoad < 1) return nullptr;
  // The smallest of the three wins: amount 800, max_load 500 and a stock of 300 give a load of
  // 300. An empty store stops at the next line.
  const int32_t load = std::min({amount, maxLoad, Current(i)});
  if (load < 1) return nullptr;
  CZNScriptable* made = nullptr;
  if (CreateNativeObject(c, &made) || !made) return nullptr;
  CZNWagon* wagon = KindOf<CZNWagon>(made);
  if (!wagon) {
    // A class whose engine object is no wagon: the store keeps its stock.
    delete made;
    return nullptr;
  }
  // load is at most the current stock, so exactly load is taken and the store and the wagon stay
  // in balance.
  TakeResource(load, i);
  wagon->SetType(i);
  wagon->SetAmount(load);
  CZNSettlement* s = GetSettlement();
  // A store without a settlement makes a wagon of player -1, which enters no garrison but is still
  // returned.
  wagon->SetPlayer(s ? s->GetPlayerNumber() : -1);
  if (CZNHolder* h = s ? s->GetHolder() : nullptr) wagon->EnterHolder(h, true);
  AIHookRegisterObject(wagon);
  return wagon;
}

void CZNWarehouse::SendWagon(const TZNSupplyRecord& record, bool boat) {
  // The minimum stays 0 when there is no ini. An empty store then passes the test below, but
  // CreateWagon refuses an amount below 1.
  int32_t minimum = 0;
  if (g_constIni) g_constIni->GetInt("GamePlay", "MinResQtyToTransport", &minimum);
  const int32_t i = record.resource_type;
  CZNWarehouse* target = GetWarehouseByHandle(record.warehouse_handle);
  if (!ValidResource(i) || !target || Current(i) < minimum) return;
  // The whole stock is offered, but one wagon takes at most its max_load; the rest stays in the
  // store.
  CZNWagon* w = CreateWagon(Current(i), i, boat);
  if (!w) return;
  CZNSettlement* ts = target->GetSettlement();
  CZNBuilding* central = ts ? ts->GetCentralBuilding() : nullptr;
  CmdArgs args;
  // Without a central building the order is still given, with 0xFFFF as its target.
  args.target = central ? central->handle : 0xFFFF;
  if (CZNCmd* order = CreateCommand(w, "unload", 2, args)) w->GiveCommand(order, true);
}

void CZNWarehouse::ResetSupply() {
  preserve = 0;
  suspend = 0;
  RebuildSelectionCommands();
  supplyTarget.warehouse_handle = 0xFFFF;
  supplied.clear();
  nextSupplied = 0;
  if (CZNMap* map = GetCurrentMap()) {
    // The supplied lists of other stores hold this store's handle, so each settlement on the map
    // is visited. Both resources are removed because a record matches only with its own type.
    for (CZNSettlement* s : map->settlements) {
      CZNWarehouse* w = s ? s->GetWarehouse() : nullptr;
      if (!w) continue;
      w->RemoveSupplied(this, kResourceGold);
      w->RemoveSupplied(this, kResourceFood);
    }
  }
}

void CZNWarehouse::RemoveSupplied(const CZNWarehouse* store, int32_t i) {
  if (!store) return;
  const TZNSupplyRecord key(store->handle, i);
  auto it = std::find(supplied.begin(), supplied.end(), key);
  if (it == supplied.end()) return;
  // With records A, B, C and the cursor on C (2), removing A makes it 1, still C. Removing C
  // itself leaves two records, so the cursor returns to 0. With the cursor on B, removing B leaves
  // it at 1, which is now C.
  const uint32_t k = static_cast<uint32_t>(it - supplied.begin());
  supplied.erase(it);
  // The cursor stays on its record; on the removed one it moves to the
  // next, or to the first when none follows.
  if (nextSupplied > k) --nextSupplied;
  else if (nextSupplied == k && k >= supplied.size()) nextSupplied = 0;
}

// The same calls save and load, so their order and names are the format. The list must come before
// the cursor, which is checked against its size.
void CZNWarehouse::Persist(CZNPersistStream* stream) {
  TPersistSection section(stream, "Warehouse");
  const bool loading = stream->IsLoading();
  CHandleObject::Persist(stream);
  {
    TPersistSection props(stream, "properties");
    stream->PersistHandle(&settlement, "settlement_handle");
    stream->PersistLong(&max_gold, "max_gold");
    stream->PersistLong(&max_food, "max_food");
    stream->PersistLong(&cur_gold, "cur_gold");
    stream->PersistLong(&cur_food, "cur_food");
    stream->PersistInt(&preserve, "preserve");
    stream->PersistInt(&suspend, "suspend");
    stream->PersistDword(&wagonbuildstart, "wagonbuildstart");
    stream->PersistDword(&wagonbuildfinish, "wagonbuildfinish");
    stream->PersistDword(&Boatbuildstart, "Boatbuildstart");
    stream->PersistDword(&Boatbuildfinish, "Boatbuildfinish");
    supplyTarget.Persist(stream);
  }
  {
    TPersistSection list(stream, "supplied_list");
    uint32_t count = static_cast<uint32_t>(supplied.size());
    {
      TPersistSection props(stream, "properties");
      stream->PersistDword(&count, "count");
    }
    if (loading) {
      // A record is a handle and a 32-bit type.
      stream->CheckCount(count, 6);
      // The list is filled with default records first, so that the loop below can serve both
      // directions: it writes existing records or reads into the new ones.
      supplied.clear();
      supplied.resize(count);
    }
    for (TZNSupplyRecord& r : supplied) {
      TPersistSection object(stream, "object");
      stream->PersistObjectRef(r, "supplied_warehouse");
    }
  }
  {
    TPersistSection props(stream, "properties");
    uint32_t index = std::min<uint32_t>(nextSupplied, static_cast<uint32_t>(supplied.size()));
    stream->PersistDword(&index, "index");
    if (loading) {
      // An index equal to the size is accepted; an empty list, for example, has index 0.
      if (index > supplied.size()) throw CZNPersistException(ERR_INVALIDFORMAT);
      nextSupplied = index;
    }
  }
}

// The result is null when the handle's object is not a warehouse.
CZNWarehouse* GetWarehouseByHandle(uint16_t h) { return KindOf<CZNWarehouse>(GetObjectByHandle(h)); }

namespace {
CZNPersistent* MakeWarehouseForLoading() { return new (std::nothrow) CZNWarehouse(); }
}  // namespace

void RegisterWarehouseClasses() {
  if (g_classRegistry) g_classRegistry->Register(30, CZNWarehouse::s_className, MakeWarehouseForLoading);
}
