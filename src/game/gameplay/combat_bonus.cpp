/*
 * Turns an XML list of class pairs and the registry's class tree into one flat hash of
 * percentages. Load numbers the classes first, because the reader calls back into OnElementStart,
 * which stores each accepted pair by those numbers. Only after the whole file has been read are
 * the pairs copied to the lookup map and spread down both class trees. GetBonus then needs no tree
 * walk: it turns two class pointers into positions and probes the hash once.
 */
#include "game/gameplay/combat_bonus.h"

#include <strings.h>

#include "foundation/mem_allocator.h"
#include "foundation/text_convert.h"
#include "foundation/xml_reader.h"
#include "game/objects/map_obj.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_class.h"

CZNCombatBonusTable* g_combatBonus = nullptr;

void CZNCombatBonusTable::Clear() {
  m_read.clear();
  m_pairs.clear();
  m_classes.clear();
  m_position.clear();
  m_children.clear();
}

void CZNCombatBonusTable::IndexRegistry() {
  m_classes.clear();
  m_position.clear();
  if (!g_scRegistry) return;
  // A class entered under a second name (its "altid") keeps the position of
  // its first entry.
  for (const auto& [name, scriptClass] : g_scRegistry->Classes()) {
    // Null is never given a position, so a null class pointer misses every later lookup in
    // m_position.
    if (!scriptClass || m_position.count(scriptClass)) continue;
    m_position[scriptClass] = int32_t(m_classes.size());
    m_classes.push_back(scriptClass);
  }
  m_children.assign(m_classes.size(), {});
  // A second pass is needed because a class may be registered before its parent. A parent without
  // a position leaves the class out of every children list.
  for (size_t i = 0; i < m_classes.size(); ++i) {
    auto parent = m_position.find(m_classes[i]->GetParent());
    if (parent != m_position.end()) m_children[size_t(parent->second)].push_back(int32_t(i));
  }
}

const char* CZNCombatBonusTable::Load(const char* path) {
  Clear();
  IndexRegistry();
  CXmlReader reader(this, CMemAllocator::Get());
  if (const char* err = reader.LoadFile(path, 2048)) {
    // m_pairs is still empty here, so dropping the pairs read before the error is enough to make
    // every lookup give 100.
    m_read.clear();
    return err;
  }
  m_pairs.reserve(m_read.size() * 4);
  // All listed pairs go in before any inheritance, so an inherited value cannot take a listed
  // pair's place.
  for (const auto& [key, pair] : m_read) m_pairs.emplace(PackKey(key.first, key.second), pair.bonus);
  for (const auto& [key, pair] : m_read) Inherit(key.first, key.second, pair.bonus, true);
  return nullptr;
}

int32_t CZNCombatBonusTable::OnElementStart(CXmlReader*, XmlElement* element) {
  if (strcasecmp(element->name, "bonus") != 0) return 0;
  const char* attacker = element->FindAttribute("attacker");
  const char* defender = element->FindAttribute("defender");
  const char* bonus = element->FindAttribute("bonus");
  if (!attacker || !defender || !bonus || !g_scRegistry) return 1;
  auto a = m_position.find(g_scRegistry->FindClass(attacker));
  auto d = m_position.find(g_scRegistry->FindClass(defender));
  const int32_t value = StrToLong(bonus);
  if (a == m_position.end() || d == m_position.end() || value < 0) return 1;
  // emplace leaves an existing entry alone, which is what makes the first element of a pair win.
  m_read.emplace(Key(a->second, d->second), Pair{m_classes[size_t(a->second)], m_classes[size_t(d->second)], value});
  return 0;
}

void CZNCombatBonusTable::Inherit(int32_t attacker, int32_t defender, int32_t bonus, bool isExplicit) {
  // A listed pair is already in m_pairs, so it must skip this test or its walk would end at once.
  // For an inherited pair a taken slot ends the branch: the classes below it belong to the walk of
  // the pair that holds the slot.
  if (!isExplicit && !m_pairs.emplace(PackKey(attacker, defender), bonus).second) return;
  // The children lists hold the registry's order; every call goes one level
  // down the class tree, whose depth the registry bounds.
  for (int32_t child : m_children[size_t(attacker)]) Inherit(child, defender, bonus, false);
  for (int32_t child : m_children[size_t(defender)]) Inherit(attacker, child, bonus, false);
}

int32_t CZNCombatBonusTable::GetBonus(const CZNScriptClass* attacker, const CZNScriptClass* defender) const {
  auto a = m_position.find(attacker);
  auto d = m_position.find(defender);
  if (a == m_position.end() || d == m_position.end()) return 100;
  auto it = m_pairs.find(PackKey(a->second, d->second));
  return it == m_pairs.end() ? 100 : it->second;
}

int32_t CZNCombatBonusTable::GetBonusForObjects(const CZNMapObj* attacker, const CZNMapObj* defender) const {
  if (!attacker || !defender) return 100;
  return GetBonus(attacker->GetScriptClass(), defender->GetScriptClass());
}
