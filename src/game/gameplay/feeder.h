// The food chain: units that eat get one food per food period.
//
// The feeder keeps the chain of eating units and, on a fixed game-time beat
// (Tick, run by GameTime::Advance right after the step of game time
// next_tick + 1), hands food to them from their settlement's warehouse, the
// food they carry or a food wagon with them, and heals or starves them by
// whether food is at hand. Two passes walk the one chain, each from its own
// position: at every beat the units left in the pass's period are divided
// by the beats left in it (rounding up), so each unit is fed once per food
// period and adjusted once per health period.
//
// The constants come from the game constants ([GamePlay] "FeedinQuantIvl",
// "DropFoodByOneIvl", "HealthDropIvl", "HealthDecrease",
// "HealthDropBoundPercent", "FoodSearchFreq", "FoodSearchFreqVar"), read when
// a feeder is made; a missing value takes the default below, and an
// interval below 1 its default too (defaults: 1000, 10000, 10000, 1, 30,
// 3000, 2000). Main thread only; the only draw is the food-search delay.
#pragma once

#include <cstdint>
#include <list>
#include <unordered_map>
#include <vector>

#include "persist/persistent.h"

class CHashIni;
class CZNUnit;

struct FeederConstants {
  int32_t quantum = 1000;        // FeedinQuantIvl
  int32_t dropInterval = 10000;  // DropFoodByOneIvl
  int32_t healInterval = 10000;  // HealthDropIvl
  int32_t healthDecrease = 1;    // HealthDecrease
  int32_t boundPercent = 30;     // HealthDropBoundPercent, 0..100
  int32_t searchFreq = 3000;     // FoodSearchFreq
  int32_t searchVar = 2000;      // FoodSearchFreqVar
  int32_t dropQuanta = 10;       // beats per food period
  int32_t healQuanta = 10;       // beats per health period
  int32_t cycleQuanta = 100;
};
// Reads the constants (null ini: the defaults) into the shared set.
void ReadFeederConstants(CHashIni* constants);
const FeederConstants& GetFeederConstants();

class CZNFeeder : public CZNPersistent {
  DM_DECLARE_CLASS(CZNFeeder, CZNPersistent)

 public:
  // Reads the constants from the game constants; empty chain.
  CZNFeeder();
  ~CZNFeeder() override = default;
  CZNFeeder(const CZNFeeder&) = delete;
  CZNFeeder& operator=(const CZNFeeder&) = delete;

  // A unit of a feeding class joins once: before the food pass's position
  // when it carries food, else before the health pass's.
  void AddObject(CZNUnit* unit);
  // Leaves the chain (the passes step past it); its feeding thread stops.
  void RemoveObject(CZNUnit* unit);
  // One beat.
  void Tick();
  // The delay before a unit that ran out of food looks for food:
  // FoodSearchFreq + a draw in 0..FoodSearchFreqVar (ships: none).
  void ScheduleFoodSearch(CZNUnit* unit);
  // XML-only "Feeder"; "chain_size", "curr_quant", "next_tick"; "feedchain"
  // with its units; the two positions as indices. A count, index or unit
  // that does not fit is "INVALIDFORMAT".
  void Persist(CZNPersistStream* stream) override;

  bool Contains(const CZNUnit* unit) const { return m_index.count(unit) != 0; }
  uint32_t ChainSize() const { return m_chainSize; }
  uint32_t CurrentQuant() const { return m_currQuant; }
  uint32_t NextTick() const { return m_nextTick; }
  void SetNextTick(uint32_t t) { m_nextTick = t; }
  // The chain in order and the two positions (chain length: at the end).
  std::vector<CZNUnit*> Chain() const;
  int32_t FeedIndex() const { return int32_t(m_chain.size()) - m_feedLeft; }
  int32_t HealIndex() const { return int32_t(m_chain.size()) - m_healLeft; }
  // Units fed by the last beat's food pass and adjusted by its health pass.
  int32_t LastFed() const { return m_lastFed; }
  int32_t LastHealed() const { return m_lastHealed; }

 private:
  // A unit of the chain and, for each pass, whether the pass's position
  // lies beyond it: its mark equals the pass's round then (0: never).
  struct Link {
    CZNUnit* unit;
    uint32_t feedMark;
    uint32_t healMark;
  };
  typedef std::list<Link>::iterator Iter;
  void FeedOne();
  void HealOne(CZNUnit* unit);
  // The pass steps over the link at its position.
  void StepFeed();
  void StepHeal();
  // Takes the link out of the chain (the passes step past it) and puts it
  // back before `before`; the counts and marks follow.
  void Unchain(Iter at);
  void ChainBefore(Iter before, Iter at);
  // A pass starts again at the front of the chain.
  static uint32_t NextRound(uint32_t round, std::list<Link>& chain, uint32_t Link::*mark);

  std::list<Link> m_chain;
  // Membership only (never iterated): where each unit stands in the chain.
  std::unordered_map<const CZNUnit*, Iter> m_index;
  uint32_t m_chainSize = 0;
  Iter m_feedIter;
  Iter m_healIter;
  // The links from each position to the end of the chain: the share of a
  // beat is known without walking the chain. A link lies before a position
  // when its mark for that pass equals the pass's round.
  int32_t m_feedLeft = 0;
  int32_t m_healLeft = 0;
  uint32_t m_feedRound = 1;
  uint32_t m_healRound = 1;
  uint32_t m_currQuant = 0;
  uint32_t m_nextTick = 0;
  int32_t m_lastFed = 0;
  int32_t m_lastHealed = 0;
};

// The feeder that game time beats: the one set here, else the current map's
// (the map owns and saves its feeder), else null.
CZNFeeder* GetCurrentFeeder();
void SetCurrentFeeder(CZNFeeder* feeder);
