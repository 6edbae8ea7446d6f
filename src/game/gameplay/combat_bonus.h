// The combat bonus table: damage percentages per pair of attacker and
// defender script classes, read from "data/bonus.xml" by InitGame and asked
// by the hit resolution for every hit and catapult impact.
//
// Every element named "bonus" (any case, any depth) with the attributes
// "attacker", "defender" (script class names) and "bonus" (a non-negative
// percent, read as StrToLong does) gives one pair; the first element of a
// pair wins and bad elements are skipped. After loading, classes derived
// from a listed class inherit the pair unless they have one of their own.
//
// Pairs are ordered by the classes' positions in the script class registry
// (attacker first), so the inheritance runs in the same order on every
// machine. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/xml_handler.h"

class CZNMapObj;
class CZNScriptClass;

class CZNCombatBonusTable final : public CXmlHandler {
 public:
  CZNCombatBonusTable() = default;
  CZNCombatBonusTable(const CZNCombatBonusTable&) = delete;
  CZNCombatBonusTable& operator=(const CZNCombatBonusTable&) = delete;

  // Empties the table and reads the file (2048-byte chunks); the reader's
  // error leaves the table empty. Then the bonuses are inherited.
  const char* Load(const char* path);
  // The pair's percent, 100 when the table does not hold it.
  int32_t GetBonus(const CZNScriptClass* attacker, const CZNScriptClass* defender) const;
  // GetBonus of the two objects' script classes (100 for a null object).
  int32_t GetBonusForObjects(const CZNMapObj* attacker, const CZNMapObj* defender) const;
  void Clear();
  size_t Count() const { return m_pairs.size(); }

  int32_t OnElementStart(CXmlReader* reader, XmlElement* element) override;
  int32_t OnElementEnd(CXmlReader*, XmlElement*) override { return 0; }

 private:
  struct Pair {
    CZNScriptClass* attacker;
    CZNScriptClass* defender;
    int32_t bonus;
  };
  typedef std::pair<int32_t, int32_t> Key;  // registry positions
  void IndexRegistry();
  void Inherit(int32_t attacker, int32_t defender, int32_t bonus, bool isExplicit);
  static uint64_t PackKey(int32_t a, int32_t d) { return (uint64_t(uint32_t(a)) << 32) | uint32_t(d); }

  // The pairs the file gave, in the table's order (attacker position, then
  // defender position): inheritance runs in this order.
  std::map<Key, Pair> m_read;
  // Every pair after inheritance, for lookups only (never iterated).
  std::unordered_map<uint64_t, int32_t> m_pairs;
  // The registry in its order (each class once) and each class's position;
  // children[i]: positions of the classes whose parent is class i.
  std::vector<CZNScriptClass*> m_classes;
  std::unordered_map<const CZNScriptClass*, int32_t> m_position;
  std::vector<std::vector<int32_t>> m_children;
};

// The game's table: created by InitGame, deleted by DoneGame.
extern CZNCombatBonusTable* g_combatBonus;
