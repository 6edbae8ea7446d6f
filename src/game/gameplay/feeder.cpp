#include "game/gameplay/feeder.h"
#include "game/gameplay/player_stats.h"

#include <iterator>

#include "foundation/hash_ini.h"
#include "game/map/map.h"
#include "game/gameplay/player.h"
#include "game/gameplay/sacrifice.h"
#include "game/objects/holder.h"
#include "game/objects/settlement.h"
#include "game/objects/ship.h"
#include "game/objects/unit.h"
#include "game/objects/wagon.h"
#include "game/objects/warehouse.h"
#include "persist/object_handles.h"
#include "game/scriptapi/script_class.h"
#include "persist/thread_dispatch.h"
#include "game/shell/basic_game.h"
#include "persist/persist_stream.h"
#include "foundation/determinism_guard.h"

DM_DEFINE_CLASS(CZNFeeder)

namespace {

FeederConstants g_constants;
CZNFeeder* g_currentFeeder = nullptr;

int32_t CeilDiv(int32_t a, int32_t b) { return b > 0 ? (a + b - 1) / b : a; }

void ReadKey(CHashIni* ini, const char* key, int32_t* out, int32_t fallback, int32_t least) {
  int32_t value = fallback;
  if (ini && ini->GetInt("GamePlay", key, &value) != nullptr) value = fallback;
  *out = value < least ? fallback : value;
}

// The class attribute "feeds": a class that sets it to 0 keeps its units
// out of the chain; a class that leaves it unset, or no class, feeds (as
// the unit's own creation reads it).
bool ClassFeeds(const CZNUnit* unit) {
  const CZNScriptClass* c = unit->GetScriptClass();
  const int32_t feeds = c ? c->GetInt(kClassPropFeeds) : 1;
  return feeds != 0;
}

// The settlement of the holder the unit stands in, or null (a unit on the
// map, a ship's holder).
CZNSettlement* HolderSettlement(const CZNUnit* unit) {
  const auto* h = unit->holder == 0xFFFF ? nullptr : KindOf<CZNHolder>(GetObjectByHandle(unit->holder));
  return h ? GetSettlementByHandle(h->settlement) : nullptr;
}

void CountFoodUsed(int32_t player) {
  if (CZNPlayer* p = GetGamePlayer(player)) ++GetPlayerStats(p->id).food;
}

bool TakeSettlementFood(CZNUnit* unit) {
  CZNSettlement* s = HolderSettlement(unit);
  CZNWarehouse* w = s ? s->GetWarehouse() : nullptr;
  if (!w || w->TakeResource(1, kResourceFood) != 1) return false;
  CountFoodUsed(s->GetPlayerNumber());
  return true;
}

bool SettlementHasFood(const CZNUnit* unit) {
  const CZNSettlement* s = HolderSettlement(unit);
  const CZNWarehouse* w = s ? s->GetWarehouse() : nullptr;
  return w && w->cur_food > 0;
}

// The first food wagon with a load in the unit's holder, or null.
CZNWagon* HolderFoodWagon(const CZNUnit* unit) {
  const auto* h = unit->holder == 0xFFFF ? nullptr : KindOf<CZNHolder>(GetObjectByHandle(unit->holder));
  if (!h) return nullptr;
  for (uint16_t handle : h->list.handles) {
    auto* w = KindOf<CZNWagon>(GetObjectByHandle(handle));
    if (w && w->type == kResourceFood && w->amount > 0) return w;
  }
  return nullptr;
}

bool TakeWagonFood(CZNUnit* unit) {
  CZNWagon* w = HolderFoodWagon(unit);
  if (!w) return false;
  w->SetAmount(w->amount - 1);
  CountFoodUsed(unit->GetPlayerNumber());
  return true;
}

bool HolderHasWagonFood(const CZNUnit* unit) { return HolderFoodWagon(unit) != nullptr; }

// A druid serving a sacrifice site that exists does not heal from food.
bool IsDruidSacrificing(const CZNUnit* unit) {
  const uint16_t site = unit ? unit->GetSacrifice() : 0xFFFF;
  return site != 0xFFFF && KindOf<CZNSacrifice>(GetObjectByHandle(site)) != nullptr;
}
// Ships are not fed.
bool IsShip(const CZNUnit* unit) { return dynamic_cast<const CZNShip*>(unit) != nullptr; }
// The unit's feeding thread 31 is scheduled after the delay or killed
// (delay < 0).
void ScheduleFeedThread(CZNUnit* unit, int32_t delay) {
  if (delay < 0)
    unit->KillThread(kThreadUnitFeed);
  else
    unit->Schedule(kThreadUnitFeed, static_cast<uint32_t>(delay));
}

}  // namespace

void ReadFeederConstants(CHashIni* ini) {
  FeederConstants c;
  ReadKey(ini, "FeedinQuantIvl", &c.quantum, 1000, 1);
  ReadKey(ini, "DropFoodByOneIvl", &c.dropInterval, 10000, 1);
  ReadKey(ini, "HealthDropIvl", &c.healInterval, 10000, 1);
  ReadKey(ini, "HealthDecrease", &c.healthDecrease, 1, INT32_MIN);
  ReadKey(ini, "HealthDropBoundPercent", &c.boundPercent, 30, INT32_MIN);
  c.boundPercent = c.boundPercent < 0 ? 0 : (c.boundPercent > 100 ? 100 : c.boundPercent);
  ReadKey(ini, "FoodSearchFreq", &c.searchFreq, 3000, 0);
  ReadKey(ini, "FoodSearchFreqVar", &c.searchVar, 2000, 0);
  c.dropQuanta = CeilDiv(c.dropInterval, c.quantum);
  c.healQuanta = CeilDiv(c.healInterval, c.quantum);
  // Periods are capped so that the cycle stays within 32 bits.
  if (c.dropQuanta > 46340) c.dropQuanta = 46340;
  if (c.healQuanta > 46340) c.healQuanta = 46340;
  c.cycleQuanta = c.dropQuanta * c.healQuanta;
  g_constants = c;
}

const FeederConstants& GetFeederConstants() { return g_constants; }

CZNFeeder* GetCurrentFeeder() {
  if (g_currentFeeder) return g_currentFeeder;
  const CZNMap* map = GetCurrentMap();
  return map ? map->feeder : nullptr;
}
void SetCurrentFeeder(CZNFeeder* feeder) { g_currentFeeder = feeder; }

CZNFeeder::CZNFeeder() : m_feedIter(m_chain.end()), m_healIter(m_chain.end()) {
  ReadFeederConstants(g_constIni);
}

void CZNFeeder::AddObject(CZNUnit* unit) {
  if (!unit || !ClassFeeds(unit) || Contains(unit)) return;
  ++m_chainSize;
  m_index[unit] = m_chain.insert(unit->food != 0 ? m_feedIter : m_healIter, unit);
}

void CZNFeeder::RemoveObject(CZNUnit* unit) {
  if (!unit || !ClassFeeds(unit)) return;
  auto found = m_index.find(unit);
  if (found == m_index.end()) return;
  Iter at = found->second;
  if (m_feedIter == at) ++m_feedIter;
  if (m_healIter == at) ++m_healIter;
  m_chain.erase(at);
  m_index.erase(found);
  --m_chainSize;
  ScheduleFeedThread(unit, -1);
}

void CZNFeeder::ScheduleFoodSearch(CZNUnit* unit) {
  if (!unit || IsShip(unit)) return;
  CZNBasicGame* game = GetGame();
  const int32_t r = game ? game->GetSyncRandom().Range(0, g_constants.searchVar) : 0;
  ScheduleFeedThread(unit, g_constants.searchFreq + r);
}

int32_t CZNFeeder::Remaining(Iter from) const {
  return int32_t(std::distance(std::list<CZNUnit*>::const_iterator(from), m_chain.cend()));
}

int32_t CZNFeeder::IndexOf(std::list<CZNUnit*>::const_iterator it) const {
  return int32_t(std::distance(m_chain.cbegin(), it));
}

void CZNFeeder::Tick() {
  const FeederConstants& c = g_constants;
  m_nextTick += uint32_t(c.quantum);
  m_currQuant = (m_currQuant + 1) % uint32_t(c.cycleQuanta);
  m_lastFed = m_lastHealed = 0;
  if (m_chainSize == 0) return;
  int32_t r = int32_t(m_currQuant % uint32_t(c.dropQuanta));
  int32_t n;
  if (r == 0) {
    m_feedIter = m_chain.begin();
    n = CeilDiv(int32_t(m_chainSize), c.dropQuanta);
  } else {
    n = CeilDiv(Remaining(m_feedIter), c.dropQuanta - r);
  }
  for (; n > 0 && m_feedIter != m_chain.end(); --n, ++m_lastFed) FeedOne();
  r = int32_t(m_currQuant % uint32_t(c.healQuanta));
  int32_t h;
  if (r == 0) {
    m_healIter = m_chain.begin();
    h = CeilDiv(int32_t(m_chainSize), c.healQuanta);
  } else {
    h = CeilDiv(Remaining(m_healIter), c.healQuanta - r);
  }
  for (; h > 0 && m_healIter != m_chain.end(); --h, ++m_lastHealed) {
    HealOne(*m_healIter);
    ++m_healIter;
  }
}

void CZNFeeder::FeedOne() {
  CZNUnit* unit = *m_feedIter;
  if (TakeSettlementFood(unit)) {
    ++m_feedIter;
    return;
  }
  if (unit->food > 0) {
    CountFoodUsed(unit->GetPlayerNumber());
    --unit->food;
    if (unit->food > 0) {
      ++m_feedIter;
      return;
    }
    ScheduleFoodSearch(unit);
    unit->UpdateFoodFlag();
    // Out of food: the unit moves behind the health pass's position.
    if (m_healIter == m_feedIter) ++m_healIter;
    Iter self = m_feedIter++;
    m_chain.splice(m_healIter, m_chain, self);
    return;
  }
  TakeWagonFood(unit);
  ++m_feedIter;
}

void CZNFeeder::HealOne(CZNUnit* unit) {
  const int32_t d = g_constants.healthDecrease;
  int64_t health = unit->health;
  if (unit->food > 0) {
    if (IsDruidSacrificing(unit)) return;
    health += d;
  } else if (SettlementHasFood(unit) || HolderHasWagonFood(unit)) {
    health += 2 * int64_t(d);
  } else {
    const int64_t bound = int64_t(unit->maxhealth) * g_constants.boundPercent / 100;
    if (!(health > bound && unit->TestUnitFlags(kUnitFeeding))) return;
    health = health - d < bound ? bound : health - d;
  }
  if (health > unit->maxhealth) health = unit->maxhealth;
  if (health < 0) health = 0;
  unit->SetHealth(int32_t(health));
}

void CZNFeeder::Persist(CZNPersistStream* stream) {
  TPersistXmlSection feeder(stream, "Feeder");
  int32_t size = int32_t(m_chainSize), quant = int32_t(m_currQuant), next = int32_t(m_nextTick);
  stream->PersistLong(&size, "chain_size");
  stream->PersistLong(&quant, "curr_quant");
  stream->PersistLong(&next, "next_tick");
  const bool loading = stream->IsLoading();
  int32_t feedIndex = FeedIndex(), healIndex = HealIndex();
  {
    TPersistSection chain(stream, "feedchain");
    int32_t count = int32_t(m_chain.size());
    {
      TPersistXmlSection properties(stream, "properties");
      stream->PersistLong(&count, "count");
    }
    if (loading) {
      if (count < 0 || count != size || quant < 0 || uint32_t(quant) >= uint32_t(g_constants.cycleQuanta))
        throw CZNPersistException(ERR_INVALIDFORMAT);
      stream->CheckCount(uint32_t(count), 2);
      m_chain.clear();
      m_index.clear();
      m_feedIter = m_healIter = m_chain.end();
      m_chainSize = 0;
      for (int32_t i = 0; i < count; ++i) {
        TPersistXmlSection object(stream, "object");
        CZNUnit* unit = KindOf<CZNUnit>(stream->PersistObject(nullptr, "feedlink"));
        if (!unit || m_index.count(unit)) throw CZNPersistException(ERR_INVALIDFORMAT);
        m_index[unit] = m_chain.insert(m_chain.end(), unit);
        ++m_chainSize;
      }
    } else {
      for (CZNUnit* unit : m_chain) {
        TPersistXmlSection object(stream, "object");
        stream->PersistObject(unit, "feedlink");
      }
    }
  }
  {
    TPersistXmlSection section(stream, "feed_iter");
    stream->PersistLong(&feedIndex, "index");
  }
  {
    TPersistXmlSection section(stream, "heal_iter");
    stream->PersistLong(&healIndex, "index");
  }
  if (!loading) return;
  if (feedIndex < 0 || feedIndex > size || healIndex < 0 || healIndex > size)
    throw CZNPersistException(ERR_INVALIDFORMAT);
  m_chainSize = uint32_t(size);
  m_currQuant = uint32_t(quant);
  m_nextTick = uint32_t(next);
  m_feedIter = std::next(m_chain.begin(), feedIndex);
  m_healIter = std::next(m_chain.begin(), healIndex);
}
