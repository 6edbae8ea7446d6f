/*
 * Runs sites that draw health from attached druids and strike nearby units, and offers this to
 * scripts. An attachment is kept on both sides, as an entry in the site's list and as the site's
 * handle in the druid, and an entry counts only while the two agree. Consume prunes the list, lets
 * SplitSacrifice divide the amount by what each druid can spare, and applies the shares as damage.
 * The script functions near the end resolve stack arguments to objects and call these methods.
 */
#include "game/gameplay/sacrifice.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <numeric>

#include "foundation/hash_ini.h"
#include "foundation/log.h"
#include "foundation/mem_str.h"
#include "game/gameplay/player.h"
#include "game/gameplay/player_stats.h"
#include "game/map/map.h"
#include "game/objects/druid.h"
#include "game/scriptapi/obj_list.h"
#include "game/scriptapi/object_types.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_class.h"
#include "game/scriptapi/script_rules.h"
#include "persist/class_registry.h"
#include "persist/object_handles.h"
#include "persist/persist_stream.h"
#include "persist/thread_dispatch.h"
#include "script/script_host.h"
#include "script/script_interpreter.h"
#include "script/script_stack.h"

DM_DEFINE_CLASS(CZNSacrifice)

namespace {

// The game constant, or 10 (logged once) when the constants lack it.
int32_t ReadThroughput() {
  int32_t value = CZNSacrifice::kDefaultThroughput;
  // GetInt returns 0 on success, so a value that was found leaves here; a null table or a missing
  // key falls through to the default.
  if (g_constIni && !g_constIni->GetInt("GamePlay", "SacrificeThroughput", &value)) return value;
  static bool logged = false;
  if (!logged) {
    logged = true;
    GetLog()->Write("[GamePlay] SacrificeThroughput is missing; sacrifice sites take %d health per second",
                    CZNSacrifice::kDefaultThroughput);
  }
  return CZNSacrifice::kDefaultThroughput;
}

// The entry's druid while it still serves this site; a reused handle names
// another object and does not count.
CZNDruid* DruidOf(uint16_t handle, uint16_t site) {
  auto* d = KindOf<CZNDruid>(GetObjectByHandle(handle));
  return d && d->sacrifice_handle == site ? d : nullptr;
}

}  // namespace

// Serves druids from the smallest capacity up and recomputes the fair share after each one that
// cannot meet it. With capacities {2, 10, 10} and amount 11, q is 3 and r is 2; the first gives 2,
// which leaves 9 for two druids, so q is 4 and r is 1. The others give 5 and 4 when consumecount
// is 0, and 4 and 5 when it is 1.
int32_t SplitSacrifice(const std::vector<int32_t>& capacities, int32_t amount, int32_t consumecount,
                       std::vector<int32_t>* shares) {
  const size_t count = capacities.size();
  shares->assign(count, 0);
  if (count == 0) return amount;
  std::vector<size_t> order(count);
  std::iota(order.begin(), order.end(), size_t{0});
  // Sorting indexes instead of values lets the shares go back in list order. The stable sort keeps
  // equal druids in list order, which the rotation of the extra unit relies on.
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return capacities[a] < capacities[b]; });
  int32_t n = int32_t(count);
  int32_t rest = amount;
  int32_t q = rest / n, r = rest % n;
  size_t i = 0;
  // Druids below their fair share give all they can.
  while (i < count && capacities[order[i]] < q + (r > 0 ? 1 : 0)) {
    (*shares)[order[i]] = capacities[order[i]];
    rest -= capacities[order[i]];
    --n;
    ++i;
    // n reaches 0 when every druid has given all it can; the test avoids a division by zero, and
    // the unmet part stays in rest. Capacities {3, 4} with amount 20 return 13.
    if (n > 0) {
      q = rest / n;
      r = rest % n;
    }
  }
  // The others share the rest; the extra unit of the remainder moves round.
  for (int32_t k = 0; i < count && rest > 0; ++i, ++k) {
    // n, q and r no longer change here, so r of the n remaining druids get the extra unit and the
    // shares add up to the rest.
    const int32_t e = ((consumecount + k) % n < r) ? 1 : 0;
    (*shares)[order[i]] = q + e;
    rest -= q + e;
  }
  return rest;
}

CZNSacrifice::CZNSacrifice(CZNScriptClass* scriptClass, ThreadManager* manager)
    : CZNScriptObj(scriptClass, manager), throughput(ReadThroughput()) {}

CZNSacrifice::~CZNSacrifice() {
  // 0xFFFF also marks unstruck units and unattached druids, so a site without a handle has nothing
  // to clear.
  if (handle != 0xFFFF) {
    // Units struck by this site's mist lose the mark.
    if (CZNMap* map = GetCurrentMap()) {
      for (uint32_t i = 0; i < map->SlotRows() * 128; ++i)
        for (MapSlotObj* o = map->slots[i].first; o; o = o->next)
          if (auto* u = dynamic_cast<CZNUnit*>(o); u && u->damage_magic == handle) u->damage_magic = 0xFFFF;
    }
    // DruidOf passes over druids that name another site by now; their field must stay as it is.
    for (const Entry& e : m_druids)
      if (CZNDruid* d = DruidOf(e.druid, uint16_t(handle))) d->sacrifice_handle = 0xFFFF;
  }
  m_druids.clear();
}

uint32_t CZNSacrifice::Now() const { return GetNow(); }

bool CZNSacrifice::AddDruid(CZNDruid* druid, uint32_t until) {
  if (!druid) return false;
  const uint16_t site = uint16_t(handle);
  // The old site is found through the druid's own field, so this has to come before the field is
  // overwritten.
  if (druid->sacrifice_handle != 0xFFFF && druid->sacrifice_handle != site) {
    if (auto* other = KindOf<CZNSacrifice>(GetObjectByHandle(druid->sacrifice_handle))) other->RemoveDruid(druid);
  }
  druid->sacrifice_handle = site;
  // A druid has one entry at most; attaching it again replaces the time, even with an earlier one.
  for (Entry& e : m_druids) {
    if (e.druid == druid->handle) {
      e.until = until;
      return true;
    }
  }
  m_druids.push_back(Entry{uint16_t(druid->handle), until});
  return true;
}

void CZNSacrifice::RemoveDruid(CZNDruid* druid) {
  if (!druid) return;
  auto it = std::find_if(m_druids.begin(), m_druids.end(), [&](const Entry& e) { return e.druid == druid->handle; });
  if (it == m_druids.end()) return;
  m_druids.erase(it);
  if (druid->sacrifice_handle == handle) druid->sacrifice_handle = 0xFFFF;
}

void CZNSacrifice::Prune(uint32_t now) {
  const uint16_t site = uint16_t(handle);
  std::vector<Entry> kept;
  for (const Entry& e : m_druids) {
    CZNDruid* d = DruidOf(e.druid, site);
    // Both limits are exact: with maxhealth 105 a druid stays at 11 health and is dropped at 10,
    // and an entry whose time equals now is kept.
    if (d && !d->IsDead() && d->health > d->maxhealth / 10 && e.until >= now) {
      kept.push_back(e);
      continue;
    }
    // d is null for a druid that serves another site, so only fields naming this site are reset.
    if (d) d->sacrifice_handle = 0xFFFF;
  }
  m_druids.swap(kept);
  empty = m_druids.empty() ? 1 : 0;
}

int32_t CZNSacrifice::Consume(int32_t amount, int32_t duration) {
  Prune(Now());
  if (empty) return 0;
  // Counted before the cap test, so a call too short to take health still moves the extra unit on.
  ++consumecount;
  // The limit for each druid, rounded down: throughput 10 gives 5 for a duration of 500 and 0 for
  // 99.
  const uint32_t cap = uint32_t(throughput) * uint32_t(duration) / 1000u;
  if (cap == 0) return 0;
  std::vector<CZNDruid*> druids;
  std::vector<int32_t> capacities;
  for (const Entry& e : m_druids) {
    CZNDruid* d = DruidOf(e.druid, uint16_t(handle));
    if (!d) continue;
    druids.push_back(d);
    // Prune has just kept only druids above a tenth of their maximum, so this is at least 1 and no
    // share is larger than it.
    const int64_t spare = int64_t(d->health) - d->maxhealth / 10;
    capacities.push_back(int32_t(std::min<int64_t>(cap, spare)));
  }
  std::vector<int32_t> shares;
  const int32_t rest = SplitSacrifice(capacities, amount, consumecount, &shares);
  for (size_t i = 0; i < druids.size(); ++i) {
    if (shares[i] <= 0) continue;
    CZNDruid* d = druids[i];
    // The owner is read before the damage, since Damage may remove units.
    const int32_t owner = d->GetPlayerNumber();
    d->Damage(shares[i]);
    GetPlayerStats(owner).health_sacr += shares[i];
  }
  return amount - rest;
}

void CZNSacrifice::MistAction(int32_t damage) {
  CZNMap* map = GetCurrentMap();
  if (!map || !IsOnMap()) return;
  const uint16_t site = uint16_t(handle);
  MapObjList list;
  map->ForEachObjInCircle(&list, GetPos(), range, kMapObjUnit, nullptr, 0, GetPlayerNumber());
  std::vector<uint16_t> struck;
  for (MapSlotObj* slotObj : list) {
    auto* u = dynamic_cast<CZNUnit*>(slotObj);
    if (!u || !(u->dwFlags & kMapObjUnit) || u->IsDead()) continue;
    // Another site's mark protects the unit only while its handle still resolves to an object.
    // This site's own mark does not stop it from striking again.
    if (u->damage_magic != site && GetObjectByHandle(u->damage_magic)) continue;
    struck.push_back(uint16_t(u->handle));
  }
  // Damage may remove units: strike by handle.
  for (uint16_t h : struck) {
    auto* u = KindOf<CZNUnit>(GetObjectByHandle(h));
    if (!u || u->IsDead()) continue;
    u->Schedule(kThreadUnitClearMagicDamage, 500);
    u->damage_magic = site;
    const int32_t victim = u->GetPlayerNumber();
    u->Damage(damage);
    // Both statistics book the full damage, whatever health the unit had left.
    GetPlayerStats(GetPlayerNumber()).damage_inflicted += damage;
    GetPlayerStats(victim).damage_taken += damage;
  }
}

void CZNSacrifice::Persist(CZNPersistStream* stream) {
  CZNScriptObj::Persist(stream);
  PersistSections(stream);
}

void CZNSacrifice::PersistSections(CZNPersistStream* stream) {
  {
    TPersistSection section(stream, "Sacrifice");
    stream->PersistInt(&consumecount, "consumecount");
    stream->PersistInt(&empty, "empty");
    stream->PersistInt(&throughput, "throughput");
  }
  TPersistSection units(stream, "Units");
  int32_t count = int32_t(m_druids.size());
  stream->PersistInt(&count, "count");
  if (stream->IsLoading()) {
    if (count < 0) throw CZNPersistException(ERR_INVALIDFORMAT);
    // An entry takes at least 6 bytes, a 2-byte handle and a 4-byte time. Checking before the loop
    // stops a corrupt count before any entry is read.
    stream->CheckCount(uint32_t(count), 6);
    for (int32_t i = 0; i < count; ++i) {
      TPersistSection entry(stream, "UnitTime");
      Entry e;
      int32_t time = 0;
      stream->PersistHandle(&e.druid, "unit");
      stream->PersistInt(&time, "time");
      // The time passes through the stream as a signed value; the casts on both sides keep its
      // bits, so times above 0x7FFFFFFF survive a save.
      e.until = uint32_t(time);
      m_druids.push_back(e);
    }
    return;
  }
  for (Entry& e : m_druids) {
    TPersistSection entry(stream, "UnitTime");
    int32_t time = int32_t(e.until);
    stream->PersistHandle(&e.druid, "unit");
    stream->PersistInt(&time, "time");
  }
}

std::string CZNSacrifice::DumpText() const {
  std::string text = CZNScriptObj::DumpText();
  char buf[160];
  std::snprintf(buf, sizeof buf, "consumecount=%d\nempty=%d\nthroughput=%d\ndruids=%d\n", consumecount, empty,
                throughput, int32_t(m_druids.size()));
  text += buf;
  for (const Entry& e : m_druids) {
    std::snprintf(buf, sizeof buf, "druid %d until %u\n", e.druid, e.until);
    text += buf;
  }
  return text;
}

CZNMapObj* CZNSacrifice::Clone() {
  CZNSacrifice* copy = new (std::nothrow) CZNSacrifice(GetScriptClass());
  if (!copy) return nullptr;
  copy->Init();
  CopyTo(copy);
  return copy;
}

namespace {

void ReportInvalid(const char* function) {
  char text[200];
  std::snprintf(text, sizeof text, "The function '%s' called for an uninitialized or invalid object.", function);
  ReportScriptError(text);
}

CZNSacrifice* SiteOf(ScriptRef ref, const char* function) {
  auto* s = KindOf<CZNSacrifice>(ResolveScriptObject(ref));
  if (!s && function) ReportInvalid(function);
  return s;
}

int32_t AddDruidFn(ScriptStack* s, const uint8_t*) {
  // Arguments come off the stack in reverse of the registered order {site, druid, int}.
  const int32_t time = s->PopInt();
  auto* d = KindOf<CZNDruid>(ResolveScriptObject(s->PopRef()));
  CZNSacrifice* site = SiteOf(s->PopRef(), "Sacrifice::AddDruid");
  // Scripts pass a duration and the entry stores an end time: 3000 at time 5000 becomes 8000. A
  // missing site or druid pushes false, so the script gets a result either way.
  s->PushBool(site && d ? site->AddDruid(d, site->Now() + uint32_t(time)) : false);
  return 0;
}

int32_t RemoveDruidFn(ScriptStack* s, const uint8_t*) {
  auto* d = KindOf<CZNDruid>(ResolveScriptObject(s->PopRef()));
  CZNSacrifice* site = SiteOf(s->PopRef(), "Sacrifice::RemoveDruid");
  if (site && d) site->RemoveDruid(d);
  return 0;
}

// Latent: (site 6, amount 4, time 4, wait 1) then the first-entry flag.
int32_t ConsumeFn(ScriptStack* s, const uint8_t*) {
  // The 16 bytes of arguments are read in place instead of popped, because the waiting path must
  // leave them for the next entry.
  uint8_t* p = s->sp;
  const bool first = p[-1] != 0;
  const bool wait = p[-2] != 0;
  const int32_t time = int32_t(GetLE32(p - 6));
  const int32_t amount = int32_t(GetLE32(p - 10));
  uint8_t* base = p - 16;
  if (first && wait) {
    SetScriptWait(time < 0 ? 0 : time);
    return 1;
  }
  // The site is resolved only after the wait, during which it may have gone; then the result is 0
  // and no error is reported.
  CZNSacrifice* site = SiteOf(LoadRef(base), nullptr);
  const int32_t taken = site ? site->Consume(amount, time) : 0;
  s->sp = base;
  s->PushInt(taken);
  return 0;
}

int32_t IsEmptyFn(ScriptStack* s, const uint8_t*) {
  CZNSacrifice* site = SiteOf(s->PopRef(), "Sacrifice::IsEmpty");
  // This is the flag as the last Prune or a load left it; AddDruid does not change it. An invalid
  // site is reported and counts as empty.
  s->PushBool(site ? site->empty != 0 : true);
  return 0;
}

int32_t MistActionFn(ScriptStack* s, const uint8_t*) {
  const int32_t damage = s->PopInt();
  if (CZNSacrifice* site = SiteOf(s->PopRef(), "Sacrifice::MistAction")) site->MistAction(damage);
  return 0;
}

int32_t IsInvisibilityFn(ScriptStack* s, const uint8_t*) {
  CZNSacrifice* site = SiteOf(s->PopRef(), "Sacrifice::IsInvisibility");
  const CZNScriptClass* c = site ? site->GetScriptClass() : nullptr;
  s->PushBool(c && StrICompare(c->GetId().c_str(), "Hide") == 0);
  return 0;
}

int32_t DruidsFn(ScriptStack* s, const uint8_t*) {
  CZNSacrifice* site = SiteOf(s->PopRef(), nullptr);
  std::deque<uint16_t> handles;
  // Entries are listed as stored, without pruning, so druids whose time has passed can appear. An
  // invalid site gives an empty list without a report.
  if (site)
    for (const CZNSacrifice::Entry& e : site->GetDruids()) handles.push_back(e.druid);
  PushNewObjList(s, &handles);
  return 0;
}

// The default constructor does not read the game constants; PersistSections fills in the saved
// throughput.
CZNPersistent* MakeSacrificeForLoading() { return new (std::nothrow) CZNSacrifice(); }

CZNScriptable* NewSacrifice(CZNScriptClass* c) {
  CZNSacrifice* o = new (std::nothrow) CZNSacrifice(c);
  if (o) o->Init();
  return o;
}

}  // namespace

void RegisterSacrificeClasses() {
  if (g_classRegistry) g_classRegistry->Register(78, CZNSacrifice::s_className, MakeSacrificeForLoading);
  RegisterNativeClassFactory("CZNSacrifice", NewSacrifice);
}

bool IsSacrifice(const CZNMapObj* object) {
  return object && KindOf<CZNSacrifice>(const_cast<CZNMapObj*>(object)) != nullptr;
}

// Each parameter list must match what its native function takes from the stack, in reverse order
// and type by type; ConsumeFn also relies on the fixed sizes for its offsets.
int32_t RegisterSacrificeFunctions(ScriptHost* h) {
  const uint16_t site = kScriptTypeSacrifice, druid = kScriptTypeDruid;
  const uint16_t I = kScriptInt, B = kScriptBool, V = kScriptVoid;
  h->RegisterFunction(AddDruidFn, "Sacrifice::AddDruid", B, {site, druid, I});
  h->RegisterFunction(RemoveDruidFn, "Sacrifice::RemoveDruid", V, {site, druid});
  h->RegisterLatentFunction(ConsumeFn, "Sacrifice::Consume", 0, I, {site, I, I, B});
  h->RegisterFunction(IsEmptyFn, "Sacrifice::IsEmpty", B, {site});
  h->RegisterFunction(MistActionFn, "Sacrifice::MistAction", V, {site, I});
  h->RegisterFunction(IsInvisibilityFn, "Sacrifice::IsInvisibility", B, {site});
  h->RegisterFunction(DruidsFn, "Sacrifice::Druids", kScriptTypeObjList, {site});
  return 0;
}
