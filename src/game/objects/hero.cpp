/*
 * Implements heroes and the armies they lead. Membership is stored on both sides, as the unit's
 * hero handle and the hero's army list; AttachHero and DetachHero change the two together and then
 * let the hero update its formation, the panel and the AI. A repeating thread turns experience
 * gained by the army into the hero's own and refreshes the members' stats when their bonus
 * changes. The hero owns its formation and trace log, and an army has to be detached while both
 * still exist. Helpers at the end choose hero classes and speakers and register the type.
 */
#include "game/objects/hero.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <vector>

#include "foundation/debug_log.h"
#include "foundation/hash_ini.h"
#include "foundation/random.h"
#include "foundation/translation_table.h"
#include "game/gameplay/interface_events.h"
#include "game/gameplay/notifications.h"
#include "game/map/map.h"
#include "game/movement/formation.h"
#include "game/movement/formation_class.h"
#include "game/movement/path_retry.h"
#include "game/objects/holder.h"
#include "game/objects/settlement.h"
#include "game/objects/ship.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_class.h"
#include "game/shell/ai_hooks.h"
#include "game/shell/basic_game.h"
#include "game/shell/config_ini.h"
#include "game/shell/game_loop.h"
#include "persist/class_registry.h"
#include "persist/object_handles.h"
#include "persist/persist_stream.h"
#include "persist/thread_dispatch.h"
#include "script/script_host.h"
#include "text/language.h"

DM_DEFINE_CLASS(CZNHero)

namespace {

// Integer class properties that are not set are compared with this value and then treated as 0.
constexpr int32_t kUnset = -15000000;
constexpr uint32_t kFirstArmyStep = 1011;
constexpr uint32_t kArmyStepInterval = 1013;

int32_t g_expFromArmyDivider = -1;

// The hero flag matters beyond this object: TakenHeroClasses uses it to pick heroes out of the
// map's slots.
void MarkAsHero(CZNHero* hero) {
  hero->army.owned = 1;
  hero->AddFlags(kMapObjHero | kMapObjUnit);
}

const char* ClassIdOf(const CZNUnit* u) {
  const CZNScriptClass* c = u ? u->GetScriptClass() : nullptr;
  return c ? c->GetId().c_str() : "";
}

}  // namespace

// -1 means not read yet. While the value is still -1 each call tries the ini again, and once
// another value is stored the ini is not consulted any more.
int32_t ExpFromArmyDivider() {
  if (g_expFromArmyDivider == -1 && g_constIni) g_constIni->GetInt("GamePlay", "ExpFromArmyDivider", &g_expFromArmyDivider);
  return g_expFromArmyDivider;
}

// Passing -1 makes the next ExpFromArmyDivider read the ini again.
void SetExpFromArmyDivider(int32_t value) { g_expFromArmyDivider = value; }

// Characters outside letters, digits, '_' and '-' become '_', so a class id cannot add directories
// to the path: handle 12 with id "A/B" gives "logs/12(A_B).log.txt".
std::string HeroTraceFileName(uint32_t handle, const std::string& classId) {
  std::string id = classId;
  for (char& c : id) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!keep) c = '_';
  }
  return "logs/" + std::to_string(handle) + "(" + id + ").log.txt";
}

CZNHero* CZNHero::NewForLoading() { return new (std::nothrow) CZNHero(LoadingTag{}); }

// Creates neither trace log nor formation: Persist makes the log once the saved state has been
// read, and the formation is loaded separately.
CZNHero::CZNHero(LoadingTag tag) : CZNUnit(tag) {
  army.owned = 1;
  (void)ExpFromArmyDivider();
}

CZNHero::CZNHero(CZNScriptClass* scriptClass, ThreadManager* manager) : CZNUnit(scriptClass, manager) {
  const int32_t max = scriptClass ? scriptClass->GetInt(kClassPropMaxArmy) : kUnset;
  maxarmy = max == kUnset ? 0 : max;
  (void)ExpFromArmyDivider();
  NewTraceLog();
  NewFormation();
  MarkAsHero(this);
}

CZNHero::~CZNHero() {
  // The formation goes first because it holds a pointer to traceLog.
  delete heroFormation;
  heroFormation = nullptr;
  delete traceLog;
  traceLog = nullptr;
}

void CZNHero::NewTraceLog() {
  delete traceLog;
  traceLog = new (std::nothrow) CDebugLog(HeroTraceFileName(handle, ClassIdOf(this)).c_str());
  if (traceLog) traceLog->Enable(g_config.formationLog != 0);
  // The formation keeps a raw pointer to the log just deleted, so it is given the new one at once,
  // or null if the allocation failed.
  if (heroFormation) heroFormation->traceLog = traceLog;
}

void CZNHero::NewFormation() {
  delete heroFormation;
  const std::string name = g_formationClasses ? g_formationClasses->GetDefaultName() : std::string();
  // The formation makes itself the hero's (heroFormation, the hero's lock).
  auto* f = new (std::nothrow) CZNFormObj(this, name.c_str(), 0, 0);
  if (f) f->traceLog = traceLog;
}

CZNHero* GetHeroOf(const CZNUnit* unit) {
  // 0xFFFF stands for no hero. A handle that no longer leads to a hero also gives null, which
  // DetachHero relies on to recognise a hero that is gone.
  if (!unit || unit->hero == 0xFFFF) return nullptr;
  return KindOf<CZNHero>(GetObjectByHandle(unit->hero));
}

// --- The army ---

void CZNHero::AddToArmy(CZNUnit* unit) {
  if (!unit) return;
  if (heroFormation) heroFormation->AddUnit(unit);
  if (dwFlags & kMapObjSelected) SendToUpperBar(kPanelMsgArmyJoined, unit->handle);
  AIHookRefreshUnitZone(unit);
}

// The counterpart of AddToArmy, called by DetachHero after both sides of the link are cleared.
void CZNHero::RemoveFromArmy(CZNUnit* unit) {
  if (!unit) return;
  if (heroFormation) heroFormation->RemoveUnit(unit);
  if (dwFlags & kMapObjSelected) SendToUpperBar(kPanelMsgArmyLeft, unit->handle);
  AIHookRefreshUnitZone(unit);
}

void CZNHero::DetachAll() {
  // DetachHero erases from the list being walked, so walk a copy.
  const std::deque<uint16_t> members = army.handles;
  for (uint16_t h : members) {
    auto* unit = KindOf<CZNUnit>(GetObjectByHandle(h));
    // A unit that by now names another hero is left alone. Handles skipped here are dropped by the
    // clear below.
    if (unit && unit->hero == handle) unit->DetachHero();
  }
  army.handles.clear();
}

// Stores the handle of the unit passed as victim in lastattacker, with the current game time
// beside it.
void CZNHero::RecordAttack(const CZNUnit* victim) {
  if (!victim) return;
  lastattacker = static_cast<uint16_t>(victim->handle);
  lastattack = static_cast<int32_t>(GetNow());
}

// One member whose path leads to a formation slot is enough. The hero's own path is not looked at,
// and a unit that is not a hero gives false.
bool IsArmyMarching(const CZNUnit* unit) {
  const auto* h = KindOf<CZNHero>(const_cast<CZNUnit*>(unit));
  if (!h) return false;
  for (uint16_t a : h->army.handles) {
    const auto* u = KindOf<CZNUnit>(GetObjectByHandle(a));
    const auto* p = u ? KindOf<CZNPathRetry>(u->GetPath()) : nullptr;
    if (p && p->kind == kDestSlot) return true;
  }
  return false;
}

// A member counts as inside only if its holder still exists. An empty army is outside, and the
// hero's own holder is not considered.
bool CZNHero::IsArmyOutside() const {
  for (uint16_t h : army.handles) {
    const auto* u = KindOf<CZNUnit>(GetObjectByHandle(h));
    if (u && u->holder != 0xFFFF && GetObjectByHandle(u->holder)) return false;
  }
  return true;
}

namespace {

// A unit is aboard when its holder exists and belongs to a ship.
bool OnShip(const CZNUnit* u) {
  const auto* h = u && u->holder != 0xFFFF ? KindOf<CZNHolder>(GetObjectByHandle(u->holder)) : nullptr;
  return h && KindOf<CZNShip>(h->GetOwner()) != nullptr;
}

}  // namespace

// Splits the army where boarding stopped halfway: members whose aboard state differs from the
// hero's are detached. With the hero ashore, those already on a ship leave the army and those
// ashore stay. The test is for being on some ship, not on the same one.
void CZNHero::CancelArmyBoard() {
  const bool aboard = OnShip(this);
  const std::deque<uint16_t> members = army.handles;
  for (uint16_t h : members) {
    auto* u = KindOf<CZNUnit>(GetObjectByHandle(h));
    if (u && u->hero == handle && OnShip(u) != aboard) u->DetachHero();
  }
  // A hero still ashore also withdraws its own pending boarding.
  if (!aboard && shiptoboard != 0xFFFF)
    if (auto* ship = KindOf<CZNShip>(GetObjectByHandle(shiptoboard))) ship->NotifyBoardUnitCancel(this);
}


// --- Experience ---

void CZNHero::ArmyExperienceStep() {
  const int32_t divider = ExpFromArmyDivider();
  // A divider below 1 (missing, 0, negative) passes nothing on.
  if (divider > 0 && armyexpgained >= divider) {
    // The remainder is kept for later steps: with a divider of 100, 250 gained points give the
    // hero 2 and leave 50.
    const int32_t gain = armyexpgained / divider;
    armyexpgained %= divider;
    SetExperience(experience + gain, true);
  }
  const CZNScriptClass* c = GetScriptClass();
  int32_t percent = c ? c->GetInt(kClassPropHeroArmyExpGain) : 0;
  if (percent == kUnset) percent = 0;
  // Computed after the gain above, so it uses the level just reached. If the level stands for 1000
  // experience and percent is 10, the bonus is 102; with percent 0 it is 2.
  const int64_t b = int64_t(ExperienceForLevel(GetLevel())) * percent / 100 + 2;
  const int32_t bonus = static_cast<int32_t>(std::clamp<int64_t>(b, INT32_MIN, INT32_MAX));
  // Recalculating a whole army is skipped while the bonus is unchanged. The new value is stored
  // first, so it is in place when the members recalculate.
  if (bonus == lastarmyexpbonus) return;
  lastarmyexpbonus = bonus;
  for (uint16_t h : army.handles)
    if (auto* u = KindOf<CZNUnit>(GetObjectByHandle(h))) u->RecalcStats();
}

void CZNHero::SetExperience(int32_t value, bool recalc) {
  // The old level must be taken before the base call overwrites experience.
  const int32_t before = LevelFromExperience(experience);
  CZNUnit::SetExperience(value, recalc);
  // A message needs the level divided by 5 to change: going from 4 to 5 or from 9 to 10 qualifies,
  // from 5 to 9 does not. Calls without recalc stay silent.
  if (!recalc || LevelFromExperience(experience) / 5 == before / 5 || GetLevel() <= 4) return;
  CZNBasicGame* game = GetGame();
  const CZNPlayer* owner = GetOwner();
  // Only heroes of the local player are announced.
  if (!game || !owner || owner != game->GetLocalPlayer()) return;
  char text[512];
  const std::string name = GetUserName();
  if (g_gameTranslation) {
    g_gameTranslation->Format(text, sizeof text, "Your hero %s1 has reached level %d2", name.c_str(), GetLevel());
  } else {
    std::snprintf(text, sizeof text, "Your hero %s has reached level %d", name.c_str(), GetLevel());
  }
  ShowUserNotificationAtObject("hero level up", text, static_cast<uint16_t>(handle));
}

// --- Formation ---

void CZNHero::LeaveFormation() {
  if (traceLog) traceLog->Printf("Unit %u(%s) tend to live the formation\n", uint32_t(handle), ClassIdOf(this));
  TZNFormLock* l = formLock;
  if (!l || !l->formation || l->formation == heroFormation) return;
  l->formation->RemoveUnit(this);
  // RemoveUnit may already have cleared or replaced the lock, so l is deleted only if formLock
  // still points to it.
  if (formLock == l) {
    delete l;
    formLock = nullptr;
  }
}

// --- Threads and life cycle ---

uint32_t CZNHero::GetThreadCount() { return CZNScriptable::GetThreadCount() + 5; }

void CZNHero::OnThread(ThreadRecord* record) {
  if (record->threadId != kThreadHeroLevelUp) {
    CZNUnit::OnThread(record);
    return;
  }
  ArmyExperienceStep();
  // Reuses the same record, so the step repeats every 1013 ms after a first delay of 1011.
  RescheduleThread(record, kArmyStepInterval);
}

void CZNHero::Init() {
  CZNUnit::Init();
  if (!g_shell.loading) Schedule(kThreadHeroLevelUp, kFirstArmyStep);
}

void CZNHero::StartBehaviorScript() {
  NewTraceLog();
  // Init may already have scheduled this thread, so it is killed before being scheduled again,
  // which restarts the first delay.
  KillThread(kThreadHeroLevelUp);
  Schedule(kThreadHeroLevelUp, kFirstArmyStep);
  delete heroFormation;
  heroFormation = nullptr;
  // Cleared together with the old formation, since the new one sets up the hero's lock itself.
  formLock = nullptr;
  NewFormation();
  CZNUnit::StartBehaviorScript();
}

CZNMapObj* CZNHero::Clone() {
  CZNHero* copy = new (std::nothrow) CZNHero(GetScriptClass());
  if (!copy) return nullptr;
  // As the copy is built by the normal constructor, it has its own log and formation before CopyTo
  // runs.
  copy->Init();
  CopyTo(copy);
  return copy;
}

void CZNHero::Remove() {
  // Must precede the deletions: each DetachHero writes to the trace log and takes the unit out of
  // the formation.
  DetachAll();
  delete heroFormation;
  heroFormation = nullptr;
  delete traceLog;
  traceLog = nullptr;
  CZNUnit::Remove();
}

void CZNHero::Die() {
  // Members leave while the hero can still be found by its handle; otherwise DetachHero would
  // treat it as gone and skip the army list and the panel message.
  DetachAll();
  CZNUnit::Die();
}

void CZNHero::Delete() {
  DetachAll();
  CZNUnit::Delete();
}

// --- Persistence ---

void CZNHero::Persist(CZNPersistStream* stream) {
  TPersistSection section(stream, "Hero");
  CZNUnit::Persist(stream);
  // Saving and loading share this sequence, so a field added or moved here changes the layout of
  // saved heroes.
  stream->PersistLong(&maxarmy, "maxarmy");
  stream->PersistLong(&lastarmyexpbonus, "lastarmyexpbonus");
  stream->PersistLong(&armyexpgained, "armyexpgained");
  stream->PersistLong(&lastattack, "lastattack");
  stream->PersistHandle(&lastattacker, "lastattacker");
  stream->PersistObjectRef(army, "army");
  if (stream->IsLoading()) {
    army.owned = 1;
    (void)ExpFromArmyDivider();
    // The formation comes back with the formations and links itself.
    heroFormation = nullptr;
    NewTraceLog();
  }
}

std::string CZNHero::DumpText() const {
  std::string text = CZNUnit::DumpText();
  char buf[200];
  std::snprintf(buf, sizeof buf, "maxarmy=%d\narmy size=%d\nlast attack=%d\nlast attacker=%d\n", maxarmy,
                army.Count(), lastattack, lastattacker);
  text += buf;
  // Prints the stored handles without looking them up, so entries whose unit no longer exists show
  // up too.
  for (uint16_t h : army.handles) {
    std::snprintf(buf, sizeof buf, "army unit=%d\n", h);
    text += buf;
  }
  return text;
}

// --- A unit's side: joining and leaving an army ---

bool CZNUnit::AttachHero(CZNUnit* heroUnit) {
  auto* h = KindOf<CZNHero>(heroUnit);
  if (!h) return false;
  if (CDebugLog* log = h->TraceLog()) log->Printf("CZNUnit :: AttachHero\n");
  // At or above maxarmy (also an unset maxarmy of 0) the army is full.
  if (h->army.Count() >= h->maxarmy || !h->IsInSightRange(this)) return false;
  if (h->army.Contains(handle)) return true;
  // The old army has to be left first, because DetachHero finds it through the hero handle that
  // the next line overwrites.
  if (hero != 0xFFFF) DetachHero();
  hero = static_cast<uint16_t>(h->handle);
  h->army.handles.push_back(static_cast<uint16_t>(handle));
  // Both sides of the link are complete by now, so the recalculation sees the unit as a member.
  RecalcStats();
  if ((dwFlags | h->dwFlags) & kMapObjSelected) UpdateVisualPos();
  h->AddToArmy(this);
  return true;
}

void CZNUnit::DetachHero() {
  CZNHero* h = hero == 0xFFFF ? nullptr : GetHeroOf(this);
  if (!h) {
    // The hero is gone: only the link and any formation slot remain.
    hero = 0xFFFF;
    LeaveFormation();
    return;
  }
  if (CDebugLog* log = h->TraceLog()) log->Printf("CZNUnit :: DetachHero\n");
  h->army.RemoveFirst(static_cast<uint16_t>(handle));
  // Cleared before RecalcStats, so the unit is recalculated as one without a hero. The pointer h
  // stays usable for the calls below.
  hero = 0xFFFF;
  RecalcStats();
  if ((dwFlags | h->dwFlags) & kMapObjSelected) UpdateVisualPos();
  h->RemoveFromArmy(this);
}


// --- Hero classes ---

namespace {

// The player (0-based) whose heroes hold classes: on the map, and inside
// the holders of the player's settlements and ships.
void TakenHeroClasses(int32_t p, std::vector<const CZNScriptClass*>* taken) {
  const uint32_t bit = 1u << p;
  if (const CZNMap* map = GetCurrentMap()) {
    const size_t cells = size_t(map->SlotRows()) * 128;
    for (size_t i = 0; map->slots && i < cells; ++i)
      for (MapSlotObj* o = map->slots[i].first; o; o = o->next) {
        if (!(o->dwFlags & bit) || !(o->dwFlags & kMapObjHero)) continue;
        if (auto* h = KindOf<CZNHero>(dynamic_cast<CZNScriptObj*>(o))) taken->push_back(h->GetScriptClass());
      }
  }
  for (uint16_t hh : HolderList()) {
    const auto* holder = KindOf<CZNHolder>(GetObjectByHandle(hh));
    if (!holder) continue;
    int32_t owner = -1;
    if (const auto* ship = KindOf<CZNScriptObj>(holder->GetOwner())) {
      owner = ship->GetPlayerNumber();
    } else if (const auto* st = KindOf<CZNSettlement>(GetObjectByHandle(holder->settlement))) {
      owner = st->GetPlayer() ? st->GetPlayer()->id : -1;
    }
    if (owner != p) continue;
    for (CZNUnit* u : holder->Units())
      if (auto* h = KindOf<CZNHero>(u)) taken->push_back(h->GetScriptClass());
  }
}

}  // namespace

std::string GetRandomHeroClass(const char* base, int32_t player) {
  std::vector<CZNScriptClass*> candidates;
  if (g_scRegistry && base) {
    // A class counts only under the key equal to its own id, so one registered under further keys
    // gets no extra chance in the draw.
    for (const auto& [key, c] : g_scRegistry->Classes())
      if (c && key == c->GetId() && IsOfClass(c, base)) candidates.push_back(c);
  }
  std::vector<const CZNScriptClass*> taken;
  // Any other player number leaves the taken list empty, so the draw is over all classes with an
  // entity.
  if (player >= 1 && player <= 16) TakenHeroClasses(player - 1, &taken);
  std::vector<CZNScriptClass*> withEntity, free;
  for (CZNScriptClass* c : candidates) {
    if (!c->HasEntity()) continue;
    withEntity.push_back(c);
    if (std::find(taken.begin(), taken.end(), c) == taken.end()) free.push_back(c);
  }
  // With no candidate that has an entity the draw could never end: the
  // same answer as no candidate at all.
  if (withEntity.empty()) {
    ReportScriptError("No heroes found");
    return std::string();
  }
  CZNBasicGame* game = GetGame();
  // When the player's heroes already hold all the classes, repeats are allowed rather than
  // returning nothing.
  const std::vector<CZNScriptClass*>& pool = free.empty() ? withEntity : free;
  // Range includes both ends, hence size - 1. A single number is drawn from the game's
  // synchronised generator; without a game the first class is taken.
  const int32_t i = game ? game->GetSyncRandom().Range(0, int32_t(pool.size()) - 1) : 0;
  return pool[size_t(i)]->GetId();
}

CZNScriptObj* ArmySpeaker(CZNScriptObj* object, CRandom* random) {
  auto* h = KindOf<CZNHero>(object);
  if (!h || h->army.handles.empty() || !random) return object;
  // 0 to 40 are 41 of the 101 possible values, so the hero speaks for itself in roughly two cases
  // out of five.
  if (random->Range(0, 100) <= 40) return object;
  const int32_t i = random->Range(0, h->army.Count() - 1);
  auto* unit = KindOf<CZNScriptObj>(GetObjectByHandle(h->army.handles[static_cast<size_t>(i)]));
  // The chosen handle may no longer lead to an object, and then the hero speaks after all.
  return unit ? unit : object;
}

// --- Registration ---

namespace {

CZNPersistent* MakeHeroForLoading() { return CZNHero::NewForLoading(); }

CZNScriptable* NewHero(CZNScriptClass* c) {
  CZNHero* h = new (std::nothrow) CZNHero(c);
  if (h) h->Init();
  return h;
}

// Gives access to the army list inside a hero, and null for an object of another type.
ObjList* ArmyOf(CHandleObject* object) {
  auto* h = KindOf<CZNHero>(object);
  return h ? &h->army : nullptr;
}

}  // namespace

void RegisterHeroClasses() {
  // The loading factory leaves out Init, whereas NewHero below calls it to start the army thread.
  if (g_classRegistry) g_classRegistry->Register(21, CZNHero::s_className, MakeHeroForLoading);
  RegisterNativeClassFactory("CZNHero", NewHero);
  RegisterContainedListField(CZNHero::s_className, 1, ArmyOf);
}
