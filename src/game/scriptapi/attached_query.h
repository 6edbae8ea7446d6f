// Queries that read lists other objects keep: the units attached to a hero
// (CZNAttachedUnitsQuery) and the adventure party of the running game
// (CZNPartyQuery, one per game, held by PartyQuery() in name_registry.h).
#pragma once

#include <cstdint>
#include <string>
#include <deque>

#include "game/scriptapi/complex_query.h"

// The army of the hero of a handle, in joining order (null: the handle
// names no hero).
const std::deque<uint16_t>* AttachedUnitsOf(uint16_t hero);
// The game object's adventure party in party order (empty outside an
// adventure, and when no game runs).
std::deque<uint16_t>& GameParty();

class CZNAttachedUnitsQuery : public CZNComplexQuery {
  DM_DECLARE_CLASS(CZNAttachedUnitsQuery, CZNComplexQuery)

 public:
  CZNAttachedUnitsQuery() = default;
  CZNAttachedUnitsQuery(uint16_t hero, const std::string& className);
  ~CZNAttachedUnitsQuery() override;

  // "class", "hero".
  void Persist(CZNPersistStream* stream) override;
  // Every attached unit of a live hero, in its order, whatever the class.
  void Refresh() override;
  // Attached and of the class (the class applies here only).
  bool ContainsWhenDue(uint16_t handle) override;
  bool IsEmptyWhenDue() override;

  uint16_t hero = 0xFFFF;
  std::string className;

  // Every attached-units query of that hero loses it.
  static void OnObjectRemoved(uint16_t object);
};

class CZNPartyQuery : public CZNComplexQuery {
  DM_DECLARE_CLASS(CZNPartyQuery, CZNComplexQuery)

 public:
  CZNPartyQuery();
  // Clears PartyQuery() when it names this query.
  ~CZNPartyQuery() override;

  void Persist(CZNPersistStream* stream) override;
  void Refresh() override;
  bool ContainsWhenDue(uint16_t handle) override;
  bool IsEmptyWhenDue() override;
};

CZNAttachedUnitsQuery* FindOrCreateAttachedUnitsQuery(const CZNScriptObj* hero, const std::string& className);
// The game's party query, made, started and given the global reference on
// first request.
CZNPartyQuery* GetPartyQuery();

// Class ids 51 and 52.
void RegisterAttachedQueryClasses();
