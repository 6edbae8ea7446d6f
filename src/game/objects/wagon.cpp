// How a wagon fits together: a unit with a load (amount of one resource)
// whose carries-food flag follows the load. Loading looks for a friendly
// town hall: the garrison's central building while the wagon is inside a
// settlement, else the first town hall in sight on the map.
#include "game/objects/wagon.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "foundation/text_convert.h"
#include "game/gameplay/feeder.h"
#include "game/objects/object_controls.h"
#include "game/map/map.h"
#include "game/objects/building.h"
#include "game/objects/building_kinds.h"
#include "game/objects/holder.h"
#include "game/objects/settlement.h"
#include "game/objects/warehouse.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_class.h"
#include "game/shell/basic_game.h"
#include "game/shell/cmd_registry.h"
#include "game/shell/game_loop.h"
#include "game/map/xml_out.h"
#include "persist/class_registry.h"
#include "persist/object_handles.h"
#include "persist/persist_stream.h"


// The load lives in two fields, amount and type, and each path that writes them (setters, loading
// at a town hall, copying, map properties, saves) ends by deriving the food flag again.
// FindLoadPlace decides both whether a load command is enabled and whether LoadAtTownHall may take
// stock, so the two agree. Stock moves from the town hall's settlement warehouse into amount. Only
// SetAmount and LoadAtTownHall can kill an empty wagon; the other paths write the fields directly.
// A repeating thread refreshes the command bar.
DM_DEFINE_CLASS(CZNWagon)

namespace {

// The diplomacy word of player a towards player b (a player's own: self).
int32_t WagonRelation(int32_t a, int32_t b) {
  // Both numbers are checked before relations is indexed. A wagon without a player (-1) gets 0,
  // which has no relation bits set, so it shares support with nobody.
  if (a < 0 || b < 0 || a > 15 || b > 15) return 0;
  if (a == b) return kRelSelf;
  const CZNPlayer* p = GetGamePlayer(a);
  return p ? p->relations[b] : 0;
}

// The test is one-way: it reads what a grants towards b, not the reverse. For a player's own
// buildings it rests on kRelSelf containing the kRelShareSupport bit.
bool SharesSupport(int32_t a, int32_t b) { return (WagonRelation(a, b) & kRelShareSupport) != 0; }

int32_t MaxLoad(const CZNScriptClass* c) {
  const int32_t v = c ? c->GetInt(kClassPropMaxLoad) : CZNScriptClass::kUnsetInt;
  return v == CZNScriptClass::kUnsetInt ? 0 : v;
}

}  // namespace

CZNWagon* CZNWagon::NewForLoading() { return new (std::nothrow) CZNWagon(LoadingTag{}); }

CZNWagon::CZNWagon(CZNScriptClass* c, ThreadManager* manager) : CZNUnit(c, manager) {
  // Wagons are not fed.
  SetUnitFlags(kUnitFeeding, false);
  if (CZNFeeder* feeder = GetCurrentFeeder()) feeder->RemoveObject(this);
  // Inside a constructor the virtual call resolves to the wagon's own version, so the flag is set
  // by the load and not by the unit's food.
  UpdateFoodFlag();
}

CZNWagon::~CZNWagon() = default;

void CZNWagon::UpdateFoodFlag() { UpdateWagonFoodFlag(); }

void CZNWagon::UpdateWagonFoodFlag() {
  if (amount > 0 && type == kResourceFood) AddFlags(kMapObjCarriesFood);
  else RemoveFlags(kMapObjCarriesFood);
}

// The flag is updated before the wagon may die. A new wagon already has amount 0 and lives on
// until this is called with 0, so callers that fill one must pass the real load.
void CZNWagon::SetAmount(int32_t n) {
  amount = n;
  UpdateWagonFoodFlag();
  if (amount == 0 && !g_shell.editor && !IsDead()) Die();
}

void CZNWagon::SetType(int32_t t) {
  if (t != kResourceGold && t != kResourceFood) return;
  type = t;
  UpdateWagonFoodFlag();
}

void CZNWagon::Persist(CZNPersistStream* stream) {
  TPersistSection section(stream, "Wagon");
  CZNUnit::Persist(stream);
  stream->PersistLong(&amount, "amount");
  stream->PersistLong(&type, "type");
  if (stream->IsLoading()) {
    // A bad type is refused before the flag is derived from it. The flag is rebuilt from the
    // loaded fields and not trusted from the unit's part.
    if (type != kResourceGold && type != kResourceFood) throw CZNPersistException(ERR_INVALIDFORMAT);
    UpdateWagonFoodFlag();
  }
}

std::string CZNWagon::DumpText() const {
  // The longest text, "food" with amount -2147483648, is 19 + 28 = 47 characters, so 96 bytes hold
  // it with its terminator.
  char buf[96];
  std::snprintf(buf, sizeof buf, "resource type=%s\nresource amount=%d\n", type != 0 ? "food" : "gold", amount);
  return CZNScriptObj::DumpText() + buf;
}

// The extra one is kRefreshThread, which OnThread handles here; other ids go on to the unit.
uint32_t CZNWagon::GetThreadCount() { return CZNUnit::GetThreadCount() + 1; }

void CZNWagon::OnThread(ThreadRecord* record) {
  if (record->threadId == kRefreshThread) RefreshThread(record);
  else CZNUnit::OnThread(record);
}

void CZNWagon::RefreshThread(ThreadRecord* record) {
  if (dwFlags & 0x10000) {
    RebuildSelectionCommands();
  }
  // The thread is rescheduled even when the bar was not rebuilt, so it is still running when the
  // wagon is selected later.
  RescheduleThread(record, 1000);
}

void CZNWagon::Init() {
  CZNUnit::Init();
  if (!g_shell.editor && !g_shell.loading) Schedule(kRefreshThread, 1000);
}

CZNMapObj* CZNWagon::Clone() {
  CZNWagon* copy = new (std::nothrow) CZNWagon(GetScriptClass());
  if (!copy) return nullptr;
  // Init comes before CopyTo, so the copied values are written over whatever Init sets.
  copy->Init();
  CopyTo(copy);
  return copy;
}

CZNMapObj* CZNWagon::CopyTo(CZNMapObj* other) {
  CZNUnit::CopyTo(other);
  if (auto* w = KindOf<CZNWagon>(other)) {
    // The fields are written directly because SetAmount would kill the copy of an empty wagon. If
    // other is not a wagon, only the unit's part is copied.
    w->amount = amount;
    w->type = type;
    w->UpdateWagonFoodFlag();
  }
  return other;
}

void CZNWagon::LoadProperties(const PropertyList& list) {
  CZNUnit::LoadProperties(list);
  static const char* const kKeys[] = {"amount", "type"};
  // k is the index into kKeys: 0 is amount, 1 is type. The flag waits until after the walk because
  // it needs both values, whichever comes first in the list.
  WalkProperties(list, kKeys, 2, [&](size_t k, const std::string&, const std::string& value) {
    const int32_t v = StrToLong(value.c_str());
    if (k == 0) amount = v;
    // A type other than gold or food names no resource: gold stays.
    else if (v == kResourceGold || v == kResourceFood) type = v;
  });
  UpdateWagonFoodFlag();
}

const char* CZNWagon::SaveProperties(XmlOut* out) {
  out->Raw("\r\n").Attr(1, "amount", amount);
  if (out->Error()) return out->Error();
  out->Raw("\r\n").Attr(1, "type", type);
  if (out->Error()) return out->Error();
  return CZNUnit::SaveProperties(out);
}

bool CZNWagon::IsCommandEnabled(int32_t id) const {
  const TUCmdInfo* info = g_cmdRegistry ? g_cmdRegistry->GetCommandInfo(id) : nullptr;
  if (info) {
    // -1 means the command is not a load command, and the unit decides. For a load command the
    // answer is final here and the unit is not asked.
    int32_t resource = -1;
    if (info->name == "loadgold1" || info->name == "loadgold2") resource = kResourceGold;
    else if (info->name == "loadfood1" || info->name == "loadfood2") resource = kResourceFood;
    if (resource >= 0) return (amount == 0 || type == resource) && FindLoadPlace() != nullptr;
  }
  return CZNUnit::IsCommandEnabled(id);
}

CZNTownHall* CZNWagon::FindLoadPlace() const {
  const int32_t owner = GetPlayerNumber();
  // A wagon inside a holder can load only from that settlement's central building. If that is no
  // town hall or shares no support, the answer is null, with no search of the map.
  if (holder != 0xFFFF) {
    const auto* h = KindOf<CZNHolder>(GetObjectByHandle(holder));
    const CZNSettlement* s = h ? GetSettlementByHandle(h->settlement) : nullptr;
    auto* th = s ? KindOf<CZNTownHall>(s->GetCentralBuilding()) : nullptr;
    return th && SharesSupport(owner, th->GetPlayerNumber()) ? th : nullptr;
  }
  CZNMap* map = GetCurrentMap();
  if (!map || !IsOnMap()) return nullptr;
  MapObjList list;
  // The first match in the list's order wins, which need not be the nearest. The circle only
  // gathers candidates; IsInSightRange still has to accept each one.
  map->ForEachObjInCircle(&list, GetPos(), sight, kMapObjBuilding, nullptr, 0, owner);
  for (MapSlotObj* o : list) {
    auto* th = dynamic_cast<CZNTownHall*>(o);
    if (th && IsInSightRange(th) && SharesSupport(owner, th->GetPlayerNumber())) return th;
  }
  return nullptr;
}

// The request is cut first to the free room, then to the stock. With max_load 1000, amount 300 and
// n 900, n becomes 700; a store holding 450 gives 450, and amount ends at 750.
int32_t CZNWagon::LoadAtTownHall(int32_t n, int32_t i) {
  if (i != kResourceGold && i != kResourceFood) return 0;
  CZNTownHall* t = FindLoadPlace();
  if (!t || (amount != 0 && type != i)) return 0;
  // An unset "max_load" carries nothing.
  n = n < 0 ? 0 : std::min<int32_t>(n, std::max(0, MaxLoad(GetScriptClass()) - amount));
  type = i;
  CZNSettlement* s = t->GetSettlement();
  CZNWarehouse* store = s ? s->GetWarehouse() : nullptr;
  const int32_t taken = store ? store->TakeResource(n, i) : 0;
  amount += taken;
  UpdateWagonFoodFlag();
  // A wagon that came empty and got nothing still has amount 0 here, and dies outside the editor.
  if (amount == 0 && !g_shell.editor && !IsDead()) Die();
  return taken;
}

namespace {

CZNPersistent* MakeWagonForLoading() { return CZNWagon::NewForLoading(); }

// Wagons made from a script class get Init, which starts the refresh thread; those made for
// loading a save do not get it here.
CZNScriptable* NewWagon(CZNScriptClass* c) {
  CZNWagon* w = new (std::nothrow) CZNWagon(c);
  if (w) w->Init();
  return w;
}

}  // namespace

void RegisterWagonClasses() {
  if (g_classRegistry) g_classRegistry->Register(29, CZNWagon::s_className, MakeWagonForLoading);
  RegisterNativeClassFactory("CZNWagon", NewWagon);
}
