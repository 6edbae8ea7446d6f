/*
 * Feeds and heals the units of a chain, spreading the work over many small ticks. Two passes walk
 * the same list, each once per period: the feed pass uses up food from a warehouse, the unit or a
 * wagon, and the health pass raises or lowers health by whether food is at hand. Marks on the
 * links and a count of links left tell on which side of each position a link lies, so units can
 * join, leave or move in mid-pass. Saving keeps the order and both positions as indices; loading
 * rebuilds the marks from them.
 */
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
#include "game/map/map_rules.h"

DM_DEFINE_CLASS(CZNFeeder)

namespace {

// One set for all feeders, replaced as a whole by ReadFeederConstants.
FeederConstants g_constants;
CZNFeeder* g_currentFeeder = nullptr;

// Rounds up for a >= 0, so a remainder gets a whole extra step: 10500 over 1000 gives 11. A
// divisor of 0 or less returns a unchanged.
int32_t CeilDiv(int32_t a, int32_t b) { return b > 0 ? (a + b - 1) / b : a; }

// A value below the least one is replaced by the fallback, not raised to the least: a quantum of 0
// becomes 1000, not 1.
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

// Adds one to the player's food statistic; without such a player nothing is counted.
void CountFoodUsed(int32_t player) {
  if (CZNPlayer* p = GetGamePlayer(player)) ++GetPlayerStats(p->id).food;
}

// The food is counted for the settlement's player, whoever owns the unit. False leaves the caller
// to try the next source.
bool TakeSettlementFood(CZNUnit* unit) {
  CZNSettlement* s = HolderSettlement(unit);
  CZNWarehouse* w = s ? s->GetWarehouse() : nullptr;
  if (!w || w->TakeResource(1, kResourceFood) != 1) return false;
  CountFoodUsed(s->GetPlayerNumber());
  return true;
}

// Only looks and takes nothing, so the health pass can ask without using up food.
bool SettlementHasFood(const CZNUnit* unit) {
  const CZNSettlement* s = HolderSettlement(unit);
  const CZNWarehouse* w = s ? s->GetWarehouse() : nullptr;
  return w && w->cur_food > 0;
}

// The first food wagon with a load in the unit's holder, or null.
CZNWagon* HolderFoodWagon(const CZNUnit* unit) {
  const auto* h = unit->holder == 0xFFFF ? nullptr : KindOf<CZNHolder>(GetObjectByHandle(unit->holder));
  if (!h) return nullptr;
  // The order of the holder's list decides which wagon is emptied first.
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
  // A handle whose site no longer exists does not count, so the druid heals again.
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
  // Intervals become whole numbers of ticks. With the defaults 10000 / 1000 both periods are 10
  // ticks.
  c.dropQuanta = CeilDiv(c.dropInterval, c.quantum);
  c.healQuanta = CeilDiv(c.healInterval, c.quantum);
  // Periods are capped so that the cycle stays within 32 bits.
  if (c.dropQuanta > 46340) c.dropQuanta = 46340;
  if (c.healQuanta > 46340) c.healQuanta = 46340;
  // The product is a multiple of both periods, so when the tick counter wraps to 0 both passes
  // restart in step. At the cap, 46340 * 46340 = 2147395600 still fits in int32_t.
  c.cycleQuanta = c.dropQuanta * c.healQuanta;
  g_constants = c;
}

const FeederConstants& GetFeederConstants() { return g_constants; }

// A feeder set by SetCurrentFeeder takes precedence over the one of the current map.
CZNFeeder* GetCurrentFeeder() {
  if (g_currentFeeder) return g_currentFeeder;
  const CZNMap* map = GetCurrentMap();
  return map ? map->feeder : nullptr;
}
void SetCurrentFeeder(CZNFeeder* feeder) { g_currentFeeder = feeder; }

// Both positions start at the chain's end, so no unit is served until a pass restarts. Making a
// feeder also reads the shared constants again.
CZNFeeder::CZNFeeder() : m_feedIter(m_chain.end()), m_healIter(m_chain.end()) {
  ReadFeederConstants(g_constIni);
}

// Null, a class that does not feed and a unit already in the chain are ignored.
void CZNFeeder::AddObject(CZNUnit* unit) {
  if (!unit || !ClassFeeds(unit) || Contains(unit)) return;
  ++m_chainSize;
  Iter at = m_chain.insert(m_chain.end(), Link{unit, 0, 0});
  // Placed as the chain's last link first, so that the move below counts it.
  ++m_feedLeft;
  ++m_healLeft;
  // A unit with food goes just behind the feed pass and one without just behind the health pass,
  // so that pass reaches it only in its next round.
  ChainBefore(unit->food != 0 ? m_feedIter : m_healIter, at);
  m_index[unit] = at;
}

void CZNFeeder::RemoveObject(CZNUnit* unit) {
  if (!unit || !ClassFeeds(unit)) return;
  auto found = m_index.find(unit);
  if (found == m_index.end()) return;
  Iter at = found->second;
  // Must come before the erase: it moves a position standing on this link to the next one, which
  // would otherwise be left on an erased element.
  Unchain(at);
  m_chain.erase(at);
  m_index.erase(found);
  --m_chainSize;
  ScheduleFeedThread(unit, -1);
}

// The random part spreads the searches: by default 3000 plus a draw from 0 to 2000. It comes from
// the game's synchronous random source, so an added or dropped call shifts the draws after it.
void CZNFeeder::ScheduleFoodSearch(CZNUnit* unit) {
  if (!unit || IsShip(unit)) return;
  CZNBasicGame* game = GetGame();
  const int32_t r = game ? game->GetSyncRandom().Range(0, g_constants.searchVar) : 0;
  ScheduleFeedThread(unit, g_constants.searchFreq + r);
}

std::vector<CZNUnit*> CZNFeeder::Chain() const {
  std::vector<CZNUnit*> units;
  units.reserve(m_chain.size());
  for (const Link& link : m_chain) units.push_back(link.unit);
  return units;
}

// Marks the link as passed, moves on and lowers the count, all together, since Unchain and
// ChainBefore rely on the three agreeing. The position must not be at the end.
void CZNFeeder::StepFeed() {
  m_feedIter->feedMark = m_feedRound;
  ++m_feedIter;
  --m_feedLeft;
}

void CZNFeeder::StepHeal() {
  m_healIter->healMark = m_healRound;
  ++m_healIter;
  --m_healLeft;
}

// A link lies at or beyond a position exactly when its mark is not the
// pass's round; the link at a position is never marked.
void CZNFeeder::Unchain(Iter at) {
  if (m_feedIter == at) ++m_feedIter;
  if (m_healIter == at) ++m_healIter;
  if (at->feedMark != m_feedRound) --m_feedLeft;
  if (at->healMark != m_healRound) --m_healLeft;
}

// A link put just before `before` lies before a pass's position when
// `before` is at or before it: when at least as many links follow `before`.
void CZNFeeder::ChainBefore(Iter before, Iter at) {
  // Taking the link out first makes the counts below describe the chain without it. The link must
  // not be the same as `before`, which is a copy that Unchain does not move on.
  Unchain(at);
  const int32_t beforeLeft = before == m_feedIter ? m_feedLeft : m_healLeft;
  m_chain.splice(before, m_chain, at);
  // With 7 links left for health and 4 for feeding, a link put before the health position is
  // behind both passes. With 4 and 7 it is still ahead of the feed pass, whose count becomes 8.
  if (beforeLeft >= m_feedLeft) {
    at->feedMark = m_feedRound;
  } else {
    at->feedMark = 0;
    ++m_feedLeft;
  }
  if (beforeLeft >= m_healLeft) {
    at->healMark = m_healRound;
  } else {
    at->healMark = 0;
    ++m_healLeft;
  }
}

// A new round makes the whole chain count as not yet passed without touching the links. Round 0 is
// skipped because 0 is the mark of a link not passed.
uint32_t CZNFeeder::NextRound(uint32_t round, std::list<Link>& chain, uint32_t Link::*mark) {
  if (++round != 0) return round;
  // After 2^32 rounds old marks would match again: all are cleared.
  for (Link& link : chain) link.*mark = 0;
  return 1;
}

// The tick time and counter advance even for an empty chain, so the periods keep their rhythm
// while no unit is there.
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
    m_feedLeft = int32_t(m_chain.size());
    m_feedRound = NextRound(m_feedRound, m_chain, &Link::feedMark);
    n = CeilDiv(int32_t(m_chainSize), c.dropQuanta);
  } else {
    // Shares what is left over the ticks left, so the pass ends within its period. 25 units over
    // 10 ticks go as 3 in each of the first five and 2 in each of the last five; units joining or
    // leaving change the later shares.
    n = CeilDiv(m_feedLeft, c.dropQuanta - r);
  }
  // The end check matters because the share was worked out beforehand, and serving a unit can
  // change the chain.
  for (; n > 0 && m_feedIter != m_chain.end(); --n, ++m_lastFed) FeedOne();
  r = int32_t(m_currQuant % uint32_t(c.healQuanta));
  int32_t h;
  if (r == 0) {
    m_healIter = m_chain.begin();
    m_healLeft = int32_t(m_chain.size());
    m_healRound = NextRound(m_healRound, m_chain, &Link::healMark);
    h = CeilDiv(int32_t(m_chainSize), c.healQuanta);
  } else {
    h = CeilDiv(m_healLeft, c.healQuanta - r);
  }
  for (; h > 0 && m_healIter != m_chain.end(); --h, ++m_lastHealed) {
    HealOne(m_healIter->unit);
    // A unit that left the chain meanwhile moved the position on already.
    if (m_healIter == m_chain.end()) break;
    StepHeal();
  }
}

// Takes at most one food, from the settlement's warehouse first, then the unit's own supply, then
// a wagon in its holder. A unit that finds none is just passed over; losing health is left to
// HealOne.
void CZNFeeder::FeedOne() {
  CZNUnit* unit = m_feedIter->unit;
  if (TakeSettlementFood(unit)) {
    StepFeed();
    return;
  }
  if (unit->food > 0) {
    CountFoodUsed(unit->GetPlayerNumber());
    --unit->food;
    if (unit->food > 0) {
      StepFeed();
      return;
    }
    ScheduleFoodSearch(unit);
    unit->UpdateFoodFlag();
    // Out of food: the unit moves behind the health pass's position (which
    // steps past it first when it stands there).
    Iter self = m_feedIter;
    if (m_healIter == self) ++m_healIter;
    // Also takes the feed position past the unit. If the health position is further along the
    // chain, the unit lies ahead of the feed pass again and may be met once more in this round.
    ChainBefore(m_healIter, self);
    return;
  }
  TakeWagonFood(unit);
  StepFeed();
}

// Carried food heals by the step, food in the settlement or a wagon by twice the step, and without
// food health falls. The sums use 64 bits, so a large configured step cannot overflow before the
// result is limited to 0..maxhealth.
void CZNFeeder::HealOne(CZNUnit* unit) {
  const int32_t d = g_constants.healthDecrease;
  int64_t health = unit->health;
  if (unit->food > 0) {
    if (IsDruidSacrificing(unit)) return;
    health += d;
  } else if (SettlementHasFood(unit) || HolderHasWagonFood(unit)) {
    health += 2 * int64_t(d);
  } else {
    // Hunger alone does not go below this bound: with maxhealth 200 and 30 percent it is 60, so
    // health 61 and a step of 5 give 60, not 56. Health already at or below the bound is left
    // alone.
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
      // The tick counter is checked against the cycle of the constants now in force, so a save
      // made with a longer cycle can be refused.
      if (count < 0 || count != size || quant < 0 || uint32_t(quant) >= uint32_t(g_constants.cycleQuanta))
        throw CZNPersistException(ERR_INVALIDFORMAT);
      stream->CheckCount(uint32_t(count), 2);
      m_chain.clear();
      m_index.clear();
      m_feedIter = m_healIter = m_chain.end();
      m_feedLeft = m_healLeft = 0;
      m_chainSize = 0;
      for (int32_t i = 0; i < count; ++i) {
        TPersistXmlSection object(stream, "object");
        CZNUnit* unit = KindOf<CZNUnit>(stream->PersistObject(nullptr, "feedlink"));
        // A unit listed twice would leave two links for one index entry, and RemoveObject could
        // then take out only one of them.
        if (!unit || m_index.count(unit)) throw CZNPersistException(ERR_INVALIDFORMAT);
        m_index[unit] = m_chain.insert(m_chain.end(), Link{unit, 0, 0});
        ++m_chainSize;
      }
    } else {
      for (Link& link : m_chain) {
        TPersistXmlSection object(stream, "object");
        stream->PersistObject(link.unit, "feedlink");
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
  // An index equal to the size is valid and means that the pass has reached the chain's end.
  if (feedIndex < 0 || feedIndex > size || healIndex < 0 || healIndex > size)
    throw CZNPersistException(ERR_INVALIDFORMAT);
  m_chainSize = uint32_t(size);
  m_currQuant = uint32_t(quant);
  m_nextTick = uint32_t(next);
  // Marks are not saved: both rounds restart at 1, and links before an index get mark 1, the
  // others 0. With 5 units and a feed index of 2, the first two are passed and 3 are left.
  m_feedRound = m_healRound = 1;
  m_feedLeft = size - feedIndex;
  m_healLeft = size - healIndex;
  // Stays so for an index equal to the size, which the loop never meets.
  m_feedIter = m_healIter = m_chain.end();
  int32_t i = 0;
  for (Iter it = m_chain.begin(); it != m_chain.end(); ++it, ++i) {
    if (i == feedIndex) m_feedIter = it;
    if (i == healIndex) m_healIter = it;
    it->feedMark = i < feedIndex ? 1 : 0;
    it->healMark = i < healIndex ? 1 : 0;
  }
}

// The caller owns the feeder and gives it back through DeleteMapFeeder, which accepts null;
// PersistMapFeeder needs an existing one.
CZNFeeder* NewMapFeeder() { return new CZNFeeder(); }
void PersistMapFeeder(CZNFeeder* feeder, CZNPersistStream* stream) { feeder->Persist(stream); }
void DeleteMapFeeder(CZNFeeder* feeder) { delete feeder; }
