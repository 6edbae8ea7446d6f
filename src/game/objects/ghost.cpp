/*
 * Runs the ghost's drain as a timed loop: Init schedules the first scan, OnThread passes it to
 * DrainStep, and DrainStep schedules the next one itself. A step first collects the handles of
 * suitable enemies in range, then marks and damages them, with GhostDrainAmount deciding the
 * amount. Damage and health floor are two globals shared by all ghosts, refilled from the ini when
 * a ghost is built for a script class or persisted. The mark in damage_magic keeps a second ghost
 * off the same unit, and the destructor takes back marks still held.
 */
#include "game/objects/ghost.h"

#include <algorithm>
#include <new>
#include <vector>

#include "foundation/hash_ini.h"
#include "game/gameplay/feedback.h"
#include "game/gameplay/player.h"
#include "game/gameplay/player_stats.h"
#include "game/map/map.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_class.h"
#include "game/shell/game_loop.h"
#include "persist/class_registry.h"
#include "persist/object_handles.h"
#include "persist/thread_dispatch.h"

DM_DEFINE_CLASS(CZNGhost)

namespace {

int32_t g_ghostDamage = 0;
int32_t g_ghostMinHealthPercent = 0;

constexpr uint32_t kDrainInterval = 1000;
constexpr uint32_t kMarkLifetime = 500;

// An unset property reads as kUnsetInt, which is not zero, so it needs its own test; without it a
// class that lacks the property would count as drainable.
bool IsDamagedByGhost(const CZNUnit* u) {
  const CZNScriptClass* c = u->GetScriptClass();
  if (!c) return false;
  const int32_t v = c->GetInt(kClassPropDamagedByGhost);
  return v != 0 && v != CZNScriptClass::kUnsetInt;
}

// The "Death_Magic" effect over a drained unit without one: attached when
// the class makes feedback objects, deleted otherwise.
void ShowDeathMagic(CZNUnit* u) {
  if (u->TestUnitFlags(kUnitFeedback) || !g_scRegistry || !g_scRegistry->FindClass("Death_Magic")) return;
  CZNScriptable* made = nullptr;
  if (g_scRegistry->CreateInstance("Death_Magic", &made) != nullptr || !made) return;
  if (auto* fb = KindOf<CZNFeedback>(made)) {
    fb->AttachTo(u);
    return;
  }
  if (auto* m = KindOf<CZNMapObj>(made)) {
    m->KillAllThreads();
  }
  delete made;
}

}  // namespace

int32_t CZNGhost::GhostDamage() { return g_ghostDamage; }
int32_t CZNGhost::GhostMinHealthPercent() { return g_ghostMinHealthPercent; }

// Both values pass through locals that start at 0, so a missing ini or key replaces an earlier
// value with 0. With damage 0, GhostDrainAmount takes nothing.
void CZNGhost::ReadSharedValues() {
  int32_t damage = 0, floor = 0;
  if (g_constIni) {
    if (g_constIni->GetInt("GamePlay", "GhostDamage", &damage) != nullptr) damage = 0;
    if (g_constIni->GetInt("GamePlay", "GhostMinHealthPercent", &floor) != nullptr) floor = 0;
  }
  g_ghostDamage = damage;
  g_ghostMinHealthPercent = floor;
}

// The floor is rounded down by the integer division: maxhealth 99 at 30 percent gives 29, so 35
// health with damage 15 yields min(15, 6) = 6.
int32_t GhostDrainAmount(int32_t health, int32_t maxhealth, int32_t damage, int32_t floorPercent) {
  const int64_t above = int64_t(health) - int64_t(maxhealth) * floorPercent / 100;
  const int64_t d = std::min<int64_t>(damage, above);
  return d > 0 ? int32_t(d) : 0;
}

CZNGhost* CZNGhost::NewForLoading() { return new (std::nothrow) CZNGhost(LoadingTag{}); }

CZNGhost::CZNGhost(CZNScriptClass* scriptClass, ThreadManager* manager) : CZNUnit(scriptClass, manager) {
  ReadSharedValues();
}

CZNGhost::~CZNGhost() {
  CZNMap* map = GetCurrentMap();
  if (!map) return;
  const uint16_t self = uint16_t(handle);
  for (uint32_t i = 0; i < map->SlotRows() * 128; ++i)
    for (MapSlotObj* o = map->slots[i].first; o; o = o->next)
      if (auto* u = dynamic_cast<CZNUnit*>(o); u && u->damage_magic == self) u->damage_magic = 0xFFFF;
}

void CZNGhost::Persist(CZNPersistStream* stream) {
  CZNUnit::Persist(stream);
  ReadSharedValues();
}

uint32_t CZNGhost::GetThreadCount() { return CZNScriptable::GetThreadCount() + 5; }

void CZNGhost::OnThread(ThreadRecord* record) {
  if (record->threadId == kThreadGhostScan) {
    // The record is not rescheduled here, because DrainStep decides whether there is a next scan.
    DrainStep();
    return;
  }
  CZNUnit::OnThread(record);
}

void CZNGhost::Init() {
  CZNUnit::Init();
  SetFeeding(false);
  if (!g_shell.editor) Schedule(kThreadGhostScan, kDrainInterval);
}

CZNMapObj* CZNGhost::Clone() {
  CZNGhost* copy = new (std::nothrow) CZNGhost(GetScriptClass());
  if (!copy) return nullptr;
  // Init comes before CopyTo, so the copied state lands on top of the initial state instead of
  // being reset by it.
  copy->Init();
  CopyTo(copy);
  return copy;
}

int32_t CZNGhost::DrainStep() {
  // Returning before the Schedule at the end breaks the chain of scans. Having no map, owner or
  // enemies does not: the step then finds no victims but still schedules the next one.
  if ((dwFlags & kMapObjTemplate) || IsDead()) return 0;
  CZNMap* map = GetCurrentMap();
  const CZNPlayer* owner = GetOwner();
  const uint32_t enemies = owner ? owner->enemyflags & 0xFFFF : 0;
  const uint16_t self = uint16_t(handle);
  std::vector<uint16_t> victims;
  if (map && IsOnMap() && enemies) {
    MapObjList list;
    map->ForEachObjInCircle(&list, GetPos(), range, enemies, nullptr, 0, GetPlayerNumber());
    for (MapSlotObj* o : list) {
      auto* u = dynamic_cast<CZNUnit*>(o);
      if (!u || !(u->dwFlags & kMapObjUnit) || !IsDamagedByGhost(u)) continue;
      if (u->damage_magic != 0xFFFF && u->damage_magic != self) continue;
      victims.push_back(uint16_t(u->handle));
    }
  }
  // Damage may remove units: each victim is found again by its handle.
  int32_t drained = 0;
  const int32_t player = GetPlayerNumber();
  for (uint16_t h : victims) {
    auto* u = KindOf<CZNUnit>(GetObjectByHandle(h));
    if (!u) continue;
    // The mark is renewed before the amount is known, so a unit already at its floor stays
    // reserved for this ghost. A step at 1000 holds the unit until 1500.
    u->Schedule(kThreadUnitClearMagicDamage, kMarkLifetime);
    u->damage_magic = self;
    const int32_t d = GhostDrainAmount(u->health, u->maxhealth, g_ghostDamage, g_ghostMinHealthPercent);
    if (d <= 0) continue;
    ShowDeathMagic(u);
    // The victim's player is read first because u may be gone once Damage returns; nothing below
    // touches u.
    const int32_t victim = u->GetPlayerNumber();
    u->Damage(d);
    GetPlayerStats(player).damage_inflicted += d;
    GetPlayerStats(victim).damage_taken += d;
    ++drained;
  }
  if (drained > 0 && (dwFlags & kMapObjHidden)) ShowFeedback(this, true);
  Schedule(kThreadGhostScan, kDrainInterval);
  return drained;
}

namespace {

CZNPersistent* MakeGhostForLoading() { return CZNGhost::NewForLoading(); }

CZNScriptable* NewGhost(CZNScriptClass* c) {
  CZNGhost* g = new (std::nothrow) CZNGhost(c);
  // The constructor starts no scan, so a ghost made from a script class needs this Init to begin
  // draining.
  if (g) g->Init();
  return g;
}

}  // namespace

void RegisterGhostClasses() {
  if (g_classRegistry) g_classRegistry->Register(60, CZNGhost::s_className, MakeGhostForLoading);
  RegisterNativeClassFactory("CZNGhost", NewGhost);
}
