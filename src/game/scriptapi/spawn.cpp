#include "game/scriptapi/spawn.h"

#include <vector>

#include "game/map/map_slot.h"
#include "game/objects/holder.h"
#include "game/objects/hero.h"
#include "game/scriptapi/group_query.h"
#include "game/scriptapi/name_registry.h"
#include "game/scriptapi/script_rules.h"
#include "game/shell/basic_game.h"
#include "game/shell/config_ini.h"
#include "game/shell/ai_hooks.h"
#include "persist/object_handles.h"

namespace {

// Holds the opponent's enabling setting at 0 for the life of a spawn
// operation and gives the saved value back on every way out.
class AIEnabledOff {
 public:
  AIEnabledOff() : m_saved(g_config.aiEnabled) { g_config.aiEnabled = 0; }
  ~AIEnabledOff() { g_config.aiEnabled = m_saved; }
  AIEnabledOff(const AIEnabledOff&) = delete;
  AIEnabledOff& operator=(const AIEnabledOff&) = delete;

  // The opponent sees the saved setting while it registers a new unit.
  void Register(CZNUnit* unit) {
    g_config.aiEnabled = m_saved;
    AIHookRegisterObject(unit);
    g_config.aiEnabled = 0;
  }

 private:
  int32_t m_saved;
};

enum class Mode { kNamed, kGroup, kHolder };

// A clone that is a hero carries the hero flag (templates carry neither the
// unit nor the hero flag).
void MarkHero(CZNUnit* unit) {
  if (KindOf<CZNHero>(unit)) unit->AddFlags(kMapObjHero);
}

// A clone that carries the party bit joins the game's party (only the
// adventure game keeps one; the other kinds of game do nothing).
void JoinParty(CZNUnit* unit) {
  CZNBasicGame* game = GetGame();
  if (game && unit && (unit->dwFlags & kMapObjPartyMember)) game->AddPartyMember(unit);
}

// One spawn: a new unit made from the template, or null.
CZNUnit* SpawnOne(CZNMapObj* templ, Mode mode, uint16_t holder) {
  CZNMapObj* clone = templ->Clone();
  CZNUnit* unit = clone ? KindOf<CZNUnit>(clone) : nullptr;
  if (!unit) {
    delete clone;
    return nullptr;
  }
  unit->RemoveFlags(kMapObjTemplate);
  unit->AddFlags(kMapObjUnit);
  if (mode == Mode::kGroup) {
    JoinParty(unit);
    MarkHero(unit);
  } else {
    MarkHero(unit);
    JoinParty(unit);
  }
  if (mode == Mode::kHolder) {
    // The clone took the template's holder field without being listed in
    // that holder: it starts outside every holder, then enters this one.
    unit->holder = 0xFFFF;
    unit->EnterHolder(KindOf<CZNHolder>(GetObjectByHandle(holder)), true);
  } else {
    unit->SetPos(templ->GetPos(), true, true);
    unit->SetDir(templ->GetDirX(), templ->GetDirY());
  }
  // Names: every template entry naming the template, in name order (the
  // last one visited holds).
  if (const NameRegistry* templates = GetTemplateNamedObjectsRegistry()) {
    for (const auto& [name, q] : templates->Entries())
      if (q->Contains(templ->handle)) unit->SetName(name.c_str());
  }
  // Groups: every group holding the template, each once.
  if (const NameRegistry* groups = GetGroupsRegistry()) {
    std::vector<CZNGroupQuery*> joined;
    for (const auto& [name, q] : groups->Entries()) {
      auto* g = KindOf<CZNGroupQuery>(q);
      if (!g || !g->templates.Contains(templ->handle)) continue;
      bool seen = false;
      for (CZNGroupQuery* j : joined) seen = seen || j == g;
      if (seen) continue;
      joined.push_back(g);
      g->AddObject(unit);
    }
  }
  // Items: new ones of the template's types, whatever the clone held.
  while (unit->GetItemCount() > 0) unit->RemoveItem(0, true);
  if (const auto* source = KindOf<CZNScriptObj>(templ)) GiveCopiesOfItems(unit, source);
  return unit;
}

ObjList& SpawnTemplates(CZNGroupQuery* group, Mode mode, uint16_t holder) {
  AIEnabledOff guard;
  group->justSpawned.handles.clear();
  const std::deque<uint16_t> templates = group->templates.handles;
  for (uint16_t h : templates) {
    auto* templ = KindOf<CZNMapObj>(GetObjectByHandle(h));
    if (!templ) continue;
    CZNUnit* unit = SpawnOne(templ, mode, holder);
    if (!unit) continue;
    group->justSpawned.handles.push_back(unit->handle);
    guard.Register(unit);
  }
  return group->justSpawned;
}

void SetLevelBy(CZNUnit* unit, int32_t levels) {
  unit->SetExperience(ExperienceForLevel(LevelFromExperience(unit->experience) + levels), true);
}

}  // namespace

CZNUnit* SpawnNamed(CZNNamedObjQuery* query) {
  AIEnabledOff guard;
  if (!query) return nullptr;
  const auto& members = query->GetResult().handles;
  if (members.empty()) return nullptr;
  auto* templ = KindOf<CZNMapObj>(GetObjectByHandle(members.front()));
  if (!templ || !(templ->dwFlags & kMapObjTemplate)) return nullptr;
  CZNUnit* unit = SpawnOne(templ, Mode::kNamed, 0xFFFF);
  if (unit) guard.Register(unit);
  return unit;
}

ObjList& SpawnGroup(CZNGroupQuery* group) { return SpawnTemplates(group, Mode::kGroup, 0xFFFF); }

ObjList& SpawnGroupInHolder(CZNGroupQuery* group, uint16_t holder) {
  return SpawnTemplates(group, Mode::kHolder, holder);
}

void ModGroupLevel(CZNGroupQuery* group, int32_t levels) {
  if (!group) return;
  const std::deque<uint16_t> members = group->GetResult().handles;
  for (uint16_t h : members) {
    auto* o = KindOf<CZNMapObj>(GetObjectByHandle(h));
    if (!o || !(o->dwFlags & kMapObjUnit)) continue;
    if (auto* u = KindOf<CZNUnit>(o)) SetLevelBy(u, levels);
  }
  const std::deque<uint16_t> templates = group->templates.handles;
  for (uint16_t h : templates)
    if (auto* u = KindOf<CZNUnit>(GetObjectByHandle(h))) SetLevelBy(u, levels);
}

void ReduceGroupByDifficulty(CZNGroupQuery* group, int32_t difficulty) {
  if (!group) return;
  const std::deque<uint16_t> members = group->GetResult().handles;
  const uint32_t n = static_cast<uint32_t>(members.size());
  uint32_t r = difficulty == 0 ? 2u * n / 3u : difficulty == 1 ? n / 3u : 0u;
  std::vector<uint16_t> chosen;
  for (uint16_t h : members) {
    if (r == 0) break;
    const auto* u = KindOf<CZNUnit>(GetObjectByHandle(h));
    if (!u || (u->dwFlags & kMapObjHero)) continue;
    chosen.push_back(h);
    --r;
  }
  for (uint16_t h : chosen) {
    // A deletion can take other objects with it: look each one up again.
    auto* u = KindOf<CZNUnit>(GetObjectByHandle(h));
    if (!u) continue;
    group->RemoveObject(u);
    u->Delete();
  }
}
