// The "[AI]" part of `dmtool game run`'s summary: what the computer opponent
// holds at the end of a run, in a stable text form that tests compare.
//
//   [AI]
//   initted I enabled E zones Z armies A helper H
//   ai P profile "NAME" difficulty D vars N=V ...
//   ai P limit hits N                         (script runs cut off by the instruction limit)
//   ai P slot S "SCRIPT"                      (each busy script slot)
//   ai P orders N FirstFree F                 (the order queue's slots)
//   ai P order I send squad Q dest Z weight W
//   ai P order I train settlement S unittype "TYPE" count C weight W
//   ai P order I upgrade settlement S weight W
//   ai P order I supplyset from S to T weight W
//   ai P order I supplysquad from S squad Q weight W
//   ai P order I free next J
//   army P mil UNITS/EVAL civ UNITS/EVAL squads N
//   army P class NAME COUNT                   (byte order)
//   army P squad I eval E state S flags F src A in B dest C order O members H ...
#include "game_ai_summary.h"

#include <cstdio>
#include <string>

#include "game_ai_limits.h"

#include "ai/ai.h"
#include "ai/ai_constants.h"
#include "ai/ai_helper.h"
#include "ai/ai_lifecycle.h"
#include "ai/army.h"
#include "ai/execution_ai.h"
#include "ai/global_ai.h"
#include "ai/squad.h"
#include "foundation/hash_ini.h"
#include "game/gameplay/player.h"
#include "game/shell/config_ini.h"
#include "game/shell/game.h"

namespace {

// A script thread's name as started (a loaded one carries a marker byte and
// a load count before the text).
std::string ScriptName(const ScriptThreadRecord& st) {
  if (!st.hasScriptId) return "(code)";
  const std::string& id = st.scriptId;
  if (id.size() >= 2 && id[0] == '\x01') return id.substr(2);
  return id;
}

void PrintOrders(int32_t p, const CExecutionAI& queue) {
  std::printf("ai %d orders %d FirstFree %d\n", p, queue.SlotCount(), int(queue.FirstFree));
  for (int32_t i = 0; i < queue.SlotCount(); ++i) {
    const AIOrder& o = queue.orders[i];
    std::printf("ai %d order %d ", p, i);
    switch (o.kind) {
      case kOrderSendSquad:
        std::printf("send squad %d dest %d", o.first, o.second);
        break;
      case kOrderTrain:
        std::printf("train settlement %d unittype \"%s\" count %u", o.first, o.unitType.c_str(), unsigned(o.count));
        break;
      case kOrderUpgradeSet:
        std::printf("upgrade settlement %d", o.first);
        break;
      case kOrderSupplySet:
        std::printf("supplyset from %d to %d", o.first, o.second);
        break;
      case kOrderSupplySquad:
        std::printf("supplysquad from %d squad %d", o.first, o.second);
        break;
      default:
        std::printf("free next %d\n", o.first);
        continue;
    }
    std::printf(" weight %d\n", o.weight);
  }
}

void PrintAI(int32_t p, CZNAI* ai) {
  std::printf("ai %d profile \"%s\" difficulty %u vars", p, ai->profile.c_str(), unsigned(ai->difficulty));
  for (size_t i = 0; i < ai->Vars.size(); ++i)
    std::printf(" %s=%d", GetAIVarName(static_cast<uint32_t>(i)), ai->Vars[i]);
  std::printf("\n");
  PrintAILimitHits(p, ai);
  for (int32_t slot = 0; slot < ai->GetMaxScripts(); ++slot) {
    const ScriptThreadRecord* st = ai->IsScriptRunning(slot) ? ai->GetScriptThread(slot) : nullptr;
    if (st) std::printf("ai %d slot %d \"%s\"\n", p, slot, ScriptName(*st).c_str());
  }
  if (const CExecutionAI* queue = ai->GetExecution()) PrintOrders(p, *queue);
}

void PrintArmy(int32_t p, const CZNArmy* army) {
  std::printf("army %d mil %d/%d civ %d/%d squads %d\n", p, army->MilUnits, army->MilEval, army->CivUnits,
              army->CivEval, army->SquadCount());
  for (const auto& [name, count] : army->ClassCount) std::printf("army %d class %s %d\n", p, name.c_str(), count);
  for (int32_t i = 1; i < army->SquadCount(); ++i) {
    const TZNSquad* sq = army->GetSquad(i);
    if (!sq || sq->Units.Count() == 0) continue;
    std::printf("army %d squad %d eval %d state %u flags %u src %u in %u dest %u order %d members", p, i, sq->eval,
                unsigned(sq->state), unsigned(sq->flags), unsigned(sq->SrcGAIKA), unsigned(sq->GAIKAIn),
                unsigned(sq->DestGAIKA), int(sq->order));
    for (uint16_t h : sq->Units.handles) std::printf(" %u", unsigned(h));
    std::printf("\n");
  }
}

}  // namespace

void PrintAISummary(CZNGame* game) {
  int32_t armies = 0;
  for (int32_t p = 0; p < 16; ++p) {
    CZNPlayer* player = game ? game->GetPlayer(p) : nullptr;
    if (player && KindOf<CZNArmy>(player->army)) ++armies;
  }
  std::printf("[AI]\ninitted %d enabled %d zones %u armies %d helper %d\n", AIInitted, g_config.aiEnabled,
              g_globalAI ? g_globalAI->GAIKACount() : 0u, armies, GetAIHelper() ? 1 : 0);
  for (int32_t p = 0; p < 16; ++p)
    if (CZNAI* ai = GetPlayerAI(p)) PrintAI(p, ai);
  for (int32_t p = 0; p < 16; ++p) {
    CZNPlayer* player = game ? game->GetPlayer(p) : nullptr;
    const CZNArmy* army = player ? KindOf<CZNArmy>(player->army) : nullptr;
    if (army && (army->SquadCount() > 1 || army->MilUnits || army->CivUnits)) PrintArmy(p, army);
  }
}

void ReadToolAIEnabled() {
  CHashIni config(16, 64, nullptr, false);
  g_config.aiEnabled = 0;
  if (!config.Load("Config.ini")) config.GetInt("system", "AIEnabled", &g_config.aiEnabled);
}
