/*
 * Implements a map building: its damage and repair, owner, order payments, visibility and the
 * points where units go in and out. Damage, Repair and RRepair change the health and then call
 * UpdateDamageState, which turns the percentage into a state from 0 to 3 and reacts when state 3
 * is entered or left. Stock, population and the holder belong to the settlement, which the
 * building knows by handle, so a building outside a settlement can't pay for orders. Construction
 * must be followed by Init, which starts the fire thread. Entry and exit points are worked out on
 * first use and kept until pointsready is cleared.
 */
#include "game/objects/building.h"

#include <algorithm>
#include <new>

#include "foundation/hash_ini.h"
#include "foundation/int_math.h"
#include "foundation/log.h"
#include "game/gameplay/notifications.h"
#include "game/objects/object_controls.h"
#include "game/map/exploration.h"
#include "game/map/map.h"
#include "foundation/translation_table.h"
#include "text/language.h"
#include "game/map/projection.h"
#include "game/map/terrain.h"
#include "game/objects/building_kinds.h"
#include "game/objects/cmd.h"
#include "game/objects/fire_smoke.h"
#include "game/objects/holder.h"
#include "game/objects/settlement.h"
#include "game/objects/warehouse.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_class.h"
#include "game/shell/basic_game.h"
#include "game/shell/cmd_registry.h"
#include "game/shell/game_loop.h"
#include "game/map/xml_out.h"
#include "game/view/entity.h"
#include "game/view/visible_entity.h"
#include "game/view/fog.h"
#include "persist/class_registry.h"
#include "persist/object_handles.h"
#include "persist/persist_stream.h"
#include "persist/thread_dispatch.h"

DM_DEFINE_CLASS(CZNBuilding)

namespace {

// Shared by the buildings of the process. A field of -1 has not been read yet.
TBuildingStateConstants g_stateConstants;
// Set when a building of the class "FakeTower" is constructed, and null until then unless the
// setter is used.
CZNScriptClass* g_fakeTowerClass = nullptr;
// Index of the settlement that LoadProperties puts buildings into; it starts at -1, before a
// loader has chosen one.
int32_t g_loadingSettlement = -1;

// A missing class gives kUnsetInt, the same as a property that isn't set, so callers must test for
// that value or clamp it before doing sums.
int32_t ClassInt(const CZNScriptClass* c, ClassIntProp p) { return c ? c->GetInt(p) : CZNScriptClass::kUnsetInt; }
bool ClassHas(const CZNScriptClass* c, ClassIntProp p) {
  const int32_t v = ClassInt(c, p);
  return v != CZNScriptClass::kUnsetInt && v != 0;
}

// The fallback is placed in v first, so it stands when no constants are loaded.
int32_t ReadConst(const char* key, int32_t fallback) {
  int32_t v = fallback;
  if (g_constIni) g_constIni->GetInt("GamePlay", key, &v);
  return v;
}

// Integer sine and cosine (x 1024) of i * 0.628 rad, i = 0..9: the ten
// points on a building's radius that exploration is asked about.
constexpr int32_t kCircle10[10][2] = {{0, 1024},    {602, 829},   {974, 317},   {974, -316},  {603, -828},
                                      {2, -1024},   {-600, -830}, {-973, -319}, {-975, 314},  {-604, 827}};

}  // namespace

// Reads the constants when they are first needed. If one of the three thresholds is -1, all three
// are read again. A value outside 0 to 100 is logged but still kept.
const TBuildingStateConstants& BuildingStateConstants() {
  TBuildingStateConstants& c = g_stateConstants;
  if (c.t0 == -1 || c.t1 == -1 || c.t2 == -1) {
    c.t0 = ReadConst("BuildingStateThreshold0", 0);
    c.t1 = ReadConst("BuildingStateThreshold1", 0);
    c.t2 = ReadConst("BuildingStateThreshold2", 0);
    const char* names[3] = {"BuildingStateThreshold0", "BuildingStateThreshold1", "BuildingStateThreshold2"};
    const int32_t values[3] = {c.t0, c.t1, c.t2};
    for (int32_t i = 0; i < 3; ++i)
      if (values[i] < 0 || values[i] > 100) GetLog()->Error("Error reading required value : %s", names[i]);
  }
  if (c.hysteresis == -1) {
    c.hysteresis = ReadConst("BuildingStateHysteresis", 0);
    if (c.hysteresis < 0 || c.hysteresis > 100) GetLog()->Error("Error reading required value : BuildingStateHysteresis");
  }
  if (c.trigger == -1) {
    c.trigger = ReadConst("BestTargetBuildingTriggerPercent", 0);
    if (c.trigger < 0 || c.trigger > 100) GetLog()->Error("Incorrect param in ConstIni : BestTargetBuildingTriggerPercent");
  }
  return c;
}

// Replaces the whole set at once; a field passed as -1 is read from the constants at the next use.
void SetBuildingStateConstants(const TBuildingStateConstants& values) { g_stateConstants = values; }

CZNScriptClass* GetFakeTowerClass() { return g_fakeTowerClass; }
void SetFakeTowerClass(CZNScriptClass* c) { g_fakeTowerClass = c; }
void SetLoadingSettlementIndex(int32_t index) { g_loadingSettlement = index; }
int32_t GetLoadingSettlementIndex() { return g_loadingSettlement; }

// The screen is the map seen at a slant: heights shrink by 181/256, about 0.707, and widths stay.
// A map bottom of 1000 gives 1000 * 181 >> 8 = 707. Without a map both results are 0.
void MapScreenBounds(int32_t* right, int32_t* bottom) {
  CZNMap* map = GetCurrentMap();
  *right = map ? map->rect.right : 0;
  *bottom = map ? (map->rect.bottom * 181) >> 8 : 0;
}

// --- Construction ---

CZNBuilding::CZNBuilding() { SetLiveFireObject(this, true); }

CZNBuilding::CZNBuilding(CZNScriptClass* c, ThreadManager* manager) : CZNScriptObj(c, manager) {
  SetLiveFireObject(this, true);
  gt_lastfired = GetNow();
  AddFlags(kMapObjBuilding);
  BuildingStateConstants();
  // The state must have a value before the update, which compares the new state with the old one.
  damagestate = 0;
  UpdateDamageState();
  // The class is remembered by pointer, so later checks for a fake tower need no string
  // comparison.
  if (c && (c->GetId() == "FakeTower" || c->GetAltId() == "FakeTower")) g_fakeTowerClass = c;
}

CZNBuilding::~CZNBuilding() {
  // The settlement lists its buildings by handle, so this one leaves the list while its handle
  // still belongs to it.
  if (CZNSettlement* s = GetSettlement()) s->RemoveBuilding(handle);
  // Each point's destructor takes itself out of the list.
  while (!firesmokes.empty()) delete firesmokes.back();
  SetLiveFireObject(this, false);
}

CZNSettlement* CZNBuilding::GetSettlement() const { return GetSettlementByHandle(settlement); }

CZNWarehouse* CZNBuilding::GetStore() const {
  CZNSettlement* s = GetSettlement();
  return s ? s->GetWarehouse() : nullptr;
}

// Buildings of one settlement share one holder, so units that enter through one of them are inside
// the settlement as a whole.
CZNHolder* CZNBuilding::GetHolder() {
  CZNSettlement* s = GetSettlement();
  return s ? s->GetHolder() : nullptr;
}

bool CZNBuilding::IsCentral() const { return ClassHas(m_class, kClassPropIsCentralBuilding); }
bool CZNBuilding::IsFakeTower() const { return m_class && m_class == g_fakeTowerClass; }

// A building without a settlement can be attacked; otherwise the settlement decides for its
// buildings.
bool CZNBuilding::CanBeAttacked() const {
  const CZNSettlement* s = GetSettlement();
  return !s || s->canbeattacked != 0;
}

// An index that names no settlement leaves the building as it is.
void CZNBuilding::AddToSettlement(int32_t index) {
  if (CZNSettlement* s = GetSettlementById(index)) s->AddBuilding(handle);
}

// --- Threads ---

namespace {
const ThreadHandler<CZNBuilding> kBuildingThreads[] = {
    {kThreadBuildingFireSmoke, &CZNBuilding::FireSmokeThread},
};
}  // namespace

// Threads missing from the table above go on to the base class, which has its own.
void CZNBuilding::OnThread(ThreadRecord* record) {
  if (!DispatchThread(this, record, kBuildingThreads, OtherThreads::PassOn)) CZNScriptObj::OnThread(record);
}

// The 1 stands for the fire thread in kBuildingThreads, so a new entry there has to be counted
// here too.
uint32_t CZNBuilding::GetThreadCount() { return CZNScriptObj::GetThreadCount() + 1; }

void CZNBuilding::Init() {
  CZNScriptObj::Init();
  Schedule(kThreadBuildingFireSmoke, 0);
}

void CZNBuilding::FireSmokeThread(ThreadRecord*) {
  // Fires don't spread in the editor. In a game the strength is the health lost: a class maximum
  // of 200 and a health of 150 give 50.
  if (g_shell.editor) return;
  SpreadFire(ClassInt(m_class, kClassPropMaxHealth) - health);
}

// --- Persistence ---

void CZNBuilding::PersistBuilding(CZNPersistStream* stream) {
  // The same calls save and load, so their order is the stream format: the base object, the
  // fields, then the fires. Moving a line would make existing saves unreadable.
  TPersistSection section(stream, "building");
  CZNScriptObj::Persist(stream);
  stream->PersistWord(&settlement, "settlement_handle");
  stream->PersistDword(&gt_lastfired, "gt_lastfired");
  stream->PersistLong(&damagestate, "damagestate");
  stream->PersistLong(&padlayer, "padlayer");
  stream->PersistWord(&lsaGround, "lsa-ground");
  stream->PersistWord(&lsaWater, "lsa-water");
  stream->PersistLong(&damagetaken, "damagetaken");
  stream->PersistString(&username, "username");
  TPersistSection fires(stream, "firesmokes");
  int32_t count = static_cast<int32_t>(firesmokes.size());
  {
    TPersistXmlSection props(stream, "properties");
    stream->PersistLong(&count, "count");
  }
  if (stream->IsLoading()) {
    // The count comes from the stream, so it is checked before the loop relies on it. Fires that
    // the object already has are dropped so that the loaded ones replace them.
    if (count < 0) throw CZNPersistException("INVALIDFORMAT");
    stream->CheckCount(static_cast<uint32_t>(count), 2);
    while (!firesmokes.empty()) delete firesmokes.back();
  }
  for (int32_t i = 0; i < count; ++i) {
    TPersistXmlSection object(stream, "object");
    CZNFireSmokePoint* p = stream->IsLoading() ? nullptr : firesmokes[i];
    CZNPersistent* got = stream->PersistObject(p, "firesmoke");
    if (stream->IsLoading()) {
      auto* loaded = dynamic_cast<CZNFireSmokePoint*>(got);
      // An object of another class can't go into the list, so it is deleted here before the load
      // is abandoned.
      if (got && !loaded) {
        delete got;
        throw CZNPersistException("INVALIDFORMAT");
      }
      // Added only if it isn't there yet, so that the list holds each point once.
      if (loaded && std::find(firesmokes.begin(), firesmokes.end(), loaded) == firesmokes.end())
        firesmokes.push_back(loaded);
    }
  }
  if (stream->IsLoading()) {
    // UpdateDamageState uses the state as an index into its thresholds; with a state of -1 it
    // could read before the table.
    if (damagestate < 0 || damagestate > 3) throw CZNPersistException("INVALIDFORMAT");
    BuildingStateConstants();
    // The point lists aren't saved, so they are worked out again at the next request.
    pointsready = 0;
  }
}

void CZNBuilding::Persist(CZNPersistStream* stream) { PersistBuilding(stream); }

std::string CZNBuilding::DumpText() const {
  std::string text = CZNScriptObj::DumpText();
  text += "settlement=" + std::to_string(settlement) + " damagestate=" + std::to_string(damagestate) +
          " damagetaken=" + std::to_string(damagetaken) + " fires=" + std::to_string(firesmokes.size()) + "\n";
  return text;
}

// --- Copies and properties ---

CZNMapObj* CZNBuilding::Clone() {
  auto* b = new (std::nothrow) CZNBuilding(m_class);
  if (!b) return nullptr;
  // Init runs before the copy so that the clone has its own fire thread.
  b->Init();
  CopyTo(b);
  return b;
}

CZNMapObj* CZNBuilding::CopyTo(CZNMapObj* other) {
  CZNScriptObj::CopyTo(other);
  auto* b = KindOf<CZNBuilding>(other);
  if (!b) return other;
  CZNSettlement* s = GetSettlement();
  if (IsCentral()) {
    // A central building's copy founds a new settlement at the end of the
    // map's table, of the source's owner and class (none when the table is
    // full: the copy stays outside every settlement).
    CZNMap* map = GetCurrentMap();
    // The size of the table is the index just past its end, which asks for a new settlement
    // instead of an existing one.
    const int32_t id = map ? static_cast<int32_t>(map->settlements.size()) : -1;
    if (CZNSettlement* fresh = map ? map->GetSettlement(id, GetPlayerNumber(), m_class) : nullptr)
      fresh->AddBuilding(b->handle);
  } else if (s) {
    // An ordinary building's copy joins the settlement of its source.
    s->AddBuilding(b->handle);
  }
  // The state is copied directly, so the copy of a broken building doesn't go through OnBroken
  // here.
  b->damagestate = damagestate;
  return other;
}

void CZNBuilding::LoadProperties(const PropertyList& attributes) {
  CZNScriptObj::LoadProperties(attributes);
  // The base class has just read the properties, so the state is worked out from 0 again. Clearing
  // the name as well means that a missing display_name leaves none behind from before.
  damagestate = 0;
  UpdateDamageState();
  username.clear();
  static const char* const kKeys[] = {"display_name"};
  WalkProperties(attributes, kKeys, 1, [&](size_t, const std::string&, const std::string& value) { username = value; });
  AddToSettlement(g_loadingSettlement);
}

const char* CZNBuilding::SaveProperties(XmlOut* out) {
  // The name is written ahead of the base properties and left out when empty, so the class name
  // applies again after loading. The result is null or an error text.
  if (!username.empty()) {
    out->Raw("\r\n").Attr(1, "display_name", username);
    if (out->Error()) return out->Error();
  }
  return CZNScriptObj::SaveProperties(out);
}

// A name given to this building wins over the class name. It is shown translated if the table has
// an entry and as written if not.
std::string CZNBuilding::GetUserName() const {
  if (username.empty()) return m_class ? m_class->GetText(kClassPropDisplayName) : std::string();
  if (!g_gameTranslation) return username;
  std::string translated = g_gameTranslation->Translate(username.c_str());
  return translated.empty() ? username : translated;
}

// --- Owner ---

void CZNBuilding::SetPlayer(int32_t player) {
  CZNSettlement* s = GetSettlement();
  // A new owner takes the whole settlement along, not just this building. Numbers outside 0 to 15
  // bypass the settlement and go straight to the base class.
  if (s && s->GetPlayerNumber() != player && player >= 0 && player <= 15) {
    s->ChangeOwner(player);
    // ChangeOwner gives every building of the settlement the new owner;
    // a building not (yet) in its list takes it here.
    if (GetPlayerNumber() != player) CZNScriptObj::SetPlayer(player);
    return;
  }
  CZNScriptObj::SetPlayer(player);
}

void CZNBuilding::OnAttacked(CZNScriptObj* attacker) {
  CZNScriptObj::OnAttacked(attacker);
  CZNBasicGame* game = GetGame();
  CZNPlayer* local = game ? game->GetLocalPlayer() : nullptr;
  if (local && GetOwner() == local) ShowUserNotification("building attacked", "", x, y);
}

// --- Damage state ---

void CZNBuilding::UpdateDamageState() {
  const TBuildingStateConstants& k = BuildingStateConstants();
  // A maximum health of 0 has no percentage: the state stays.
  if (maxhealth <= 0) return;
  // The product is formed in 64 bits because health times 100 could overflow 32.
  const int32_t p = static_cast<int32_t>(static_cast<int64_t>(health) * 100 / maxhealth);
  const int32_t s = damagestate;
  const int32_t t[3] = {k.t0, k.t1, k.t2};
  // The lowest threshold is tested first, so the worst state wins. With thresholds 70, 40 and 10,
  // 35 percent gives state 2 and 5 percent gives state 3.
  int32_t n = p < k.t2 ? 3 : p < k.t1 ? 2 : p < k.t0 ? 1 : 0;
  if (n == s) return;
  // Keeps a building near a threshold from flickering between states. With t1 = 40 and a
  // hysteresis of 5, going from state 1 to 2 needs 35 percent or less, and coming back needs 45 or
  // more. A jump of two or more states isn't held back.
  if (n == s + 1 && p > t[s] - k.hysteresis) return;
  if (s == n + 1 && p < t[n] + k.hysteresis) return;
  damagestate = n;
  if (const CZNEntity* e = GetEntity()) {
    const int32_t k2 = e->animCount;
    // An entity with fewer animations than states shows its last one for the worse states: with
    // two animations, states 1 to 3 show number 1.
    if (k2 > 0 && IsOnMap()) SetClassAnim(std::min(n, k2 - 1), true);
  }
  // The commands offered depend on whether the building is in state 3, so a selected building has
  // its list built again.
  if (dwFlags & kMapObjSelected)
    RebuildSelectionCommands();
  // In the editor the look changes, but the events for breaking and repair don't run.
  if (g_shell.editor) return;
  if (n == 3) OnBroken();
  else if (s == 3) OnRepaired();
}

bool CZNBuilding::Damage(int32_t a) {
  // A fake tower takes no damage. The result is false on every path.
  if (IsFakeTower()) return false;
  int32_t share = a;
  CZNSettlement* s = GetSettlement();
  if (IsCentral() && maxhealth > 0) {
    // A central building passes on to a random unit the part of the blow that matches its lost
    // health. At 50 of 200, a blow of 40 leaves 10 for the building and 30 for the unit. The
    // building still loses at least 1, so it can't become immune as its health nears 0.
    const int32_t b = static_cast<int32_t>(static_cast<int64_t>(a) * health / maxhealth);
    if (s && a - b > 0) s->DamageRandomUnit(a - b);
    share = std::max(b, 1);
  }
  const int32_t h0 = health;
  CZNScriptObj::SetHealth(std::max(0, health - share));
  // Counts the full share, even when less health than that was left.
  damagetaken += share;
  const int32_t c = ClassInt(m_class, kClassPropHousePopBonus);
  if (c > 0 && c != CZNScriptClass::kUnsetInt && maxhealth > 0 && s) {
    // The population bonus shrinks with health, and each lost point of it costs two people. With a
    // bonus of 10 and a maximum of 200, a fall from 200 to 150 takes it from 10 to 7, so d is -3
    // and six people die. Both terms are rounded down before they are subtracted, so small blows
    // may cost nobody.
    const int64_t d = int64_t(c) * health / maxhealth - int64_t(c) * h0 / maxhealth;
    const int64_t pop = int64_t(s->population) + 2 * d;
    // If more would die than live there, the population ends at 0 and the deaths count just those
    // who were left.
    const int64_t removed = pop >= 0 ? -2 * d : s->population;
    s->population = pop >= 0 ? static_cast<int32_t>(pop) : 0;
    s->popdied += static_cast<int32_t>(removed);
  }
  UpdateDamageState();
  return false;
}

// Returns the health really added, which is less than asked near the maximum. A broken building
// gains nothing here unless its class repairs itself; it has to go through RRepair first.
int32_t CZNBuilding::Repair(int32_t a) {
  if (damagestate == 3 && !ClassHas(m_class, kClassPropAutoRepair)) return 0;
  a = std::max(0, std::min(a, maxhealth - health));
  SetHealth(health + a);
  UpdateDamageState();
  return a;
}

void CZNBuilding::RRepair() {
  if (damagestate != 3 || ClassHas(m_class, kClassPropAutoRepair)) return;
  const TBuildingStateConstants& k = BuildingStateConstants();
  // The extra 1 makes up for rounding. With t2 = 10, a hysteresis of 5 and a maximum of 130, 16
  // percent is 20 health, which reads back as 15 and leaves state 3. Using 15 percent would give
  // 19, which reads back as 14, and the building would stay broken.
  SetHealth(static_cast<int32_t>(int64_t(k.t2 + k.hysteresis + 1) * maxhealth / 100));
  UpdateDamageState();
}

void CZNBuilding::OnBroken() {
  CZNCmd* c = CreateCommand(this, "broken", 0, CmdArgs{});
  // A command that isn't accepted still belongs to this method and is deleted here.
  if (c && !GiveCommand(c, true)) delete c;
  // The command may have changed the state, so fires are lit only if the building is still broken.
  if (damagestate != 3) return;
  for (const TPoint& p : EntityMapPoints(kPointFire, 64, true)) SetFireAt(p, 0);
}

// --- Orders ---

bool CZNBuilding::PayCommand(CZNCmd* command) {
  CZNSettlement* s = GetSettlement();
  CZNWarehouse* w = GetStore();
  const TUCmdInfo* d = command ? command->description : nullptr;
  const char* refusal = nullptr;
  // The checks stop at the first shortage, which names the notification. A missing settlement,
  // store or description is also reported as lack of gold. Population has to stay at or above its
  // minimum after payment.
  if (!s || !w || !d || w->Current(kResourceGold) < d->costgold) refusal = "gold lack";
  else if (w->Current(kResourceFood) < d->costfood) refusal = "food lack";
  else if (d->costpop > 0 && s->population < d->costpop + SettlementConstants().MinPopulation) refusal = "pop lack";
  if (refusal) {
    CZNBasicGame* game = GetGame();
    CZNPlayer* local = game ? game->GetLocalPlayer() : nullptr;
    if (local && GetOwner() == local) ShowUserNotification(refusal, "", x, y);
    return false;
  }
  // Nothing is taken until every check has passed, so a refused order costs nothing.
  w->TakeResource(d->costgold, kResourceGold);
  w->TakeResource(d->costfood, kResourceFood);
  s->population -= d->costpop;
  if (CZNPlayer* owner = GetOwner()) GetPlayerStats(owner->id).PayOrder(d->costgold, d->costfood, d->sclass);
  return true;
}

// The mirror of PayCommand, without its checks: call it once for an order that was paid, since it
// adds the same costs back to stock, population and statistics.
void CZNBuilding::RefundCommand(CZNCmd* command) {
  CZNSettlement* s = GetSettlement();
  CZNWarehouse* w = GetStore();
  const TUCmdInfo* d = command ? command->description : nullptr;
  if (!s || !w || !d) return;
  w->AddResource(d->costgold, kResourceGold);
  w->AddResource(d->costfood, kResourceFood);
  s->population += d->costpop;
  if (CZNPlayer* owner = GetOwner()) GetPlayerStats(owner->id).RefundOrder(d->costgold, d->costfood, d->sclass);
}

bool CZNBuilding::IsCommandEnabled(int32_t id) const {
  const TUCmdInfo* d = g_cmdRegistry ? g_cmdRegistry->GetCommandInfo(id) : nullptr;
  if (!d) return false;
  // A broken building offers repair and nothing else; any other state offers everything but
  // repair. Repair is also withheld if the class repairs itself or the job is already running.
  if (damagestate != 3) return !d->IsRepair();
  return d->IsRepair() && !ClassHas(m_class, kClassPropAutoRepair) && GetMethod() != "repair";
}

// --- Visibility ---

bool CZNBuilding::IsVisibleTo(const CZNPlayer* player) {
  // The low 16 bits of the flags mark the owning player. This test comes before the one for
  // hidden, so those who see the owner also see a hidden building.
  if (player && (dwFlags & player->seeflags & 0xFFFF)) return true;
  if ((dwFlags & kMapObjHidden) || !IsOnMap() || !player) return false;
  CZNMap* map = GetCurrentMap();
  if (!map) return false;
  // While the fog is shown: a living object of a player whose view this
  // player shares, near enough, has the building in its sight.
  if (CZNFog* fog = GetFog(); fog && fog->IsVisible()) {
    // The search circle is wider than the building, and each object found in it still has to pass
    // its own sight test.
    const int32_t reach = std::max(0, ClassInt(m_class, kClassPropRadius)) + 1024;
    MapObjList list;
    map->ForEachObjInCircle(&list, GetPos(), reach, 0xFFFFFFFFu, nullptr, 0, -1);
    for (MapSlotObj* s : list) {
      auto* o = dynamic_cast<CZNScriptObj*>(s);
      if (o && o != this && (o->dwFlags & player->viewflags & 0xFFFF) && !o->IsDead() && o->IsInSightRange(this))
        return true;
    }
    return false;
  }
  if (!map->exploration) return false;
  // With no fog shown, explored ground decides. The centre is asked first because it is the
  // cheapest answer.
  if (map->exploration->IsExplored(GetPos(), player->ID())) return true;
  const int32_t r = std::max(0, ClassInt(m_class, kClassPropRadius));
  for (const auto& sc : kCircle10) {
    // Lets a building show when just its edge is explored. With a radius of 100 the second point
    // lies at 602 * 100 / 1024 = 58 and 829 * 100 / 1024 = 80 from the centre.
    const TPoint p{x + static_cast<int32_t>(int64_t(sc[0]) * r / 1024), y + static_cast<int32_t>(int64_t(sc[1]) * r / 1024)};
    if (p.x < map->rect.left || p.y < map->rect.top || p.x > map->rect.right || p.y > map->rect.bottom) continue;
    if (map->exploration->IsExplored(p, player->ID())) return true;
  }
  return false;
}

// --- Visual ---

void CZNBuilding::UpdateVisual() {
  CZNScriptObj::UpdateVisual();
  // Comes after the base update so that the layer is hidden again on the visual as it now stands.
  HidePadLayer();
}

void CZNBuilding::HidePadLayer() {
  const CZNEntity* e = GetEntity();
  if (!e) return;
  // -1 means not searched yet and -2 searched without a find, so the layers are walked once for
  // each building.
  if (padlayer == -1) {
    padlayer = -2;
    for (int32_t i = 0; i < e->layerCount && i < CZNEntity::kMaxLayers; ++i)
      if (e->layers[i].z == 500) {
        padlayer = i;
        break;
      }
  }
  if (padlayer >= 0)
    if (visual) visual->SetLayerVisible(padlayer, false);
}

// --- Points ---

std::vector<TPoint> CZNBuilding::EntityMapPoints(int32_t type, int32_t max, bool skip) const {
  std::vector<TPoint> out;
  const CZNEntity* e = GetEntity();
  CZNMap* map = GetCurrentMap();
  if (!e || !map) return out;
  int32_t right = 0, bottom = 0;
  MapScreenBounds(&right, &bottom);
  const int32_t h = map->GetHeight(GetPos());
  for (int32_t i = 0; i < e->pointCount && i < CZNEntity::kMaxPoints && static_cast<int32_t>(out.size()) < max; ++i) {
    const TZNEntityPoint& ep = e->points[i];
    if (ep.type != type) continue;
    // Turns an entity point into screen space: y is scaled, the ground height is taken off and the
    // point's offset added. With y = 1000, height 20 and offset -5 this gives 707 - 20 - 5 = 682.
    TPoint s{x + ep.x, y * 181 / 256 - h + ep.y};
    const bool outside = s.x < 0 || s.y < 0 || s.x > right || s.y > bottom;
    // With `skip` a point off the map is dropped; without it the point is moved to the nearest
    // edge. Dropped points don't count towards max.
    if (outside && skip) continue;
    s.x = std::clamp(s.x, 0, right);
    s.y = std::clamp(s.y, 0, bottom);
    out.push_back(ScreenToMap(s));
  }
  return out;
}

void CZNBuilding::ComputeExitPoints() {
  // Marked as done before the early return, so a building without an entity keeps empty lists and
  // isn't computed again at each request.
  pointsready = 1;
  enterLand = PointList(0);
  exitLand = PointList(0);
  enterWater = PointList(0);
  exitWater = PointList(0);
  const CZNEntity* e = GetEntity();
  CZNMap* map = GetCurrentMap();
  if (!e || !map) return;
  auto isWater = [map](const TPoint& p) {
    // Terrain is looked up in cells of 64 units, and adding 32 rounds to the nearest one: 95 falls
    // in cell 1 and 96 in cell 2.
    return map->terrain && map->terrain->types.HasData() &&
           map->terrain->types.Get(uint32_t((p.x + 32) / 64), uint32_t((p.y + 32) / 64)) == 13;
  };
  auto blocked = [map](const TPoint& p) { return map->pass.HasData() && map->pass.Get(uint32_t(p.x >> 4), uint32_t(p.y >> 4)) == 1; };
  std::vector<TPoint> all;
  int32_t right = 0, bottom = 0;
  MapScreenBounds(&right, &bottom);
  const int32_t h = map->GetHeight(GetPos());
  for (int32_t i = 0; i < e->pointCount && i < CZNEntity::kMaxPoints; ++i) {
    const TZNEntityPoint& ep = e->points[i];
    const TPoint s{x + ep.x, y * 181 / 256 - h + ep.y};
    if (s.x < 0 || s.y < 0 || s.x > right || s.y > bottom) continue;
    const TPoint p = ScreenToMap(s);
    if (p.x < map->rect.left || p.y < map->rect.top || p.x > map->rect.right || p.y > map->rect.bottom) continue;
    // Kept before the filters, so points that are blocked or of another type can still serve as
    // starting places for the shipyard search below.
    all.push_back(p);
    if (blocked(p) || (ep.type != kPointEnter && ep.type != kPointExit)) continue;
    const bool water = isWater(p);
    PointList& list = ep.type == kPointEnter ? (water ? enterWater : enterLand) : (water ? exitWater : exitLand);
    list.AddPoint(p.x, p.y);
  }
  // Shipyards need a land and a water point for each direction, so gaps in their lists are filled.
  // Other buildings keep what the entity gives.
  if (!IsOfClass(m_class, "BaseShipyard") || all.empty()) return;
  // The four straight neighbours come before the diagonals, so a straight step is preferred for
  // the same point.
  static const TPoint kOffsets[8] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, 1}, {-1, -1}, {1, -1}, {1, 1}};
  auto fallback = [&](PointList& list, bool water) {
    // A list that already has a point is left alone, and an empty one gets the first neighbour 16
    // units away that has the right ground.
    if (!list.Points().empty()) return;
    for (const TPoint& p : all)
      for (const TPoint& o : kOffsets) {
        const TPoint q{p.x + o.x * 16, p.y + o.y * 16};
        if (q.x <= 0 || q.y <= 0 || q.x >= map->rect.right || q.y >= map->rect.bottom) continue;
        if (isWater(q) != water) continue;
        list.AddPoint(q.x, q.y);
        return;
      }
  };
  fallback(enterWater, true);
  fallback(enterLand, false);
  fallback(exitWater, true);
  fallback(exitLand, false);
}

TPoint CZNBuilding::GetEnterPoint(bool water, const TPoint& p) {
  if (!pointsready) ComputeExitPoints();
  const PointList& list = water ? enterWater : enterLand;
  // With no suitable point the building's own position is returned, so callers get a place in any
  // case.
  if (list.Points().empty()) return GetPos();
  return list.FindNearest(p.x, p.y);
}

// The generator comes from the caller, who thereby decides which random sequence the choice draws
// on.
TPoint CZNBuilding::PickExitPoint(const TPoint& p, bool water, CLcgRandom* random) {
  if (!pointsready) ComputeExitPoints();
  const PointList& list = water ? exitWater : exitLand;
  if (list.Points().empty()) return GetPos();
  return list.PickPoint(p, random);
}

// --- Registration ---

namespace {

// Makes an empty object for the loader, which fills it through Persist. Init isn't run here.
template <class T>
CZNPersistent* MakeLoading() {
  return new (std::nothrow) T();
}

// Makes a building for a script class and runs Init at once, so its fire thread is scheduled. If
// memory runs out the result is null.
template <class T>
CZNScriptable* NewBuildingOf(CZNScriptClass* c) {
  T* b = new (std::nothrow) T(c);
  if (b) b->Init();
  return b;
}

}  // namespace

void RegisterBuildingClasses() {
  // Each type is registered twice: here for loading from a save, and below under the native name
  // that class files use. The first part is skipped when there is no registry.
  if (g_classRegistry) {
    g_classRegistry->Register(20, CZNBuilding::s_className, MakeLoading<CZNBuilding>);
    g_classRegistry->Register(19, CZNBarrack::s_className, MakeLoading<CZNBarrack>);
    g_classRegistry->Register(24, CZNOutpost::s_className, MakeLoading<CZNOutpost>);
    g_classRegistry->Register(28, CZNTownHall::s_className, MakeLoading<CZNTownHall>);
    g_classRegistry->Register(59, CZNTeleport::s_className, MakeLoading<CZNTeleport>);
  }
  RegisterNativeClassFactory("CZNBuilding", NewBuildingOf<CZNBuilding>);
  RegisterNativeClassFactory("CZNBarrack", NewBuildingOf<CZNBarrack>);
  RegisterNativeClassFactory("CZNOutpost", NewBuildingOf<CZNOutpost>);
  RegisterNativeClassFactory("CZNTownHall", NewBuildingOf<CZNTownHall>);
  RegisterNativeClassFactory("CZNTeleport", NewBuildingOf<CZNTeleport>);
  RegisterFireSmokeClasses();
  RegisterHolderClass();
}
