/*
 * Keeps a table of extra combat amounts per unit handle and lets scripts change it. A script call
 * pops its arguments, resolves the unit, changes that unit's entry and then has the unit recompute
 * its values. Additions create entries; a subtraction that leaves five zeros, or an explicit
 * removal, erases them. The table is a global that exists between CreateUnitBonuses and
 * DestroyUnitBonuses, so the script functions test it for null. One Persist method serves both
 * saving and loading.
 */
#include "game/gameplay/unit_bonuses.h"

#include <cstdio>

#include "game/objects/unit.h"
#include "game/objects/unit_natives_internal.h"
#include "game/scriptapi/object_types.h"
#include "persist/persist_stream.h"
#include "script/script_host.h"
#include "script/script_stack.h"

DM_DEFINE_CLASS(TZNUnitBonuses)
DM_DEFINE_CLASS(CZNUnitBonuses)

CZNUnitBonuses* g_unitBonuses = nullptr;

// Copies the five amounts and leaves the base class part alone. The copy constructor relies on
// this operator too, so a new field has to be added here as well.
TZNUnitBonuses& TZNUnitBonuses::operator=(const TZNUnitBonuses& o) {
  minattack = o.minattack;
  maxattack = o.maxattack;
  maxhealth = o.maxhealth;
  defense_slash = o.defense_slash;
  defense_pierce = o.defense_pierce;
  return *this;
}

bool TZNUnitBonuses::AllZero() const {
  return minattack == 0 && maxattack == 0 && maxhealth == 0 && defense_slash == 0 && defense_pierce == 0;
}

// This order is the order in the saved data, with maxhealth third. Changing it would make existing
// saves load amounts into the wrong fields.
void TZNUnitBonuses::Persist(CZNPersistStream* stream) {
  stream->PersistInt(&minattack, "minattack");
  stream->PersistInt(&maxattack, "maxattack");
  stream->PersistInt(&maxhealth, "maxhealth");
  stream->PersistInt(&defense_slash, "defense_slash");
  stream->PersistInt(&defense_pierce, "defense_pierce");
}

namespace {

// Amounts wrap as 32-bit values, as a script's arithmetic does.
int32_t Wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

// One field of a subtraction: a field that held 0 or more and lost a
// positive amount does not go below 0; otherwise the exact difference, so
// a stored negative bonus is kept when another bonus is removed.
int32_t SubtractField(int32_t held, int32_t amount) {
  // The difference is taken in 64 bits, so it cannot overflow before it wraps. Holding 2 and
  // losing 5 gives -3, which becomes 0; holding -5 and losing 2 gives -7 and stays; holding 1 and
  // losing -3 gives 4.
  const int32_t r = Wrap(int64_t(held) - amount);
  return (held >= 0 && amount > 0 && r < 1) ? 0 : r;
}

}  // namespace

void CZNUnitBonuses::Add(uint16_t handle, const TZNUnitBonuses& a) {
  auto it = m_entries.find(handle);
  if (it == m_entries.end()) {
    // A first addition is stored as it is, even if all its amounts are 0. Zero entries are dropped
    // in Subtract, not here.
    m_entries.emplace(handle, a);
    return;
  }
  TZNUnitBonuses& e = it->second;
  // The 64-bit sum avoids signed overflow: 2147483647 + 1 wraps to -2147483648.
  e.minattack = Wrap(int64_t(e.minattack) + a.minattack);
  e.maxattack = Wrap(int64_t(e.maxattack) + a.maxattack);
  e.maxhealth = Wrap(int64_t(e.maxhealth) + a.maxhealth);
  e.defense_slash = Wrap(int64_t(e.defense_slash) + a.defense_slash);
  e.defense_pierce = Wrap(int64_t(e.defense_pierce) + a.defense_pierce);
}

void CZNUnitBonuses::Subtract(uint16_t handle, const TZNUnitBonuses& a) {
  auto it = m_entries.find(handle);
  if (it == m_entries.end()) return;
  TZNUnitBonuses& e = it->second;
  e.minattack = SubtractField(e.minattack, a.minattack);
  e.maxattack = SubtractField(e.maxattack, a.maxattack);
  e.maxhealth = SubtractField(e.maxhealth, a.maxhealth);
  e.defense_slash = SubtractField(e.defense_slash, a.defense_slash);
  e.defense_pierce = SubtractField(e.defense_pierce, a.defense_pierce);
  // The reference e points into the map, so nothing may use it after the erase.
  if (e.AllZero()) m_entries.erase(it);
}

// The pointer leads into the map itself. It stays valid while other handles are added or removed,
// but not once this entry is erased or the table is loaded again.
const TZNUnitBonuses* CZNUnitBonuses::Find(uint16_t handle) const {
  auto it = m_entries.find(handle);
  return it == m_entries.end() ? nullptr : &it->second;
}

void CZNUnitBonuses::Remove(uint16_t handle) { m_entries.erase(handle); }

void CZNUnitBonuses::Persist(CZNPersistStream* stream) {
  TPersistSection bonusmap(stream, "bonusmap");
  // When saving, this is the number written; when loading, PersistInt overwrites it with the
  // number read.
  int32_t count = static_cast<int32_t>(m_entries.size());
  {
    TPersistSection properties(stream, "properties");
    stream->PersistInt(&count, "count");
  }
  if (stream->IsLoading()) {
    if (count < 0) throw CZNPersistException(ERR_INVALIDFORMAT);
    // An entry takes at least 22 bytes: a 2-byte handle and five 4-byte amounts. Checking the
    // count against the stream first keeps a damaged count from starting a huge loop.
    stream->CheckCount(static_cast<uint32_t>(count), 22);
    // The old table goes only after the count has passed its checks. An error in a later entry
    // leaves the entries read so far.
    m_entries.clear();
    for (int32_t i = 0; i < count; ++i) {
      uint16_t handle = 0xFFFF;
      TZNUnitBonuses value;
      {
        TPersistSection key(stream, "key");
        stream->PersistHandle(&handle, "unitbonus");
      }
      {
        TPersistSection v(stream, "value");
        TPersistSection unitbonus(stream, "unitbonus");
        value.Persist(stream);
      }
      if (!m_entries.emplace(handle, value).second) throw CZNPersistException(ERR_INVALIDFORMAT);
    }
    return;
  }
  for (auto& [handle, value] : m_entries) {
    // Map keys are const and PersistHandle wants a pointer it may write through, so it gets a
    // copy.
    uint16_t h = handle;
    {
      TPersistSection key(stream, "key");
      stream->PersistHandle(&h, "unitbonus");
    }
    TPersistSection v(stream, "value");
    TPersistSection unitbonus(stream, "unitbonus");
    value.Persist(stream);
  }
}

void CreateUnitBonuses() {
  delete g_unitBonuses;
  g_unitBonuses = new CZNUnitBonuses();
}

void DestroyUnitBonuses() {
  delete g_unitBonuses;
  g_unitBonuses = nullptr;
}

namespace {

// (Unit, minattack, maxattack, defense_slash, defense_pierce, maxhealth):
// maxhealth comes last in the script's order.
CZNUnit* PopBonus(ScriptStack* s, const char* function, TZNUnitBonuses* amounts) {
  // The last script argument lies on top of the stack, so the amounts come off in reverse order.
  // All six values are popped before the unit is checked, which keeps the stack balanced when the
  // unit is invalid.
  amounts->maxhealth = s->PopInt();
  amounts->defense_pierce = s->PopInt();
  amounts->defense_slash = s->PopInt();
  amounts->maxattack = s->PopInt();
  amounts->minattack = s->PopInt();
  CZNUnit* u = KindOf<CZNUnit>(ResolveScriptObject(s->PopRef()));
  if (!u) unit_natives::ReportInvalid(function);
  return u;
}

int32_t AddBonus(ScriptStack* s, const uint8_t*) {
  TZNUnitBonuses amounts;
  if (CZNUnit* u = PopBonus(s, "Unit::AddBonus", &amounts)) {
    if (!g_unitBonuses) return 0;
    g_unitBonuses->Add(u->handle, amounts);
    // The recomputation reads the table, so it must come after the change.
    u->RecalcStats();
  }
  return 0;
}

int32_t RemoveBonus(ScriptStack* s, const uint8_t*) {
  TZNUnitBonuses amounts;
  if (CZNUnit* u = PopBonus(s, "Unit::RemoveBonus", &amounts)) {
    if (!g_unitBonuses) return 0;
    g_unitBonuses->Subtract(u->handle, amounts);
    u->RecalcStats();
  }
  return 0;
}

}  // namespace

// The parameter lists must match what PopBonus takes off the stack: one unit, then five integers.
int32_t RegisterUnitBonusFunctions(ScriptHost* h) {
  const uint16_t unit = kScriptTypeUnit, I = kScriptInt, V = kScriptVoid;
  h->RegisterFunction(AddBonus, "Unit::AddBonus", V, {unit, I, I, I, I, I});
  h->RegisterFunction(RemoveBonus, "Unit::RemoveBonus", V, {unit, I, I, I, I, I});
  return 0;
}
