/*
 * Implements a unit that keeps three 16-bit object handles (site, stone circle, last attacker)
 * with 0xFFFF for none, and saves them ahead of the unit's data. Its search collects the objects
 * within sight and then either scores hurt friends or tests experience. Scripts reach the search
 * and two of the handles through functions that resolve their references, report an invalid object
 * and otherwise work on the druid directly. The attacker handle has two writers, the attack
 * reaction and a script function, and one script reader that answers with units only.
 */
#include "game/objects/druid.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "foundation/hash_ini.h"
#include "game/gameplay/player.h"
#include "game/gameplay/sacrifice.h"
#include "game/map/map.h"
#include "game/objects/building.h"
#include "game/objects/ship.h"
#include "game/objects/unit_natives_internal.h"
#include "game/scriptapi/object_types.h"
#include "game/scriptapi/sc_registry.h"
#include "persist/class_registry.h"
#include "persist/object_handles.h"
#include "persist/persist_stream.h"
#include "script/script_host.h"
#include "script/script_stack.h"

DM_DEFINE_CLASS(CZNDruid)

CZNDruid* CZNDruid::NewForLoading() { return new (std::nothrow) CZNDruid(LoadingTag{}); }

CZNDruid::CZNDruid(CZNScriptClass* scriptClass, ThreadManager* manager) : CZNUnit(scriptClass, manager) {}

CZNDruid::~CZNDruid() {
  if (sacrifice_handle != 0xFFFF) {
    // The handle is resolved again here and checked for its class, so the site is told only if it
    // can still be found; it must drop the druid before the object is gone.
    if (auto* site = KindOf<CZNSacrifice>(GetObjectByHandle(sacrifice_handle))) site->RemoveDruid(this);
  }
}

void CZNDruid::Persist(CZNPersistStream* stream) {
  {
    // The inner braces close this section before the unit writes its own, so the two stand side by
    // side; loading depends on the same order.
    TPersistSection section(stream, "Druid");
    stream->PersistHandle(&sacrifice_handle, "sacrifice_handle");
    stream->PersistHandle(&stonehenge_handle, "stonehenge_handle");
    stream->PersistHandle(&last_attacker, "last_attacker");
  }
  CZNUnit::Persist(stream);
}

std::string CZNDruid::DumpText() const {
  std::string text = CZNUnit::DumpText();
  char buf[160];
  std::snprintf(buf, sizeof buf, "sacrifice handle=%d\nstonehenge handle=%d\nlast attacker=%d\n", sacrifice_handle,
                stonehenge_handle, last_attacker);
  return text + buf;
}

CZNMapObj* CZNDruid::Clone() {
  CZNDruid* copy = new (std::nothrow) CZNDruid(GetScriptClass());
  if (!copy) return nullptr;
  copy->Init();
  CopyTo(copy);
  return copy;
}

void CZNDruid::OnAttacked(CZNScriptObj* attacker) {
  // A null attacker leaves the earlier record in place.
  if (attacker) last_attacker = uint16_t(attacker->handle);
}

bool CZNDruid::IsCommandEnabled(int32_t id) const {
  if (GetMethod() == "globalspell") return false;
  return CZNUnit::IsCommandEnabled(id);
}

uint32_t DruidHealScore(int32_t health, int32_t maxhealth, int32_t threshold, int32_t edgeDistance,
                        int32_t range) {
  // The missing health compares unsigned: a unit above its maximum misses
  // "a lot" and scores by distance and health.
  if (uint32_t(maxhealth) - uint32_t(health) < uint32_t(threshold)) return 1000;
  const int64_t beyond = std::max<int64_t>(0, int64_t(edgeDistance) - range);
  // The product is taken in 64 bits because health * 300 passes the 32-bit range from about 7.2
  // million health on. The term is 300 at full health, so 50 of 100 gives 150.
  const int64_t healthTerm = maxhealth > 0 ? int64_t(health) * 300 / maxhealth : 0;
  return uint32_t(beyond + healthTerm);
}

namespace {

int32_t HealAmount() {
  int32_t v = 0;
  // GetInt answers non-null on failure; the amount is then 0 and the heal threshold is the druid's
  // level alone.
  if (g_constIni && g_constIni->GetInt("GamePlay", "HealAmount", &v) != nullptr) v = 0;
  return v;
}

bool IsLivingUnit(const CZNUnit* u) { return u && (u->dwFlags & kMapObjUnit) && !u->IsDead(); }

// The teach (mode 2) or learn test of a candidate.
bool PassesTeachTest(const CZNDruid* druid, MapSlotObj* o, int32_t mode) {
  auto* u = dynamic_cast<CZNUnit*>(o);
  if (!IsLivingUnit(u) || druid->IsHostileTo(u)) return false;
  // The half is an integer division: for a druid with 101 experience it is 50, so 49 passes and 50
  // does not.
  if (mode == 2) return IsOfClass(u->GetScriptClass(), "Military") && u->experience < druid->experience / 2;
  // Every mode other than 2 that gets this far is treated as learning.
  return druid->experience < u->experience;
}

}  // namespace

CZNUnit* CZNDruid::FindUnit2HTL(int32_t mode) {
  CZNMap* map = GetCurrentMap();
  if (!map || !IsOnMap()) return nullptr;
  MapObjList list;
  if (mode == 1) {
    const int32_t threshold = GetLevel() + HealAmount();
    const CZNPlayer* owner = GetOwner();
    // One bit per player, with the owner's enemies cleared: enemyflags 0x0004 gives 0xFFFB. A
    // druid without an owner searches all 16.
    const uint32_t friends = ~(owner ? owner->enemyflags : 0u) & 0xFFFF;
    map->ForEachObjInCircle(&list, GetEffectivePos(), sight, friends, nullptr, 0, GetPlayerNumber());
    CZNUnit* best = nullptr;
    uint32_t bestScore = 0xFFFFFFFFu;
    for (MapSlotObj* o : list) {
      auto* u = dynamic_cast<CZNUnit*>(o);
      // Only health exactly at the maximum counts as whole; a unit above it stays a candidate and
      // is scored.
      if (!IsLivingUnit(u) || u->health == u->maxhealth || u == this) continue;
      if (u->GetSacrifice() != 0xFFFF || KindOf<CZNShip>(u)) continue;
      const uint32_t score = DruidHealScore(u->health, u->maxhealth, threshold, EdgeDistanceTo(u), range);
      // The strict comparison keeps the first of equal scores. A barely hurt unit is not excluded
      // by its 1000, it just loses to any lower score, such as 240 for one in range at 80 of 100.
      if (score < bestScore) {
        bestScore = score;
        best = u;
      }
    }
    return best;
  }
  // Here every player is let through, since PassesTeachTest rejects hostile units itself.
  map->ForEachObjInCircle(&list, GetEffectivePos(), sight, 0xFFFFFFFFu, nullptr, 0, GetPlayerNumber());
  if (list.empty()) return nullptr;
  // The first object stands as the choice untested; the first later one
  // that passes replaces it and ends the search.
  MapSlotObj* choice = list.front();
  for (size_t i = 1; i < list.size(); ++i) {
    if (PassesTeachTest(this, list[i], mode)) {
      choice = list[i];
      break;
    }
  }
  // This test is needed for the first object, which the loop never looked at. If both it and a
  // later object pass, the later one is the answer.
  return PassesTeachTest(this, choice, mode) ? dynamic_cast<CZNUnit*>(choice) : nullptr;
}

namespace {

CZNPersistent* MakeDruidForLoading() { return CZNDruid::NewForLoading(); }

CZNScriptable* NewDruid(CZNScriptClass* c) {
  CZNDruid* d = new (std::nothrow) CZNDruid(c);
  if (d) d->Init();
  return d;
}

}  // namespace

void RegisterDruidClasses() {
  if (g_classRegistry) g_classRegistry->Register(41, CZNDruid::s_className, MakeDruidForLoading);
  RegisterNativeClassFactory("CZNDruid", NewDruid);
}

// --- Script functions ---

namespace {

using unit_natives::PushObj;
using unit_natives::ReportInvalid;
using unit_natives::ReportParam;

CZNDruid* DruidOf(const ScriptRef& r) { return KindOf<CZNDruid>(ResolveScriptObject(r)); }

int32_t FindUnit2HTL(ScriptStack* s, const uint8_t*) {
  // Arguments come off the stack last one first: the mode, then the druid. Both are popped before
  // any check, so a failed call leaves nothing behind.
  const int32_t mode = s->PopInt();
  CZNDruid* druid = DruidOf(s->PopRef());
  if (!druid) ReportInvalid("Druid::FindUnit2HTL");
  // The script expects a result in any case, so an invalid druid still pushes null.
  PushObj(s, druid ? druid->FindUnit2HTL(mode) : nullptr);
  return 0;
}

int32_t SetStonehenge(ScriptStack* s, const uint8_t*) {
  auto* building = KindOf<CZNBuilding>(ResolveScriptObject(s->PopRef()));
  CZNDruid* druid = DruidOf(s->PopRef());
  // An invalid druid is reported ahead of an invalid building, so a call yields one report at
  // most.
  if (!druid) ReportInvalid("Druid::SetStonehenge");
  else if (!building) ReportParam("Druid::SetStonehenge");
  else druid->stonehenge_handle = uint16_t(building->handle);
  return 0;
}

int32_t GetJupiterAngerTarget(ScriptStack* s, const uint8_t*) {
  CZNDruid* druid = DruidOf(s->PopRef());
  if (!druid) ReportInvalid("Druid::GetJupiterAngerTarget");
  CZNScriptObj* target = druid ? KindOf<CZNScriptObj>(GetObjectByHandle(druid->last_attacker)) : nullptr;
  // OnAttacked records any script object, but the declared result is a Unit, so anything without
  // the unit flag becomes null.
  PushObj(s, target && (target->dwFlags & kMapObjUnit) ? target : nullptr);
  return 0;
}

int32_t SetJupiterAngerTarget(ScriptStack* s, const uint8_t*) {
  auto* unit = KindOf<CZNUnit>(ResolveScriptObject(s->PopRef()));
  CZNDruid* druid = DruidOf(s->PopRef());
  if (!druid) ReportInvalid("Druid::SetJupiterAngerTarget");
  else if (!unit) ReportParam("Druid::SetJupiterAngerTarget");
  else druid->last_attacker = uint16_t(unit->handle);
  return 0;
}

}  // namespace

int32_t RegisterDruidScriptFunctions(ScriptHost* h) {
  const uint16_t D = kScriptTypeDruid, U = kScriptTypeUnit, BU = kScriptTypeBuilding;
  // Each parameter list starts with the druid and must mirror, in reverse, the order in which the
  // function pops.
  h->RegisterFunction(FindUnit2HTL, "Druid::FindUnit2HTL", U, {D, kScriptInt});
  h->RegisterFunction(SetStonehenge, "Druid::SetStonehenge", kScriptVoid, {D, BU});
  h->RegisterFunction(GetJupiterAngerTarget, "Druid::GetJupiterAngerTarget", U, {D});
  h->RegisterFunction(SetJupiterAngerTarget, "Druid::SetJupiterAngerTarget", kScriptVoid, {D, U});
  return 0;
}
